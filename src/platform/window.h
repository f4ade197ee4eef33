// The game window on SDL2: displays, the one window of the program, its
// events, message boxes and the system's version. Nothing here knows a
// graphics provider: the host prepares the window's attributes for the
// provider it chose and says which kind of surface the window needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base.h"

namespace vm {

// Starts SDL's video subsystem (once); false when there is no display.
bool videoavailable();
// Ends the video subsystem again when videoavailable started it.
void endvideo();

// The bounds of every display in desktop pixels; display 0 is the primary.
std::vector<TRect> displaybounds();

// The surface the window is made for.
enum class Twindowkind { opengl, vulkan };

struct Rwindowspec {
  std::string title;  // UTF-8
  int left = 0, top = 0, width = 0, height = 0;
  bool fullscreen = false;  // the display's whole area, no border
  int display = 0;          // the display a full-screen window covers
  Twindowkind kind = Twindowkind::opengl;
};

// The handle (the SDL_Window* as an integer), 0 when the window cannot be
// made. The window is shown at once, with the mouse pointer hidden over it.
std::uintptr_t createwindow(const Rwindowspec& spec);
void destroywindow(std::uintptr_t window);
// The client area in drawable pixels (larger than the window's size on a
// high-density display).
void drawablesize(std::uintptr_t window, int& width, int& height);
void windowsize(std::uintptr_t window, int& width, int& height);

// Takes every pending event; true when the window was asked to close (its
// close button, or the session's quit).
bool pollwindowevents();

// A modal box with one OK button; false when no box could be shown.
bool showmessagebox(const std::string& caption, const std::string& text, bool error, std::uintptr_t parent);

// "major.minor" of the running kernel, e.g. "6.1".
std::string systemversion();

}  // namespace vm
