// The Direct3D 11 provider (ID ProviderIdDirect3D11): device, swap chains,
// canvas and textures on the Direct3D 11-like layer over Vulkan. The only
// public face of gfx/d3d11; nothing here includes SDL or Vulkan.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/gfx.h"

namespace vm {

// The provider object; GfxStartup makes it through
// TGfxProviderUnits::Direct3D11 ([] { return new TDX11Provider; }), and it
// registers itself with the factory.
class TDX11Provider : public TGfxProvider {
 public:
  TDX11Provider();
  std::unique_ptr<TGfxDevice> CreateDevice() override;
  std::unique_ptr<TGfxCanvas> CreateCanvas() override;
  std::unique_ptr<TGfxLockableTexture> CreateLockableTexture() override;
  std::unique_ptr<TGfxRenderTargetTexture> CreateRenderTargetTexture() override;
};

// Diagnostics: whether a target of this provider carries a depth-stencil
// buffer.
bool dx11hasdepthbuffer(const TGfxRenderTargetTexture* target);
// Waits until every drawing command given so far has finished (benchmarks).
void dx11wait();

// The window the provider presents to is made for Vulkan: dx11createwindow
// makes it with SDL_WINDOW_VULKAN (when the video driver has no Vulkan, as
// SDL's offscreen driver, a plain window, and the device then draws into
// images of its own). The handle is the SDL_Window* as an integer, as
// TSwapChainDesc::WindowHandle holds it. dx11setwindowattributes starts SDL's
// video subsystem when needed (false when that fails).
bool dx11setwindowattributes();
std::uintptr_t dx11createwindow(const char* title, int width, int height, bool hidden);
void dx11destroywindow(std::uintptr_t handle);
// Ends SDL's video subsystem if dx11setwindowattributes started it; call it
// after the last window and device are gone.
void dx11endvideo();
// The SDL window flag the window must be made with (SDL_WINDOW_VULKAN), for
// a program that makes its window itself.
std::uint32_t dx11windowflags();

}  // namespace vm
