/*
 * Runs the renderers on a real OpenGL device and reads back what they put in the window. Between
 * openglwindow and closeglwindow, frame draws one scene and one interface target and turns
 * g.frameparity, and composed renders the final picture from them. frame reaches its targets
 * through g.rendertargets, so that list must be filled first, as Trenderobjects::maketargets does.
 */
#include "render/glwindow.h"

#include <dlfcn.h>

#include <cstdlib>

#include "gfx/gl/glprovider.h"
#include "gfx/providerwindow.h"
#include "render/render.h"
#include "state/globals.h"

namespace vm {

void Tglwindow::frame(bool effects, bool interface) {
  // With parity 0 this draws into scenetarget + 1 and uitarget + 1, and the parity then becomes 1.
  const int drawn = g.frameparity ^ 1;
  device->RenderTo([](TGfxDevice&) { renderworld(); }, 0, true, g.rendertargets->Texture(g.scenetarget + drawn));
  if (effects) rendereffectpasses();
  // Runs even without an interface, or the target would keep the picture of an earlier frame.
  device->RenderTo(
      [interface](TGfxDevice&) {
        if (interface) renderinterface();
      },
      0, true, g.rendertargets->Texture(g.uitarget + drawn));
  g.frameparity ^= 1;
}

bool Tglwindow::composed(TSystemSurface& out) {
  bool read = false;
  device->Render(
      0,
      [&](TGfxDevice& d) {
        finalrender();
        // Quads still batched in the canvas have to reach the window before it is read.
        canvas->Flush();
        read = d.ReadBack(nullptr, out);
      },
      0);
  return read;
}

std::unique_ptr<Tglwindow> openglwindow(const char* title, int width, int height) {
  GfxStartup(TGfxProviderUnits{{}, [] { return new TGLProvider; }, {}});
  GfxFactory().UseProvider(ProviderIdOpenGL);
  auto w = std::make_unique<Tglwindow>();
  w->window = providerwindow(ProviderIdOpenGL, title, width, height);
  w->device = GfxFactory().CreateDevice();
  w->canvas = GfxFactory().CreateCanvas();
  if (w->window != 0) {
    w->device->SwapChains().Add(w->window, TPoint2px(width, height));
    w->device->Connect();
    // Keeps Mesa's driver loaded past the end of the video subsystem, so
    // that LeakSanitizer still reaches its allocations.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return w;
}

void closeglwindow(std::unique_ptr<Tglwindow>& w) {
  if (!w) return;
  // The device lets go of its resources while canvas and window still exist.
  w->device->Finalize();
  w->canvas.reset();
  w->device.reset();
  destroywindow(w->window);
  endvideo();
  w.reset();
  GfxShutdown();
}

bool channelsnear(std::uint32_t a, std::uint32_t b, int tolerance) {
  // Shifts 0, 8 and 16 are compared; stopping before 24 leaves alpha out.
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

}  // namespace vm
