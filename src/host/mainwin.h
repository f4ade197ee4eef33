// The game in a window: the start-up of the windowed program (settings,
// geometry, provider), the frame with its framework handlers and render
// targets, the image list of the framework behind the image table, and the
// program that plays a game folder in a window.
//
// Sections: settings and geometry - the image list - the frame - the program
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "platform/window.h"
#include "sys/host.h"
#include "sys/imagelist.h"

namespace vm {

// ---- settings and geometry ---------------------------------------------------------------
// config.cfg of the user folder, as start-up reads it.
struct Rwindowsettings {
  bool vsync = false;
  int screenmode = 0;     // 0 full screen, N > 0 a window of N times the game size
  int monitor = 0;        // 0 primary, N the N-th display
  int monitorindex = 0;   // the display used
  std::uint32_t providerid = 0;
};

// Reads "V-Sync", "Screenmode", "Monitor" and "Device" from config.cfg in
// userfolder. A value that is no whole number counts as missing; a negative
// Screenmode as 0, a Monitor below -1 as 0 (neither names a window or a
// display).
Rwindowsettings readwindowsettings(const std::filesystem::path& userfolder, bool developermode, int monitorcount);

// The window and the viewport for a game on a display.
struct Rgeometry {
  TRect window;    // the client area in desktop pixels (left, top, right, bottom)
  TRect viewport;  // where the game picture lies, in client pixels
  bool fullscreen = false;
  int monitoraspect = 0, gameaspect = 0;
};
Rgeometry computegeometry(int gamewidth, int gameheight, const TRect& monitor, int screenmode);

// The viewport in drawable pixels when the drawable is larger than the
// window (a high-density display): every edge scaled by drawable / window.
TRect scaleviewport(const TRect& viewport, int windowwidth, int windowheight, int drawablewidth, int drawableheight);

// The side of the full-size render targets: 1024 while the game fits in
// 1024 x 1024, else the next power of two that holds its larger side.
int rendertargetsize(int gamewidth, int gameheight);

// ---- the image list ----------------------------------------------------------------------
// The image table's images in the framework's image list (g.imagelist).
class Tgfximagelist : public Timagelist {
 public:
  int addfromfile(const std::filesystem::path& file, const std::string& key, bool mipmapping) override;
  int texturewidthsum(int id) override;
  int textureheightsum(int id) override;
  void remove(int id) override;
};

// ---- the frame ---------------------------------------------------------------------------
// The main window's frame: the framework handlers (subscribed by start()),
// the frame timer's handlers, and the services the engine asks of the
// window. One instance at a time.
class Tframe : public Thostservices {
 public:
  Tframe();
  ~Tframe() override;
  Tframe(const Tframe&) = delete;
  Tframe& operator=(const Tframe&) = delete;

  // The window the swap chain presents to, and its client size in drawable
  // pixels.
  std::uintptr_t windowhandle = 0;
  int clientwidth = 0, clientheight = 0;

  // Subscribes the framework events, sets up the frame timer (50 steps a
  // second, at most 50 frames) and enables it.
  void start();
  // Ends the framework: the device disconnects, the framework objects go,
  // the subscriptions end.
  void stop();

  void frameworkcreate();
  void frameworkdestroy();
  void deviceinit();
  bool devicecreate();
  void timerreset();
  // The frame's part of the engine's layers: itself as the host, the
  // framework's image list behind the image table, the effect textures the
  // renderer draws for the loader.
  void hostlayers(Tenginelayers& layers);
  // The same on an assembly that stands already (a test's engine).
  void usein(Tassembly& assembly);
  // The frame timer's OnTimer: one frame drawn, then the logic steps due.
  void frame(TGfxTimer& timer);
  void devicefailure();

  TGfxTimer& timer() { return GfxTimer(); }

  // Called inside the composition after finalrender, before the present:
  // the frame-dump hook reads the back buffer here.
  std::function<void(TGfxDevice&)> afterfinalrender;
  // Called when a message box is to be shown; unset: a modal box.
  std::function<void(const std::string& text, const std::string& caption, bool error)> onmessage;
  bool closerequested = false;
  long framecount = 0;  // frames that reached the composition
  // Where the system's pointer is now, in drawable pixels of the client
  // area; set once the window exists (a frame without one has no pointer,
  // and the interface follows the input handlers' last position).
  std::function<std::optional<TPoint>()> pointer;

