// The host: the parts of the program's start-up that do not need a window
// (the game description, the per-user folders with the marker file and the
// saves, the checks for the files a game cannot run without, the loading
// picture), on which the windowed start-up and the headless runner both
// build; and the engine without a window: frames that draw nothing, on the
// real or a simulated clock, for the headless runner, tests and benchmarks.
//
// Sections: start-up - the headless engine - the engine of one test or scenario
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/stringlist.h"
#include "platform/zip.h"
#include "sys/audio.h"
#include "sys/folders.h"
#include "sys/host.h"
#include "sys/imagelist.h"

namespace vm {

// ---- start-up ----------------------------------------------------------------------------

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

// ---- the headless engine -------------------------------------------------------------------
class TGfxTimer;

// The timer's OnProcess: advances stepcounter (1..49, then 0) and runs one
// logic step.
void timerprocess();

// One frame that draws nothing: the loading screen's state changes, then
// the logic steps that are due.
void headlessframe(TGfxTimer& timer);

struct Theadlessrun {
  std::filesystem::path gamefolder;  // holds data/
  bool developermode = false;
  bool realtime = false;              // the system clock instead of a simulated one
  int stepsingame = 0;                // logic steps to run once the game is in "ingame"
  bool keeptemp = false;              // leave the temp game folder at the end
  std::optional<std::uint32_t> seed;  // else seeded from the clock
};

// A game started headless: the state of the process (g) is the game's while
// the object lives. The clock is simulated unless the run asks for real time,
// and the system clock returns when the object goes; so does the game's
// marker, temp folder and single-instance lock.
class Theadlessgame {
 public:
  explicit Theadlessgame(const Theadlessrun& run);
  ~Theadlessgame();
  Theadlessgame(const Theadlessgame&) = delete;
  Theadlessgame& operator=(const Theadlessgame&) = delete;

  // Loads the game and runs frames until it is in game. Returns 0 in game,
  // else the exit status (2 bad game folder, 1 a start that failed);
  // messages go to stderr.
  int start();
  // Runs n logic steps in game, each 20 ms of clock time (slept on the real
  // clock). Nothing runs once the game has asked to close.
  void step(int n = 1);
  // A statement as the developer console runs it: no script context.
  void exec(const std::string& statement);
  // Appends a block such as "{setnum(a;1)}" to the event queue.
  void queue(const std::string& block);
  bool closerequested() const;

 private:
  Theadlessrun run_;
  std::unique_ptr<Tsimulatedclock> clock_;
  bool started_ = false;
};

// Starts the game on the layers installed (installplatform for the real
// ones), runs it until it is in game (and stepsingame further steps), or
// until the start fails, and prints the developer console's log; returns the
// exit status (0 in game). Messages go to stderr.
int runheadless(const Theadlessrun& run);

// ---- the engine of one test or scenario ---------------------------------------------------------
// A fresh engine, installed while the object lives: the globals reset; a
// headless host, image list and audio layer that record what they are
// asked; a simulated clock; a fixed random seed; the trace of every
// statement handed to the interpreter; the real zip component; user folders
// under root and the null instance lock. The destructor puts back the
// defaults of each and resets the globals, so the next engine starts clean.
// Unit tests and the headless runner's scenarios build on it alike, so both
// see the same engine.
class Tengine {
 public:
  explicit Tengine(const std::filesystem::path& root, std::uint32_t seed = 1);
  ~Tengine();
  Tengine(const Tengine&) = delete;
  Tengine& operator=(const Tengine&) = delete;

  // Start-up as far as the loader: reads gamefolder/data/game.nfo and
  // prepares the folders as start-up does (the temp game folder emptied).
  // Raises the input/output error when game.nfo is missing or the title
  // names no folder.
  void open(const std::filesystem::path& gamefolder);
  // Runs the loader the way the logic step does ("loading" to "isloading",
  // then the loader inside the step); true when the game reached
  // "loadingdone".
  bool load();
  // Runs one statement through the interpreter.
  void exec(const std::string& statement);
  // Runs n logic steps, each 20 ms of simulated time later than the last.
  void step(int n = 1);
  // The state a test or a scenario compares, as text: the engine states,
  // counts, room and focus, then the console log and the statement trace.
  std::string dump() const;

  Theadlesshost host;
  Theadlessimagelist images;
  audio::Theadlessaudio audio;
  Tsimulatedclock clock;
  TStringList trace;                  // statements handed to the interpreter
  std::vector<std::string> statuses;  // loadingstatus at each repaint of the loader

 private:
  TZipMaster zip_;
  Trootedfolders folders_;
};

}  // namespace vm
