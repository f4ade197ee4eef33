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

// The layer draws with OpenGL: the provider's window is the OpenGL
// provider's (glsetwindowattributes, then an OpenGL window).
// Waits until every drawing command given so far has finished (benchmarks).
void dx9wait();

}  // namespace vm
