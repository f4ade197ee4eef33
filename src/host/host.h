// The host: the one assembly of the engine that every program stands on;
// the parts of the program's start-up that do not need a window
// (the game description, the per-user folders with the marker file and the
// saves, the checks for the files a game cannot run without, the loading
// picture), on which the windowed start-up and the headless runner both
// build; and the engine without a window: frames that draw nothing, on the
// real or a simulated clock, for the headless runner, tests and benchmarks.
//
// Sections: the assembly - start-up - the headless frames - the window's input - the engine
// of the runner, a scenario or a test
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/stringlist.h"
#include "loader/loader.h"
#include "platform/zip.h"
#include "script/script.h"
#include "sys/audio.h"
#include "sys/folders.h"
#include "sys/host.h"
#include "sys/imagelist.h"
#include "sys/video.h"
#include "world/world.h"

namespace vm {

// ---- the assembly ------------------------------------------------------------------------
// What one program brings to the engine: its host (a window or none), its
// clock and its audio and video layers. Everything else the engine needs
// is the same in every program and comes from the assembly.
struct Tenginelayers {
  Thostservices* host = nullptr;        // nothing: the headless host
  Timagelist* images = nullptr;         // the host's image list; nothing: the headless one
  Tmediahooks media;                    // what the host draws for the loader; unset: nothing
  audio::Taudiolayer* audio = nullptr;  // nothing: the headless layer
  video::Tvideolayer* video = nullptr;  // nothing: the null layer
  Tclock* clock = nullptr;              // nothing: the system clock
  // The per-user folders below root, with no instance lock (a test); empty:
  // the user's own folders and the file lock of the platform.
  std::filesystem::path root;
  // Called with each statement handed to the interpreter, after the dump's
  // trace has it.
  Ttracehook ontrace;
};

// The one assembly of the engine, installed while the object lives: the
// layers of the program; the sound pools; the statements, canvas setting
// and index a loaded save needs; the saves, restart point and Escape key
// the game-control commands reach; the statement trace of the dump; the
// platform's zip component; the folders and lock. The destructor puts the
// default of every seam back. One at a time.
class Tassembly {
 public:
  explicit Tassembly(const Tenginelayers& layers);
  ~Tassembly();
  Tassembly(const Tassembly&) = delete;
  Tassembly& operator=(const Tassembly&) = delete;

  // The host's own layers, for a host made after the assembly (a test's
  // frame on an engine); nothing for each puts the headless one back.
  void usehost(Thostservices* host, Timagelist* images, Tmediahooks media);

 private:
  TZipMaster zip_;
  std::optional<Trootedfolders> folders_;
};

// Every seam of the engine and what it holds: "seam NAME installed" or
// "seam NAME default" (what the seam holds with nothing installed), in a
// fixed order: host, imagelist, mediahooks, audio, video, clock,
// savehooks, controlhooks, trace, zip, folders, instancelock.
std::vector<std::string> seamreport();

// The platform's layers that a program adds to its own (vm_host): the video
// layer over FFmpeg and the header reader of real sound files.
struct Rplatformmedia {
  video::Tvideolayer* video = nullptr;
  audio::Theaderreader soundheaders = nullptr;
};
Rplatformmedia platformmedia();

// "PROGRAM VERSION" and a line end: what --version prints.
std::string versionline(const std::string& program);

// ---- start-up ----------------------------------------------------------------------------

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

// ---- the headless frames -------------------------------------------------------------------
class TGfxTimer;

// The timer's OnProcess: advances stepcounter (1..49, then 0) and runs one
// logic step.
void timerprocess();

// One frame that draws nothing: what the frame computes without drawing
// (the loading screen's state changes, the interface's action line), then
// the logic steps that are due.
void headlessframe(TGfxTimer& timer);

// A frame of exactly one logic step, for an engine that counts its steps:
// the action line as the interface composes it, then the step.
void headlessstep();

// ---- the window's input -------------------------------------------------------------------
// The window's input handlers, through which the window and a scenario's
// input directives reach the engine alike; tests put recorders in their
// place.
struct Rinputhandlers {
  std::function<void(Tshiftstate, int, int)> mousemove = handlemousemove;
  std::function<void(const std::string&, Tshiftstate, int, int)> mousedown = handlemousedown;
  std::function<void(const std::string&, Tshiftstate, int, int)> mouseup = handlemouseup;
  std::function<void()> wheeldown = handlewheeldown;
  std::function<void()> wheelup = handlewheelup;
  std::function<void(int, Tshiftstate)> keydown = handlekeydown;
  std::function<void(char)> keypress = handlekeypress;
  std::function<void(int)> keyup = handlekeyup;
};

// The control character a key types as it goes down (the window passes it
// on to the key-press handler, as Windows does), or -1.
int typedcontrol(int key);

// ---- the engine of the runner, a scenario or a test --------------------------------------------
// How an engine is set up. The defaults are a test's: user folders under
// root, the null instance lock, the simulated clock, seed 1, quiet message
// boxes. The runner leaves root empty (the user's folders and the file
// lock), adds the platform's media and says whether the clock is real and
// how to seed.
struct Tengineoptions {
  std::filesystem::path root;                // empty: the user's folders and the file lock
  bool realtime = false;                     // the system clock instead of the simulated one
  std::optional<std::uint32_t> seed = 1;     // nothing: seeded from the clock at start
  bool developermode = false;
  bool keeptemp = false;                     // leave the temp game folder at the end
  bool echo = false;                         // message boxes also go to stderr
  audio::Taudiolayer* soundlayer = nullptr;  // the layer sounds play through; nothing: the recorder below
  Rplatformmedia media;                      // videos (nothing: none play) and the recorder's sound headers
};

// A fresh engine on the one assembly: the globals reset; the headless host
// (reset), an image list and an audio layer that record what they are
// asked (the audio layer reads sound headers with the options' reader); the
// options' video layer; the simulated clock unless the options ask for real
// time; the seed; the trace of every statement handed to the interpreter;
// the folders and lock of the options. The destructor ends a game it
// started (marker, temp folder, lock), puts back the defaults of every
// seam and resets the globals, so the next engine starts clean. The headless runner, its scenarios and unit tests use it alike,
// so all of them see the same engine.
class Tengine {
 public:
  explicit Tengine(const Tengineoptions& options = {});
  // A test's engine: folders under root.
  explicit Tengine(const std::filesystem::path& root, std::uint32_t seed = 1);
  ~Tengine();
  Tengine(const Tengine&) = delete;
  Tengine& operator=(const Tengine&) = delete;

