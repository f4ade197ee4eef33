// config.cfg, the window's geometry and viewport, and the render-target size.
#include <gtest/gtest.h>

#include <fstream>

#include "gfx/gfx.h"
#include "host/mainwin.h"
#include "support/tempdir.h"

namespace vm {
namespace {

struct Tgeometrycase {
  int gw, gh;
  TRect monitor;
  int screenmode;
  TRect window, viewport;
};

TEST(Windowgeometry, ViewportsAndWindows) {
  const Tgeometrycase cases[] = {
      // Both aspects round to 178: the whole client area.
      {640, 360, {0, 0, 1920, 1080}, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      // Pillar box: w = round(1080 / 600 x 800) = 1440.
      {800, 600, {0, 0, 1920, 1080}, 0, {0, 0, 1920, 1080}, {240, 0, 1680, 1080}},
      // Letter box: h = round(1280 / 1280 x 480) = 480.
      {1280, 480, {0, 0, 1280, 1024}, 0, {0, 0, 1280, 1024}, {0, 272, 1280, 752}},
      // A second display to the right: the window covers it.
      {800, 600, {1920, 0, 3840, 1080}, 0, {1920, 0, 3840, 1080}, {240, 0, 1680, 1080}},
      // Windowed at scale 2, centred.
      {640, 480, {0, 0, 1920, 1080}, 2, {320, 60, 1600, 1020}, {0, 0, 1280, 960}},
  };
  for (const auto& c : cases) {
    const Rgeometry r = computegeometry(c.gw, c.gh, c.monitor, c.screenmode);
    SCOPED_TRACE(std::to_string(c.gw) + "x" + std::to_string(c.gh) + " mode " + std::to_string(c.screenmode));
    EXPECT_EQ(r.window, c.window);
    EXPECT_EQ(r.viewport, c.viewport);
    EXPECT_EQ(r.fullscreen, c.screenmode == 0);
  }
}

TEST(Windowgeometry, HighDensityDrawableScalesTheViewport) {
  EXPECT_EQ(scaleviewport({240, 0, 1680, 1080}, 1920, 1080, 3840, 2160), (TRect{480, 0, 3360, 2160}));
  EXPECT_EQ(scaleviewport({240, 0, 1680, 1080}, 1920, 1080, 1920, 1080), (TRect{240, 0, 1680, 1080}));
}

TEST(Windowgeometry, RenderTargetSizeHoldsTheWholeGame) {
  EXPECT_EQ(rendertargetsize(1024, 768), 1024);
  EXPECT_EQ(rendertargetsize(1025, 768), 2048);
  EXPECT_EQ(rendertargetsize(640, 480), 1024);
  // A tall game narrower than 1024 still needs room for its height.
  EXPECT_EQ(rendertargetsize(768, 1366), 2048);
  EXPECT_EQ(rendertargetsize(1920, 1080), 2048);
  EXPECT_EQ(rendertargetsize(2560, 1440), 4096);
}

class Windowsettings : public ::testing::Test {
 protected:
  void config(const std::string& text) {
    std::ofstream(dir.path() / "config.cfg", std::ios::binary) << text;
  }
  Rwindowsettings read(bool devmode = false, int monitors = 2) {
    return readwindowsettings(dir.path(), devmode, monitors);
  }
  Ttempdir dir;
};

TEST_F(Windowsettings, WithoutConfigFullScreenOnThePrimaryWithOpenGL) {
  const Rwindowsettings s = read();
  EXPECT_FALSE(s.vsync);
  EXPECT_EQ(s.screenmode, 0);
  EXPECT_EQ(s.monitorindex, 0);
  EXPECT_EQ(s.providerid, ProviderIdOpenGL);
  EXPECT_EQ(read(true).screenmode, 1);
}

TEST_F(Windowsettings, Values) {
  config("V-Sync = 1\r\nScreenmode = 0\r\nMonitor = 2\r\nDevice = 1\r\n");
  Rwindowsettings s = read();
  EXPECT_TRUE(s.vsync);
  EXPECT_EQ(s.monitorindex, 1);
  EXPECT_EQ(s.providerid, ProviderIdDirect3D9);
  // More displays named than exist: the primary.
  config("Monitor = 3\r\nDevice = 2\r\n");
  s = read();
  EXPECT_EQ(s.monitorindex, 0);
  EXPECT_EQ(s.providerid, 0x10000B00u);
  // A window always opens on the primary display.
  config("Screenmode = 2\r\nMonitor = 2\r\nDevice = 7\r\n");
  s = read();
  EXPECT_EQ(s.screenmode, 2);
  EXPECT_EQ(s.monitorindex, 0);
  EXPECT_EQ(s.providerid, 0u);  // the factory's first provider
}

TEST_F(Windowsettings, BadValuesCountAsMissing) {
  config("V-Sync = yes\r\nScreenmode = big\r\nMonitor = x\r\nDevice = gl\r\n");
  Rwindowsettings s = read(true);
  EXPECT_FALSE(s.vsync);
  EXPECT_EQ(s.screenmode, 1);
  EXPECT_EQ(s.monitorindex, 0);
  EXPECT_EQ(s.providerid, ProviderIdOpenGL);
  config("Screenmode = -3\r\nMonitor = -5\r\n");
  s = read();
  EXPECT_EQ(s.screenmode, 0);
  EXPECT_EQ(s.monitor, 0);
  EXPECT_EQ(s.monitorindex, 0);
}

}  // namespace
}  // namespace vm
