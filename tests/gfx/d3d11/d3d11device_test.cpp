// The device and its swap chains: feature levels and the software fallback,
// the format and multisample searches, presentation while occluded, the
// lost-device codes, and resizing.
#include <vector>

#include "gfx/d3d11/d3d11_local.h"
#include "gfx/d3d11/d3d11fixture.h"
#include "gfx/d3d11/layer/d11.h"
#include "gfx/providerwindow.h"

namespace vm {

namespace {

// Support of every format but those Drop names, as the device reports it.
std::function<std::uint32_t(d11::format)> supportwithout(std::vector<d11::format> drop, std::uint32_t bits) {
  // Captures by value, because the adapter keeps the function after the arguments of this call are
  // gone. A dropped format reports no support at all, any other one the given bits.
  return [drop, bits](d11::format f) -> std::uint32_t {
    for (d11::format d : drop)
      if (d == f) return 0;
    return bits;
  };
}
// With every bit set, a format passes whatever use a search asks about, so only the dropped
// formats can change a result.
constexpr std::uint32_t allsupport = 0xFFFFFFFFu;

}  // namespace

// The adapter settings, driver type and feature level belong to the process, not to a device. The
// fixture therefore resets them around each test and checks at the end that the shared device is
// gone.
class DX11Device : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before dx11validate, which stores the validation settings in this same object; the
    // other way round they would be wiped.
    d11::fakeadapter() = d11::Tfakeadapter{};
    dx11validate();
    // A start remembers the driver type and level it ended with, and later starts obey them.
    // Setting them back keeps one test's fallback from deciding the next test's device.
    dx11().drivertype = d11::driver_unknown;
    dx11().featurelevel = d11::level_11_0;
    Tproviderregistration();
    window = providerwindow(ProviderIdDirect3D11, "device tests", 64, 48);
    ASSERT_NE(window, 0u);
  }
  void TearDown() override {
    // The device goes before its window, and the idle shared objects after the device, so that the
    // check for a leftover device below sees the final state.
    if (device) device->Finalize();
    device.reset();
    destroywindow(window);
    dx11releaseidle();
    endvideo();
    EXPECT_EQ(dx11().device, nullptr) << "the device outlived its last user";
    d11::fakeadapter() = d11::Tfakeadapter{};
  }
  static void Tproviderregistration() {
    // The provider stays registered between tests, so a new one is made only when the list does
    // not hold it yet.
    bool found = false;
    for (int i = 0; i < GfxFactory().ProviderCount(); ++i)
      found = found || GfxFactory().Providers(i)->ProviderID() == ProviderIdDirect3D11;
    if (!found) new TDX11Provider;
    GfxFactory().UseProvider(ProviderIdDirect3D11);
  }
  // Can be called several times in a test: the previous device is finalized, then a new one gets a
  // single 64 x 48 chain on the same window. The result is that of Connect, so a false return is a
  // failed start.
  bool start(int multisamples = 0, TDepthStencilType depth = dstNone) {
    if (device) device->Finalize();
    device = GfxFactory().CreateDevice();
    device->SwapChains().Add(window, TPoint2px(64, 48), multisamples, false, apf_A8R8G8B8, depth);
    return device->Connect();
  }
  // Returns how often the scene callback ran: 1 for a drawn scene, 0 when the device skipped it,
  // which is how the tests recognise a pause.
  int rendered(const std::function<void()>& inside = {}) {
    int calls = 0;
    device->Render(
        0,
        [&](TGfxDevice&) {
          ++calls;
          if (inside) inside();
        },
        0xFF000000u);
    return calls;
  }

  std::uintptr_t window = 0;
  std::unique_ptr<TGfxDevice> device;
};

TEST_F(DX11Device, FeatureLevelsAndTheSoftwareFallback) {
  struct Tcase {
    d11::featurelevel highest;
    int version;
    const char* description;
  };
  // Each round lowers the adapter's limit. The last one allows 9_3, yet the device is expected to
  // report 9.1.
  for (const Tcase& c : {Tcase{d11::level_11_0, 0xB00, "DirectX 11 (feature level 11.0)"},
                         Tcase{d11::level_10_1, 0xA10, "DirectX 11 (feature level 10.1)"},
                         Tcase{d11::level_10_0, 0xA00, "DirectX 11 (feature level 10.0)"},
                         Tcase{d11::level_9_3, 0x910, "DirectX 11 (feature level 9.1)"}}) {
    SCOPED_TRACE(c.description);
    // Needed in each round, since the level remembered from the round before could narrow what the
    // next start asks for.
    dx11().featurelevel = d11::level_11_0;
    d11::fakeadapter().maxlevel = c.highest;
    // Hardware creation is made to fail, so each round goes through the software fallback, which
    // the driver type confirms below.
    d11::fakeadapter().failhardware = true;
    ASSERT_TRUE(start());
    EXPECT_EQ(device->TechFeatureVersion(), c.version);
    EXPECT_EQ(DeviceDescription(device.get()), c.description);
    EXPECT_EQ(dx11().drivertype, d11::driver_warp);
    device->Finalize();
  }
}

