// Pixel probes of the renderers on the OpenGL provider (llvmpipe, offscreen):
// a game composed into a 1920 x 1080 window with its bars, elements where
// their scale puts them, and the loading picture at its alpha.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "gfx/gl/glprovider.h"
#include "render/render.h"
#include "render/glwindow.h"
#include "render/renderfixture.h"
#include "state/globals.h"
#include "support/ingame.h"

namespace vm {
namespace {

constexpr int windowwidth = 1920, windowheight = 1080;

std::unique_ptr<Tglwindow> shared;

class GLRenderTest : public Tenginetest {
 public:
  static void SetUpTestSuite() { shared = openglwindow("render tests", windowwidth, windowheight); }
  static void TearDownTestSuite() { closeglwindow(shared); }

 protected:
  void SetUp() override {
    ASSERT_NE(shared->window, 0u) << "no window";
    ASSERT_EQ(shared->device->State(), adsActive) << "the device did not start";
    freshingame(800, 600);
    for (int i = 1; i <= g.imagetable.high; ++i) g.imagetable[i].id = -1;
    g.effects.zoomnow = 100;
    g.coarsecell = 10;
    g.finecell = 12.5;
    g.viewport = TRect{240, 0, 1680, 1080};
    g.monitorwidth = windowwidth;
    g.monitorheight = windowheight;
    objects = std::make_unique<Trenderobjects>(shared->canvas.get());
    objects->maketargets(1024);
  }
  void TearDown() override {
    objects.reset();
    resetglobals();
  }

  // One frame's drawing, with the interface or an empty one.
  void frame(bool interface = false) { shared->frame(false, interface); }
  void compose(TSystemSurface& out) { ASSERT_TRUE(shared->composed(out)); }
  static std::uint32_t rgb(const TSystemSurface& s, int x, int y) { return s.GetPixel(x, y) & 0xFFFFFFu; }

  std::unique_ptr<Trenderobjects> objects;
};

TEST_F(GLRenderTest, GameIsScaledIntoTheViewportBetweenBlackBars) {
  constexpr std::uint32_t roomcolour = 0x3060A0, objectcolour = 0xD02020, charcolour = 0x20C040;
  hallroom().mainimage = "hall";
  objects->picture("roo_hall", 800, 600, 0xFF000000u | roomcolour);
  // A sprite of 50 x 50 at (100, 100).
  roomobject(*objects, 1, 100, 100, 50, 50, 0xFF000000u | objectcolour);
  // A character 40 x 80 standing at (500, 400) at half its size: 20 x 40
  // from (490, 360).
  roomcharacter(*objects, 1, 500, 400, 40, 80, 0xFF000000u | charcolour).charzoom_ist = 50;

  frame();
  TSystemSurface out;
  compose(out);
  ASSERT_EQ(out.Width(), windowwidth);
  ASSERT_EQ(out.Height(), windowheight);
  // The picture's outermost pixels are filtered with the cleared texels
  // round it; two pixels in, it is the room.
  for (int y = 0; y < windowheight; y += 7) {
    for (const int x : {0, 120, 239, 1680, 1800, 1919}) ASSERT_EQ(rgb(out, x, y), 0u) << x << "," << y;
    if (y < 2 || y > windowheight - 3) continue;
    for (const int x : {242, 600, 960, 1677}) ASSERT_EQ(rgb(out, x, y), roomcolour) << x << "," << y;
  }
  // Scale 1.8: the sprite covers window x 420..510, y 180..270.
  EXPECT_EQ(rgb(out, 465, 225), objectcolour);
  EXPECT_EQ(rgb(out, 415, 225), roomcolour);
  EXPECT_EQ(rgb(out, 515, 225), roomcolour);
  // The character covers window x 1122..1158, y 648..720; unscaled it would
  // have reached x 1104 and y 576.
  EXPECT_EQ(rgb(out, 1140, 684), charcolour);
  EXPECT_EQ(rgb(out, 1140, 640), roomcolour);
  EXPECT_EQ(rgb(out, 1112, 700), roomcolour);
}

// Frame 5 of the fade in shows the picture at alpha 50; the target keeps
// that alpha, so the composition lays it over black at 50 x 50 / 255.
TEST_F(GLRenderTest, LoadingPictureAtItsAlphaEarlyInTheFade) {
  g.gamestate = Tgamestate::preloading;
  g.loadingimage.id = objects->image("sys_loading", 200, 100);
  g.loadingimage.width = 200;
  g.loadingimage.height = 100;
  for (int k = 0; k < 5; ++k) frame();
  EXPECT_EQ(g.loadingalpha, 50);
  TSystemSurface out;
  compose(out);
  // The picture spans game (300, 250)-(500, 350): window (780, 450)-(1140, 630).
  const std::uint32_t expected = 0x0A0A0A;  // 50 x 50 / 255 = 9.8
  for (const auto& [x, y] : {std::pair{960, 540}, std::pair{800, 470}, std::pair{1120, 610}})
    EXPECT_TRUE(channelsnear(rgb(out, x, y), expected, 2)) << std::hex << rgb(out, x, y) << std::dec << " at " << x << "," << y;
  EXPECT_EQ(rgb(out, 770, 540), 0u);
  EXPECT_EQ(rgb(out, 960, 640), 0u);
}

// The cursor picture where the window's cursor is: window (960, 540) is
// game (400, 300) through the viewport, so the 32-pixel cursor covers
// window x and y 960..1017 and 540..597, over the scene's black.
TEST_F(GLRenderTest, CursorIsComposedWhereTheWindowsCursorIs) {
  constexpr std::uint32_t cursorcolour = 0xD02020;
  g.mousedata.frame[1] = "arrow";
  g.mousedata.ani_pos[1] = 1;
  g.mousedata.currentbefehl = 1;
  objects->picture("mou_arrow", 32, 32, 0xFF000000u | cursorcolour);
  engine.host.cursor = TPoint{960, 540};
  frame(true);
  TSystemSurface out;
  compose(out);
  EXPECT_EQ(rgb(out, 988, 568), cursorcolour);
  EXPECT_EQ(rgb(out, 963, 543), cursorcolour);
  EXPECT_EQ(rgb(out, 955, 568), 0u);
  EXPECT_EQ(rgb(out, 988, 603), 0u);
}

}  // namespace
}  // namespace vm
