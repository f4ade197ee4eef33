// Pixel probes of the screen effects on the OpenGL provider (llvmpipe,
// offscreen): a 640 x 480 game in a window of its size, drawn through the
// frame's passes and the composition.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "gfx/gl/glprovider.h"
#include "render/render.h"
#include "render/render_local.h"
#include "render/glwindow.h"
#include "render/renderfixture.h"
#include "state/globals.h"
#include "support/ingame.h"
#include "support/memoryimage.h"
#include "support/png.h"
#include "core/clock.h"

namespace vm {
namespace {

constexpr int fxwidth = 640, fxheight = 480;
constexpr std::uint32_t roomrgb = 0x3060A0, markerrgb = 0xE02010;

std::unique_ptr<Tglwindow> fxshared;

// The framework objects and the frame's targets, made once for the suite:
// the targets (about 80 MB) and the noise textures drawn pixel by pixel
// took most of every test's time. Each test starts from a fresh state and
// installs them again.
std::unique_ptr<Trenderobjects> fxobjects;
struct Rfxtargets {
  Integer scene = 0, ui = 0, transition = 0, noise = 0, colornoise = 0, scanline = 0, pixel2 = 0, pixel4 = 0,
          pixel8 = 0, ghosts = 0, work = 0;
} fxtargets;
// The fx-shape mask and pictures, made by the one test that draws them.
struct {
  Integer mask = -1, reflection = -1, mirror = -1;
} fxtargetsextra;

class GLEffectTest : public Tenginetest {
 public:
  static void SetUpTestSuite() {
    fxshared = openglwindow("effect tests", fxwidth, fxheight);
    if (fxshared->window == 0 || fxshared->device->State() != adsActive) return;  // SetUp reports it
    freshingame(fxwidth, fxheight);
    fxobjects = std::make_unique<Trenderobjects>(fxshared->canvas.get());
    fxobjects->maketargets(1024);
    TGfxRenderTargets& t = fxobjects->targets;
    const auto add = [&](Integer& first, int count, int side) {
      first = t.Add(count, side, side, apf_A8R8G8B8, false, true, 0);
    };
    Rfxtargets& f = fxtargets;
    f.scene = g.scenetarget, f.ui = g.uitarget, f.transition = g.transitiontarget;
    add(f.noise, 8, 512);
    add(f.colornoise, 8, 512);
    add(f.scanline, 1, 512);
    add(f.pixel2, 2, 512);
    add(f.pixel4, 2, 256);
    add(f.pixel8, 2, 128);
    add(f.ghosts, 5, 1024);
    add(f.work, 8, 1024);
    // The noise and scan-line textures, from the generator's state that the
    // golden pictures were made with.
    install();
    randomize(11);
    makeeffecttextures();
    g.renderdevice = nullptr;
    resetglobals();
  }
  static void TearDownTestSuite() {
    fxobjects.reset();
    resetglobals();
    closeglwindow(fxshared);
  }

 protected:
  static void install() {
    g.renderdevice = fxshared->device.get();
    g.rendercanvas = fxshared->canvas.get();
    g.imagelist = &fxobjects->images;
    g.rendertargets = &fxobjects->targets;
    const Rfxtargets& f = fxtargets;
    g.scenetarget = f.scene, g.uitarget = f.ui, g.transitiontarget = f.transition;
    g.noisetargets = f.noise, g.colornoisetargets = f.colornoise, g.scanlinetarget = f.scanline;
    g.pixeltarget2 = f.pixel2, g.pixeltarget4 = f.pixel4, g.pixeltarget8 = f.pixel8;
    g.ghosttargets = f.ghosts, g.worktargets = f.work;
  }

