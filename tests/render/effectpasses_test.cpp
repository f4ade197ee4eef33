// The screen-effect passes, the effect layers of the world and the effect
// steps of the composition on the recording provider: which targets are
// read, where the quads go and which rows are erased.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "render/render.h"
#include "render/renderfixture.h"
#include "state/globals.h"

namespace vm {
namespace {

// Every effect target of the frame, named by group and index
// ("work3", "pixel4_1", "reflection2_0", ...).
void addeffecttargets(Trenderobjects& o, int size) {
  const auto add = [&](Integer& first, int count, int side, const std::string& name) {
    first = o.targets.Add(count, side, side, apf_A8R8G8B8, false, true, 0);
    for (int i = 0; i < count; ++i) o.names[o.targets.Texture(first + i)] = name + std::to_string(i);
  };
  add(g.noisetargets, 8, 512, "noise");
  add(g.colornoisetargets, 8, 512, "colornoise");
  add(g.scanlinetarget, 1, 512, "scanline");
  add(g.pixeltarget2, 2, size / 2, "pixel2_");
  add(g.pixeltarget4, 2, size / 4, "pixel4_");
  add(g.pixeltarget8, 2, size / 8, "pixel8_");
  add(g.ghosttargets, 5, size, "ghost");
  add(g.worktargets, 8, size, "work");
  add(g.fxmasktargets, 2, size, "mask");
  for (int k = 1; k <= 3; ++k) add(g.fxshapetargets[k], 2, size, "reflection" + std::to_string(k) + "_");
  for (int k = 1; k <= 3; ++k) add(g.fxmirrortargets[k], 2, size, "mirror" + std::to_string(k) + "_");
}

class EffectPassTest : public Trecordedrender {
 protected:
  void SetUp() override {
    Trecordedrender::SetUp();
    addeffecttargets(*objects, 1024);
    g.coarsecell = 10;
    g.finecell = 5;
    hallroom().width = 640;
    g.frameparity = 1;  // the frame draws parity 0 and shows parity 1
  }

  Rfxshape& shape(int k, int style, TPoint topleft, int size) {
    Rfxshape& s = g.rooms[1].fxshape[k];
    s.active = true;
    s.style = style;
    s.strength = 0x80;
    s.ecken[1] = topleft;
    s.ecken[2] = TPoint{topleft.x + size, topleft.y};
    s.ecken[3] = TPoint{topleft.x + size, topleft.y + size};
    s.ecken[4] = TPoint{topleft.x, topleft.y + size};
    return s;
  }