TEST_F(DX11Device, LowLevelsAndSoftwareStickForTheProcess) {
  d11::fakeadapter().softwareashardware = true;  // a hardware device, as with a GPU
  d11::fakeadapter().maxlevel = d11::level_9_3;
  // From here on the remembered state is deliberately carried from one start to the next; each
  // step depends on the one before.
  ASSERT_TRUE(start());
  EXPECT_EQ(dx11().drivertype, d11::driver_hardware);
  device->Finalize();
  // A 9.x level makes later hardware devices ask for 9_1 alone.
  d11::fakeadapter().maxlevel = d11::level_11_0;
  ASSERT_TRUE(start());
  // The adapter now offers 11_0, so the 9.1 reported comes from the remembered level alone.
  EXPECT_EQ(device->TechFeatureVersion(), 0x910);
  device->Finalize();
  // Once on the software rasterizer, hardware is not tried again.
  d11::fakeadapter().failhardware = true;
  ASSERT_TRUE(start());
  EXPECT_EQ(dx11().drivertype, d11::driver_warp);
  EXPECT_EQ(device->TechFeatureVersion(), 0xB00);  // the software path asks for every level
  device->Finalize();
  // Now hardware would work and only the software rasterizer fails. The start must still fail,
  // which proves that hardware is not asked again.
  d11::fakeadapter().failhardware = false;
  d11::fakeadapter().failwarp = true;
  EXPECT_FALSE(start());
  EXPECT_EQ(device->State(), adsInitFailed);
}

TEST_F(DX11Device, NoDeviceAtAllFailsTheStart) {
  d11::fakeadapter().failhardware = true;
  d11::fakeadapter().failwarp = true;
  EXPECT_FALSE(start());
  EXPECT_EQ(device->State(), adsInitFailed);
  // A failed start must leave no shared device behind that a later start could pick up.
  EXPECT_EQ(dx11().device, nullptr);
}

TEST_F(DX11Device, PresentResultsLeadToIdleOrFault) {
  struct Tcase {
    d11::hresult code;
    bool fault, idle;
  };
  // Three outcomes: the removed, hung, reset and driver error codes are faults, the two status
  // codes only make the chain idle, and an invalid call changes neither flag.
  for (const Tcase& c : {Tcase{d11::error_deviceremoved, true, false}, Tcase{d11::error_devicehung, true, false},
                         Tcase{d11::error_devicereset, true, false}, Tcase{d11::error_driverinternalerror, true, false},
                         Tcase{d11::status_occluded, false, true}, Tcase{d11::status_modechangeinprogress, false, true},
                         Tcase{d11::error_invalidcall, false, false}}) {
    SCOPED_TRACE(c.code);
    // Cleared before the start, so that the forced result is armed only for the present made by
    // the scene below.
    d11::fakeadapter().presentresultcount = 0;
    ASSERT_TRUE(start());
    d11::fakeadapter().presentresult = c.code;
    d11::fakeadapter().presentresultcount = 1;
    // The scene still runs in every case, because the forced result arrives only when the finished
    // picture is presented.
    EXPECT_EQ(rendered(), 1);
    EXPECT_EQ(device->IsAtFault(), c.fault);
    EXPECT_EQ(static_cast<TDX11Device*>(device.get())->DXSwapChains().Items(0)->IdleState(), c.idle);
    device->Finalize();
  }
}

TEST_F(DX11Device, OccludedWindowPausesUntilATestPresentSucceeds) {
  ASSERT_TRUE(start());
  d11::fakeadapter().presentresult = d11::status_occluded;
  d11::fakeadapter().presentresultcount = 3;  // the present, then two test presents
  // This scene is drawn and its present takes the first occluded result. The next two calls use up
  // the others on test presents and draw nothing; the fourth tests successfully and draws in the
  // same call.
  EXPECT_EQ(rendered(), 1);
  EXPECT_EQ(rendered(), 0);
  EXPECT_EQ(rendered(), 0);
  EXPECT_EQ(rendered(), 1);  // the test present succeeded
  EXPECT_FALSE(device->IsAtFault());
}

TEST_F(DX11Device, MultisampleSearchStartsAt32AndReportsTheCount) {
  // Only 4 samples are accepted. The request for 64 is cut to 32 for the first query, and the
  // search goes down until it reaches 4.
  d11::fakeadapter().multisample = [](d11::format, std::uint32_t n) { return n == 4; };
  ASSERT_TRUE(start(64));
  const auto& asked = d11::fakeadapter().multisamplequeries;
  // Guards front and back against an empty list, and shows that the search went on after the first
  // refusal.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked.front(), 32u);
  EXPECT_EQ(asked.back(), 4u);
  EXPECT_EQ(device->SwapChains().Items(0)->Multisamples, 4);
  device->Finalize();
  // None asked: no query, one sample.
  d11::fakeadapter().multisamplequeries.clear();
  ASSERT_TRUE(start(0));
  EXPECT_TRUE(d11::fakeadapter().multisamplequeries.empty());
  EXPECT_EQ(device->SwapChains().Items(0)->Multisamples, 1);
}