  void SetUp() override {
    ASSERT_NE(fxshared->window, 0u) << "no window";
    ASSERT_EQ(fxshared->device->State(), adsActive) << "the device did not start";
    freshingame(fxwidth, fxheight);
    for (int i = 1; i <= g.imagetable.high; ++i) g.imagetable[i].id = -1;
    g.effects.zoomnow = 100;
    g.coarsecell = 10;
    g.finecell = 10;
    g.viewport = TRect{0, 0, fxwidth, fxheight};
    g.monitorwidth = fxwidth;
    g.monitorheight = fxheight;
    objects = fxobjects.get();
    install();
    // The room: one colour, with a 20 x 20 marker in its top-left corner.
    hallroom().mainimage = "hall";
    objects->picture("roo_hall", fxwidth, fxheight, 0xFF000000u | roomrgb);
    marker(1, 0, 0, 20);
  }
  void TearDown() override {
    g.renderdevice = nullptr;
    g.rendercanvas = nullptr;
    g.imagelist = nullptr;
    g.rendertargets = nullptr;
    resetglobals();
  }

  // A square room object of the marker colour.
  void marker(int slot, float x, float y, int size) {
    roomobject(*objects, slot, x, y, size, size, 0xFF000000u | markerrgb);
  }

  // The frame's drawing: the world, the effect passes, an empty interface.
  void frame() { fxshared->frame(true, false); }
  void composed(TSystemSurface& out) { ASSERT_TRUE(fxshared->composed(out)); }
  void twoframes(TSystemSurface& out) {
    frame();
    frame();
    composed(out);
  }
  static std::uint32_t rgbat(const TSystemSurface& s, int x, int y) { return s.GetPixel(x, y) & 0xFFFFFFu; }

  Trenderobjects* objects = nullptr;
};

// A blend's snapshot is the picture shown before the change: while the
// old room fades out it covers the new one.
TEST_F(GLEffectTest, BlendTransitionShowsTheSnapshotOfTheOldRoom) {
  TSystemSurface out;
  twoframes(out);
  snapshotroom();
  g.rooms[1].objekt[1].position = TPoint2{100, 100};  // the next room's picture
  g.screenchange = 6;
  g.fadestate = Tfadestate::fadeout;
  twoframes(out);
  EXPECT_EQ(rgbat(out, 10, 10), markerrgb);
  EXPECT_EQ(rgbat(out, 110, 110), roomrgb);
  g.fadestate = Tfadestate::voll;
  twoframes(out);
  EXPECT_EQ(rgbat(out, 10, 10), roomrgb);
  EXPECT_EQ(rgbat(out, 110, 110), markerrgb);
}

TEST_F(GLEffectTest, NegativeInvertsThePicture) {
  g.effects.negative = true;
  TSystemSurface out;
  twoframes(out);
  EXPECT_EQ(rgbat(out, 10, 10), 0xFFFFFFu ^ markerrgb);
  EXPECT_EQ(rgbat(out, 320, 240), 0xFFFFFFu ^ roomrgb);
}

// A noise texture holds the game's random numbers texel for texel (the
// points of noiseprobes), and the sequence goes on after the last number
// drawn: a grey picture takes one number a point, a colour one three.
TEST_F(GLEffectTest, NoiseTexturesHoldTheRandomSequenceTexelForTexel) {
  randomize(3);
  renderinto(noiserender, g.noisetargets, true, 0);
  renderinto(colornoiserender, g.colornoisetargets + 7, true, 0);
  const int next = random(1 << 30);
  randomize(3);
  const std::vector<int> numbers = randomnumbers(4 * noisepoints);
  EXPECT_EQ(random(1 << 30), next);
  const auto check = [&](int target, int first, bool colour) {
    TSystemSurface got;
    ASSERT_TRUE(fxshared->device->ReadBack(g.rendertargets->Texture(target), got));
    ASSERT_EQ(got.Width(), 512);
    ASSERT_EQ(got.Height(), 512);
    for (const Tnoiseprobe& p : noiseprobes)
      EXPECT_EQ(got.GetPixel(p.x, p.y), noisetexel(numbers, first, p.point, colour))
          << "target " << target << " at " << p.x << "," << p.y;
  };
  check(g.noisetargets, 0, false);
  check(g.colornoisetargets + 7, noisepoints, true);
}

// All sixteen noise textures as the loader makes them, one after the other
// through one texture, with their numbers drawn on the spot or ahead on
// the thread: each holds its own stretch of the sequence, and the sequence
// goes on after the last of them.
TEST_F(GLEffectTest, EffectTexturesEachHoldTheirOwnNumbers) {
  const int total = 8 * noisepoints + 8 * 3 * noisepoints;
  randomize(5);
  const std::vector<int> numbers = randomnumbers(total);
  const int next = random(1 << 30);
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "drawn ahead" : "drawn on the spot");
    randomize(5);
    if (ahead) effecttexturesahead();
    makeeffecttextures();
    stoprandomahead();
    EXPECT_EQ(random(1 << 30), next);
    const auto check = [&](int target, int first, bool colour) {
      TSystemSurface got;
      ASSERT_TRUE(fxshared->device->ReadBack(g.rendertargets->Texture(target), got));
      for (const Tnoiseprobe& p : noiseprobes)
        EXPECT_EQ(got.GetPixel(p.x, p.y), noisetexel(numbers, first, p.point, colour))
            << "target " << target << " at " << p.x << "," << p.y;
    };
    check(g.noisetargets, 0, false);
    check(g.noisetargets + 5, 5 * noisepoints, false);
    check(g.colornoisetargets, 8 * noisepoints, true);
    check(g.colornoisetargets + 7, 8 * noisepoints + 7 * 3 * noisepoints, true);
  }
  // The suite's textures back, for the golden pictures.
  randomize(11);
  makeeffecttextures();
}