  std::vector<Tdrawn> fills() const { return canvas->only({"fill"}); }
};

TEST_F(EffectPassTest, PixelationShrinksThePreviousSceneAndTheCompositionStretchesItBack) {
  g.effects.pixelate = true;
  g.effects.pixellevel = 2;
  pixelaterender();
  EXPECT_EQ(described(), std::vector<std::string>{"scene1 0,0 160x120 ffffffff"});
  EXPECT_FLOAT_EQ(canvas->mapping[2].x, 640.0f / 1024);
  for (const int level : {0, 4}) {
    canvas->drawn.clear();
    g.effects.pixellevel = level;
    pixelaterender();
    EXPECT_TRUE(canvas->drawn.empty()) << level;
  }

  canvas->drawn.clear();
  g.effects.pixellevel = 2;
  g.viewport = TRect{0, 0, 1280, 960};
  g.monitorwidth = 1280;
  g.monitorheight = 960;
  g.uitarget = -1;  // so that the last mapping is the picture's
  finalrender();
  EXPECT_EQ(described(), std::vector<std::string>{"pixel4_1 0,0 1280x960 ffffffff"});
  EXPECT_FLOAT_EQ(canvas->mapping[2].x, 160.0f / 256);
  EXPECT_FLOAT_EQ(canvas->mapping[2].y, 120.0f / 256);
}

// Each heat pass draws the work copy shifted right under a clip of each run
// of its rows, through the last row of the game; then the clip is whole
// again.
TEST_F(EffectPassTest, HeatDrawsTheRunsOfEachPassShiftedRight) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> rows;  // (first, last) marked with value 1 + index
    std::vector<std::string> drawn;         // "x top rows" of each quad
  };
  const Case cases[] = {
      {"all rows 0", {}, {}},
      {"rows 0..9 marked 1", {{0, 9}}, {"0.7 0 10"}},
      {"1 and 2 in bands", {{5, 9}, {20, 29}, {40, 49}}, {"0.7 5 5", "0.7 40 10", "1.4 20 10"}},
      {"the last rows", {{470, 480}}, {"0.7 470 10"}},
  };
  g.effects.heatcount = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->drawn.clear();
    for (int y = 0; y <= 480; ++y) g.effects.heatlines[y] = 0;
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      for (int y = c.rows[i].first; y <= c.rows[i].second; ++y)
        g.effects.heatlines[y] = static_cast<Byte>(i % 2 + 1);
    heatrender();
    std::vector<std::string> got;
    for (const Tdrawn& d : canvas->drawn) {
      EXPECT_EQ(d.what, "work0");
      EXPECT_EQ(d.colour, 0x88FFFFFFu);
      EXPECT_EQ(d.w, 640.0f);
      EXPECT_EQ(d.h, 480.0f);  // the whole quad, cut by the clip
      EXPECT_EQ(d.clip.left, 0);
      EXPECT_GE(d.clip.right, 641);
      char text[64];
      std::snprintf(text, sizeof text, "%g %d %d", d.x, d.clip.top, d.clip.bottom - d.clip.top);
      got.push_back(text);
    }
    EXPECT_EQ(got, c.drawn);
    EXPECT_EQ(canvas->ClipRect(), (TRect{0, 0, 640, 480}));
  }
  canvas->drawn.clear();
  g.effects.heatcount = 0;
  heatrender();
  g.effects.heatcount = 1;
  g.fadestate = Tfadestate::leer;
  heatrender();
  EXPECT_TRUE(canvas->drawn.empty());
}

// The rows each underwater pass keeps: outside its bands, which repeat every
// 64 rows moved up by the count.
TEST_F(EffectPassTest, UnderwaterBandsRepeatDownTheScreen) {
  g.effects.underwatercount = 5;
  underwaterrender();
  const float shifts[] = {0.5f, 1, -0.5f, -1};
  // A 480-row game: K = 8, the bands repeat 9 times, 64 rows apart; pass 1
  // erases (0, 4), (12, 12) and (24, 32) of each: it keeps 64b - 1 .. 64b + 6
  // and 64b + 51 .. 64b + 58.
  std::vector<std::vector<std::pair<int, int>>> kept(4);
  std::size_t pass = 0;
  float last = shifts[0];
  for (const Tdrawn& d : canvas->drawn) {
    EXPECT_EQ(d.what, "work0");
    EXPECT_EQ(d.colour, 0xFFFFFFFFu);
    if (d.x != last) ++pass, last = d.x;
    ASSERT_LT(pass, 4u);
    EXPECT_FLOAT_EQ(d.x, shifts[pass]);
    kept[pass].emplace_back(d.clip.top, d.clip.bottom - d.clip.top);
  }
  ASSERT_EQ(pass, 3u);
  ASSERT_GE(kept[0].size(), 3u);
  EXPECT_EQ(kept[0][0], (std::pair{0, 7}));
  EXPECT_EQ(kept[0][1], (std::pair{51, 8}));
  EXPECT_EQ(kept[0][2], (std::pair{63, 8}));
  EXPECT_EQ(kept[0].back(), (std::pair{447, 8}));
  // Pass 2 keeps 12 rows from 64b + 7, pass 4 also 12 rows, from 64b + 39.
  EXPECT_EQ(kept[1].front(), (std::pair{7, 12}));
  EXPECT_EQ(kept[1].size(), 8u);
  EXPECT_EQ(kept[3].front(), (std::pair{39, 12}));
  EXPECT_EQ(canvas->ClipRect(), (TRect{0, 0, 640, 480}));
  canvas->drawn.clear();
  g.fadestate = Tfadestate::leer;
  underwaterrender();
  EXPECT_TRUE(canvas->drawn.empty());
}

