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

// The window the provider presents to is a Vulkan window (platform/window
// makes it; on a video driver without Vulkan, as SDL's offscreen one, a
// plain window, and the device then draws into images of its own).
// The Vulkan instance and device of the last device are kept for the next
// one; dx11releaseidle lets them go: call it after the last device is gone,
// before SDL's video subsystem ends.
void dx11releaseidle();

}  // namespace vm