  // Start-up as far as the loader: reads gamefolder/data/game.nfo and
  // prepares the folders as start-up does (the temp game folder emptied).
  // The viewport, when none is set, is the game picture: window coordinates
  // of the mouse are game coordinates.
  // Raises the input/output error when game.nfo is missing, the title names
  // no folder or another copy of the game runs.
  void open(const std::filesystem::path& gamefolder);
  // Runs the loader the way the logic step does ("loading" to "isloading",
  // then the loader inside the step); true when the game reached
  // "loadingdone".
  bool load();
  // The runner's start: open, the files a game cannot run without, the
  // loading picture, then frames until the game is in game. Returns 0 in
  // game, else the exit status (2 bad game folder, 1 a start that failed);
  // messages go to stderr.
  int start(const std::filesystem::path& gamefolder);
  // A statement as the developer console runs it: no script context.
  void exec(const std::string& statement);
  // Appends a block such as "{setnum(a;1)}" to the event queue.
  void queue(const std::string& block);
  // Runs n logic steps, each 20 ms of clock time later than the last (slept
  // on the real clock). Nothing runs once the game has asked to close.
  void step(int n = 1);
  bool closerequested() const;
  // The state as the scenarios' dump prints it (host/dump.h): the lines of
  // one kind, or of every kind for "all", each ending in a newline; empty
  // for a kind that does not exist.
  std::string dump(std::string_view kind = "all") const;

  Theadlesshost& host;
  Theadlessimagelist images;
  audio::Theadlessaudio audio;
  Tsimulatedclock clock;
  std::vector<std::string> trace;     // "CONTEXT|STATEMENT" of each statement handed to the interpreter
  std::vector<std::string> statuses;  // loadingstatus at each repaint of the loader
  // Called with each statement traced (the runner's --trace prints them).
  std::function<void(std::string_view context, const std::string& statement)> ontrace;
  // The assembly the engine stands on (a test's frame puts its host there).
  Tassembly& assembly() { return *assembly_; }

 private:
  Tengineoptions options_;
  std::optional<Tassembly> assembly_;
  bool opened_ = false;
};

// The runner's options without a scenario.
struct Theadlessrun {
  std::filesystem::path gamefolder;  // holds data/
  bool developermode = false;
  bool realtime = false;              // the system clock instead of a simulated one
  int stepsingame = 0;                // logic steps to run once the game is in "ingame"
  bool keeptemp = false;              // leave the temp game folder at the end
  std::optional<std::uint32_t> seed;  // else seeded from the clock
  std::function<void()> atend;        // runs once the run is over, before the engine goes
  audio::Taudiolayer* soundlayer = nullptr;  // the layer sounds play through; nothing: a recorder
  Rplatformmedia media;                      // as Tengineoptions::media
};

// Starts the game in an engine on the user's folders and the platform's
// media of the run, runs it until it is in game (and stepsingame further
// steps), or until the start fails, and prints the developer console's log;
// returns the exit status (0 in game). Messages go to stderr.
int runheadless(const Theadlessrun& run);

}  // namespace vm