  // Thostservices
  void repaint() override;
  void messagebox(const std::string& text, const std::string& caption, bool error) override;
  // The close rule: accepted only in game or after a failed start; an
  // accepted close ends the game's logic and drawing at once.
  void requestclose() override;
  float timerspeed() override;
  void settimerspeed(float speed) override;
  int systemtextwidth(const std::string& text) override;
  int framerate() override;
  std::optional<TPoint> clientcursor() override;
  bool closeasked() const override { return closerequested; }
  void roomsnapshot() override;
  void placepointer(bool horizontal, int position) override;
  Byte touchflags() override;

 private:
  std::unique_ptr<TGfxDevice> device_;
  std::unique_ptr<TGfxCanvas> canvas_;
  std::unique_ptr<TGfxImages> images_;
  std::unique_ptr<TGfxRenderTargets> targets_;
  std::unique_ptr<TGfxFonts> fonts_;
  Tgfximagelist imagetable_;
  bool started_ = false;
  bool extractingahead_ = false;  // the archives are being taken out ahead for this start
};

// The "Could not initialize Render Device. " message with the system's
// version and the device's description.
std::string devicefailuretext(const std::string& systemversion, const std::string& devicetech);

// ---- the window's input -------------------------------------------------------------------
// Passes one input event of the window on to the engine's handlers: buttons
// by the handlers' names, keys as virtual-key codes with the control
// characters Backspace, Tab, Enter and Escape type (as the key-press handler
// receives them on Windows), typed text one code-page byte at a time.
void forwardinput(const Rwindowinput& in, const Rinputhandlers& to);

// Whether the system's pointer shows at a point of the client area (drawable
// pixels): only over the bars beside the game picture, where the game draws
// no cursor of its own.
bool systemcursorshown(const TRect& viewport, int x, int y);

// ---- the program -----------------------------------------------------------------------------
// Test hooks of the program, from the environment (VELLUMARK_*).
struct Rprogramhooks {
  std::optional<std::uint32_t> seed;  // VELLUMARK_SEED
  bool virtualclock = false;          // VELLUMARK_VIRTUALCLOCK=1: one logic step per frame, no sleeping
  std::set<long> dumpframes;          // VELLUMARK_DUMPFRAMES=N[,M...]
  std::filesystem::path dumpfolder;   // VELLUMARK_DUMPDIR (default: the current folder)
  bool messagestostderr = false;      // VELLUMARK_MESSAGES=stderr
  std::filesystem::path statefile;    // VELLUMARK_STATEFILE (empty: none written)
  std::set<long> stateframes;         // VELLUMARK_STATEFRAMES=N[,M...]
};
Rprogramhooks readprogramhooks();

// The state file of the test hooks: every kind of the dump (host/dump.h,
// as "dump all" prints it) written to the file the hooks name, replaced
// whole through a temporary file and a rename. Nothing of this runs
// without a file named. One at a time: it takes SIGUSR1 while it lives.
class Tstatefile {
 public:
  explicit Tstatefile(const Rprogramhooks& hooks);
  ~Tstatefile();
  Tstatefile(const Tstatefile&) = delete;
  Tstatefile& operator=(const Tstatefile&) = delete;

  // A frame just composed (counted from 1): written when the hooks list it.
  void composed(long frame);
  // A frame's pass is over: written when SIGUSR1 came since the last pass.
  void passed();
  // Writes the state now (the program's end). Each write starts the dump's
  // trace afresh: the next one shows the statements run in between.
  void write();

 private:
  std::filesystem::path file_;
  std::set<long> frames_;
};

// The command line: [-devmode] [GAMEFOLDER], --help, --version. "-devmode"
// counts only as the first argument, exactly so; any other word beginning
// with "-", or a second folder, is a bad command line.
struct Rcommandline {
  enum class Taction { play, help, version, bad };
  Taction action = Taction::play;
  bool developermode = false;
  std::optional<std::filesystem::path> gamefolder;  // none: the program's own folder
};
Rcommandline readcommandline(int argc, char** argv);
extern const char* const programusage;

// vellumark [-devmode] [GAMEFOLDER]: plays the game in a window; the exit
// status.
int runprogram(int argc, char** argv);

}  // namespace vm
