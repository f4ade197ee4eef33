// The Direct3D 9 provider's own rules, with the layer's adapter and faults
// set by each test: the format and multisample searches, plain and extended
// devices, lost and reset devices, occluded windows, additional swap
// chains, filters restored at each scene, texture choices forgotten at a
// flush, and achromatic A8L8 textures.
#include "core/clock.h"
#include "gfx/d3d9/d3d9_local.h"
#include "gfx/gl/glfixture.h"
#include "gfx/providerwindow.h"

namespace vm {

namespace {

constexpr int side = 64;

// A device of its own on fresh windows, for a test that changes the adapter
// first.
struct Tdx9world {
  std::vector<std::uintptr_t> windows;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;

  explicit Tdx9world(std::vector<TSwapChainDesc> chains = {TSwapChainDesc{}}) {
    device = GfxFactory().CreateDevice();
    canvas = GfxFactory().CreateCanvas();
    for (TSwapChainDesc& desc : chains) {
      windows.push_back(providerwindow(ProviderIdDirect3D9, "d3d9 tests", side, side));
      desc.WindowHandle = windows.back();
      desc.Width = desc.Height = side;
      if (desc.Format == apf_Unknown) desc.Format = apf_A8R8G8B8;
      device->SwapChains().Add(desc);
    }
  }
  ~Tdx9world() {
    device->Finalize();
    canvas.reset();
    device.reset();
    for (std::uintptr_t w : windows) destroywindow(w);
  }
  TDX9Device& dx9device() { return static_cast<TDX9Device&>(*device); }

