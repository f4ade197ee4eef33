// The game window on SDL2: displays, the one window of the program, its
// events, message boxes and the system's version. Nothing here knows a
// graphics provider: the host prepares the window's attributes for the
// provider it chose and says which kind of surface the window needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base.h"

namespace vm {

// Starts SDL's video subsystem (once); false when there is no display.
// Unless SDL_VIDEODRIVER names a driver, only a display that DISPLAY or
// WAYLAND_DISPLAY names counts: never a window nobody sees.
bool videoavailable();
// Why videoavailable() found no display, as one line.
std::string videofailure();
// Ends the video subsystem again when videoavailable started it.
void endvideo();

// The bounds of every display in desktop pixels; display 0 is the primary.
std::vector<TRect> displaybounds();

// The surface the window is made for; plain has none (for a video driver
// without Vulkan, where what draws presents into images of its own).
enum class Twindowkind { opengl, vulkan, plain };

struct Rwindowspec {
  std::string title;  // UTF-8
  int left = 0, top = 0, width = 0, height = 0;
  bool fullscreen = false;  // the display's whole area, no border
  int display = 0;          // the display a full-screen window covers
  Twindowkind kind = Twindowkind::opengl;
  bool hidden = false;  // never shown (tests, benchmarks)
};

// The handle (the SDL_Window* as an integer), 0 when the window cannot be
// made. The window is shown at once (unless hidden), with the mouse
// pointer hidden, and takes typed text.
std::uintptr_t createwindow(const Rwindowspec& spec);
void destroywindow(std::uintptr_t window);
// The client area in drawable pixels (larger than the window's size on a
// high-density display).
void drawablesize(std::uintptr_t window, int& width, int& height);
void windowsize(std::uintptr_t window, int& width, int& height);

// One input event of the window, in the terms the engine's input handlers
// take. Positions are in drawable pixels of the client area (the viewport's
// space); shift holds 1 Shift, 2 Alt, 4 Ctrl, 8 left, 16 right and 32 middle
// button as they stand at the event.
struct Rwindowinput {
  enum class Tkind { mousemove, mousedown, mouseup, wheeldown, wheelup, keydown, keyup, text };
  Tkind kind = Tkind::mousemove;
  int x = 0, y = 0;
  int button = 0;       // 1 left, 2 right, 3 middle, 0 any other
  int key = 0;          // Windows virtual-key code (keydown, keyup; 0 for a key with none)
  bool repeat = false;  // a keydown of the key's auto-repeat
  std::string text;     // typed text (UTF-8)
  unsigned shift = 0;
};

// What a pass over the pending events found besides the input.
struct Rwindowpoll {
  bool closerequest = false;  // the window's close button
  bool quit = false;          // the session asks the program to end (SIGINT, SIGTERM, log-out)
};

// Takes every pending event, passing each input event of the window to
// input in order.
Rwindowpoll pollwindowevents(std::uintptr_t window, const std::function<void(const Rwindowinput&)>& input);

// The Windows virtual-key code of an SDL key (scancode and keycode), 0 when
// the key has none. Letters and digits follow the keyboard layout, the
// other keys their place (the key left of "1" is always 192).
int virtualkey(int scancode, int keycode);

// Shows or hides the system's mouse pointer.
void showsystemcursor(bool shown);

// Moves the system's pointer along one axis (horizontal: x, else y) to a
// position of the window's client area in drawable pixels, keeping its
// place on the desktop on the other axis.
void placepointer(std::uintptr_t window, bool horizontal, int position);

// The kinds of touch device the system has.
struct Rtouchdevices {
  bool direct = false;    // a touch screen: touched where it shows
  bool indirect = false;  // a touch pad or tablet apart from the screen
};
Rtouchdevices touchdevices();
// The input-device flags of those devices: 0 without any; else 1 (a touch
// machine) plus 2 for a direct device (integrated touch), 4 for an indirect
// one (external touch) and 64 (ready). Pens and the count of touches a
// device takes are not reported.
Byte touchflagsof(const Rtouchdevices& devices);

// Watches the window system's errors once the window exists: a request on a
// window destroyed from outside, a lost connection. Such an error no longer
// ends the process on the spot; it is kept, and windowsystemfailure() tells
// it as one line (empty while none came). The program then ends in order.
void watchwindowsystem(std::uintptr_t window);
std::string windowsystemfailure();

// Where the system's pointer is now, asked of the window system (not the
// last event), in drawable pixels of the window's client area: outside it
// too, then negative or beyond its size. false when it cannot be told.
bool pointerposition(std::uintptr_t window, int& x, int& y);

// A modal box with one OK button; false when no box could be shown.
bool showmessagebox(const std::string& caption, const std::string& text, bool error, std::uintptr_t parent);

// "major.minor" of the running kernel, e.g. "6.1".
std::string systemversion();

}  // namespace vm
