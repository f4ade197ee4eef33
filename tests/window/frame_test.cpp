// The frame on the recording provider: the render targets it makes, the
// order and halves of the targets it draws, the logic steps it runs, the
// device failure and the pictures the device's creation loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "gfx/imaging/imaging.h"
#include "gfx/recordingprovider.h"
#include "host/mainwin.h"
#include "platform/window.h"
#include "render/render.h"
#include "state/globals.h"
#include "support/enginefixture.h"

namespace vm {
namespace {

using recording::recorder;

// Names the target being drawn by its index in the engine's target list.
class Tindexedtarget : public recording::TRecordingRenderTarget {
 public:
  bool BeginDrawTo() override {
    recorder().add("draw " + std::to_string(g.rendertargets ? g.rendertargets->IndexOf(this) : -1));
    return TRecordingRenderTarget::BeginDrawTo();
  }
};

class Tindexedprovider : public recording::TRecordingProvider {
 public:
  std::unique_ptr<TGfxRenderTargetTexture> CreateRenderTargetTexture() override {
    return std::make_unique<Tindexedtarget>();
  }
};

class Frame : public Tenginetest {
 protected:
  void SetUp() override {
    recorder().clear();
    GfxStartup(TGfxProviderUnits{{}, [] { return new Tindexedprovider(); }, {}});
    GfxFactory().UseProvider(recording::RecordingProviderId);
    RegisterImagingBitmap();
  }
  void TearDown() override {
    engine.assembly().usehost(nullptr, nullptr, {});
    frame.reset();
    UnregisterImagingBitmap();
    GfxShutdown();
  }
  void open(int width = 640, int height = 480) {
    mkgame::Rgamedesc game;
    game.width = width;
    game.height = height;
    opengame(game);
  }
  void start() {
    frame = std::make_unique<Tframe>();
    frame->windowhandle = 1;
    frame->clientwidth = 640;
    frame->clientheight = 480;
    frame->onmessage = [this](const std::string& text, const std::string&, bool) { messages.push_back(text); };
    frame->usein(engine.assembly());
    frame->start();
    recorder().clear();
  }
  // One idle pass of the message loop: the frame, with the logic steps due.
  void idle(int n = 1) {
    for (int i = 0; i < n; ++i) {
      bool done = false;
      GfxTimer().HandleApplicationIdle(done);
    }
  }
  std::vector<std::string> draws() const {
    return recorder().filtered({"draw ", "RenderToCurrentTarget", "RenderToChain"});
  }
  void writefile(const std::string& name, const std::string& bytes) {
    std::ofstream(gamefolder() / "data" / name, std::ios::binary) << bytes;
  }

  std::unique_ptr<Tframe> frame;
  std::vector<std::string> messages;
};

struct Ttablecase {
  int width, height, s;
};

class Frametable : public Frame, public ::testing::WithParamInterface<Ttablecase> {};

TEST_P(Frametable, RenderTargetTableInOrder) {
  const Ttablecase c = GetParam();
  open(c.width, c.height);
  start();
  idle();
  const int s = c.s;
  // Made in the table's order: the scene and interface pairs at their size,
  // every other target as a 1 x 1 placeholder until it is first drawn into
  // (or made in the loading frames).
  std::vector<std::string> made(4, "CreateTarget " + std::to_string(s) + "x" + std::to_string(s) + " depth mip");
  made.resize(55, "CreateTarget 1x1 depth mip");
  EXPECT_EQ(recorder().filtered({"CreateTarget"}), made);
  // Each group: where it starts, how many targets, their side once drawn into.
  struct Tgroup {
    const char* name;
    int index, first, count, side;
  } const groups[] = {{"scene", g.scenetarget, 0, 2, s},
                      {"ui", g.uitarget, 2, 2, s},
                      {"noise", g.noisetargets, 4, 8, 512},
                      {"colornoise", g.colornoisetargets, 12, 8, 512},
                      {"scanline", g.scanlinetarget, 20, 1, 512},
                      {"pixel2", g.pixeltarget2, 21, 2, s / 2},
                      {"pixel4", g.pixeltarget4, 23, 2, s / 4},
                      {"pixel8", g.pixeltarget8, 25, 2, s / 8},
                      {"ghosts", g.ghosttargets, 27, 5, s},
                      {"work", g.worktargets, 32, 8, s},
                      {"transition", g.transitiontarget, 40, 1, s},
                      {"fxmask", g.fxmasktargets, 41, 2, s},
                      {"fxshape1", g.fxshapetargets[1], 43, 2, s},
                      {"fxshape2", g.fxshapetargets[2], 45, 2, s},
                      {"fxshape3", g.fxshapetargets[3], 47, 2, s},
                      {"fxmirror1", g.fxmirrortargets[1], 49, 2, s},
                      {"fxmirror2", g.fxmirrortargets[2], 51, 2, s},
                      {"fxmirror3", g.fxmirrortargets[3], 53, 2, s}};
  for (const Tgroup& group : groups) {
    EXPECT_EQ(group.index, group.first) << group.name;
    for (int i = 0; i < group.count; ++i) {
      TGfxRenderTargetTexture* t = effecttarget(group.first + i);
      ASSERT_NE(t, nullptr) << group.name << " " << i;
      EXPECT_EQ(t->Width(), group.side) << group.name << " " << i;
      EXPECT_EQ(t->Height(), group.side) << group.name << " " << i;
    }
  }
  EXPECT_EQ(g.rendertargets->Count(), 55);
  EXPECT_EQ(effecttarget(55), nullptr);
}

// 1024 wide keeps 1024; one more needs 2048 (pixelation targets 1024, 512,
// 256); a tall narrow game needs room for its height.
INSTANTIATE_TEST_SUITE_P(Sizes, Frametable,
                         ::testing::Values(Ttablecase{1024, 768, 1024}, Ttablecase{1025, 600, 2048},
                                           Ttablecase{600, 1100, 2048}));

TEST_F(Frame, DrawsSceneThenInterfaceThenWindowIntoTheCurrentHalves) {
  open();
  start();
  idle(2);
  const std::vector<std::string> expected = {
      // Frame 1: parity 0 draws the second of each pair.
      "draw 1", "RenderToCurrentTarget fill=1", "draw 3", "RenderToCurrentTarget fill=1", "RenderToChain 0",
      // Frame 2: parity 1 draws the first.
      "draw 0", "RenderToCurrentTarget fill=1", "draw 2", "RenderToCurrentTarget fill=1", "RenderToChain 0"};
  EXPECT_EQ(draws(), expected);
  EXPECT_EQ(g.frameparity, 0);
  EXPECT_EQ(frame->framecount, 2);
}

TEST_F(Frame, SlidingRoomKeepsTheSceneTarget) {
  open();
  start();
  g.slideoffset = TPoint{4, 0};
  idle();
  const std::vector<std::string> expected = {"draw 1", "RenderToCurrentTarget fill=0", "draw 3",
                                             "RenderToCurrentTarget fill=1", "RenderToChain 0"};
  EXPECT_EQ(draws(), expected);
}

TEST_F(Frame, SkippedCutsceneDrawsNothingButSteps) {
  open();
  start();
  g.cutmode.jumpover = true;
  idle();  // connects the device; the first pass has no game time yet
  g.stepcounter = 48;
  std::vector<int> counters;
  for (int i = 0; i < 3; ++i) {
    idle();
    counters.push_back(g.stepcounter);
  }
  EXPECT_EQ(counters, (std::vector<int>{49, 0, 1}));
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(g.frameparity, 0);  // toggled in each of the four frames
}

TEST_F(Frame, DeviceThatCannotStartShowsOneMessageAndRunsNoStep) {
  open();
  start();
  recorder().faults.failstart = true;
  idle(6);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Could not initialize Render Device. ", 0), 0u);
  EXPECT_EQ(g.stepcounter, 0);
  EXPECT_EQ(g.gamestate, Tgamestate::closing);  // the failed start's close is accepted
  EXPECT_TRUE(g.startfailed);
  EXPECT_TRUE(frame->closerequested);
  EXPECT_FALSE(GfxTimer().Enabled);
}

TEST_F(Frame, MissingFontDescriptionFailsTheDeviceOnce) {
  open();
  std::filesystem::remove(gamefolder() / "data" / "font.xml");
  start();
  idle(5);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], devicefailuretext(systemversion(), g.devicetech));
  EXPECT_EQ(g.systemfontindex, -1);
  EXPECT_TRUE(draws().empty());
  EXPECT_TRUE(g.startfailed);
}

