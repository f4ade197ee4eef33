// The provider object and its waits.
#include "gfx/d3d11/d3d11_local.h"

namespace vm {

// Builds the objects behind the generic graphics interfaces and hands ownership of each to the
// caller. The device-wide state behind them is shared through dx11(), which dx11wait reads; with
// no context there, it returns at once.
TDX11Provider::TDX11Provider() : TGfxProvider(ProviderIdDirect3D11) {}

std::unique_ptr<TGfxDevice> TDX11Provider::CreateDevice() { return std::make_unique<TDX11Device>(); }
std::unique_ptr<TGfxCanvas> TDX11Provider::CreateCanvas() { return std::make_unique<TDX11Canvas>(); }
std::unique_ptr<TGfxLockableTexture> TDX11Provider::CreateLockableTexture() {
  return std::make_unique<TDX11LockableTexture>();
}
std::unique_ptr<TGfxRenderTargetTexture> TDX11Provider::CreateRenderTargetTexture() {
  return std::make_unique<TDX11RenderTargetTexture>();
}

bool dx11hasdepthbuffer(const TGfxRenderTargetTexture* target) {
  // The cast yields null both for a null target and for one of another class, so either gives
  // false.
  auto* t = dynamic_cast<const TDX11RenderTargetTexture*>(target);
  return t && t->DepthStencilView() != nullptr;
}

void dx11wait() {
  if (dx11().context) dx11().context->finish();
}

void dx11releaseidle() { d11::releaseidle(); }

}  // namespace vm