TEST_F(GLEffectTest, FlipAndMirrorMoveTheCornerMarker) {
  struct Case {
    bool flip, mirror;
    int x, y;  // where the marker is
  };
  for (const Case& c : {Case{false, false, 10, 10}, Case{true, false, 10, 469}, Case{false, true, 629, 10},
                        Case{true, true, 629, 469}}) {
    SCOPED_TRACE(std::to_string(c.flip) + std::to_string(c.mirror));
    g.effects.flip = c.flip;
    g.effects.mirror = c.mirror;
    TSystemSurface out;
  twoframes(out);
    EXPECT_EQ(rgbat(out, c.x, c.y), markerrgb);
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{10, 469}, std::pair{629, 10}, std::pair{629, 469}})
      if (x != c.x || y != c.y) {
        EXPECT_EQ(rgbat(out, x, y), roomrgb) << x << "," << y;
      }
  }
}

// Level 2 shows a quarter of the resolution: blocks of 4 x 4 game pixels of
// one colour each, here over a scene of full noise.
TEST_F(GLEffectTest, PixelationGivesUniformBlocks) {
  // (The noise textures are the suite's.)
  g.effects.noisenow = 0xFF000000u;
  g.effects.pixelate = true;
  g.effects.pixellevel = 2;
  g.fxblurmode = false;
  TSystemSurface out;
  twoframes(out);
  int differing = 0;
  for (int by = 0; by < 40; ++by) {
    for (int bx = 0; bx < 40; ++bx) {
      const std::uint32_t c = rgbat(out, 4 * bx, 4 * by);
      for (int k = 1; k < 16; ++k) ASSERT_EQ(rgbat(out, 4 * bx + k % 4, 4 * by + k / 4), c) << bx << "," << by;
      if (bx > 0 && c != rgbat(out, 4 * bx - 1, 4 * by)) ++differing;
    }
  }
  EXPECT_GT(differing, 1000);  // the noise shows through, block by block
}

