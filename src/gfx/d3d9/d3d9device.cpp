// The Direct3D 9 device: start and stop, the lost-device state machine, and
// rendering into swap chains and render targets.
#include "gfx/d3d9/d3d9_local.h"

#include <cstring>

namespace vm {

// Starts and stops the shared Direct3D device, brings it back after a loss and renders scenes into
// chains or the current target. StartDevice makes the Direct3D object, searches the formats, then
// makes the device and the extra chains, and a failure on the way undoes the earlier steps.
// IsChainReady moves the device between ready and lost: enterlost has resources released before
// tryreset resets the device and has them remade. RenderToChain then sets viewport, clears, runs
// the handler inside a scene and presents.
TDX9Device::TDX9Device() {
  FTechnology = adtDirectX;
  FTechVersion = 0x900;
  FTechFeatureVersion = 0x900;
}

// Called here because in the base destructor the overrides of this class, such as StopDevice,
// could no longer be reached.
TDX9Device::~TDX9Device() { Finalize(); }

bool TDX9Device::makedirect3d() {
  // An object already in dx9() is used as it is and stays unmanaged, so StopDevice will not
  // release it.
  if (dx9().Direct3D) {
    dx9().Mode = dx9().Direct3D->isextended() ? dmExtended : dmPlain;
  } else {
    if (dx9().Mode != dmPlain) {
      if (d9::Tdirect3d* ex = d9::direct3dcreate9ex(d9::sdkversion)) {
        dx9().Direct3D = d9::Tref<d9::Tdirect3d>::adopt(ex);
        dx9().Mode = dmExtended;
      }
    }
    // Reached without an object when the extended interface was skipped or could not be made.
    if (!dx9().Direct3D) {
      d9::Tdirect3d* plain = d9::direct3dcreate9(d9::sdkversion);
      if (!plain) return false;
      dx9().Direct3D = d9::Tref<d9::Tdirect3d>::adopt(plain);
      dx9().Mode = dmPlain;
    }
    ManagedDirect3D = true;
  }
  FTechFeatureVersion = dx9().Mode == dmExtended ? 0x901 : 0x900;
  return true;
}

bool TDX9Device::makedevice() {
  TSwapChainDesc* chain = SwapChains().Items(0);
  // A device found here is just asked for its capabilities; the chain's description is left alone.
  if (dx9().Device) {
    if (dx9().Mode == dmNone) dx9().Mode = dx9().Device->isextended() ? dmExtended : dmPlain;
    return d9::succeeded(dx9().Device->getdevicecaps(&dx9().Caps));
  }
  const std::uint32_t behaviour = d9::create_nowindowchanges | d9::create_fpupreserve;
  d9::Tdevice* made = nullptr;
  // Tries hardware vertex processing, then software, and keeps the first device that is made.
  for (std::uint32_t vp : {d9::create_hardwarevp, d9::create_softwarevp}) {
    d9::hresult r = dx9().Mode == dmExtended
                        ? dx9().Direct3D->createdeviceex(0, d9::devtypehal, chain->WindowHandle, behaviour | vp,
                                                       &dx9().PresentParams, nullptr, &made)
                        : dx9().Direct3D->createdevice(0, d9::devtypehal, chain->WindowHandle, behaviour | vp,
                                                     &dx9().PresentParams, &made);
    if (d9::succeeded(r) && made) break;
    made = nullptr;
  }
  if (!made) return false;
  dx9().Device = d9::Tref<d9::Tdevice>::adopt(made);
  if (!d9::succeeded(dx9().Device->getdevicecaps(&dx9().Caps))) {
    // ManagedDevice is still false, so StopDevice would not release this device; it has to go
    // here.
    dx9().Device.clear();
    return false;
  }
  ManagedDevice = true;
  // The searches may have settled on another format or sample count than asked for, so the chain
  // is told the real ones.
  chain->Format = dx9formatfrom(dx9().PresentParams.BackBufferFormat);
  chain->Multisamples = static_cast<int>(dx9().PresentParams.MultiSampleType);
  return true;
}

bool TDX9Device::StartDevice() {
  TSwapChainDesc* chain = SwapChains().Items(0);
  if (!chain) return false;
  if (!makedirect3d()) return false;
  // Works from any step below, since StopDevice releases just what the managed flags say was made.
  auto undo = [this] {
    StopDevice();
    return false;
  };
  // Must come before the presentation parameters, whose format searches compare against the
  // display format.
  d9::hresult mode = dx9().Mode == dmExtended ? dx9().Direct3D->getadapterdisplaymodeex(0, &dx9().DisplayMode, nullptr)
                                            : dx9().Direct3D->getadapterdisplaymode(0, &dx9().DisplayMode);
  if (!d9::succeeded(mode)) return undo();
  d9::format depthformat = d9::fmt_unknown;
  dx9makepresentparams(*chain, dx9().PresentParams, depthformat);
  UsingDepthBuf = chain->DepthStencil > dstNone;
  UsingStencil = chain->DepthStencil == dstDepthStencil;
  if (dx9().PresentParams.BackBufferFormat == d9::fmt_unknown) return undo();
  if (UsingDepthBuf && depthformat == d9::fmt_unknown) return undo();
  if (!makedevice()) return undo();
  if (!FDXSwapChains.CreateAll(SwapChains())) return undo();
  IsLostState = false;
  return true;
}

void TDX9Device::StopDevice() {
  // The order runs from dependent to owner: chains, then the device, then the Direct3D object.
  FDXSwapChains.RemoveAll();
  if (ManagedDevice) {
    dx9().Device.clear();
    dx9().Caps = d9::caps{};
    ManagedDevice = false;
  }
  dx9().PresentParams = d9::presentparameters{};
  dx9().DisplayMode = d9::displaymode{};
  if (ManagedDirect3D) {
    dx9().Direct3D.clear();
    ManagedDirect3D = false;
  }
  // Forgets a fallback to plain too, so the next start tries the extended interface again.
  dx9().Mode = dmNone;
  FTechFeatureVersion = 0;
}

void TDX9Device::enterlost() {
  if (IsLostState) return;
  // Holders of default-pool resources must let go before a plain reset, which fails while any
  // remain; the extra chains follow for the same reason.
  DeviceLostEvents().Notify(this, nullptr);
  FDXSwapChains.RemoveAll();
  IsLostState = true;
}

bool TDX9Device::tryreset() {
  if (!dx9().Device || !IsLostState) return false;
  d9::hresult r = dx9().Mode == dmExtended ? dx9().Device->resetex(&dx9().PresentParams, nullptr)
                                         : dx9().Device->reset(&dx9().PresentParams);
  // The device stays marked as lost, so a later readiness check can try again.
  if (!d9::succeeded(r)) return false;
  if (!FDXSwapChains.CreateAll(SwapChains())) {
    // The device itself was reset but its chains could not be remade, which is reported as a fault
    // and not as a loss.
    FState = adsRunTimeFault;
    return false;
  }
  // Cleared before the event, so that handlers which remake resources already see a working
  // device.
  IsLostState = false;
  DeviceResetEvents().Notify(this, nullptr);
  return true;
}

void TDX9Device::RecoverDevice() {
  enterlost();
  tryreset();
}

bool TDX9Device::IsChainReady(int SwapChainIndex) {
  if (!dx9().Device) return false;
  if (dx9().Mode == dmExtended) {
    TSwapChainDesc* desc = SwapChains().Items(SwapChainIndex);
    // An index without a chain counts as ready on an extended device.
    if (SwapChainIndex == -1 || !desc) return true;
    if (d9::succeeded(dx9().Device->checkdevicestate(desc->WindowHandle))) return true;  // occluded included
    enterlost();
    return tryreset();
  }
  switch (dx9().Device->TestCooperativeLevel()) {
    case d9::s_ok:
      return true;
    // Too early for a reset: resources are released now, and the reset waits until a later check
    // reports that it is possible.
    case d9::error_devicelost:
      enterlost();
      return false;
    case d9::error_devicenotreset:
      enterlost();
      return tryreset();
    case d9::error_driverinternalerror:
      enterlost();
      return tryreset();
    default:
      return false;
  }
}

void TDX9Device::clear(std::uint32_t color) {
  std::uint32_t flags = d9::clear_target;
  // Direct3D 9 fails a clear that names a buffer the target lacks, so the flags follow the depth
  // type of the current target.
  if (dx9().DepthStencilType >= 1) flags |= d9::clear_zbuffer;
  if (dx9().DepthStencilType == 2) flags |= d9::clear_stencil;
  dx9().Device->clear(0, nullptr, flags, color, FillDepthValue, FillStencilValue);
}

// The events fire between beginscene and endscene so that their handlers can still draw. If the
// scene cannot begin, the handler is not called.
void TDX9Device::scene(const TGfxRenderEvent& Handler) {
  if (!d9::succeeded(dx9().Device->beginscene())) return;
  BeginSceneEvents().Notify(this, nullptr);
  Handler(*this);
  EndSceneEvents().Notify(this, nullptr);
  dx9().Device->endscene();
}

void TDX9Device::RenderToChain(int SwapChainIndex, const TGfxRenderEvent& Handler, std::uint32_t Background) {
  TSwapChainDesc* desc = SwapChains().Items(SwapChainIndex);
  if (!desc || !dx9().Device) return;
  TDX9SwapChain* extra = nullptr;
  if (SwapChainIndex > 0) {
    // The extra chains are stored from 0, so chain 2 is item 1.
    extra = FDXSwapChains.Items(SwapChainIndex - 1);
    if (!extra || !extra->BeginDraw()) return;
  }
  d9::viewport vp{0, 0, static_cast<std::uint32_t>(desc->Width), static_cast<std::uint32_t>(desc->Height), 0, 1};
  // Comes before the clear, which reaches no further than the viewport, and undoes a smaller clip
  // rectangle left by the canvas.
  dx9().Device->setviewport(&vp);
  dx9().DepthStencilType = static_cast<int>(desc->DepthStencil);
  clear(Background);
  scene(Handler);
  // A lost device shows at the next readiness check.
  if (extra) {
    extra->EndDraw();
    extra->Present();
  } else if (dx9().Mode == dmExtended) {
    dx9().Device->presentex(nullptr, nullptr, 0, nullptr, 0);
  } else {
    dx9().Device->present(nullptr, nullptr, 0, nullptr);
  }
}

void TDX9Device::RenderToCurrentTarget(const TGfxRenderEvent& Handler, std::uint32_t Background, bool FillBk) {
  if (!dx9().Device) return;
  if (FillBk) clear(Background);
  scene(Handler);
}

bool TDX9Device::ResizeChain(int SwapChainIndex, TSwapChainDesc& Desc) {
  if (!dx9().Device) return false;
  if (SwapChainIndex > 0) {
    TDX9SwapChain* extra = FDXSwapChains.Items(SwapChainIndex - 1);
    if (!extra) return false;
    extra->Finalize();
    return extra->Initialize(Desc);
  }
  // An extended reset keeps textures and buffers, so no loss is announced and the extra chains
  // stay.
  if (dx9().Mode == dmExtended) {
    dx9().PresentParams.BackBufferWidth = static_cast<std::uint32_t>(Desc.Width);
    dx9().PresentParams.BackBufferHeight = static_cast<std::uint32_t>(Desc.Height);
    return d9::succeeded(dx9().Device->resetex(&dx9().PresentParams, nullptr));
  }
  // tryreset acts only in the lost state, which this sets after resources are released. If the
  // reset fails, the new size stays recorded for the next try.
  enterlost();
  dx9().PresentParams.BackBufferWidth = static_cast<std::uint32_t>(Desc.Width);
  dx9().PresentParams.BackBufferHeight = static_cast<std::uint32_t>(Desc.Height);
  return tryreset();
}

bool TDX9Device::ReadBack(TGfxRenderTargetTexture* Target, TSystemSurface& Dest) {
  if (!dx9().Device) return false;
  d9::Tref<d9::Tsurface> surface;
  if (Target) {
    // A texture of another provider gives null here and is refused.
    auto* t = dynamic_cast<TDX9RenderTargetTexture*>(Target);
    if (!t || !t->Texture() || !d9::succeeded(t->Texture()->getsurfacelevel(0, surface.out()))) return false;
  } else if (!d9::succeeded(dx9().Device->getrendertarget(0, surface.out()))) {
    return false;
  }
  // The destination takes the surface's size before the pixels are copied into it.
  if (!Dest.SetSize(static_cast<int>(surface->width()), static_cast<int>(surface->height()))) return false;
  return dx9().Device->readsurface(surface.get(), Dest.Bits());
}

}  // namespace vm
