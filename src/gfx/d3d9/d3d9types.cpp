// The provider's process-wide Direct3D state, its format tables and the
// searches for back-buffer, depth, texture and multisample formats.
#include "gfx/d3d9/d3d9_local.h"

#include <iterator>

namespace vm {

// The record is a function-local static, so it is made at the first call and every later call
// returns a reference to that same object.
TDX9Shared& dx9() {
  static TDX9Shared shared;
  return shared;
}

// Assigning fresh records brings back their default member values, which zeroed bytes would not.
// Direct3D and Device are left alone, so the formats can be searched again afterwards.
void TDX9Shared::clearrecords() {
  DisplayMode = d9::displaymode{};  // its Size stays 24
  PresentParams = d9::presentparameters{};
  Caps = d9::caps{};
}

namespace {

struct Tpair {
  TGfxPixelFormat framework;
  d9::format platform;
};

// Every framework format and the platform format of the same name.
constexpr Tpair formatpairs[] = {
    {apf_R8G8B8, d9::fmt_r8g8b8},           {apf_A8R8G8B8, d9::fmt_a8r8g8b8},
    {apf_X8R8G8B8, d9::fmt_x8r8g8b8},       {apf_R5G6B5, d9::fmt_r5g6b5},
    {apf_X1R5G5B5, d9::fmt_x1r5g5b5},       {apf_A1R5G5B5, d9::fmt_a1r5g5b5},
    {apf_A4R4G4B4, d9::fmt_a4r4g4b4},       {apf_R3G3B2, d9::fmt_r3g3b2},
    {apf_A8, d9::fmt_a8},                   {apf_A8R3G3B2, d9::fmt_a8r3g3b2},
    {apf_X4R4G4B4, d9::fmt_x4r4g4b4},       {apf_A2B10G10R10, d9::fmt_a2b10g10r10},
    {apf_G16R16, d9::fmt_g16r16},           {apf_A2R10G10B10, d9::fmt_a2r10g10b10},
    {apf_A16B16G16R16, d9::fmt_a16b16g16r16}, {apf_L8, d9::fmt_l8},
    {apf_A8L8, d9::fmt_a8l8},               {apf_A4L4, d9::fmt_a4l4},
    {apf_L16, d9::fmt_l16},                 {apf_R16F, d9::fmt_r16f},
    {apf_G16R16F, d9::fmt_g16r16f},         {apf_A16B16G16R16F, d9::fmt_a16b16g16r16f},
    {apf_R32F, d9::fmt_r32f},               {apf_G32R32F, d9::fmt_g32r32f},
    {apf_A32B32G32R32F, d9::fmt_a32b32g32r32f}, {apf_A8B8G8R8, d9::fmt_a8b8g8r8},
    {apf_X8B8G8R8, d9::fmt_x8b8g8r8},
};

// These six are the only formats dx9findbackbufferformat offers to the closest-format search. A
// request outside the list, such as apf_R32F, can only end as one of them.
constexpr TGfxPixelFormat backbuffercandidates[] = {apf_A2R10G10B10, apf_A8R8G8B8, apf_X8R8G8B8,
                                                    apf_A1R5G5B5,    apf_X1R5G5B5, apf_R5G6B5};
// Order is preference here, because dx9finddepthformat returns the first format the device
// accepts.
constexpr d9::format depthonly[] = {d9::fmt_d32,   d9::fmt_d24s8, d9::fmt_d24x4s4,
                                     d9::fmt_d24x8, d9::fmt_d16,   d9::fmt_d15s1};
// Formats with stencil bits come first, but depth-only ones follow as a fallback. A caller that
// asked for stencil can therefore receive fmt_d32, fmt_d24x8 or fmt_d16.
constexpr d9::format depthstencil[] = {d9::fmt_d24s8, d9::fmt_d24x4s4, d9::fmt_d15s1,
                                        d9::fmt_d32,   d9::fmt_d24x8,   d9::fmt_d16};

// The device checks need an adapter format. While the display mode record holds none, fmt_x8r8g8b8
// is used in its place.
d9::format displayformat() {
  return dx9().DisplayMode.Format != d9::fmt_unknown ? dx9().DisplayMode.Format : d9::fmt_x8r8g8b8;
}

}  // namespace

d9::format dx9formatof(TGfxPixelFormat Format) {
  for (const Tpair& p : formatpairs)
    if (p.framework == Format) return p.platform;
  return d9::fmt_unknown;
}

// Inverse of dx9formatof over the same table. Depth formats have no entry, so they come back as
// apf_Unknown.
TGfxPixelFormat dx9formatfrom(d9::format Format) {
  for (const Tpair& p : formatpairs)
    if (p.platform == Format) return p.framework;
  return apf_Unknown;
}

// Collects the candidates that pass the device check in windowed mode and converts the closest one
// back to a platform format. Without a Direct3D object the answer is fmt_unknown.
d9::format dx9findbackbufferformat(TGfxPixelFormat Requested) {
  if (!dx9().Direct3D) return d9::fmt_unknown;
  TGfxFormatList list;
  for (TGfxPixelFormat f : backbuffercandidates)
    if (d9::succeeded(dx9().Direct3D->checkdevicetype(0, d9::devtypehal, displayformat(), dx9formatof(f), true)))
      list.Insert(f);
  return dx9formatof(FindClosestFormatEx(Requested != apf_Unknown ? Requested : apf_A8R8G8B8, list));
}

// Walks one preference list and stops at the first format usable as a depth surface. dstNone and
// an exhausted list both give fmt_unknown.
d9::format dx9finddepthformat(TDepthStencilType Type) {
  if (!dx9().Direct3D || Type == dstNone) return d9::fmt_unknown;
  const d9::format* first = Type == dstDepthOnly ? std::begin(depthonly) : std::begin(depthstencil);
  const d9::format* last = Type == dstDepthOnly ? std::end(depthonly) : std::end(depthstencil);
  for (const d9::format* f = first; f != last; ++f)
    if (d9::succeeded(dx9().Direct3D->checkdeviceformat(0, d9::devtypehal, displayformat(), d9::usage_depthstencil,
                                                      d9::rtype_surface, *f)))
      return *f;
  return d9::fmt_unknown;
}

// A format enters the list only if it works as a texture under both usages, so a texture needed in
// two roles gets one format fit for both.
d9::format dx9findtextureformat(TGfxPixelFormat Requested, std::uint32_t Usage1, std::uint32_t Usage2) {
  if (!dx9().Direct3D) return d9::fmt_unknown;
  TGfxFormatList list;
  for (const Tpair& p : formatpairs) {
    auto passes = [&](std::uint32_t usage) {
      return d9::succeeded(
          dx9().Direct3D->checkdeviceformat(0, d9::devtypehal, displayformat(), usage, d9::rtype_texture, p.platform));
    };
    // Equal usages are asked about once; the one-usage overload relies on this to avoid doubling
    // its device queries.
    if (passes(Usage1) && (Usage2 == Usage1 || passes(Usage2))) list.Insert(p.framework);
  }
  return dx9formatof(FindClosestFormatEx(Requested, list));
}

d9::format dx9findtextureformat(TGfxPixelFormat Requested, std::uint32_t Usage) {
  return dx9findtextureformat(Requested, Usage, Usage);
}

// Counts down from Wanted and takes the first sample count accepted. With Wanted 8 on a device
// that offers 4 and 2, the counts 8 to 5 are refused and Type becomes 4. Zero in both results
// means no multisampling, which is also the answer for Wanted below 2.
void dx9findmultisample(d9::format BackBuffer, d9::format Depth, int Wanted, std::uint32_t& Type,
                        std::uint32_t& Quality) {
  Type = 0;
  Quality = 0;
  if (!dx9().Direct3D) return;
  for (int n = Wanted; n >= 2; --n) {
    std::uint32_t levels = 0, depthlevels = 0;
    const auto count = static_cast<std::uint32_t>(n);
    if (!d9::succeeded(dx9().Direct3D->checkdevicemultisampletype(0, d9::devtypehal, BackBuffer, true, count, &levels)))
      continue;
    // The depth surface is used together with the back buffer, so a count is good only if both
    // formats support it.
    if (Depth != d9::fmt_unknown &&
        !d9::succeeded(dx9().Direct3D->checkdevicemultisampletype(0, d9::devtypehal, Depth, true, count, &depthlevels)))
      continue;
    Type = count;
    // Quality is an index from zero: 3 levels give 2. The test for zero keeps the unsigned
    // subtraction from wrapping.
    Quality = levels > 0 ? levels - 1 : 0;
    return;
  }
}

// Fills a windowed description from scratch. The formats have to be found before the multisample
// search, which asks about exactly those two. DepthFormat is handed out separately because
// additional chains make their own depth surface with it.
void dx9makepresentparams(const TSwapChainDesc& Desc, d9::presentparameters& Params, d9::format& DepthFormat) {
  Params = d9::presentparameters{};
  // Negative sizes become 0, which for a windowed back buffer means the size of the window.
  Params.BackBufferWidth = static_cast<std::uint32_t>(std::max(Desc.Width, 0));
  Params.BackBufferHeight = static_cast<std::uint32_t>(std::max(Desc.Height, 0));
  Params.Windowed = true;
  Params.SwapEffect = d9::swap_discard;
  Params.hDeviceWindow = Desc.WindowHandle;
  Params.PresentationInterval = Desc.VSync ? d9::interval_one : d9::interval_immediate;
  Params.BackBufferFormat = dx9findbackbufferformat(Desc.Format);
  DepthFormat = dx9finddepthformat(Desc.DepthStencil);
  if (Desc.DepthStencil != dstNone) {
    Params.EnableAutoDepthStencil = true;
    Params.Flags = d9::presentflag_discarddepth;
    Params.AutoDepthStencilFormat = DepthFormat;
  }
  dx9findmultisample(Params.BackBufferFormat, DepthFormat, Desc.Multisamples, Params.MultiSampleType,
                     Params.MultiSampleQuality);
}

// ---- additional swap chains ------------------------------------------------------------------
bool TDX9SwapChain::Initialize(TSwapChainDesc& Desc) {
  // A second Initialize is refused, so the surfaces of a live chain are not overwritten; Finalize
  // has to come first.
  if (FInitialized || !dx9().Device) return false;
  dx9makepresentparams(Desc, FPresentParams, DepthStencilFormat);
  FPresentParams.EnableAutoDepthStencil = false;  // the chain's own surface below
  if (!d9::succeeded(dx9().Device->createadditionalswapchain(&FPresentParams, FD3DSwapChain.out()))) return false;
  // The description is changed to what was really obtained, so the caller may read back another
  // format or a lower sample count than it asked for.
  Desc.Format = dx9formatfrom(FPresentParams.BackBufferFormat);
  Desc.Multisamples = static_cast<int>(FPresentParams.MultiSampleType);
  if (Desc.DepthStencil != dstNone) {
    // Size and multisample settings are read from FPresentParams, after the chain was created, so
    // that the depth surface matches the back buffer.
    if (DepthStencilFormat == d9::fmt_unknown ||
        !d9::succeeded(dx9().Device->createdepthstencilsurface(
            FPresentParams.BackBufferWidth, FPresentParams.BackBufferHeight, DepthStencilFormat,
            FPresentParams.MultiSampleType, FPresentParams.MultiSampleQuality, true, FDepthStencil.out(), nullptr))) {
      // Dropping the chain leaves nothing half made, and FInitialized is still false, so
      // Initialize can be tried again.
      FD3DSwapChain.clear();
      return false;
    }
  }
  FInitialized = true;
  return true;
}

void TDX9SwapChain::Finalize() {
  if (!FInitialized) return;
  SavedBackBuffer.clear();
  SavedDepthStencil.clear();
  FDepthStencil.clear();
  FD3DSwapChain.clear();
  FInitialized = false;
}

// Saves the device's current target and depth surface, then puts the chain's own in their place.
// EndDraw has to follow a successful call to bring the saved ones back.
bool TDX9SwapChain::BeginDraw() {
  if (!FInitialized || !dx9().Device) return false;
  if (!d9::succeeded(dx9().Device->getrendertarget(0, SavedBackBuffer.out()))) return false;
  if (dx9().PresentParams.EnableAutoDepthStencil &&
      !d9::succeeded(dx9().Device->getdepthstencilsurface(SavedDepthStencil.out()))) {
    SavedBackBuffer.clear();
    return false;
  }
  d9::Tref<d9::Tsurface> backbuffer;
  // FDepthStencil is empty for a chain without depth; its null pointer then unbinds the device's
  // depth surface.
  if (!d9::succeeded(FD3DSwapChain->getbackbuffer(0, d9::backbuffermono, backbuffer.out())) ||
      !d9::succeeded(dx9().Device->setrendertarget(0, backbuffer.get())) ||
      !d9::succeeded(dx9().Device->setdepthstencilsurface(FDepthStencil.get()))) {
    // One of the two surfaces may already have been switched, so the saved ones are put back
    // before failing.
    EndDraw();
    return false;
  }
  return true;
}

// Clearing the saved references makes a second call do nothing and lets go of the device's
// surfaces.
void TDX9SwapChain::EndDraw() {
  if (!dx9().Device) return;
  if (SavedDepthStencil) dx9().Device->setdepthstencilsurface(SavedDepthStencil.get());
  if (SavedBackBuffer) dx9().Device->setrendertarget(0, SavedBackBuffer.get());
  SavedDepthStencil.clear();
  SavedBackBuffer.clear();
}

bool TDX9SwapChain::Present() {
  return FInitialized && d9::succeeded(FD3DSwapChain->present(nullptr, nullptr, 0, nullptr, 0));
}

// All or nothing: one failed chain removes those already made. The loop starts at 1, so Chains
// item 1 is stored at Data index 0.
bool TDX9SwapChains::CreateAll(TGfxSwapChains& Chains) {
  RemoveAll();
  for (int i = 1; i < Chains.Count(); ++i) {
    auto chain = std::make_unique<TDX9SwapChain>();
    if (!chain->Initialize(*Chains.Items(i))) {
      RemoveAll();
      return false;
    }
    Data.push_back(std::move(chain));
  }
  return true;
}

// Index counts the additional chains alone, so 0 means item 1 of the list given to CreateAll. Out
// of range gives null.
TDX9SwapChain* TDX9SwapChains::Items(int Index) {
  return Index >= 0 && Index < Count() ? Data[static_cast<std::size_t>(Index)].get() : nullptr;
}

}  // namespace vm