TEST_F(GLEffectTest, ZoomKeepsItsCentrePixel) {
  marker(2, 318, 238, 4);  // game (318..321, 238..241)
  g.effects.zoomnow = 200;
  g.effects.zoomx = 320;
  g.effects.zoomy = 240;
  TSystemSurface out;
  twoframes(out);
  EXPECT_EQ(rgbat(out, 320, 240), markerrgb);
  // Twice as large about the centre: window 316..323.
  EXPECT_EQ(rgbat(out, 317, 240), markerrgb);
  EXPECT_EQ(rgbat(out, 322, 240), markerrgb);
  EXPECT_EQ(rgbat(out, 314, 240), roomrgb);
  EXPECT_EQ(rgbat(out, 10, 10), roomrgb);  // the corner marker is pushed out
}

TEST_F(GLEffectTest, HalfWayFadeIsHalfDark) {
  objects->picture("roo_white", fxwidth, fxheight, 0xFFFFFFFFu);
  g.rooms[1].mainimage = "white";
  g.screenchange = 1;
  g.fadestate = Tfadestate::fadein;
  g.fadeprogress = 128;
  TSystemSurface out;
  twoframes(out);
  EXPECT_TRUE(channelsnear(rgbat(out, 320, 240), 0x808080u, 2)) << std::hex << rgbat(out, 320, 240);
}

// A heat table with no row marked adds nothing visible: the frame that
// skips its passes shows the same pixels as the frame that runs them all.
TEST_F(GLEffectTest, HeatWithNoMarkedRowsSkipsItsPassesWithTheSamePicture) {
  g.effects.noisenow = 0x80000000u;  // detail to compare
  marker(2, 300, 200, 33);
  g.effects.heatcount = 5;  // every heat line 0
  TSystemSurface skipped;
  twoframes(skipped);
  const auto heatpasses = [] {
    renderinto(copyrender2, g.worktargets + (g.frameparity ^ 1), true, 0);
    renderinto(heatrender, g.scenetarget + (g.frameparity ^ 1), false, 0);
  };
  TSystemSurface run;
  for (int k = 0; k < 2; ++k) {
    const int drawn = g.frameparity ^ 1;
    fxshared->device->RenderTo([](TGfxDevice&) { renderworld(); }, 0, true,
                               g.rendertargets->Texture(g.scenetarget + drawn));
    heatpasses();
    fxshared->device->RenderTo([](TGfxDevice&) {}, 0, true, g.rendertargets->Texture(g.uitarget + drawn));
    g.frameparity ^= 1;
  }
  composed(run);
  int differing = 0;
  for (int y = 0; y < fxheight; ++y)
    for (int x = 0; x < fxwidth; ++x) differing += skipped.GetPixel(x, y) != run.GetPixel(x, y);
  EXPECT_EQ(differing, 0);
}

// Heat rows marked 1 shift right under a vertical edge; underwater bands
// shift both ways: the edge of the marker spreads over its neighbours.
TEST_F(GLEffectTest, HeatAndUnderwaterShiftTheEdges) {
  marker(2, 300, 0, 40);  // an edge at game x 300, rows 0..39
  TSystemSurface plain;
  twoframes(plain);
  ASSERT_EQ(rgbat(plain, 299, 10), roomrgb);
  g.effects.heatcount = 1;
  for (int y = 0; y <= fxheight; ++y) g.effects.heatlines[y] = 1;
  TSystemSurface heat;
  twoframes(heat);
  // The copies 0.7 and 1.4 pixels to the right move the edge right only.
  EXPECT_EQ(rgbat(heat, 299, 10), roomrgb);
  EXPECT_NE(rgbat(heat, 300, 10), rgbat(plain, 300, 10));
  g.effects.heatcount = 0;
  g.effects.underwater = true;
  g.effects.underwatercount = 1;
  TSystemSurface water;
  twoframes(water);
  // Row 10 is kept only by the first band copy (0.5 right), row 38 only by
  // the third (0.5 left).
  EXPECT_EQ(rgbat(water, 299, 10), roomrgb);
  EXPECT_NE(rgbat(water, 299, 38), roomrgb);
}

