// A hidden window with the OpenGL provider's device and canvas, shared by
// the tests of one suite of the renderers' pixel probes.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/gfx.h"

namespace vm {

struct Tglwindow {
  std::uintptr_t window = 0;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;

  // One frame as the program's frame draws it, into the targets of the
  // drawn parity: the world, with effects the effect passes, the interface
  // when asked (else an empty interface picture); then the parity turns,
  // so that the composition shows what was just drawn.
  void frame(bool effects, bool interface);
  // The composition into the window, read back; false when it could not be.
  bool composed(TSystemSurface& out);
};

// Starts the framework on the OpenGL provider and opens the window with its
// device connected (window 0 when there is none).
std::unique_ptr<Tglwindow> openglwindow(const char* title, int width, int height);
// Frees the device, canvas and window, and ends the framework.
void closeglwindow(std::unique_ptr<Tglwindow>& w);

// Whether every colour channel of a and b (alpha left out) is within
// tolerance.
bool channelsnear(std::uint32_t a, std::uint32_t b, int tolerance);

}  // namespace vm
