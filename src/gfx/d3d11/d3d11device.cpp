// The swap chains and the device: creation with the feature-level and
// software fallbacks, the render paths, presentation with occlusion and the
// lost-device codes.
#include <algorithm>
#include <cstring>

#include "gfx/d3d11/d3d11_local.h"

namespace vm {

// ---- TDX11SwapChain -----------------------------------------------------------------------
bool TDX11SwapChain::CreateSwapChain(TSwapChainDesc& Desc) {
  // Desc is both request and answer: the sample count and, if it can be expressed, the format are
  // overwritten with what the chain really has.
  auto& s = dx11();
  if (!s.device || !s.factory || Desc.Width <= 0 || Desc.Height <= 0 || Desc.WindowHandle == 0) return false;
  TGfxPixelFormat requested = Desc.Format == apf_Unknown ? apf_A8R8G8B8 : Desc.Format;
  d11::format f = dx11format(dx11displayformat(requested));
  // A format without a counterpart here does not fail the creation but falls back to 32 bit RGBA.
  if (f == d11::fmt_unknown) f = d11::fmt_r8g8b8a8_unorm;
  d11::swapchaindesc sd;
  sd.width = static_cast<std::uint32_t>(Desc.Width);
  sd.height = static_cast<std::uint32_t>(Desc.Height);
  sd.fmt = f;
  dx11bestmultisampling(f, Desc.Multisamples, sd.samplecount, sd.samplequality);
  sd.buffercount = 1;
  sd.window = Desc.WindowHandle;
  sd.windowed = true;
  Tdx11fpu fpu;
  if (!d11::succeeded(s.factory->createswapchain(s.device, sd, FDXGISwapChain))) return false;
  // Read back because Resize reuses the format and SetDefaultViewport the size of the actual
  // chain.
  FDXGISwapChain->getdesc(FSwapChainDesc);
  Desc.Multisamples = static_cast<int>(FSwapChainDesc.samplecount);
  const TGfxPixelFormat back = dx11backformat(FSwapChainDesc.fmt);
  if (back != apf_Unknown) Desc.Format = back;
  return true;
}

// The back buffer reference is kept besides the view: CreateDepthBuffer takes its size and
// sampling from it, and ReadBack copies from it. So this has to come before CreateDepthBuffer.
bool TDX11SwapChain::CreateRenderTargetView() {
  auto& s = dx11();
  Tdx11fpu fpu;
  if (!FDXGISwapChain || !d11::succeeded(FDXGISwapChain->getbuffer(FBackBuffer))) return false;
  return d11::succeeded(s.device->createrendertargetview(FBackBuffer, FRenderTargetView));
}

// Asking for no depth buffer is a success that leaves the view null, and the chain is then bound
// with colour alone.
bool TDX11SwapChain::CreateDepthBuffer(TDepthStencilType Type) {
  if (Type == dstNone) return true;
  auto& s = dx11();
  const d11::format f = dx11depthformat(Type);
  if (f == d11::fmt_unknown || !FBackBuffer) return false;
  const d11::texture2ddesc& back = FBackBuffer->desc();
  d11::texture2ddesc d;
  d.width = back.width;
  d.height = back.height;
  d.miplevels = 1;
  d.arraysize = 1;
  d.fmt = f;
  // Direct3D 11 needs colour and depth views bound together to agree in size and sampling, so
  // these are copied from the back buffer, not from the request.
  d.samplecount = back.samplecount;
  d.samplequality = back.samplequality;
  d.use = d11::usage_default;
  d.bindflags = d11::bind_depthstencil;
  Tdx11fpu fpu;
  if (!d11::succeeded(s.device->createtexture2d(d, nullptr, FDepthStencilTex))) return false;
  if (!d11::succeeded(s.device->createdepthstencilview(FDepthStencilTex, FDepthStencilView))) {
    FDepthStencilTex = nullptr;
    return false;
  }
  return true;
}

void TDX11SwapChain::DestroyViews() {
  FDepthStencilView = nullptr;
  FDepthStencilTex = nullptr;
  FRenderTargetView = nullptr;
  FBackBuffer = nullptr;
}

// A chain already initialized is refused and must go through Finalize first. The three steps build
// on each other, and a failure in any of them undoes them all.
bool TDX11SwapChain::Initialize(TSwapChainDesc& Desc) {
  if (FInitialized) return false;
  // Kept because Resize has to rebuild the depth buffer and is not told its type.
  FDepthType = Desc.DepthStencil;
  if (!CreateSwapChain(Desc) || !CreateRenderTargetView() || !CreateDepthBuffer(Desc.DepthStencil)) {
    DestroyViews();
    FDXGISwapChain = nullptr;
    return false;
  }
  VSyncEnabled = Desc.VSync;
  FInitialized = true;
  FIdleState = false;
  return true;
}

void TDX11SwapChain::Finalize() {
  // Saved views mean that SetRenderTargets has not been undone yet. The earlier targets are bound
  // again before this chain's own views go.
  if (SavedTargetView || SavedStencilView) ResetRenderTargets();
  DestroyViews();
  FDXGISwapChain = nullptr;
  FInitialized = false;
}

bool TDX11SwapChain::Resize(TSwapChainDesc& Desc) {
  if (!FDXGISwapChain) return false;
  // DXGI refuses to resize while references to the back buffer remain, so the views and the buffer
  // are let go first and rebuilt at the new size afterwards.
  FDepthStencilView = nullptr;
  FDepthStencilTex = nullptr;
  FRenderTargetView = nullptr;
  FBackBuffer = nullptr;
  Tdx11fpu fpu;
  if (!d11::succeeded(FDXGISwapChain->resizebuffers(1, static_cast<std::uint32_t>(Desc.Width),
                                                    static_cast<std::uint32_t>(Desc.Height), FSwapChainDesc.fmt))) {
    // A chain that could not be resized is given up altogether; Present and PresentTest then
    // answer with the invalid call code until Initialize has made a new one.
    FDXGISwapChain = nullptr;
    FInitialized = false;
    return false;
  }
  FDXGISwapChain->getdesc(FSwapChainDesc);
  return CreateRenderTargetView() && CreateDepthBuffer(FDepthType);
}

// Remembers what was bound so that ResetRenderTargets can put it back, which lets a window be
// drawn in the middle of drawing something else. There is room for one saved pair per chain, so
// each call needs its reset before the next.
bool TDX11SwapChain::SetRenderTargets() {
  auto& s = dx11();
  if (!s.context || !FRenderTargetView) return false;
  Tdx11fpu fpu;
  s.context->omgetrendertargets(SavedTargetView, SavedStencilView);
  s.context->omsetrendertargets(FRenderTargetView, FDepthStencilView);
  return true;
}

void TDX11SwapChain::ResetRenderTargets() {
  auto& s = dx11();
  Tdx11fpu fpu;
  if (s.context) s.context->omsetrendertargets(SavedTargetView, SavedStencilView);
  SavedTargetView = nullptr;
  SavedStencilView = nullptr;
}

bool TDX11SwapChain::SetDefaultViewport() {
  auto& s = dx11();
  if (!s.context || !FBackBuffer) return false;
  // The shared viewport is updated along with the device's, because the canvas derives its
  // coordinate scale and first clip rectangle from it in ResetStates.
  s.viewport = {0, 0, static_cast<float>(FSwapChainDesc.width), static_cast<float>(FSwapChainDesc.height), 0, 1};
  Tdx11fpu fpu;
  s.context->rssetviewports(s.viewport);
  return true;
}

// An interval of 1 waits for the vertical blank, 0 presents at once. The result code goes back
// unjudged; RenderToChain sorts it.
d11::hresult TDX11SwapChain::Present() {
  if (!FDXGISwapChain) return d11::error_invalidcall;
  Tdx11fpu fpu;
  return FDXGISwapChain->present(VSyncEnabled ? 1 : 0, 0);
}

// The test flag shows no picture and only reports whether presenting would work, so an idle window
// can be polled without drawing its scene.
d11::hresult TDX11SwapChain::PresentTest() {
  if (!FDXGISwapChain) return d11::error_invalidcall;
  Tdx11fpu fpu;
  return FDXGISwapChain->present(0, d11::present_test);
}

// ---- TDX11SwapChains ------------------------------------------------------------------------
bool TDX11SwapChains::CreateAll(TGfxSwapChains& Chains) {
  // Chain i here belongs to description i in Chains, and the device's methods rely on that index.
  // One failure therefore removes them all instead of leaving a gap.
  RemoveAll();
  for (int i = 0; i < Chains.Count(); ++i) {
    auto chain = std::make_unique<TDX11SwapChain>();
    if (!chain->Initialize(*Chains.Items(i))) {
      RemoveAll();
      return false;
    }
    Data.push_back(std::move(chain));
  }
  return true;
}

void TDX11SwapChains::RemoveAll() {
  while (!Data.empty()) Data.pop_back();
}

// An index out of range gives null, which the device's methods test instead of checking the index
// themselves.
TDX11SwapChain* TDX11SwapChains::Items(int Index) const {
  return Index >= 0 && Index < Count() ? Data[static_cast<std::size_t>(Index)].get() : nullptr;
}

// ---- TDX11Device ------------------------------------------------------------------------------
TDX11Device::TDX11Device() {
  FTechnology = adtDirectX;
  FTechVersion = 0xB00;
}

TDX11Device::~TDX11Device() { Finalize(); }

namespace {

// Writes the level as hexadecimal digits, major before minor, so 10.1 becomes 0xA10. This is the
// same form as FTechVersion, where 0xB00 stands for 11.0.
int featureversion(d11::featurelevel level) {
  switch (level) {
    case d11::level_9_1: return 0x910;
    case d11::level_9_2: return 0x920;
    case d11::level_9_3: return 0x930;
    case d11::level_10_0: return 0xA00;
    case d11::level_10_1: return 0xA10;
    case d11::level_11_0: return 0xB00;
  }
  return 0;
}

}  // namespace

// Uses the shared device if there is one, otherwise creates it. The two Managed flags record what
// was created here, and only that is released again by StopDevice or after a failure.
bool TDX11Device::StartDevice() {
  auto& s = dx11();
  ManagedDevice = false;
  ManagedDXGI = false;
  if (s.device && s.context) {
    FTechFeatureVersion = featureversion(s.featurelevel);
  } else {
    static constexpr d11::featurelevel all[] = {d11::level_11_0, d11::level_10_1, d11::level_10_0, d11::level_9_1};
    static constexpr d11::featurelevel low[] = {d11::level_9_1};
    // A shared level below 10.0 set before the start limits the hardware attempt to level 9.1. The
    // software attempt still offers the whole list.
    const bool onlylow = s.featurelevel < d11::level_10_0;
    d11::featurelevel obtained = d11::level_11_0;
    d11::hresult hr = d11::e_fail;
    {
      Tdx11fpu fpu;
      // Once the software driver has been chosen it stays in drivertype, so a later start goes
      // straight to it. hr begins as a failure for this case: with the hardware attempt skipped,
      // the software branch below still runs.
      if (s.drivertype != d11::driver_warp) {
        hr = d11::createdevice(d11::driver_hardware, onlylow ? low : all, onlylow ? 1 : 4, s.device, obtained,
                               s.context);
        if (d11::succeeded(hr)) s.drivertype = d11::driver_hardware;
      }
      if (!d11::succeeded(hr)) {
        hr = d11::createdevice(d11::driver_warp, all, 4, s.device, obtained, s.context);
        if (d11::succeeded(hr)) s.drivertype = d11::driver_warp;
      }
    }
    if (!d11::succeeded(hr)) return false;
    s.featurelevel = obtained;
    FTechFeatureVersion = featureversion(obtained);
    if (!s.factory) {
      Tdx11fpu fpu;
      if (!d11::succeeded(d11::getfactory(s.device, s.factory))) {
        // ManagedDevice is not set yet at this point, so StopDevice would not release the new
        // device; it has to be done here.
        s.context = nullptr;
        s.device = nullptr;
        return false;
      }
      ManagedDXGI = true;
    }
    ManagedDevice = true;
  }
  if (!FDXSwapChains.CreateAll(SwapChains())) {
    // CreateAll has already removed its chains when it fails, so only the device and factory
    // remain to be undone. Shared ones that existed before are left alone.
    if (ManagedDevice) {
      s.context = nullptr;
      s.device = nullptr;
    }
    if (ManagedDXGI) s.factory = nullptr;
    ManagedDevice = ManagedDXGI = false;
    return false;
  }
  // Keeps DXGI from reacting to window changes and Alt+Enter by itself. The first window that
  // accepts ends the loop, and a failure does not stop the start.
  for (int i = 0; i < SwapChains().Count(); ++i) {
    const std::uintptr_t window = SwapChains().Items(i)->WindowHandle;
    if (!window || !s.factory) continue;
    Tdx11fpu fpu;
    if (d11::succeeded(s.factory->makewindowassociation(window, d11::mwa_nowindowchanges | d11::mwa_noaltenter)))
      break;
  }
  return true;
}

void TDX11Device::StopDevice() {
  auto& s = dx11();
  // The chains go first, while the device they were made from still exists.
  FDXSwapChains.RemoveAll();
  Tdx11fpu fpu;
  if (ManagedDevice) {
    // Clearing the state makes the pipeline let go of bound objects, which would otherwise be held
    // past the release of the device.
    if (s.context) s.context->clearstate();
    s.context = nullptr;
    s.device = nullptr;
  }
  if (ManagedDXGI) s.factory = nullptr;
  ManagedDevice = ManagedDXGI = false;
}

// Only an idle chain is tested; RenderToChain makes it so when the window is hidden. The index -1
// and an unknown index count as ready. A successful test ends the idle state, so the next frame is
// drawn normally.
bool TDX11Device::IsChainReady(int SwapChainIndex) {
  if (SwapChainIndex == -1) return true;
  TDX11SwapChain* chain = FDXSwapChains.Items(SwapChainIndex);
  if (!chain || !chain->IdleState()) return true;
  if (!chain->Initialized() || chain->PresentTest() != d11::s_ok) return false;
  chain->SetIdleState(false);
  return true;
}

// Clears whatever is bound now, a window or a render target, by asking the context instead of
// keeping a record of its own.
void TDX11Device::Clear(std::uint32_t Color) {
  auto& s = dx11();
  if (!s.context) return;
  Tdx11fpu fpu;
  d11::ref<d11::Trendertargetview> target;
  d11::ref<d11::Tdepthstencilview> depth;
  s.context->omgetrendertargets(target, depth);
  if (s.drawtarget && target && target == s.drawtarget->RenderTargetView()) {
    // The target knows what it holds and clears only what it must.
    s.drawtarget->ClearTo(Color);
    // The colour is done, so the plain clear below is skipped; a bound depth buffer is still
    // cleared.
    target = nullptr;
  }
  // The colour has alpha in the highest byte and blue in the lowest. 0x80FF0000 becomes red 1,
  // green 0, blue 0 and alpha of about 0.5.
  const float color[4] = {((Color >> 16) & 0xFF) / 255.0f, ((Color >> 8) & 0xFF) / 255.0f, (Color & 0xFF) / 255.0f,
                          (Color >> 24) / 255.0f};
  if (target) s.context->clearrendertargetview(target, color);
  if (depth)
    s.context->cleardepthstencilview(depth, d11::clear_depth | d11::clear_stencil, FillDepthValue,
                                     static_cast<std::uint8_t>(FillStencilValue & 0xFF));
}

// Draws one frame into a window: bind and clear, run the handler between the begin and end
// notices, present, then restore the targets bound before.
void TDX11Device::RenderToChain(int SwapChainIndex, const TGfxRenderEvent& Handler, std::uint32_t Background) {
  TDX11SwapChain* chain = FDXSwapChains.Items(SwapChainIndex);
  if (!chain || !chain->SetRenderTargets()) return;
  if (!chain->SetDefaultViewport()) {
    chain->ResetRenderTargets();
    return;
  }
  // The window's scene draws into no render target, also inside the
  // drawing of one.
  auto& s = dx11();
  TDX11RenderTargetTexture* const outer = s.drawtarget;
  // Must precede Clear and the handler. Otherwise a canvas flush would report the window's drawing
  // to the outer target as if it had been drawn there.
  s.drawtarget = nullptr;
  Clear(Background);
  // While this is set, ReadBack without a target copies this chain's back buffer.
  rendering = chain;
  BeginSceneEvents().Notify(this, nullptr);
  if (Handler) Handler(*this);
  // The end notice comes before Present, so whatever its listeners still draw belongs to this
  // frame.
  EndSceneEvents().Notify(this, nullptr);
  rendering = nullptr;
  s.drawtarget = outer;
  const d11::hresult hr = chain->Present();
  chain->ResetRenderTargets();
  if (hr == d11::s_ok) return;
  // A hidden window is no error: the chain turns idle and IsChainReady polls it. The codes for a
  // lost device set the fault state instead, and any other result is passed over.
  if (hr == d11::status_occluded || hr == d11::status_modechangeinprogress) {
    chain->SetIdleState(true);
  } else if (hr == d11::error_deviceremoved || hr == d11::error_devicehung || hr == d11::error_devicereset ||
             hr == d11::error_driverinternalerror) {
    FState = adsRunTimeFault;
  }
}

// Leaves targets and viewport as the caller bound them and presents nothing. With FillBk false the
// new scene is drawn over the existing picture.
void TDX11Device::RenderToCurrentTarget(const TGfxRenderEvent& Handler, std::uint32_t Background, bool FillBk) {
  if (FillBk) Clear(Background);
  BeginSceneEvents().Notify(this, nullptr);
  if (Handler) Handler(*this);
  EndSceneEvents().Notify(this, nullptr);
}

bool TDX11Device::ResizeChain(int SwapChainIndex, TSwapChainDesc& Desc) {
  TDX11SwapChain* chain = FDXSwapChains.Items(SwapChainIndex);
  if (!chain) return false;
  // The pipeline must not hold on to the back buffer when Resize runs, so the states are cleared
  // first.
  ClearStates();
  return chain->Resize(Desc);
}

// This also unbinds the canvas's rasterizer state, without which Direct3D culls back faces and
// ignores the scissor. Flush rebinds the buffers itself, but the rasterizer state returns only
// with TDX11Canvas::ResetStates.
void TDX11Device::ClearApiStates() {
  auto& s = dx11();
  Tdx11fpu fpu;
  if (s.context) s.context->clearstate();
}

// Without a Target it reads the window being drawn, which exists only between the begin and end of
// RenderToChain; at other times the call fails. Primitives still waiting in a canvas are not
// flushed here, so the caller has to do that first.
bool TDX11Device::ReadBack(TGfxRenderTargetTexture* Target, TSystemSurface& Dest) {
  auto& s = dx11();
  if (FState != adsActive || !s.context) return false;
  d11::ref<d11::Ttexture2d> texture;
  if (Target) {
    auto* t = dynamic_cast<TDX11RenderTargetTexture*>(Target);
    if (!t) return false;
    texture = t->Texture();
  } else if (rendering) {
    texture = rendering->BackBuffer();
  }
  if (!texture) return false;
  std::vector<std::uint32_t> pixels;
  Tdx11fpu fpu;
  if (!s.context->readback(texture, pixels)) return false;
  const auto& d = texture->desc();
  if (!Dest.SetSize(static_cast<int>(d.width), static_cast<int>(d.height))) return false;
  // One copy for the whole picture at four bytes a pixel: this needs Dest to store its rows
  // without gaps, in the size just set.
  std::memcpy(Dest.Bits(), pixels.data(), pixels.size() * 4);
  return true;
}

}  // namespace vm
