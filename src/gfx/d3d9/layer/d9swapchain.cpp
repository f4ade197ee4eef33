// Swap chains and presentation: the device's own chain on its focus window,
// additional chains on other OpenGL windows that borrow its context, or
// offscreen ones whose back buffer is a render-target texture.
#include "gfx/d3d9/layer/d9_local.h"

namespace vm::d9 {

// Hands out back-buffer surfaces and shows finished frames for swap chains that borrow the
// device's GL context. A chain from createadditionalswapchain either presents to its own window
// or, without one, holds a render-target texture that getbackbuffer passes on. Presenting a
// windowed chain moves the context to that window, swaps, and moves it back to the focus window.
// Both present methods report a lost device from the shared cooperative level.
Tswapchain::~Tswapchain() = default;

hresult Tswapchain::getbackbuffer(std::uint32_t Index, std::uint32_t Type, Tsurface** BackBuffer) {
  if (!BackBuffer || Index != 0 || Type != backbuffermono || !device) return error_invalidcall;
  if (offscreen) return offscreen->getsurfacelevel(0, BackBuffer);
  // A windowed chain gets a new surface object on each call, filled from the chain's parameters,
  // so two calls return different pointers.
  auto* s = new Tsurface(device);
  s->w = params.BackBufferWidth;
  s->h = params.BackBufferHeight;
  s->fmt = params.BackBufferFormat;
  s->window = window;
  *BackBuffer = s;
  return s_ok;
}

hresult Tswapchain::present(const rect*, const rect*, std::uintptr_t, const void*, std::uint32_t) {
  if (!device) return error_invalidcall;
  if (fakeadapter().cooperativelevel != s_ok) return error_devicelost;
  // An offscreen chain has no window to swap, so it skips this block and still returns s_ok.
  if (window && device->makecurrent()) {
    SDL_GL_MakeCurrent(windowof(window), static_cast<SDL_GLContext>(device->context));
    SDL_GL_SwapWindow(windowof(window));
    SDL_GL_MakeCurrent(windowof(device->focuswindow), static_cast<SDL_GLContext>(device->context));
    device->boundfbo = ~0u;
  }
  return s_ok;
}

hresult Tdevice::createadditionalswapchain(presentparameters* Params, Tswapchain** Chain) {
  // The output is nulled right after this check, so the later error returns leave no stale pointer
  // behind.
  if (!Params || !Chain || !makecurrent()) return error_invalidcall;
  *Chain = nullptr;
  if (Params->hDeviceWindow && !(SDL_GetWindowFlags(windowof(Params->hDeviceWindow)) & SDL_WINDOW_OPENGL))
    return error_invalidcall;
  if (!contains(fakeadapter().backbuffer, Params->BackBufferFormat)) return error_notavailable;
  // One zero side replaces both: a request for 0 x 600 takes the whole drawable size. The result
  // goes into the caller's Params as well.
  if (Params->hDeviceWindow && (Params->BackBufferWidth == 0 || Params->BackBufferHeight == 0)) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(windowof(Params->hDeviceWindow), &w, &h);
    Params->BackBufferWidth = static_cast<std::uint32_t>(w);
    Params->BackBufferHeight = static_cast<std::uint32_t>(h);
  }
  auto* c = new Tswapchain(this);
  c->params = *Params;
  c->window = Params->hDeviceWindow;
  if (!c->window) {  // an offscreen chain: its back buffer is a render target
    Ttexture* t = nullptr;
    // The target is a8r8g8b8 whatever back-buffer format was asked for.
    if (createtexture(Params->BackBufferWidth, Params->BackBufferHeight, 1, usage_rendertarget, fmt_a8r8g8b8,
                      pool_default, &t, nullptr) != s_ok) {
      c->release();
      return error_notavailable;
    }
    c->offscreen = Tref<Ttexture>::adopt(t);
  }
  *Chain = c;
  return s_ok;
}

hresult Tdevice::present(const rect*, const rect*, std::uintptr_t, const void*) {
  if (fakeadapter().cooperativelevel != s_ok) return error_devicelost;
  if (!makecurrent()) return error_invalidcall;
  if (SDL_GL_GetCurrentWindow() != windowof(focuswindow)) {
    SDL_GL_MakeCurrent(windowof(focuswindow), static_cast<SDL_GLContext>(context));
    // The default framebuffer now belongs to another window, so the remembered binding is reset to
    // a value other than 0.
    boundfbo = ~0u;
  }
  SDL_GL_SwapWindow(windowof(focuswindow));
  return s_ok;
}

hresult Tdevice::presentex(const rect* Source, const rect* Dest, std::uintptr_t Window, const void* Region,
                           std::uint32_t) {
  if (!extended) return error_invalidcall;
  return present(Source, Dest, Window, Region);
}

}  // namespace vm::d9
