// The composition on the recording provider: the targets of the frame shown
// stretched into the viewport, the zoom's quad, and the black bars.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/render.h"
#include "render/renderfixture.h"
#include "state/globals.h"

namespace vm {
namespace {

class FinalRenderTest : public Trecordedrender {};

TEST_F(FinalRenderTest, GamePictureAndInterfaceFillTheViewportBetweenBars) {
  struct Case {
    const char* name;
    int gw, gh;
    TRect viewport;
    int mw, mh, parity;
    Tgamestate state;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
      {"800 x 600 on 1920 x 1080", 800, 600, {240, 0, 1680, 1080}, 1920, 1080, 1, Tgamestate::ingame,
       {"scene1 240,0 1440x1080 ffffffff", "ui1 240,0 1440x1080 ffffffff", "fill 0,0 240x1080 ff000000",
        "fill 1680,0 250x1080 ff000000"}},
      {"the other parity", 800, 600, {240, 0, 1680, 1080}, 1920, 1080, 0, Tgamestate::ingame,
       {"scene0 240,0 1440x1080 ffffffff", "ui0 240,0 1440x1080 ffffffff", "fill 0,0 240x1080 ff000000",
        "fill 1680,0 250x1080 ff000000"}},
      {"bars above and below", 1280, 480, {0, 272, 1280, 752}, 1280, 1024, 1, Tgamestate::ingame,
       {"scene1 0,272 1280x480 ffffffff", "ui1 0,272 1280x480 ffffffff", "fill 0,0 1280x272 ff000000",
        "fill 0,752 1280x282 ff000000"}},
      {"a window: no bars", 640, 480, {0, 0, 640, 480}, 640, 480, 1, Tgamestate::ingame,
       {"scene1 0,0 640x480 ffffffff", "ui1 0,0 640x480 ffffffff"}},
      {"while loading: the scene alone", 800, 600, {240, 0, 1680, 1080}, 1920, 1080, 1, Tgamestate::isloading,
       {"scene1 240,0 1440x1080 ffffffff"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->drawn.clear();
    g.gamewidth = c.gw;
    g.gameheight = c.gh;
    g.viewport = c.viewport;
    g.monitorwidth = c.mw;
    g.monitorheight = c.mh;
    g.frameparity = c.parity;
    g.gamestate = c.state;
    finalrender();
    EXPECT_EQ(described(), c.drawn);
  }
  // The scene is read in game pixels of the 1024 target.
  EXPECT_FLOAT_EQ(canvas->mapping[2].x, 800.0f / 1024);
  EXPECT_FLOAT_EQ(canvas->mapping[2].y, 600.0f / 1024);
}

// Zoom 200 about (320, 240) of a 640 x 480 game keeps the zoom centre in
// place in a viewport of the game's size and in one twice as large.
TEST_F(FinalRenderTest, ZoomGrowsThePictureAboutItsCentre) {
  g.effects.zoomnow = 200;
  g.effects.zoomx = 320;
  g.effects.zoomy = 240;
  g.monitorwidth = 1280;
  g.monitorheight = 960;
  g.viewport = TRect{0, 0, 640, 480};
  finalrender();
  ASSERT_FALSE(canvas->drawn.empty());
  EXPECT_EQ(box(canvas->drawn[0]), "-320,-240 1280x960");
  canvas->drawn.clear();
  g.viewport = TRect{0, 0, 1280, 960};
  finalrender();
  ASSERT_FALSE(canvas->drawn.empty());
  EXPECT_EQ(box(canvas->drawn[0]), "-320,-240 1920x1440");
  EXPECT_EQ(canvas->drawn[1].what, "ui0");
  EXPECT_EQ(box(canvas->drawn[1]), "0,0 1280x960");
}

TEST_F(FinalRenderTest, FilteringFollowsTheBlurMode) {
  for (const bool blur : {true, false}) {
    g.fxblurmode = blur;
    finalrender();
    EXPECT_EQ(canvas->GetAntialias(), blur);
    EXPECT_TRUE(canvas->GetMipMapping());
  }
}

}  // namespace
}  // namespace vm