// Heat, underwater and warp speed draw one work copy of the scene in
// stripes cut by the clip; the striped work copies they stand for (a copy a
// stripe, the other rows erased, each drawn whole) give the same scene to
// the bit, on a picture of random colours and alphas that shows any texel
// read from a neighbouring row.
TEST_F(GLEffectTest, StripedEffectsEqualTheirErasedWorkCopies) {
  std::uint32_t seed = 77;
  auto room = memoryimage("roo_noisy", fxwidth, fxheight, [&seed](int, int) {
    seed = seed * 1664525u + 1013904223u;
    return (seed & 0xFFFFFFu) | (0x40u + (seed >> 26)) << 24 | ((seed >> 31) ? 0xFF000000u : 0u);
  });
  registerimage(objects->images.Include(std::move(room)), "roo_noisy", fxwidth, fxheight);
  g.rooms[1].mainimage = "noisy";
  const auto work = [](int n) { return g.worktargets + n + (g.frameparity ^ 1); };
  const auto scene = [] { return g.scenetarget + (g.frameparity ^ 1); };
  // A work copy keeping only the rows that keep(y) picks, drawn whole
  // shifted by dx.
  static std::function<bool(int)> keep;
  static double shift = 0;
  static Cardinal colour = 0;
  static int source = 0;
  const auto erase = [] {
    for (int y = 0; y < fxheight + 64; ++y)
      if (!keep(y)) g.rendercanvas->FillRect(0, y, fxwidth, 1, 0xFFFFFFFFu, beEraser);
  };
  const auto draw = [] {
    texquad(targettexture(source), quadfrombounds(shift, 0, fxwidth, fxheight), fxwidth, fxheight, colour, beNormal);
  };
  // The copies are all made (and erased) before the first is drawn.
  struct Tstripe {
    int n;
    std::function<bool(int)> rows;
    double dx;
    Cardinal colour;
  };
  const auto striped = [&](const std::vector<Tstripe>& stripes) {
    for (const Tstripe& t : stripes) {
      renderinto(copyrender2, work(t.n), true, 0);
      keep = t.rows;
      renderinto(erase, work(t.n), false, 0);
    }
    for (const Tstripe& t : stripes) {
      shift = t.dx, colour = t.colour, source = work(t.n);
      renderinto(draw, scene(), false, 0);
    }
  };
  struct Case {
    const char* name;
    std::function<void(Reffects&)> on;
    std::function<void()> reference;
  };
  const auto heatcase = [&](int period) {
    return Case{"heat",
                [period](Reffects& e) {
                  e.heatcount = 1;
                  for (int y = 0; y <= fxheight; ++y) e.heatlines[y] = static_cast<Byte>((y / period) % 3);
                },
                [&] {
                  std::vector<Tstripe> stripes;
                  for (const int pass : {1, 2})
                    stripes.push_back({2 * pass - 2,
                                       [pass](int y) { return y <= fxheight && g.effects.heatlines[y] == pass; },
                                       0.7 * pass, 0x88FFFFFFu});
                  striped(stripes);
                }};
  };
  const auto underwatercase = [&](int count) {
    return Case{"underwater", [count](Reffects& e) { e.underwater = true, e.underwatercount = count; }, [&] {
                  static const int bands[4][3][2] = {{{0, 4}, {12, 12}, {24, 32}},
                                                     {{0, 12}, {24, 40}, {0, 0}},
                                                     {{0, 36}, {44, 12}, {0, 0}},
                                                     {{0, 44}, {56, 8}, {0, 0}}};
                  const double shifts[4] = {0.5, 1, -0.5, -1};
                  std::vector<Tstripe> stripes;
                  for (int p = 0; p < 4; ++p)
                    stripes.push_back({2 * p,
                                       [p](int y) {
                                         for (int b = 0; b <= fxheight / 64 + 1; ++b)
                                           for (const auto& band : bands[p]) {
                                             const int top = 64 * b - g.effects.underwatercount + band[0];
                                             if (y >= top && y < top + band[1]) return false;
                                           }
                                         return true;
                                       },
                                       shifts[p], 0xFFFFFFFFu});
                  striped(stripes);
                }};
  };
  const Case cases[] = {
      heatcase(3),
      heatcase(7),
      underwatercase(0),
      underwatercase(7),
      underwatercase(63),
      {"warpspeed", [](Reffects& e) { e.warpspeed = true, e.warpstrength = 62; },
       [] {
         // Two copies of the previous scene, each drawn jittered.
         static int n = 0;
         for (n = 0; n < 2; ++n) renderinto(copyrender, g.worktargets + 2 * n + (g.frameparity ^ 1), true, 0);
         renderinto(
             [] {
               const int a = ((g.effects.warpstrength & 0xFF) + 128) % 256;
               for (int k = 0; k < 2; ++k) {
                 const double dx = (random(3) - 1.5) / 10, dy = (random(3) - 1.5) / 10;
                 texquad(targettexture(g.worktargets + 2 * k + (g.frameparity ^ 1)),
                         quadfrombounds(dx, dy, fxwidth, fxheight), fxwidth, fxheight,
                         static_cast<Cardinal>(a) << 24 | 0xFFFFFFu, beNormal);
               }
             },
             g.scenetarget + (g.frameparity ^ 1), false, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.effects = Reffects{};
    g.effects.zoomnow = 100;
    c.on(g.effects);
    frame();  // a previous scene for warp speed
    TSystemSurface pictures[2];
    for (int k = 0; k < 2; ++k) {
      fxshared->device->RenderTo([](TGfxDevice&) { renderworld(); }, 0, true, g.rendertargets->Texture(scene()));
      randomize(3);
      if (k == 0)
        c.reference();
      else
        rendereffectpasses();
      ASSERT_TRUE(fxshared->device->ReadBack(g.rendertargets->Texture(scene()), pictures[k]));
    }
    int differing = 0;
    for (int y = 0; y < fxheight; ++y)
      for (int x = 0; x < fxwidth + 2; ++x)
        if (pictures[0].GetPixel(x, y) != pictures[1].GetPixel(x, y) && ++differing <= 5)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << pictures[1].GetPixel(x, y) << " instead of "
                        << pictures[0].GetPixel(x, y);
    EXPECT_EQ(differing, 0);
  }
}

// A shape's picture is drawn and cut within the box round the shape alone;
// the same passes over the whole game area (the mask black everywhere but
// inside the shape) give the same picture to the bit.
TEST_F(GLEffectTest, ShapePicturesEqualTheirWholeAreaPasses) {
  TGfxRenderTargets& t = fxobjects->targets;
  if (g.fxmasktargets < 0) {
    fxtargetsextra.mask = t.Add(2, 1024, 1024, apf_A8R8G8B8, false, true, 0);
    fxtargetsextra.reflection = t.Add(2, 1024, 1024, apf_A8R8G8B8, false, true, 0);
    fxtargetsextra.mirror = t.Add(2, 1024, 1024, apf_A8R8G8B8, false, true, 0);
  }
  g.fxmasktargets = fxtargetsextra.mask;
  g.fxshapetargets[1] = fxtargetsextra.reflection;
  g.fxmirrortargets[2] = fxtargetsextra.mirror;
  g.fxshapesenabled = true;
  // A character of random colours and alphas, larger than the shapes.
  std::uint32_t seed = 3;
  auto picture = memoryimage("cha1_c1", 400, 300, [&seed](int, int) {
    seed = seed * 1664525u + 1013904223u;
    return (seed & 0xFFFFFFu) | (0x40u + (seed >> 26)) << 24 | ((seed >> 31) ? 0xFF000000u : 0u);
  });
  registerimage(objects->images.Include(std::move(picture)), "cha1_c1", 400, 300);
  Rcharacter& def = g.characters[1];
  def.name = "c1";
  for (const int state : {1, 2}) {
    def.width[state] = 400;
    def.height[state] = 300;
    def.middle[state] = TPoint{200, 300};
    def.frame[(state - 1) * 30 + 1].image1 = "c1";
  }
  Rroomchar& c = g.roomchars[1];
  c.instance = "c1", c.sourcenum = 1, c.iswhere = "hall", c.aktion = 1, c.anipos[1] = c.anipos[2] = 1;
  c.charzoom_ist = 100, c.startdirection = 1, c.position = TPoint2{300, 330}, c.alphaist = 255;
  for (int k = 1; k <= 3; ++k) c.lightist[k] = 255;
  Rroom& r = g.rooms[1];
  r.position = TPoint{3, 2};
  const auto shape = [&](int k, int style, std::array<TPoint, 4> corners) {
    Rfxshape& s = r.fxshape[k];
    s.active = true, s.style = style, s.strength = 0xFF, s.middle = 1, s.mirrorview = TPoint{0, -20};
    for (int n = 0; n < 4; ++n) s.ecken[n + 1] = corners[static_cast<std::size_t>(n)];
  };
  shape(1, 0, {TPoint{140, 301}, TPoint{410, 290}, TPoint{431, 455}, TPoint{150, 470}});
  shape(2, 1, {TPoint{20, 12}, TPoint{605, 40}, TPoint{570, 470}, TPoint{30, 440}});
  const int p = g.frameparity ^ 1;
  const auto wholemask = [] {
    g.rendercanvas->FillRect(0, 0, g.gamewidth, g.gameheight, opaqueblack, beNormal);
    const Rroom& room = g.rooms[1];
    const Rfxshape& s = room.fxshape[g.fxshapeindex];
    const auto corner = [&](int n) {
      return TPoint2{static_cast<Single>(s.ecken[n].x - room.position.x),
                     static_cast<Single>(s.ecken[n].y - room.position.y)};
    };
    g.rendercanvas->FillQuad(TPoint4{corner(1), corner(2), corner(3), corner(4)}, MakeColor4(opaquewhite), beEraser);
  };
  const auto wholeclip = [] {
    texquad(targettexture(g.fxmasktargets + (g.frameparity ^ 1)), quadfrombounds(0, 0, g.gamewidth, g.gameheight),
            g.gamewidth, g.gameheight, opaquewhite, beEraser);
  };
  TSystemSurface pictures[2][2];
  for (int run = 0; run < 2; ++run) {
    if (run == 0) {
      g.fxshapeindex = 1, g.fxshapename = 0;
      renderinto(reflectionrender, g.fxshapetargets[1] + p, true, 0);
      renderinto(wholemask, g.fxmasktargets + p, true, 0xFFFFFFFFu);
      renderinto(wholeclip, g.fxshapetargets[1] + p, false, 0);
      g.fxshapeindex = 2, g.fxshapename = 1;
      renderinto(mirrorrender, g.fxmirrortargets[2] + p, true, 0);
      renderinto(wholemask, g.fxmasktargets + p, true, 0xFFFFFFFFu);
      renderinto(wholeclip, g.fxmirrortargets[2] + p, false, 0);
    } else {
      renderfxshapes();
    }
    ASSERT_TRUE(fxshared->device->ReadBack(g.rendertargets->Texture(g.fxshapetargets[1] + p), pictures[run][0]));
    ASSERT_TRUE(fxshared->device->ReadBack(g.rendertargets->Texture(g.fxmirrortargets[2] + p), pictures[run][1]));
  }
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "reflection" : "mirror");
    int differing = 0, shown = 0;
    for (int y = 0; y < fxheight; ++y)
      for (int x = 0; x < fxwidth; ++x) {
        const std::uint32_t want = pictures[0][k].GetPixel(x, y), got = pictures[1][k].GetPixel(x, y);
        shown += (want >> 24) != 0;
        if (want != got && ++differing <= 5)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << got << " instead of " << want;
      }
    EXPECT_EQ(differing, 0);
    if (k == 0) {
      EXPECT_GT(shown, 10000);  // the character shows through the shape
    }
  }
  g.fxmasktargets = -1;
  g.fxshapetargets.fill(-1);
  g.fxmirrortargets.fill(-1);
}

// The top-left 128 x 96 of the window (the corner marker and the room round
// it) with each effect, against pictures of our own: colours within 3 per
// channel. A missing picture (or VM_UPDATE_GOLDEN=1) is written instead.
TEST_F(GLEffectTest, GoldenPictures) {
  struct Case {
    const char* name;
    std::function<void(Reffects&)> on;
    int frames;
  };
  const Case cases[] = {
      {"glow", [](Reffects& e) { e.glowtype = 1, e.glowalpha = 40u << 24, e.glowshift = 1; }, 2},
      {"ghosts",
       [](Reffects& e) {
         e.motionblur = true, e.motionalpha = 50u << 24, e.motioncount = 11, e.ghostindex = 1;
         for (int s = 1; s <= 5; ++s) e.ghostcorners[s][1] = TPoint2{-6.0f * s, -4.0f * s};
       },
       7},
      {"heat",
       [](Reffects& e) {
         e.heatcount = 1;
         for (int y = 0; y <= fxheight; ++y) e.heatlines[y] = static_cast<Byte>((y / 3) % 3);
       },
       2},
      {"underwater", [](Reffects& e) { e.underwater = true, e.underwatercount = 7; }, 2},
      {"warpspeed", [](Reffects& e) { e.warpspeed = true, e.warpstrength = 62; }, 2},
      {"noise", [](Reffects& e) { e.noisenow = 0x80000000u, e.noiseframe = 3; }, 2},
      {"colornoise", [](Reffects& e) { e.colornoisenow = 0x80000000u, e.colornoiseframe = 9; }, 2},
      {"scanlines", [](Reffects& e) { e.scanlines = true, e.scanlinealpha = 0x80000000u; }, 2},
  };
  // The noise textures are the suite's, made after randomize(11).
  marker(2, 40, 30, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.effects = Reffects{};
    g.effects.zoomnow = 100;
    c.on(g.effects);
    randomize(5);
    for (int k = 0; k < c.frames; ++k) {
      if (g.effects.motionblur) g.effects.ghostcapture = true;
      g.rooms[1].objekt[2].position.x = 40.0f + 6 * k;  // moves, for the ghosts
      frame();
    }
    TSystemSurface out;
    composed(out);
    constexpr int w = 128, h = 96;
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) picture[static_cast<std::size_t>(y * w + x)] = out.GetPixel(x, y) | 0xFF000000u;
    const std::string path = std::string(VM_EFFECT_GOLDEN_DIR) + "/" + c.name + ".png";
    const char* update = std::getenv("VM_UPDATE_GOLDEN");
    if ((update != nullptr && std::string(update) == "1") || !std::filesystem::exists(path)) {
      EXPECT_TRUE(writepng(path, w, h, picture.data()));
      std::printf("wrote %s\n", path.c_str());
      continue;
    }
    int width = 0, height = 0;
    std::vector<std::uint32_t> golden;
    ASSERT_TRUE(readpng(path, width, height, golden)) << path;
    ASSERT_EQ(width, w);
    ASSERT_EQ(height, h);
    int wrong = 0;
    for (std::size_t i = 0; i < picture.size(); ++i)
      if (!channelsnear(picture[i], golden[i], 3) && ++wrong <= 5)
        ADD_FAILURE() << "at " << i % w << "," << i / w << std::hex << ": " << picture[i] << " instead of " << golden[i];
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace vm
