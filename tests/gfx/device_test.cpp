/*
 * Drives a device made by the recording provider through connecting, drawing, resizing and
 * finalizing, and checks after each step the state it reports, the ordered log of what ran and the
 * time the simulated clock slept. The log and the injected faults sit in the shared recorder(), so
 * tests clear the log right before a call whose trace they compare. Scenes are drawn only after a
 * successful Connect or Initialize, and Finalize undoes either. The last two tests cover the text
 * that describes a device and the paired Init and Done of the native connector.
 */
#include <gtest/gtest.h>

#include "gfx/recordingprovider.h"
#include "state/clock.h"

namespace vm::recording {
namespace {

using Tlog = std::vector<std::string>;

class DeviceTest : public RecordingFramework {
 protected:
  void SetUp() override {
    RecordingFramework::SetUp();
    // The engine is handed a pointer to this fixture's own member, so TearDown must withdraw it
    // before the fixture is destroyed.
    setengineclock(&clock);
    device = GfxFactory().CreateDevice();
    canvas = GfxFactory().CreateCanvas();
    ASSERT_TRUE(device && canvas);
    logevents();
  }
  // Releases in the reverse order of SetUp. ConnectFailuresLeaveTheirStates calls the pair by hand
  // in a loop, so both have to stay repeatable.
  void TearDown() override {
    canvas.reset();
    device.reset();
    setengineclock(nullptr);
    RecordingFramework::TearDown();
  }
  // A short word selects longer entries: "Canvas" picks CanvasCreate, CanvasReset, CanvasLost and
  // CanvasDestroy. Entries such as ResizeChain or IsChainReady stay out of the comparison.
  Tlog lifecycle() const {
    return recorder().filtered({"event", "StartDevice", "StopDevice", "Canvas", "ClearApiStates"});
  }