TEST_F(EffectPassTest, WarpSpeedJittersTwoCopiesAtItsStrengthsAlpha) {
  for (const auto& [strength, alpha] : {std::pair{62, 190u}, std::pair{200, 72u}, std::pair{0x1FF, 127u}}) {
    canvas->drawn.clear();
    g.effects.warpstrength = strength;
    warpspeedrender();
    ASSERT_EQ(canvas->drawn.size(), 2u);
    EXPECT_EQ(canvas->drawn[0].what, "work0");
    EXPECT_EQ(canvas->drawn[1].what, "work0");
    for (const Tdrawn& d : canvas->drawn) {
      EXPECT_EQ(d.colour, alpha << 24 | 0xFFFFFFu) << strength;
      for (const float offset : {d.x, d.y}) {
        const bool allowed = std::abs(offset + 0.15f) < 1e-5 || std::abs(offset + 0.05f) < 1e-5 ||
                             std::abs(offset - 0.05f) < 1e-5;
        EXPECT_TRUE(allowed) << offset;
      }
    }
  }
  canvas->drawn.clear();
  g.fadestate = Tfadestate::leer;
  warpspeedrender();
  EXPECT_TRUE(canvas->drawn.empty());
}

TEST_F(EffectPassTest, ScanlinesAndNoiseTextures) {
  recording::recorder().clear();
  scanlinerender();
  std::vector<int> rows;
  for (const recording::Tprimitive& p : recording::recorder().primitives) {
    ASSERT_EQ(p.kind, "line");
    EXPECT_EQ(p.colors[0], 0xFF000000u);
    EXPECT_EQ(p.vertices[0].x, 0);
    EXPECT_EQ(p.vertices[1].x, 512);
    EXPECT_EQ(p.vertices[0].y, p.vertices[1].y);
    rows.push_back(static_cast<int>(p.vertices[0].y));
  }
  ASSERT_EQ(rows.size(), 171u);
  EXPECT_EQ(rows[0], 2);
  EXPECT_EQ(rows[1], 5);
  EXPECT_EQ(rows[170], 512);

  // Noise: 513 x 513 numbers from the game's random sequence, column by
  // column, of which the 512 x 512 inside the texture are drawn as one
  // picture mapped texel for texel over the cleared target. Colour noise
  // takes blue, green and red in this order; grey noise one number per
  // texel, never 255.
  struct Tcapture : Tlogcanvas {
    void UseTexture(TGfxCustomTexture* Texture, const TPoint4& Mapping) override {
      if (const auto* t = dynamic_cast<const recording::TRecordingLockableTexture*>(Texture)) {
        picture.clear();
        for (int y = 0; y < t->surface.Height(); ++y)
          for (int x = 0; x < t->surface.Width(); ++x) picture.push_back(t->surface.GetPixel(x, y));
      }
      Tlogcanvas::UseTexture(Texture, Mapping);
    }
    std::vector<std::uint32_t> picture;
  } capture;
  capture.objects = objects.get();
  g.rendercanvas = &capture;
  struct Tputback {
    TGfxCanvas* canvas;
    ~Tputback() { g.rendercanvas = canvas; }
  } putback{canvas.get()};
  // The colour picture takes three numbers a point, the grey one after it one.
  randomize(7);
  const std::vector<int> numbers = randomnumbers(4 * noisepoints);
  const int next = random(1 << 30);
  randomize(7);
  const auto texel = [&](const Tnoiseprobe& p) {
    return capture.picture.at(static_cast<std::size_t>(p.y * 512 + p.x));
  };
  colornoiserender();
  ASSERT_EQ(capture.picture.size(), 512u * 512u);
  for (const Tnoiseprobe& p : noiseprobes)
    EXPECT_EQ(texel(p), noisetexel(numbers, 0, p.point, true)) << p.x << "," << p.y;
  ASSERT_EQ(capture.drawn.size(), 1u);
  EXPECT_EQ(box(capture.drawn[0]), "0,0 512x512");
  EXPECT_EQ(capture.drawn[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(capture.drawn[0].effect, beNormal);
  EXPECT_FLOAT_EQ(capture.mapping[2].x, 1.0f);
  EXPECT_FLOAT_EQ(capture.mapping[2].y, 1.0f);
  noiserender();
  for (const Tnoiseprobe& p : noiseprobes)
    EXPECT_EQ(texel(p), noisetexel(numbers, 3 * noisepoints, p.point, false)) << p.x << "," << p.y;
  EXPECT_EQ(random(1 << 30), next);
  std::set<std::uint32_t> levels;
  for (const std::uint32_t c : capture.picture) levels.insert(c & 0xFF);
  EXPECT_EQ(levels.size(), 255u);  // 0..254
  EXPECT_EQ(*levels.rbegin(), 254u);
}

// Coarse cell 10: y 35 is 3.5 lines deep, on line 3 for reflections (halves
// go down) and on line 4 for mirrors (halves go to even).
TEST_F(EffectPassTest, ReflectionAndMirrorLines) {
  roomcharacter(*objects, 1, 100, 35);  // 3.5
  roomcharacter(*objects, 2, 100, 34);  // 3.4: line 3, before slot 1 on it
  roomcharacter(*objects, 3, 100, 36);  // 3.6: line 4
  roomcharacter(*objects, 4, 100, 44);  // 4.4: line 4
  roomcharacter(*objects, 5, 100, 25);  // 2.5: line 2 both ways
  roomcharacter(*objects, 6, 100, 600).iswhere = "yard";
  reflectionrender();
  EXPECT_EQ(order(), (std::vector<std::string>{"cha5_c5", "cha2_c2", "cha1_c1", "cha3_c3", "cha4_c4"}));
  for (const Tdrawn& d : canvas->drawn) EXPECT_LT(d.quad[2].y, d.quad[1].y) << d.what;  // upside down

  Rfxshape& mirror = shape(2, 1, TPoint{0, 0}, 100);
  mirror.middle = 3;
  mirror.mirrorview = TPoint{5, 7};
  g.fxshapeindex = 2;
  canvas->drawn.clear();
  mirrorrender();
  // Lines 4 then 3 in slot order; slot 5 is in front of the middle line.
  EXPECT_EQ(order(), (std::vector<std::string>{"cha1_c1", "cha3_c3", "cha4_c4", "cha2_c2"}));
  // Slot 1, 0.5 lines behind the middle: 5 pixels, so 10 up from its feet
  // and 7 down by the view, 5 right; the picture is turned to face the
  // other way.
  EXPECT_EQ(box(canvas->drawn[0]), "95,-8 20x40");
  EXPECT_GT(canvas->drawn[0].quad[0].x, canvas->drawn[0].quad[1].x);
  EXPECT_EQ(g.roomchars[1].zoom, 1.0);
  g.fxshapeindex = 0;
  canvas->drawn.clear();
  mirrorrender();
  EXPECT_TRUE(canvas->drawn.empty());
}

TEST_F(EffectPassTest, MaskCutsOutTheSelectedShapesOfTheStyle) {
  shape(1, 0, TPoint{10, 10}, 50);
  shape(2, 0, TPoint{200, 20}, 60);
  shape(3, 1, TPoint{400, 30}, 70);
  g.rooms[1].position = TPoint{30, 5};
  g.fxshapename = 0;
  struct Case {
    int index;
    std::vector<std::string> drawn;
  };
  // Black over the box round the selected shapes (a pixel to spare, within
  // the game area); no shape of the style draws nothing.
  for (const Case& c : {Case{1, {"fill 0,4 31x52 ff000000", "fill -20,5 50x50 ffffffff"}},
                        Case{2, {"fill 169,14 62x62 ff000000", "fill 170,15 60x60 ffffffff"}}, Case{3, {}},
                        Case{4, {"fill 0,4 231x72 ff000000", "fill -20,5 50x50 ffffffff", "fill 170,15 60x60 ffffffff"}}}) {
    SCOPED_TRACE(c.index);
    canvas->drawn.clear();
    g.fxshapeindex = c.index;
    fxshapemaskrender();
    EXPECT_EQ(described(), c.drawn);
    for (std::size_t i = 1; i < canvas->drawn.size(); ++i) EXPECT_EQ(canvas->drawn[i].effect, beEraser);
  }
  // The clip erases that box texel for texel from the mask.
  canvas->drawn.clear();
  fxshapecliprender();
  ASSERT_EQ(canvas->drawn.size(), 1u);
  EXPECT_EQ(box(canvas->drawn[0]), "0,4 231x72");
  EXPECT_EQ(canvas->drawn[0].what, "mask0");  // this frame's mask
  EXPECT_EQ(canvas->drawn[0].effect, beEraser);
}

// Reflections over the objects of view 0 and the mirror on its depth line,
// both from the previous frame's pictures at the shape's strength; then the
// noise, colour noise and scanlines over everything.
TEST_F(EffectPassTest, EffectLayersOfTheRoom) {
  roomcharacter(*objects, 1, 100, 30);  // fine line 6
  roomcharacter(*objects, 2, 100, 50);  // fine line 10
  shape(1, 0, TPoint{0, 0}, 10);
  shape(2, 1, TPoint{0, 0}, 10).middle = 4;  // fine line 8
  shape(3, 0, TPoint{0, 0}, 10).active = false;
  Reffects& e = g.effects;
  e.noisenow = 0x40000000u;
  e.noiseframe = 5;
  e.colornoisenow = 0x20000000u;
  e.colornoiseframe = 15;
  e.scanlines = true;
  e.scanlinealpha = 0x30000000u;
  renderworld();
  EXPECT_EQ(described(), (std::vector<std::string>{
                             "reflection1_1 0,0 640x480 80ffffff", "cha1_c1 90,-10 20x40 ffffffff",
                             "mirror2_1 0,0 640x480 80ffffff", "cha2_c2 90,10 20x40 ffffffff",
                             "noise2 0,0 640x480 40ffffff", "colornoise7 0,0 640x480 20ffffff",
                             "scanline0 0,0 640x480 30ffffff"}));
  EXPECT_EQ(canvas->drawn.back().effect, beShadow);
  EXPECT_FLOAT_EQ(canvas->mapping[2].x, 1.0f);  // the whole 512 square

  // Switched off, or with a frame outside the textures, nothing of them.
  canvas->drawn.clear();
  g.fxshapesenabled = false;
  e.noiseframe = 16;
  e.colornoiseframe = -1;
  e.scanlines = false;
  renderworld();
  EXPECT_EQ(order(), (std::vector<std::string>{"cha1_c1", "cha2_c2"}));
}

TEST_F(EffectPassTest, BoltsDrawTheirGlowAndCore) {
  Rbolt& b = g.bolts[3];
  b.active = true;
  b.x1 = 10, b.y1 = 10, b.x2 = 10, b.y2 = 100;
  b.points = 1;
  b.color = 0x0000FF;  // red in the script's byte order
  b.now[1] = TPoint2{20, 50};
  b.previous[1] = TPoint2{-199, 0};  // no shape before
  recording::recorder().clear();
  renderworld();
  ASSERT_FALSE(recording::recorder().primitives.empty());
  for (const recording::Tprimitive& p : recording::recorder().primitives) {
    ASSERT_EQ(p.kind, "pixel");
    EXPECT_EQ(p.colors[0] & 0xFFFFFFu, 0xFF0000u);
  }
  const std::size_t coreonly = recording::recorder().primitives.size();
  b.previous[1] = TPoint2{0, 50};
  recording::recorder().clear();
  renderworld();
  EXPECT_GT(recording::recorder().primitives.size(), coreonly);
}

TEST_F(EffectPassTest, ParticlesAreDrawnInTheirViewOnly) {
  Robj& def = g.objects[7];
  def.name = "flake";
  def.frame[1].image1 = "flake";
  objects->picture("par_flake", 4, 4);
  for (const int n : {1, 9}) {
    Rparticle& p = g.particles[n];
    p.active = true;
    p.source = 7;
    p.zustand = 1;
    p.ani_pos[1] = 1;
    p.x = 50.0 * n;
    p.y = 50;
  }
  roomcharacter(*objects, 1, 100, 30);
  objects->picture("roo_hallpic", 640, 480);
  g.rooms[1].mainimage = "hallpic";
  const std::vector<std::vector<std::string>> expected = {
      {},
      {"roo_hallpic", "cha1_c1", "par_flake", "par_flake"},
      {"roo_hallpic", "cha1_c1", "par_flake", "par_flake"},
      {"roo_hallpic", "par_flake", "par_flake", "cha1_c1"},
      {"par_flake", "par_flake", "roo_hallpic", "cha1_c1"},
  };
  for (int view = 1; view <= 4; ++view) {
    SCOPED_TRACE(view);
    canvas->drawn.clear();
    g.particleset.layer = view;
    renderworld();
    EXPECT_EQ(order(), expected[static_cast<std::size_t>(view)]);
  }
  canvas->drawn.clear();
  g.effects.classicdark = true;
  renderworld();
  const std::vector<std::string> dark = order();
  EXPECT_EQ(std::count(dark.begin(), dark.end(), "par_flake"), 0);
}

// ---- the composition -----------------------------------------------------------------------

class EffectComposeTest : public EffectPassTest {
 protected:
  void SetUp() override {
    EffectPassTest::SetUp();
    g.viewport = TRect{0, 0, 640, 480};
    g.monitorwidth = 640;
    g.monitorheight = 480;
  }
};

TEST_F(EffectComposeTest, BloomDrawsSixAdditiveCopiesGrowingByFour) {
  Reffects& e = g.effects;
  e.glow = true;
  e.glowtype = 1;
  e.glowalpha = 17u << 24;
  e.glowshift = 0.5;  // 8.5 rounds to 8
  finalrender();
  const std::vector<std::string> d = described();
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d[0], "scene1 0,0 640x480 ffffffff");
  for (int i = 1; i <= 6; ++i) {
    const int grow = 4 * i;
    EXPECT_EQ(d[static_cast<std::size_t>(i)], "scene1 " + std::to_string(-grow) + "," + std::to_string(-grow) + " " +
                                                  std::to_string(640 + 2 * grow) + "x" +
                                                  std::to_string(480 + 2 * grow) + " 08ffffff");
    EXPECT_EQ(canvas->drawn[static_cast<std::size_t>(i)].effect, beAdd);
  }
  EXPECT_EQ(d[7], "ui1 0,0 640x480 ffffffff");

  struct Case {
    int type;
    std::size_t copies;
    TBlendingEffect blend;
  };
  for (const Case& c : {Case{2, 3, beInvMultiply}, Case{3, 6, beNormal}, Case{4, 2, beMultiply},
                        Case{5, 2, beSrcColorAdd}, Case{0, 0, beNormal}, Case{9, 0, beNormal}}) {
    canvas->drawn.clear();
    e.glowtype = c.type;
    finalrender();
    ASSERT_EQ(canvas->drawn.size(), c.copies + 2) << c.type;
    if (c.copies > 0) {
      EXPECT_EQ(canvas->drawn[1].effect, c.blend) << c.type;
    }
  }
  // No level, or no room shown: no copies.
  for (const auto& [shift, fade] : {std::pair{0.0, Tfadestate::voll}, std::pair{1.0, Tfadestate::leer}}) {
    canvas->drawn.clear();
    e.glowtype = 1;
    e.glowshift = shift;
    g.fadestate = fade;
    finalrender();
    EXPECT_EQ(canvas->drawn.size(), 2u);
  }
}

TEST_F(EffectComposeTest, GhostsComeFromTheOlderSlotsAfterTenSteps) {
  Reffects& e = g.effects;
  e.motionblur = true;
  e.motionalpha = 30u << 24;
  e.ghostindex = 3;
  e.motioncount = 10;
  finalrender();
  EXPECT_EQ(order(), (std::vector<std::string>{"scene1", "ui1"}));
  canvas->drawn.clear();
  e.motioncount = 11;
  e.corners[1] = TPoint{9, 9};  // the picture's; the ghosts use their own
  e.ghostcorners[5][1] = TPoint2{3, 4};
  finalrender();
  EXPECT_EQ(order(), (std::vector<std::string>{"scene1", "ghost0", "ghost4", "ghost3", "ghost2", "ui1"}));
  EXPECT_EQ(box(canvas->drawn[0]), "-9,-9 649x489");
  EXPECT_EQ(box(canvas->drawn[1]), "0,0 640x480");
  EXPECT_EQ(box(canvas->drawn[2]), "-3,-4 643x484");
  for (std::size_t i = 1; i <= 4; ++i) EXPECT_EQ(canvas->drawn[i].colour, 0x1EFFFFFFu);
  // Once the corners are at rest the ghosts follow the picture's.
  canvas->drawn.clear();
  e.ghostkeepcorners = true;
  finalrender();
  EXPECT_EQ(box(canvas->drawn[2]), "-9,-9 649x489");
  // A ring index out of its range names no slot it cannot have.
  canvas->drawn.clear();
  e.ghostindex = 0;
  finalrender();
  EXPECT_EQ(order(), (std::vector<std::string>{"scene1", "ghost2", "ghost1", "ghost0", "ui1"}));
}

TEST_F(EffectComposeTest, NegativeAndClassicDarkBases) {
  g.effects.negative = true;
  finalrender();
  EXPECT_EQ(described(), (std::vector<std::string>{"fill 0,0 640x480 ffffffff", "scene1 0,0 640x480 ffffffff",
                                                   "ui1 0,0 640x480 ffffffff"}));
  EXPECT_EQ(canvas->drawn[1].effect, beInvMultiply);
  EXPECT_EQ(canvas->drawn[2].effect, beNormal);

  canvas->drawn.clear();
  g.fadestate = Tfadestate::leer;
  g.effects.classicdark = true;
  finalrender();
  EXPECT_EQ(described(), (std::vector<std::string>{"fill 0,0 640x480 ff222222", "scene1 0,0 640x480 ffffffff",
                                                   "ui1 0,0 640x480 ffffffff"}));
  EXPECT_EQ(canvas->drawn[1].effect, beNormal);

  // Outside the game a flip leaves only the bases.
  canvas->drawn.clear();
  g.fadestate = Tfadestate::voll;
  g.gamestate = Tgamestate::isloading;
  g.effects.flip = true;
  finalrender();
  EXPECT_EQ(described(),
            (std::vector<std::string>{"fill 0,0 640x480 ff222222", "fill 0,0 640x480 ffffffff"}));
}

// The capture after the world: the current scene into the ring's slot, the
// corners stored with it, the ring moving on 1..5.
TEST_F(EffectComposeTest, GhostCaptureFillsTheRingInTurn) {
  Reffects& e = g.effects;
  e.corners[2] = TPoint{4, -2};
  e.ghostindex = 0;  // out of range: the ring starts again at slot 1
  std::vector<int> next;
  for (int k = 0; k < 6; ++k) {
    e.ghostcapture = true;
    rendereffectpasses();
    EXPECT_FALSE(e.ghostcapture);
    next.push_back(e.ghostindex);
  }
  EXPECT_EQ(next, (std::vector<int>{2, 3, 4, 5, 1, 2}));
  EXPECT_EQ(e.ghostcorners[3][2].x, 4);
  EXPECT_EQ(e.ghostcorners[3][2].y, -2);
  e.ghostkeepcorners = true;
  e.corners[2] = TPoint{7, 7};
  e.ghostcapture = true;
  rendereffectpasses();
  EXPECT_EQ(e.ghostcorners[2][2].x, 4);
}

}  // namespace
}  // namespace vm
