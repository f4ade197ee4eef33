// The device's connection state machine and render entry points, its swap
// chains, the device description text and the native connector.
#include "gfx/gfx_local.h"

namespace vm {

// ---- TGfxSwapChains ----------------------------------------------------------
bool TGfxSwapChains::Refused() const { return FDevice != nullptr && FDevice->State() != adsNotActive; }

// The list can change only while its device is adsNotActive, so adsInitFailed refuses too; a list
// with no device is always open to edits. Both Add overloads go through here and pass on the -1 of
// a refusal.
int TGfxSwapChains::Insert() {
  if (Refused()) return -1;
  Data.emplace_back();
  return Count() - 1;
}

int TGfxSwapChains::Add(std::uintptr_t WindowHandle, const TPoint2px& Size, int Multisamples, bool VSync,
                        TGfxPixelFormat Format, TDepthStencilType DepthStencil) {
  const int i = Insert();
  if (i < 0) return -1;
  TSwapChainDesc& d = Data[static_cast<std::size_t>(i)];
  d.Width = Size.x;
  d.Height = Size.y;
  d.VSync = VSync;
  d.Format = Format;
  d.WindowHandle = WindowHandle;
  d.Multisamples = Multisamples;
  d.DepthStencil = DepthStencil;
  return i;
}

int TGfxSwapChains::Add(const TSwapChainDesc& Desc) {
  const int i = Insert();
  if (i >= 0) Data[static_cast<std::size_t>(i)] = Desc;
  return i;
}

void TGfxSwapChains::Remove(int Index) {
  if (Refused() || Index < 0 || Index >= Count()) return;
  Data.erase(Data.begin() + Index);
}

void TGfxSwapChains::RemoveAll() {
  if (!Refused()) Data.clear();
}

// The pointer leads into the list itself, which lets Resize edit the entry in place. Do not keep
// it across an Add or Remove.
TSwapChainDesc* TGfxSwapChains::Items(int Index) {
  return (Index >= 0 && Index < Count()) ? &Data[static_cast<std::size_t>(Index)] : nullptr;
}

// ---- TGfxDevice ------------------------------------------------------------------
TGfxDevice::TGfxDevice() = default;
TGfxDevice::~TGfxDevice() = default;

// A failed start is remembered as adsInitFailed, and further calls return false at once until
// ResetInitFailed puts the device back to adsNotActive.
bool TGfxDevice::Connect() {
  if (FState == adsActive) return true;
  if (FState == adsInitFailed) return false;

  bool success = true;
  // Handlers receive the address of success and can veto the start by clearing it. The state has
  // not moved yet, so the next Connect simply asks them again.
  DeviceInitEvents().Notify(this, &success);
  if (!success) return false;

  FState = adsCreating;
  success = StartDevice();
  if (!success) {
    FState = adsInitFailed;
  } else {
    // Already active, so that the create and reset handlers can make
    // textures and render into targets.
    FState = adsActive;
    DeviceCreateEvents().Notify(this, &success);
    if (!success) {
      StopDevice();
      FState = adsInitFailed;
    } else {
      DeviceResetEvents().Notify(this, &success);
      if (!success) {
        // The create handlers have already succeeded here, so the destroy event must let them
        // release what they made. When the create event itself fails, no destroy event is sent.
        DeviceDestroyEvents().Notify(this, nullptr);
        StopDevice();
        FState = adsInitFailed;
      }
    }
  }
  // Sent on failure of the start as well as on success, whereas Initialize sends it only on
  // success.
  TimerResetEvents().Notify(this, nullptr);
  return success;
}

// Starts the device without the init event. It needs adsNotActive and at least one swap chain, and
// a failure leads back to adsNotActive, so the caller may try again without ResetInitFailed.
bool TGfxDevice::Initialize() {
  if (FState != adsNotActive || FSwapChains.Count() == 0) return false;
  FState = adsCreating;
  bool success = StartDevice();
  if (!success) {
    // The same failure Connect records as adsInitFailed; without the init
    // event there is nothing to retry against, so the device returns to
    // adsNotActive like on the other failure paths.
    FState = adsNotActive;
    return false;
  }
  FState = adsActive;
  DeviceCreateEvents().Notify(this, &success);
  if (!success) {
    StopDevice();
    FState = adsNotActive;
    return false;
  }
  DeviceResetEvents().Notify(this, &success);
  if (!success) {
    DeviceDestroyEvents().Notify(this, nullptr);
    StopDevice();
    FState = adsNotActive;
    return false;
  }
  TimerResetEvents().Notify(this, nullptr);
  return true;
}

// Teardown mirrors the start: lost answers reset, destroy answers create, and only then does the
// device stop. The handlers run before StopDevice so that they can still release device objects.
// After a run-time fault ClearStates does nothing, because it requires adsActive.
void TGfxDevice::Finalize() {
  if (FState != adsActive && FState != adsRunTimeFault) return;
  ClearStates();
  DeviceLostEvents().Notify(this, nullptr);
  DeviceDestroyEvents().Notify(this, nullptr);
  StopDevice();
  FState = adsNotActive;
}

void TGfxDevice::Render(int SwapChainIndex, const TGfxRenderEvent& Handler, std::uint32_t Background) {
  if (FState == adsActive && IsChainReady(SwapChainIndex)) {
    RenderToChain(SwapChainIndex, Handler, Background);
  } else {
    GfxTiming().Sleep(5);  // so that a caller looping on an idle device does not spin
  }
}

void TGfxDevice::RenderTo(const TGfxRenderEvent& Handler, std::uint32_t Background, bool FillBk,
                          TGfxRenderTargetTexture* Texture) {
  // BeginDrawTo comes last in the condition, so it runs only when the other checks have passed,
  // and a successful begin is then paired with EndDrawTo below. The index -1 asks about readiness
  // without naming a listed chain.
  if (FState != adsActive || !IsChainReady(-1) || Texture == nullptr || !Texture->BeginDrawTo()) return;
  RenderToCurrentTarget(Handler, Background, FillBk);
  Texture->EndDrawTo();
}

// Stores the new size before calling ResizeChain, which is given the changed description, and puts
// the old one back if that fails: a failed change from 800 x 600 to 1024 x 768 leaves 800 x 600.
// An unchanged size counts as success without any work.
bool TGfxDevice::Resize(int SwapChainIndex, const TPoint2px& NewSize) {
  TSwapChainDesc* desc = FSwapChains.Items(SwapChainIndex);
  if (desc == nullptr || IsAtFault()) return false;
  if (desc->Width == NewSize.x && desc->Height == NewSize.y) return true;
  ClearStates();
  const int oldw = desc->Width, oldh = desc->Height;
  desc->Width = NewSize.x;
  desc->Height = NewSize.y;
  if (FState == adsNotActive) return true;  // used at the next start
  const bool ok = ResizeChain(SwapChainIndex, *desc);
  if (!ok) {
    desc->Width = oldw;
    desc->Height = oldh;
  }
  return ok;
}

void TGfxDevice::ClearStates() {
  if (FState == adsActive) ClearApiStates();
}

void TGfxDevice::ResetInitFailed() {
  if (FState == adsInitFailed) FState = adsNotActive;
}

bool TGfxDevice::ReadBack(TGfxRenderTargetTexture* /*Target*/, TSystemSurface& /*Dest*/) { return false; }

// ---- description ---------------------------------------------------------------------
namespace {

// $MmN as "M.m.N": the last digit only when not 0, the middle one in the
// long form or when not 0.
std::string versiontext(int v, bool longform) {
  // The text is built from the right. 0xB00 gives "11" in the short form and "11.0" in the long
  // one; 0x901 in the long form gives "9.0.1".
  if (v <= 0) return "0.0";
  std::string s;
  if ((v & 0xF) != 0) s = "." + std::to_string(v & 0xF);
  if (longform || ((v >> 4) & 0xF) != 0) s = "." + std::to_string((v >> 4) & 0xF) + s;
  return std::to_string(v >> 8) + s;
}

}  // namespace

std::string DeviceDescription(const TGfxDevice* Device) {
  if (Device == nullptr || Device->Technology() == adtUnknown) return "Unidentified device technology.";
  std::string s;
  switch (Device->Technology()) {
    case adtDirectX:
      s = "DirectX";
      break;
    case adtOpenGL:
      s = "OpenGL";
      break;
    case adtOpenGL_ES:
      s = "OpenGL ES";
      break;
    case adtPropietary:
      s = "Propietary";
      break;
    default:
      s = "Unknown";
  }
  if (Device->TechVersion() > 0) s += " " + versiontext(Device->TechVersion(), false);
  // Version 0x900 is told apart by its feature version and prints no feature level: with 0x901 the
  // text is "DirectX 9 Ex (Vista)". Other versions take the second branch, so 0xB00 with feature
  // version 0xA10 reads "DirectX 11 (feature level 10.1)".
  if (Device->Technology() == adtDirectX && Device->TechVersion() == 0x900) {
    s += Device->TechFeatureVersion() == 0x901 ? " Ex (Vista)" : " (XP compatibility)";
  } else if (Device->TechFeatureVersion() > 0) {
    s += " (feature level " + versiontext(Device->TechFeatureVersion(), true) + ")";
  }
  return s;
}

// ---- TNativeGfxConnect ---------------------------------------------------------------
bool TNativeGfxConnect::Init() {
  if (!FInitialized) {
    // Set before the events, so a handler that calls Init again does not start a second round.
    FInitialized = true;
    FrameworkCreateEvents().Notify(this, nullptr);
    TimerResetEvents().Notify(this, nullptr);
  }
  return true;
}

void TNativeGfxConnect::Done() {
  if (!FInitialized) return;
  FrameworkDestroyEvents().Notify(this, nullptr);
  // Cleared only after the handlers have run, so an Init called from one of them is a no-op.
  // Afterwards Init can announce the framework anew.
  FInitialized = false;
}

}  // namespace vm