  Tsimulatedclock clock;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;
};

TEST_F(DeviceTest, ConnectRunsTheCreationSequenceOnce) {
  EXPECT_TRUE(device->Connect());
  EXPECT_EQ(device->State(), adsActive);
  // Init handlers run before the platform device starts, while Create and Reset handlers run after
  // the canvas step of the same name.
  EXPECT_EQ(lifecycle(), (Tlog{"event Init", "StartDevice", "CanvasCreate", "event Create", "CanvasReset",
                               "event Reset", "event TimerReset"}));
  recorder().log.clear();
  EXPECT_TRUE(device->Connect());  // already active: nothing fired
  EXPECT_TRUE(lifecycle().empty());

  device->Finalize();
  EXPECT_EQ(device->State(), adsNotActive);
  // API states are cleared first, the canvas is lost before it is destroyed, and the platform
  // device stops last.
  EXPECT_EQ(lifecycle(),
            (Tlog{"ClearApiStates", "CanvasLost", "event Lost", "CanvasDestroy", "event Destroy", "StopDevice"}));
  recorder().log.clear();
  device->Finalize();  // not active: nothing
  EXPECT_TRUE(lifecycle().empty());
}

// Each way creation can fail, and what it leaves.
TEST_F(DeviceTest, ConnectFailuresLeaveTheirStates) {
  struct Case {
    const char* what;
    std::function<void()> inject;
    TGfxDeviceState state;
    Tlog events;
  };
  // The later the failure, the more is undone: a failing Create handler leads only to StopDevice,
  // a failing Reset handler also to CanvasDestroy and the Destroy event. TimerReset fires in each
  // case that got as far as StartDevice.
  const Case cases[] = {
      {"init handler refuses",
       [] { DeviceInitEvents().Subscribe("Tmainwin", [](void*, void* p, bool&) { AndEventSuccess(p, false); }); },
       adsNotActive,
       {"event Init"}},
      {"platform device fails",
       [] { recorder().faults.failstart = true; },
       adsInitFailed,
       {"event Init", "StartDevice", "event TimerReset"}},
      {"create handler fails",
       [] { DeviceCreateEvents().Subscribe("Tmainwin", [](void*, void* p, bool&) { AndEventSuccess(p, false); }); },
       adsInitFailed,
       {"event Init", "StartDevice", "CanvasCreate", "event Create", "StopDevice", "event TimerReset"}},
      {"reset handler fails",
       [] { DeviceResetEvents().Subscribe("Tmainwin", [](void*, void* p, bool&) { AndEventSuccess(p, false); }); },
       adsInitFailed,
       {"event Init", "StartDevice", "CanvasCreate", "event Create", "CanvasReset", "event Reset", "CanvasDestroy",
        "event Destroy", "StopDevice", "event TimerReset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once, so each round first undoes the round before.
    // Without this the refusing Init handler of the first case would still be subscribed and stop
    // the later ones too early.
    TearDown();
    SetUp();
    c.inject();
    EXPECT_FALSE(device->Connect());
    EXPECT_EQ(device->State(), c.state);
    EXPECT_EQ(lifecycle(), c.events);
    // A refused Init leaves adsNotActive and is no fault; the other three cases are.
    EXPECT_EQ(device->IsAtFault(), c.state == adsInitFailed);
  }
}

TEST_F(DeviceTest, AFailedStartIsNotRetriedUntilReset) {
  recorder().faults.failstart = true;
  EXPECT_FALSE(device->Connect());
  // With the fault lifted, only the remembered adsInitFailed state can make the next Connect fail,
  // and the empty log shows that it did not even fire the Init event.
  recorder().faults.failstart = false;
  recorder().log.clear();
  EXPECT_FALSE(device->Connect());
  EXPECT_TRUE(lifecycle().empty());
  device->ResetInitFailed();
  EXPECT_EQ(device->State(), adsNotActive);
  EXPECT_TRUE(device->Connect());
}

TEST_F(DeviceTest, ALostDeviceIsTornDownAndCreatedAgain) {
  ASSERT_TRUE(device->Connect());
  // The cast is valid only as long as the fixture's factory makes recording devices.
  static_cast<TRecordingDevice&>(*device).losedevice();
  EXPECT_TRUE(device->IsAtFault());
  recorder().log.clear();
  device->Render([](TGfxDevice&) { recorder().add("drawn"); }, 0);
  EXPECT_TRUE(recorder().filtered({"drawn", "RenderToChain"}).empty());
  EXPECT_EQ(clock.slept(), 5);  // a device that cannot draw sleeps instead

  EXPECT_TRUE(device->Connect());  // runs the creation sequence again
  EXPECT_EQ(device->State(), adsActive);
  EXPECT_EQ(lifecycle(), (Tlog{"event Init", "StartDevice", "CanvasCreate", "event Create", "CanvasReset",
                               "event Reset", "event TimerReset"}));
  static_cast<TRecordingDevice&>(*device).losedevice();
  recorder().log.clear();
  device->Finalize();  // a lost device is finalized too
  EXPECT_EQ(device->State(), adsNotActive);
  // Unlike the finalizing of an active device, this sequence has no ClearApiStates; the other
  // steps keep their order.
  EXPECT_EQ(lifecycle(), (Tlog{"CanvasLost", "event Lost", "CanvasDestroy", "event Destroy", "StopDevice"}));
}

TEST_F(DeviceTest, InitializeSkipsTheInitEventAndNeedsAChain) {
  // With no swap chain added yet, Initialize gives up before it starts anything.
  EXPECT_FALSE(device->Initialize());
  EXPECT_TRUE(lifecycle().empty());
  ASSERT_EQ(device->SwapChains().Add(1, TPoint2px(640, 480)), 0);
  recorder().faults.failstart = true;
  EXPECT_FALSE(device->Initialize());
  // A failed Initialize falls back to adsNotActive, where Connect would leave adsInitFailed, so
  // the next try needs no ResetInitFailed.
  EXPECT_EQ(device->State(), adsNotActive);
  recorder().faults.failstart = false;
  recorder().log.clear();
  EXPECT_TRUE(device->Initialize());
  EXPECT_EQ(lifecycle(),
            (Tlog{"StartDevice", "CanvasCreate", "event Create", "CanvasReset", "event Reset", "event TimerReset"}));
}

TEST_F(DeviceTest, RenderDrawsASceneOnlyWhenActiveAndReady) {
  device->Render([](TGfxDevice&) { recorder().add("drawn"); }, 0);
  EXPECT_EQ(clock.slept(), 5);
  ASSERT_TRUE(device->Connect());
  recorder().log.clear();
  device->Render([](TGfxDevice&) { recorder().add("drawn"); }, 0);
  // The handler runs after ResetStates and inside the scene, and Present follows only once the
  // scene has ended.
  EXPECT_EQ(recorder().filtered({"RenderToChain", "BeginScene", "ResetStates", "drawn", "EndScene", "Present"}),
            (Tlog{"RenderToChain 0", "BeginScene", "ResetStates", "drawn", "EndScene", "Present"}));
  recorder().faults.chainready = false;
  recorder().log.clear();
  device->Render([](TGfxDevice&) { recorder().add("drawn"); }, 0);
  // This compares the whole log, not a filtered one: asking whether the chain is ready must be the
  // only recorded call.
  EXPECT_EQ(recorder().log, (Tlog{"IsChainReady 0"}));
  // The clock adds up: 5 from the render before Connect and 5 from this one, so the successful
  // render slept 0.
  EXPECT_EQ(clock.slept(), 10);
}

TEST_F(DeviceTest, RenderToNeedsATargetThatBeginsDrawing) {
  auto target = GfxFactory().CreateRenderTargetTexture();
  ASSERT_TRUE(device->Connect());
  ASSERT_TRUE(target->Initialize());
  auto handler = [](TGfxDevice&) { recorder().add("drawn"); };
  recorder().log.clear();
  // Neither a null target nor one that fails to begin may run the handler. EndDrawTo must be
  // absent too, since it pairs only with a begin that worked.
  device->RenderTo(handler, 0, true, nullptr);
  recorder().faults.failbegindraw = true;
  device->RenderTo(handler, 0, true, target.get());
  EXPECT_TRUE(recorder().filtered({"drawn", "RenderToCurrentTarget", "EndDrawTo"}).empty());
  recorder().faults.failbegindraw = false;
  recorder().log.clear();
  device->RenderTo(handler, 0, false, target.get());
  EXPECT_EQ(recorder().filtered({"BeginDrawTo", "RenderToCurrentTarget", "drawn", "EndDrawTo"}),
            (Tlog{"BeginDrawTo", "RenderToCurrentTarget fill=0", "drawn", "EndDrawTo"}));
  EXPECT_EQ(clock.slept(), 0);  // the target path never sleeps
}

TEST_F(DeviceTest, ResizeStoresTheSizeOrRebuildsTheChain) {
  TGfxSwapChains& chains = device->SwapChains();
  ASSERT_EQ(chains.Add(1, TPoint2px(640, 480)), 0);
  // Only chain 0 exists, so index 1 is refused.
  EXPECT_FALSE(device->Resize(1, TPoint2px(10, 10)));
  EXPECT_TRUE(device->Resize(0, TPoint2px(640, 480)));
  EXPECT_TRUE(device->Resize(0, TPoint2px(800, 600)));  // not active: stored for the next start
  EXPECT_EQ(chains.Items(0)->Width, 800);
  EXPECT_TRUE(recorder().filtered({"ResizeChain"}).empty());

  ASSERT_TRUE(device->Connect());
  EXPECT_EQ(chains.Add(2, TPoint2px(1, 1)), -1);  // no changes while active
  chains.RemoveAll();
  EXPECT_EQ(chains.Count(), 1);
  EXPECT_TRUE(device->Resize(0, TPoint2px(1024, 768)));
  recorder().faults.failresize = true;
  EXPECT_FALSE(device->Resize(0, TPoint2px(320, 200)));
  EXPECT_EQ(chains.Items(0)->Width, 1024);  // the old size is back
  // The log was not cleared in this test, so these two entries are all the resizes that reached
  // the platform. The failed 320x200 attempt is among them, although the chain went back to 1024.
  EXPECT_EQ(recorder().filtered({"ResizeChain"}), (Tlog{"ResizeChain 0 1024x768", "ResizeChain 0 320x200"}));
}

TEST(GfxDevice, DescriptionNamesTechnologyVersionAndLevel) {
  // Writes the technology fields directly, so a combination can be described without starting a
  // device.
  class Tdescribed : public TRecordingDevice {
   public:
    Tdescribed(TGfxDeviceTechnology t, int v, int f) {
      FTechnology = t;
      FTechVersion = v;
      FTechFeatureVersion = f;
    }
  };
  struct Case {
    TGfxDeviceTechnology tech;
    int version, feature;
    const char* text;
  };
  // Each hex digit is one part of the version and trailing zero parts are dropped: 0x213 reads
  // 2.1.3, 0x430 reads 4.3 and 0x200 reads 2. A feature level keeps its minor digit, so 0xB00
  // gives 11.0. For DirectX 9 the level instead chooses between the Ex and XP texts.
  const Case cases[] = {
      {adtUnknown, 0x430, 0, "Unidentified device technology."},
      {adtOpenGL, 0x430, 0, "OpenGL 4.3"},
      {adtOpenGL, 0x200, 0, "OpenGL 2"},
      {adtOpenGL_ES, 0x213, 0, "OpenGL ES 2.1.3"},
      {adtDirectX, 0xB00, 0xB00, "DirectX 11 (feature level 11.0)"},
      {adtDirectX, 0xB00, 0xA10, "DirectX 11 (feature level 10.1)"},
      {adtDirectX, 0x900, 0x901, "DirectX 9 Ex (Vista)"},
      {adtDirectX, 0x900, 0, "DirectX 9 (XP compatibility)"},
      {adtPropietary, 0, 0, "Propietary"},
  };
  for (const Case& c : cases) {
    const Tdescribed d(c.tech, c.version, c.feature);
    EXPECT_EQ(DeviceDescription(&d), c.text);
  }
  EXPECT_EQ(DeviceDescription(nullptr), "Unidentified device technology.");
}

TEST_F(DeviceTest, NativeConnectorFiresCreateOnceAndDestroyAfterIt) {
  NativeGfxConnect().Done();  // before Init: nothing
  EXPECT_TRUE(NativeGfxConnect().Init());
  EXPECT_TRUE(NativeGfxConnect().Init());
  NativeGfxConnect().Done();
  NativeGfxConnect().Done();
  // Five calls leave three events: the repeated Init still returns true but fires no second
  // FrameworkCreate, and the repeated Done no second FrameworkDestroy.
  EXPECT_EQ(recorder().filtered({"event"}),
            (Tlog{"event FrameworkCreate", "event TimerReset", "event FrameworkDestroy"}));
}

}  // namespace
}  // namespace vm::recording
