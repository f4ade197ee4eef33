// The parts of the program's start-up that do not need a window: the game
// description, the per-user folders with the marker file and the saves, the
// checks for the files a game cannot run without, and the loading picture.
// The windowed start-up and the headless runner both build on them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vm {

// Installs the platform's zip component, user folders and instance lock in
// place of the null ones, and gives the headless audio layer the real
// header reader. Idempotent.
void installplatform();

// data/game.nfo: title (as read, before filtering), height, width.
struct Rgamenfo {
  std::string title;
  int height = 0;
  int width = 0;
};

// Reads appfolder/data/game.nfo. Nothing when the file is missing. Raises
// the input/output error for a height or width that is not a whole number
// from 1 to 8192 (the game cannot be laid out otherwise).
std::optional<Rgamenfo> readgamenfo(const std::filesystem::path& appfolder);

// Sets appfolder, gametitle (filtered), gameheight, gamewidth, widescreen,
// userfolder and tempfolder, creates the marker file, the folders and
// saves.ini, and takes the single-instance lock before the temp game folder
// is emptied, so that a second copy never touches a running game's files.
// Returns notitle for a title that filters to nothing (the sizes, appfolder
// and the marker file are set by then, no per-game folder is made) and
// alreadyrunning when another copy holds the lock; raises the input/output
// error when a folder cannot be made.
enum class Tstartresult { started, notitle, alreadyrunning };
Tstartresult preparegame(const std::filesystem::path& appfolder, const Rgamenfo& nfo);

// The messages for the files below appfolder a game cannot run without
// (data/game.dat, data/font.png, data/hole.png), in the order they are
// checked; empty when all exist.
std::vector<std::string> missinggamefiles(const std::filesystem::path& appfolder);

// Registers the loading picture (data/loading.bmp, .gif, .jpg, .png: the
// last one present wins) in the image list, or sets loadingshown when there
// is none.
void loadloadingpicture();

// The end of a run: the marker file is deleted, the temp game folder removed
// (left in place, to look into, with keeptemp) and then the lock released.
void cleanupgame(bool keeptemp = false);

}  // namespace vm
