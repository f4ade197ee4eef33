// The Direct3D 9 provider (ID ProviderIdDirect3D9, "Device" 1): device,
// canvas and textures on our Direct3D 9-like layer, which runs on OpenGL.
// The only public face of gfx/d3d9; nothing here includes SDL or GL.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/gfx.h"

namespace vm {

// The provider object; the program makes it through
// TGfxProviderUnits::Direct3D9 ([] { return new TDX9Provider; }), and it
// registers itself with the factory.
class TDX9Provider : public TGfxProvider {
 public:
  TDX9Provider();
  std::unique_ptr<TGfxDevice> CreateDevice() override;
  std::unique_ptr<TGfxCanvas> CreateCanvas() override;
  std::unique_ptr<TGfxLockableTexture> CreateLockableTexture() override;
  std::unique_ptr<TGfxRenderTargetTexture> CreateRenderTargetTexture() override;
};

// The layer draws with OpenGL, so the provider's window is an OpenGL window
// like the OpenGL provider's (RGBA 8 bits, depth 24, stencil 8,
// double-buffered): call dx9setwindowattributes before SDL_CreateWindow with
// SDL_WINDOW_OPENGL, or let dx9createwindow do both. The handle is the
// SDL_Window* as an integer, as TSwapChainDesc::WindowHandle holds it.
// Initialises SDL's video subsystem when needed; false when that fails.
bool dx9setwindowattributes();
std::uintptr_t dx9createwindow(const char* title, int width, int height, bool hidden);
void dx9destroywindow(std::uintptr_t handle);
// Ends SDL's video subsystem if dx9setwindowattributes started it; call it
// after the last window and device are gone.
void dx9endvideo();
// Waits until every drawing command given so far has finished (benchmarks).
void dx9wait();

}  // namespace vm
