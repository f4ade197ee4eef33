// The game loader: turns the game archive into a running game's state; and
// the media-archive password of member game.005, which the game builder
// writes the same way.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

class Tzipcomponent;

// Reads data/game.dat below appfolder into the global tables, sets the
// defaults every new game starts from and ends with gamestate
// "loadingdone". Runs once, inside the logic step that set "isloading".
// Refused or broken game data ends with startfailed set and the main
// window's close requested; gamestate then stays "isloading".
void loadgamedata();

// The archives the loader takes out whole (data/game.dat, music.dat and
// fonts.dat), taken out ahead on a thread of their own with the zip
// component given, so that the loader finds them done: started by the host
// once the loading picture fades in, with the folders and the zip
// password of this start. The loader waits for the thread where it needs
// the files; what the thread could not do the loader does as before. The
// thread also reads the directories of the picture and sound archives, and
// the engine's zip component takes over every archive it opened.
// finishextractionahead waits for the thread and forgets what it did (at
// the end of a start, before the temp game folder goes); a new start
// finishes the one before.
void startextractionahead(std::unique_ptr<Tzipcomponent> zip, const std::filesystem::path& appfolder,
                          const std::filesystem::path& tempfolder, const std::string& password);
void finishextractionahead();

// ---- save games ------------------------------------------------------------------------
// The restart point the loader writes once a game is loaded, and the value
// with which the logic step finishes a load it deferred behind a fade-out.
constexpr int restartslot = 99;
constexpr int pendingslotvalue = -1;

// The file of a slot: restart.sav in the temp game folder for the restart
// point, "save.00N" (1..9) or "save.0N" (10 and above) in the saves folder;
// an empty path for a negative slot.
std::filesystem::path savefile(int slot);
// The slot a command or menu names: a plain decimal number, else nothing.
std::optional<int> saveslotnumber(std::string_view text);

// Writes the running game's dynamic state to the slot's file, whole or not
// at all: the old file is replaced only once the new one is on disk. A
// failure leaves the old file and writes a notice; false then. On success
// the notice "Game saved to slot N.", an open subroom is closed and the menu
// flags cleared.
bool savegame(int slot);
// Loads a slot (1.., restartslot, or pendingslotvalue for the slot kept in
// pendingslot). A missing player slot and a negative slot do nothing; while
// a room is shown the load starts a fade-out and waits for the logic step
// to call again with pendingslotvalue. A save that does not read or check
// whole leaves the running game untouched and writes a notice. A player
// slot ends with the current room loaded again.
void loadgame(int slot);
// Back to the restart point (the caller runs its own statements after it).
void restart();
// The save file of the running state, and the reader of one: read and
// checked whole, then applied; false (with a notice, nothing changed) when
// the bytes are not a save of this game.
std::string savebytes();
bool loadsavebytes(std::string_view bytes);
// savebytes without the copy: the bytes stay valid until the next save
// written in this thread.
std::string_view savebytesview();

// What the save writer and reader need from the layers above them: the
// statements they run (closing a subroom, restoring walk sounds and
// particles, loading the room), the canvas's antialias setting, and what
// must forget the state a load replaced (the interpreter's object index).
// Unset hooks do nothing and read false.
struct Tsavehooks {
  std::function<void(const std::string&)> run;
  std::function<bool()> antialias;
  std::function<void(bool)> setantialias;
  std::function<void()> replaced;  // after a save's records are in place, before its statements run
};
void setsavehooks(Tsavehooks hooks);
const Tsavehooks& installedsavehooks();

// What the media set-up needs from the layers above the loader: the
// screen-effect textures (noise, colour noise, scanlines), drawn once by the
// renderer. Unset, nothing is drawn (headless).
struct Tmediahooks {
  std::function<void()> effecttextures;
  // What the effect textures can prepare ahead, off the window's thread,
  // called once the new game's defaults are set.
  std::function<void()> effecttexturesahead;
};
void setmediahooks(Tmediahooks hooks);
const Tmediahooks& installedmediahooks();

// The main window's save and load, until the window exists.
class Tmainwin {
 public:
  void savegame(int slot);
  void loadgame(int slot);
};

// ---- the media-archive password ------------------------------------------------------
// game.005's first line holds 20 groups of three decimal digits, one group
// per password character. Group i (1..20) holds v = (c + 7 x i + 31) mod 256,
// where c is the byte of the password's i-th character (1..255), written
// with leading zeros; so the password is c = (v - 7 x i - 31) mod 256.
constexpr int passwordlength = 20;

// The password that the digit line stands for; nothing when the line does
// not hold 20 groups of three digits, a group is above 255, or a group
// stands for the byte 0. Characters after the 60th are ignored.
std::optional<std::string> passwordfromdigits(std::string_view line);
// The digit line for a password of exactly 20 non-zero bytes; nothing for
// any other password.
std::optional<std::string> digitsfrompassword(std::string_view password);

}  // namespace vm