  // Renders chain `chain` with a red square at (8, 8) and reads it back;
  // false when nothing was drawn.
  bool drawn(int chain = 0, TSystemSurface* out = nullptr) {
    bool read = false;
    TSystemSurface ignored;
    TSystemSurface& picture = out ? *out : ignored;
    device->Render(
        chain,
        [&](TGfxDevice& d) {
          canvas->FillRect(8, 8, 4, 4, 0xFFFF0000u, beNormal);
          canvas->Flush();
          read = d.ReadBack(nullptr, picture);
        },
        0xFF000000u);
    return read && picture.GetPixel(9, 9) == 0xFFFF0000u && picture.GetPixel(20, 20) == 0xFF000000u;
  }
};

int counting(TEventProvider& events, int& count) {
  return events.Subscribe("Tcounter", [&count](void*, void*, bool&) { ++count; });
}

}  // namespace

class DX9 : public Tglfixture {
 protected:
  const Tgfxprovider& provider() const override { return *findgfxprovider("d3d9"); }
};

// Tests that set up the adapter before a device of their own starts.
class DX9Adapter : public DX9 {
 protected:
  void SetUp() override {
    DX9::SetUp();
    endworld(false);  // the shared device would be reused by a new one
    setengineclock(&clock);
    lostid = counting(DeviceLostEvents(), lost);
    resetid = counting(DeviceResetEvents(), resets);
  }
  void TearDown() override {
    DeviceLostEvents().Unsubscribe(lostid);
    DeviceResetEvents().Unsubscribe(resetid);
    setengineclock(nullptr);
    d9::fakeadapter() = d9::Tfakeadapter{};
  }
  Tsimulatedclock clock;
  int lost = 0, resets = 0, lostid = -1, resetid = -1;
};

TEST_F(DX9Adapter, PlainDeviceWithoutTheExtendedCreator) {
  d9::fakeadapter().extended = false;
  d9::fakeadapter().hardwarevpfails = true;  // software vertex processing is tried next
  Tdx9world w;
  ASSERT_TRUE(w.device->Connect());
  EXPECT_EQ(DeviceDescription(w.device.get()), "DirectX 9 (XP compatibility)");
  EXPECT_TRUE(w.drawn());
}

TEST_F(DX9Adapter, NoDirect3DMeansTheDeviceFailsToStart) {
  d9::fakeadapter().createfails = true;
  Tdx9world w;
  EXPECT_FALSE(w.device->Connect());
  EXPECT_EQ(w.device->State(), adsInitFailed);
}

TEST_F(DX9Adapter, SearchesTakeWhatTheAdapterOffers) {
  d9::Tfakeadapter& p = d9::fakeadapter();
  p.backbuffer = {d9::fmt_a2r10g10b10, d9::fmt_a1r5g5b5};
  p.depth = {d9::fmt_d15s1, d9::fmt_d24x8};
  p.texture = {d9::fmt_a4r4g4b4, d9::fmt_r5g6b5, d9::fmt_a1r5g5b5};
  p.multisamples = {{4, 3}, {2, 1}};
  TSwapChainDesc desc;
  desc.Multisamples = 8;
  Tdx9world w({desc});
  ASSERT_TRUE(w.device->Connect());

  TGfxFormatList backbuffers, textures;
  backbuffers.Insert(apf_A2R10G10B10);
  backbuffers.Insert(apf_A1R5G5B5);
  for (TGfxPixelFormat f : {apf_R5G6B5, apf_A1R5G5B5, apf_A4R4G4B4}) textures.Insert(f);
  const TSwapChainDesc* chain = w.device->SwapChains().Items(0);
  EXPECT_EQ(chain->Format, FindClosestFormatEx(apf_A8R8G8B8, backbuffers));
  // From the count wanted down to the first the adapter has.
  EXPECT_EQ(chain->Multisamples, 4);
  EXPECT_EQ(p.multisamplesasked, (std::vector<std::uint32_t>{8, 7, 6, 5, 4}));
  std::uint32_t type = 0, quality = 0;
  dx9findmultisample(d9::fmt_a1r5g5b5, d9::fmt_unknown, 3, type, quality);
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(quality, 0u);
  dx9findmultisample(d9::fmt_a1r5g5b5, d9::fmt_unknown, 1, type, quality);
  EXPECT_EQ(type, 0u);
  // Each depth kind in its own order of preference.
  EXPECT_EQ(dx9finddepthformat(dstDepthStencil), d9::fmt_d15s1);
  EXPECT_EQ(dx9finddepthformat(dstDepthOnly), d9::fmt_d24x8);
  EXPECT_EQ(dx9finddepthformat(dstNone), d9::fmt_unknown);

  // A texture asked for in a format the adapter lacks gets the closest it has.
  auto tex = GfxFactory().CreateLockableTexture();
  tex->SetWidth(16);
  tex->SetHeight(8);
  tex->SetFormat(apf_A8R8G8B8);
  ASSERT_TRUE(tex->Initialize());
  EXPECT_EQ(tex->Format(), FindClosestFormatEx(apf_A8R8G8B8, textures));
  void* bits = nullptr;
  int pitch = 0;
  tex->Lock(TRect{0, 0, 16, 8}, bits, pitch);
  EXPECT_NE(bits, nullptr);
  EXPECT_EQ(pitch, 16 * tex->BytesPerPixel());
  tex->Unlock();
  // No render-target format at all: no target.
  p.rendertarget.clear();
  auto target = GfxFactory().CreateRenderTargetTexture();
  target->SetFormat(apf_A8R8G8B8);
  EXPECT_FALSE(target->Initialize());
}

TEST_F(DX9Adapter, ACallLargerThanASmallBatchIsDropped) {
  // The batch holds as many vertices as the device can index, here 6: a
  // frame of 8 vertices cannot fit it and is dropped, a fill of 4 is drawn.
  d9::fakeadapter().maxvertexindex = 6;
  Tdx9world w;
  ASSERT_TRUE(w.device->Connect());
  EXPECT_EQ(static_cast<TDX9Canvas&>(*w.canvas).VertexCache(), 6);
  TSystemSurface out;
  w.device->Render(
      0,
      [&](TGfxDevice& d) {
        w.canvas->FrameRect(TRect{20, 20, 40, 40}, MakeColor4(0xFFFFFFFFu), beNormal);
        w.canvas->FillRect(8, 8, 4, 4, 0xFFFF0000u, beNormal);
        w.canvas->Flush();
        d.ReadBack(nullptr, out);
      },
      0xFF000000u);
  EXPECT_TRUE(coverageis(out, 0xFF000000u, [](int x, int y) { return x >= 8 && x < 12 && y >= 8 && y < 12; }));
}

TEST_F(DX9Adapter, LostDeviceSleepsUntilAResetSucceeds) {
  d9::fakeadapter().extended = false;
  Tdx9world w;
  ASSERT_TRUE(w.device->Connect());
  ASSERT_TRUE(w.drawn());
  resets = 0;  // the connection's own
  d9::Tfakeadapter& p = d9::fakeadapter();
  p.cooperativelevel = d9::error_devicelost;
  EXPECT_FALSE(w.drawn());
  EXPECT_FALSE(w.drawn());
  EXPECT_EQ(clock.slept(), 10);  // 5 ms for each frame that could not draw
  EXPECT_EQ(lost, 1);
  // Resettable now, but the first reset fails.
  p.cooperativelevel = d9::error_devicenotreset;
  p.resetfailures = 1;
  EXPECT_FALSE(w.drawn());
  EXPECT_EQ(resets, 0);
  EXPECT_TRUE(w.drawn());  // the canvas's buffers came back with the reset
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(clock.slept(), 15);
  // An internal driver error is lost and reset at once.
  p.cooperativelevel = d9::error_driverinternalerror;
  EXPECT_TRUE(w.drawn());
  EXPECT_EQ(lost, 2);
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(w.device->State(), adsActive);
}

TEST_F(DX9Adapter, OccludedWindowStillDrawsOnTheExtendedDevice) {
  Tdx9world w;
  ASSERT_TRUE(w.device->Connect());
  EXPECT_EQ(w.device->TechFeatureVersion(), 0x901);
  resets = 0;  // the connection's own
  d9::fakeadapter().devicestate = d9::status_occluded;  // a success code
  EXPECT_TRUE(w.drawn());
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(clock.slept(), 0);
  // A failure is a lost device, reset at once.
  d9::fakeadapter().devicestate = d9::error_devicehung;
  EXPECT_TRUE(w.drawn());
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(resets, 1);
}

TEST_F(DX9Adapter, AdditionalChainsDrawAndAResetThatLosesThemIsAFault) {
  d9::fakeadapter().extended = false;
  Tdx9world w({TSwapChainDesc{}, TSwapChainDesc{}});
  ASSERT_TRUE(w.device->Connect());
  TSystemSurface second;
  EXPECT_TRUE(w.drawn(1, &second));
  EXPECT_EQ(second.Width(), side);
  EXPECT_TRUE(w.drawn(0));
  // The reset succeeds but the second chain cannot be made again.
  d9::fakeadapter().backbuffer.clear();
  d9::fakeadapter().cooperativelevel = d9::error_devicenotreset;
  EXPECT_FALSE(w.drawn());
  EXPECT_EQ(w.device->State(), adsRunTimeFault);
  EXPECT_TRUE(w.device->IsAtFault());
}

TEST_F(DX9, FiltersComeBackAtEachScene) {
  TSystemSurface out;
  bool during[2] = {}, after[2] = {};
  auto t = target(8, 8);
  drawto(
      *t, 0,
      [&](TGfxCanvas& cv) {
        cv.SetAntialias(false);
        cv.SetMipMapping(true);
        during[0] = cv.GetAntialias();
        during[1] = cv.GetMipMapping();
      },
      out);
  drawto(
      *t, 0,
      [&](TGfxCanvas& cv) {
        after[0] = cv.GetAntialias();
        after[1] = cv.GetMipMapping();
      },
      out);
  EXPECT_FALSE(during[0]);
  EXPECT_TRUE(during[1]);
  EXPECT_TRUE(after[0]);
  EXPECT_FALSE(after[1]);
}

TEST_F(DX9, TextureChoiceIsForgottenWhenTheClipChanges) {
  auto red = texture(4, 4, [](int, int) { return 0xFFFF0000u; });
  auto t = target(32, 32);
  TSystemSurface out;
  drawto(
      *t, 0xFF000000u,
      [&](TGfxCanvas& cv) {
        cv.UseTexture(red.get(), MakeQuadBounds(0, 0, 1, 1));
        cv.TexMap(MakeQuadBounds(0, 0, 8, 8), MakeColor4(0xFFFFFFFFu), beNormal);
        cv.UseTexture(red.get(), MakeQuadBounds(0, 0, 1, 1));
        cv.SetClipRect(TRect{0, 0, 32, 32});
        cv.TexMap(MakeQuadBounds(16, 0, 8, 8), MakeColor4(0xFFFFFFFFu), beNormal);
      },
      out);
  EXPECT_EQ(out.GetPixel(4, 4), 0xFFFF0000u);
  EXPECT_EQ(out.GetPixel(20, 4), 0xFFFFFFFFu);
}

TEST_F(DX9, A8L8TexturesReadAsGrey) {
  auto tex = GfxFactory().CreateLockableTexture();
  tex->SetWidth(4);
  tex->SetHeight(4);
  tex->SetFormat(apf_A8L8);
  ASSERT_TRUE(tex->Initialize());
  ASSERT_EQ(tex->Format(), apf_A8L8);
  void* bits = nullptr;
  int pitch = 0;
  tex->Lock(TRect{0, 0, 4, 4}, bits, pitch);
  ASSERT_NE(bits, nullptr);
  ASSERT_EQ(pitch, 8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      auto* texel = static_cast<std::uint8_t*>(bits) + y * pitch + x * 2;
      texel[0] = x < 2 ? 0x80 : 0xFF;  // luminance
      texel[1] = x < 2 ? 0xFF : 0x80;  // alpha
    }
  tex->Unlock();
  auto t = target(16, 16);
  TSystemSurface out;
  setantialias(false);
  drawto(
      *t, 0xFF000000u, [&](TGfxCanvas& cv) { drawtexture(cv, tex.get(), 0, 0, 4, 4); }, out);
  EXPECT_TRUE(colornear(out.GetPixel(0, 0), 0xFF808080u, 1));
  EXPECT_TRUE(colornear(out.GetPixel(3, 3), 0xFF808080u, 1));  // white at half alpha over black
}

TEST_F(DX9, ARedrawnTargetHoldsOnlyItsNewDrawing) {
  // A target remembers what was drawn since its clear; clearing it again,
  // to the same colour or another, must still clear all of that.
  auto t = target(64, 64);
  TSystemSurface out;
  for (std::uint32_t background : {0xFF000000u, 0xFF000000u, 0x00000000u}) {
    drawto(
        *t, background, [](TGfxCanvas& cv) { cv.FillRect(4, 4, 8, 8, 0xFFFF0000u, beNormal); }, out);
    drawto(
        *t, background, [](TGfxCanvas& cv) { cv.Line(30, 40, 50, 40, 0xFF00FF00u); }, out);
    EXPECT_TRUE(coverageis(out, background, [](int x, int y) { return y == 40 && x >= 30 && x < 50; }))
        << std::hex << background;
  }
}

TEST_F(DX9, AResizedTextureKeepsBothCopiesTheSameSize) {
  // On the extended device the pixels are written into a system copy and
  // updated into the drawing texture: both must follow a new size.
  auto tex = texture(4, 4, [](int, int) { return 0xFF0000FFu; });
  tex->SetWidth(8);
  tex->SetHeight(2);
  void* bits = nullptr;
  int pitch = 0;
  tex->Lock(TRect{0, 0, 8, 2}, bits, pitch);
  ASSERT_NE(bits, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      static_cast<std::uint32_t*>(bits)[y * pitch / 4 + x] = 0xFFFF0000u;
  tex->Unlock();
  auto t = target(16, 16);
  TSystemSurface out;
  drawto(
      *t, 0xFF000000u, [&](TGfxCanvas& cv) { drawtexture(cv, tex.get(), 0, 0, 8, 2); }, out);
  EXPECT_EQ(out.GetPixel(7, 1), 0xFFFF0000u);
}

TEST_F(DX9, DynamicTexturesAreLockedWholeOnly) {
  auto tex = GfxFactory().CreateLockableTexture();
  tex->SetWidth(8);
  tex->SetHeight(8);
  tex->SetFormat(apf_A8R8G8B8);
  tex->SetDynamicTexture(true);
  ASSERT_TRUE(tex->Initialize());
  void* bits = nullptr;
  int pitch = 0;
  tex->Lock(TRect{0, 0, 8, 1}, bits, pitch);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(pitch, 0);
  tex->Unlock();
  tex->SetPixel(1, 1, 0xFFFFFFFFu);  // a one-row lock: refused
  tex->Lock(TRect{0, 0, 8, 8}, bits, pitch);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(pitch, 32);
  EXPECT_EQ(static_cast<std::uint32_t*>(bits)[9], 0u);
  tex->Unlock();
}

TEST_F(DX9, WithoutADeviceTheFiltersReadOff) {
  endworld(false);
  auto cv = GfxFactory().CreateCanvas();
  EXPECT_FALSE(cv->GetAntialias());
  EXPECT_FALSE(cv->GetMipMapping());
  cv->SetAntialias(true);  // nothing to set
}

}  // namespace vm
