#include "render/glwindow.h"

#include <dlfcn.h>

#include "gfx/gl/glprovider.h"

namespace vm {

std::unique_ptr<Tglwindow> openglwindow(const char* title, int width, int height) {
  GfxStartup(TGfxProviderUnits{{}, [] { return new TGLProvider; }, {}});
  GfxFactory().UseProvider(ProviderIdOpenGL);
  auto w = std::make_unique<Tglwindow>();
  w->window = glcreatewindow(title, width, height, true);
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
  w->device->Finalize();
  w->canvas.reset();
  w->device.reset();
  gldestroywindow(w->window);
  glendvideo();
  w.reset();
  GfxShutdown();
}

}  // namespace vm