TEST_F(DX11Device, MultisampledWindowResolvesForReading) {
  ASSERT_TRUE(start(4));
  TSystemSurface out;
  // Read inside the scene, with nullptr standing for the window. Nothing is drawn, so the resolved
  // pixel must be the background colour.
  EXPECT_EQ(rendered([&] { EXPECT_TRUE(device->ReadBack(nullptr, out)); }), 1);
  EXPECT_EQ(out.Width(), 64);
  EXPECT_EQ(out.GetPixel(10, 10), 0xFF000000u);
}

TEST_F(DX11Device, FormatSearches) {
  ASSERT_TRUE(start());
  EXPECT_EQ(dx11textureformat(apf_A8R8G8B8, true), apf_A8R8G8B8);
  EXPECT_EQ(dx11textureformat(apf_L8, false), apf_L8);
  EXPECT_EQ(dx11depthformat(dstDepthOnly), d11::fmt_d32_float);
  EXPECT_EQ(dx11depthformat(dstDepthStencil), d11::fmt_d32_float_s8x24_uint);
  // A device without the one-channel formats: luminance falls back to colour.
  d11::fakeadapter().formatsupport =
      supportwithout({d11::fmt_r8_unorm, d11::fmt_r8g8_unorm, d11::fmt_r16_unorm}, allsupport);
  // The replacement depends on alpha: L8 has none and becomes X8R8G8B8, while A8L8 keeps its alpha
  // in A8R8G8B8.
  EXPECT_EQ(dx11textureformat(apf_L8, false), apf_X8R8G8B8);
  EXPECT_EQ(dx11textureformat(apf_A8L8, false), apf_A8R8G8B8);
  // Depth formats in each type's order of preference.
  d11::fakeadapter().formatsupport = supportwithout({d11::fmt_d32_float_s8x24_uint, d11::fmt_d32_float}, allsupport);
  // With both 32-bit formats gone, even a depth-only request accepts a format that also carries
  // stencil. The new support function counts at once, without another start.
  EXPECT_EQ(dx11depthformat(dstDepthOnly), d11::fmt_d24_unorm_s8_uint);
  d11::fakeadapter().formatsupport = supportwithout(
      {d11::fmt_d32_float_s8x24_uint, d11::fmt_d32_float, d11::fmt_d24_unorm_s8_uint, d11::fmt_d16_unorm},
      allsupport);
  EXPECT_EQ(dx11depthformat(dstDepthStencil), d11::fmt_unknown);
}

TEST_F(DX11Device, SwapChainFormatAndDepthFromTheSearches) {
  // The window's usual format is not shown: the closest one that is.
  d11::fakeadapter().formatsupport = supportwithout({d11::fmt_b8g8r8a8_unorm, d11::fmt_b8g8r8x8_unorm}, allsupport);
  ASSERT_TRUE(start());
  // The chain's entry is updated with the format found, so callers read what they got and not the
  // A8R8G8B8 they asked for.
  EXPECT_EQ(device->SwapChains().Items(0)->Format, apf_A8B8G8R8);
  device->Finalize();
  // A chain that needs a depth buffer no format can hold does not start.
  d11::fakeadapter().formatsupport = supportwithout(
      {d11::fmt_d32_float_s8x24_uint, d11::fmt_d32_float, d11::fmt_d24_unorm_s8_uint, d11::fmt_d16_unorm},
      allsupport);
  // The search finds no depth format here, and the start must fail instead of going on without the
  // depth buffer.
  EXPECT_FALSE(start(0, dstDepthStencil));
}

TEST_F(DX11Device, ResizeRebuildsTheBackBufferAndDepth) {
  ASSERT_TRUE(start(0, dstDepthStencil));
  auto* chain = static_cast<TDX11Device*>(device.get())->DXSwapChains().Items(0);
  // A bare pointer, kept only for comparison. A shared one would keep the old view, and what it
  // refers to, alive across the resize.
  const d11::Tdepthstencilview* olddepth = chain->DepthStencilView().get();
  ASSERT_NE(olddepth, nullptr);
  EXPECT_TRUE(device->Resize(0, TPoint2px(64, 48)));  // same size: nothing to do
  EXPECT_EQ(chain->DepthStencilView().get(), olddepth);
  ASSERT_TRUE(device->Resize(0, TPoint2px(100, 30)));
  EXPECT_EQ(chain->SwapChainDesc().width, 100u);
  // Only checked for existence, not for a new address, because the allocator may reuse the memory
  // of the view just released.
  ASSERT_NE(chain->DepthStencilView(), nullptr);
  EXPECT_EQ(chain->BackBuffer()->desc().height, 30u);
  TSystemSurface out;
  // A scene after the resize shows that the rebuilt buffers can be drawn to and read back at the
  // new size.
  EXPECT_EQ(rendered([&] { EXPECT_TRUE(device->ReadBack(nullptr, out)); }), 1);
  EXPECT_EQ(out.Width(), 100);
  EXPECT_EQ(out.Height(), 30);
}

}  // namespace vm