TEST_F(Frame, DeviceCreationLoadsTheSystemFontHoleAndLoadingPicture) {
  open();
  // The last of bmp, gif, jpg, png present wins; the others are not read.
  writefile("loading.png", mkgame::pngbytes(64, 32, std::vector<std::uint32_t>(64 * 32, 0xFF0000FFu)));
  writefile("loading.jpg", "not a picture");
  writefile("loading.bmp", "not a picture");
  start();
  idle();
  EXPECT_EQ(g.loadingimage.width, 64);
  EXPECT_EQ(g.loadingimage.height, 32);
  EXPECT_EQ(g.imagelist->IndexOf("sys_loading"), g.loadingimage.id);
  EXPECT_GE(g.holeimage.id, 0);
  EXPECT_EQ(g.imagelist->IndexOf("sys_hole"), g.holeimage.id);
  EXPECT_GE(g.systemfontindex, 0);
  EXPECT_GT(g.systemfontheight, 2);
}

TEST_F(Frame, WithoutLoadingPictureTheLoadingScreenIsSkipped) {
  open();
  start();
  idle();
  EXPECT_EQ(g.loadingimage.id, -1);
  EXPECT_TRUE(g.loadingshown);
}

// While the loading picture fades in, each frame after the first makes one
// of the targets the loader fills, in table order; the targets only effects
// draw stay placeholders.
TEST_F(Frame, LoadingFadeMakesTheLoadersTargetsOneAFrame) {
  open();
  writefile("loading.png", mkgame::pngbytes(64, 32, std::vector<std::uint32_t>(64 * 32, 0xFF0000FFu)));
  start();
  const auto sides = [] {
    std::vector<int> v;
    for (int i = g.noisetargets; i <= g.scanlinetarget; ++i) v.push_back(g.rendertargets->Texture(i)->Width());
    return v;
  };
  idle();
  EXPECT_EQ(sides(), std::vector<int>(17, 1));
  idle(5);
  std::vector<int> five(17, 1);
  std::fill_n(five.begin(), 5, 512);
  EXPECT_EQ(sides(), five);
  for (int i = 0; i < 2000 && g.gamestate != Tgamestate::ingame && !g.startfailed; ++i) idle();
  ASSERT_EQ(g.gamestate, Tgamestate::ingame);
  EXPECT_EQ(sides(), std::vector<int>(17, 512));
  EXPECT_EQ(g.rendertargets->Texture(g.transitiontarget)->Width(), 1);
  EXPECT_EQ(g.rendertargets->Texture(g.worktargets)->Width(), 1);
}

TEST_F(Frame, GameStartsThroughTheFramesWithTheLoaderRepaintingInside) {
  open();
  start();
  recorder().quiet = true;  // the loader draws many frames inside one pass
  for (int i = 0; i < 2000 && g.gamestate != Tgamestate::ingame && !g.startfailed; ++i) idle();
  ASSERT_EQ(g.gamestate, Tgamestate::ingame);
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace vm
