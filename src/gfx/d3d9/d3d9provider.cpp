// The provider object.
#include "gfx/d3d9/d3d9_local.h"

namespace vm {

// Makes the Direct3D 9 device, canvas and textures for the framework. Construction puts the shared
// records back to their start values; the device object made here creates the Direct3D device
// later, when it is started.
TDX9Provider::TDX9Provider() : TGfxProvider(ProviderIdDirect3D9) { dx9().clearrecords(); }

std::unique_ptr<TGfxDevice> TDX9Provider::CreateDevice() { return std::make_unique<TDX9Device>(); }
std::unique_ptr<TGfxCanvas> TDX9Provider::CreateCanvas() { return std::make_unique<TDX9Canvas>(); }
std::unique_ptr<TGfxLockableTexture> TDX9Provider::CreateLockableTexture() {
  return std::make_unique<TDX9LockableTexture>();
}
std::unique_ptr<TGfxRenderTargetTexture> TDX9Provider::CreateRenderTargetTexture() {
  return std::make_unique<TDX9RenderTargetTexture>();
}

void dx9wait() {
  if (dx9().Device) dx9().Device->wait();
}

}  // namespace vm
