// The window's input on the frame: events of the window passed on to the
// engine's handlers, and the frames from a mouse move to the action text
// that names the target under it.
#include <gtest/gtest.h>

#include "gfx/imaging/imaging.h"
#include "gfx/recordingprovider.h"
#include "host/mainwin.h"
#include "state/globals.h"
#include "support/enginefixture.h"

namespace vm {
namespace {

using Tkind = Rwindowinput::Tkind;

Rwindowinput event(Tkind kind, int x = 0, int y = 0, int button = 0, int key = 0, std::string text = {},
                   unsigned shift = 0) {
  Rwindowinput in;
  in.kind = kind;
  in.x = x;
  in.y = y;
  in.button = button;
  in.key = key;
  in.text = std::move(text);
  in.shift = shift;
  return in;
}

TEST(Forwardinput, EventsReachTheHandlersAsTheWindowPassesThem) {
  std::vector<std::string> calls;
  Rinputhandlers to;
  to.mousemove = [&](Tshiftstate s, int x, int y) { calls.push_back("move " + std::to_string(s) + " " + std::to_string(x) + "," + std::to_string(y)); };
  to.mousedown = [&](const std::string& b, Tshiftstate s, int x, int y) { calls.push_back("down " + b + " " + std::to_string(s) + " " + std::to_string(x) + "," + std::to_string(y)); };
  to.mouseup = [&](const std::string& b, Tshiftstate s, int, int) { calls.push_back("up " + b + " " + std::to_string(s)); };
  to.wheeldown = [&] { calls.push_back("wheeldown"); };
  to.wheelup = [&] { calls.push_back("wheelup"); };
  to.keydown = [&](int k, Tshiftstate s) { calls.push_back("keydown " + std::to_string(k) + " " + std::to_string(s)); };
  to.keypress = [&](char c) { calls.push_back("press " + std::to_string(static_cast<unsigned char>(c))); };
  to.keyup = [&](int k) { calls.push_back("keyup " + std::to_string(k)); };

  for (const Rwindowinput& in : {
           event(Tkind::mousemove, 300, 200, 0, 0, {}, 4),
           event(Tkind::mousedown, 300, 200, 1, 0, {}, 8),
           event(Tkind::mouseup, 300, 200, 2),
           event(Tkind::mousedown, 1, 2, 3, 0, {}, 32),
           event(Tkind::mousedown, 1, 2, 0),  // a side button has no name
           event(Tkind::wheelup), event(Tkind::wheeldown),
           // Enter and Escape type their control characters; a letter
           // types through the text event alone.
           event(Tkind::keydown, 0, 0, 0, 13, {}, 1), event(Tkind::keydown, 0, 0, 0, 27),
           event(Tkind::keydown, 0, 0, 0, 'A'), event(Tkind::text, 0, 0, 0, 0, "a\xC3\xA4"),
           event(Tkind::keyup, 0, 0, 0, 'A'),
           // A key with no virtual-key code goes nowhere.
           event(Tkind::keydown), event(Tkind::keyup),
       })
    forwardinput(in, to);
  const std::vector<std::string> expected = {
      "move 4 300,200", "down mbleft 8 300,200", "up mbright 0", "down mbmiddle 32 1,2", "down  0 1,2",
      "wheelup",        "wheeldown",             "keydown 13 1", "press 13",            "keydown 27 0",
      "press 27",       "keydown 65 0",          "press 97",     "press 228",           "keyup 65"};
  EXPECT_EQ(calls, expected);
}

TEST(Forwardinput, SystemPointerShowsOnlyOverTheBars) {
  const TRect viewport{240, 0, 1680, 1080};
  struct Tcase {
    int x, y;
    bool shown;
  } const cases[] = {{239, 500, true}, {240, 500, false}, {1679, 1079, false}, {1680, 500, true}, {960, -1, true}};
  for (const Tcase& c : cases) EXPECT_EQ(systemcursorshown(viewport, c.x, c.y), c.shown) << c.x << "," << c.y;
}

// A touch screen is integrated touch, a touch pad or tablet external touch;
// either makes the machine a touch machine (1) that is ready (64).
TEST(Touchflags, DeviceKindsGiveTheirFlags) {
  struct Tcase {
    bool direct, indirect;
    int flags;
  } const cases[] = {{false, false, 0}, {true, false, 1 + 2 + 64}, {false, true, 1 + 4 + 64}, {true, true, 1 + 2 + 4 + 64}};
  for (const Tcase& c : cases)
    EXPECT_EQ(touchflagsof(Rtouchdevices{c.direct, c.indirect}), c.flags) << c.direct << c.indirect;
}

class Latency : public Tenginetest {
 protected:
  void SetUp() override {
    // The frames are many and what the provider records is not read.
    recording::recorder().clear();
    recording::recorder().quiet = true;
    GfxStartup(TGfxProviderUnits{{}, [] { return new recording::TRecordingProvider(); }, {}});
    GfxFactory().UseProvider(recording::RecordingProviderId);
    RegisterImagingBitmap();
  }
  void TearDown() override {
    engine.assembly().usehost(nullptr, nullptr, {});
    frame.reset();
    UnregisterImagingBitmap();
    GfxShutdown();
    recording::recorder().clear();
  }
  // One idle pass of the message loop 20 ms after the last: one frame, with
  // its logic step.
  void idle() {
    engine.clock.advance(20);
    bool done = false;
    GfxTimer().HandleApplicationIdle(done);
  }
  std::unique_ptr<Tframe> frame;
};

// The move lands before a frame; the target's on(mouse) block names it in
// that frame's logic step, after its drawing: the next frame shows it.
TEST_F(Latency, ActionTextOfAHoverShowsOneFrameAfterTheMove) {
  opengame(mkgame::parsedescriptionfile(VM_SOURCE_DIR "/demo/demo.json"));
  frame = std::make_unique<Tframe>();
  frame->windowhandle = 1;
  frame->clientwidth = 640;
  frame->clientheight = 480;
  frame->usein(engine.assembly());
  frame->start();
  g.viewport = TRect{0, 0, 640, 480};
  // Up to the end of the opening cutscene.
  for (int i = 0; i < 2000 && (g.gamestate != Tgamestate::ingame || g.cutmode.incutscene || g.fadestate != Tfadestate::voll); ++i) idle();
  ASSERT_FALSE(g.cutmode.incutscene);
  ASSERT_NE(g.currentactiontext, "Walk to key");

  forwardinput(event(Tkind::mousemove, 412, 406), Rinputhandlers{});
  const long before = frame->framecount;
  int frames = 0;
  while (frames < 10) {
    idle();
    frames = static_cast<int>(frame->framecount - before);
    // What the frame just drew.
    if (g.currentactiontext == "Walk to key") break;
  }
  RecordProperty("frames", frames);
  EXPECT_EQ(g.currentactiontext, "Walk to key");
  EXPECT_LE(frames, 2);
}

}  // namespace
}  // namespace vm
