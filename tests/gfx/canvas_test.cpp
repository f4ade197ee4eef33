/*
 * Draws through a canvas whose provider records calls in place of showing them, then compares the
 * record with numbers worked out by hand. A drawing call leaves a primitive with its vertices,
 * colours and indices, while flushes, texture choices, clips and device events leave lines of text
 * that tests pick out by their first word. Both records pile up within a test, so a test with
 * several steps clears them before it counts again. The second fixture adds an image of two pages,
 * for the calls that turn a page or pattern number into a texture and a mapping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <span>

#include "gfx/recordingprovider.h"

namespace vm::recording {
namespace {

using Tlog = std::vector<std::string>;

class CanvasTest : public RecordingFramework {
 protected:
  // The framework is set up before its factory is asked for a canvas. The record is cleared last,
  // so that nothing noted while the canvas was made counts towards a test's numbers.
  void SetUp() override {
    RecordingFramework::SetUp();
    canvas = GfxFactory().CreateCanvas();
    ASSERT_TRUE(canvas);
    recorder().clear();
  }
  // The canvas goes before the framework it was made from. A test may have reset it already, and
  // resetting an empty pointer does nothing.
  void TearDown() override {
    canvas.reset();
    RecordingFramework::TearDown();
  }
  std::vector<Tprimitive>& prims() { return recorder().primitives; }
  // The pixels a WuLine put, with their alpha, those of alpha 0 left out.
  std::map<std::pair<int, int>, int> litpixels() {
    // Keyed by position, so the order of drawing is lost and a pixel lit twice counts once, with
    // its later alpha. 0x80FF0000 is kept as 128.
    std::map<std::pair<int, int>, int> m;
    for (const Tprimitive& p : prims()) {
      EXPECT_EQ(p.kind, "pixel");
      EXPECT_EQ(p.vertices[0].x, std::trunc(p.vertices[0].x));  // whole numbers only
      if ((p.colors[0] >> 24) != 0)
        m[{static_cast<int>(p.vertices[0].x), static_cast<int>(p.vertices[0].y)}] = static_cast<int>(p.colors[0] >> 24);
    }
    return m;
  }
  std::unique_ptr<TGfxCanvas> canvas;
};

std::vector<TPoint2> pts(std::initializer_list<std::pair<float, float>> l) {
  std::vector<TPoint2> v;
  for (auto [x, y] : l) v.push_back(TPoint2{x, y});
  return v;
}

TEST_F(CanvasTest, FillRectIsTwoIndexedTriangles) {
  // The arguments are left, top, width and height: the right edge is 10 + 30 = 40 and the bottom
  // 20 + 40 = 60.
  canvas->FillRect(10, 20, 30, 40, 0xFF123456, beAdd);
  ASSERT_EQ(prims().size(), 1u);
  const Tprimitive& p = prims()[0];
  EXPECT_EQ(p.kind, "triangles");
  EXPECT_EQ(p.vertices, pts({{10, 20}, {40, 20}, {10, 60}, {40, 60}}));  // corners 0, 1, 3, 2
  // Bottom left, top left, top right, then bottom right, bottom left, top right: the two triangles
  // share the diagonal between vertices 1 and 2.
  EXPECT_EQ(p.indices, (std::vector<int>{2, 0, 1, 3, 2, 1}));
  EXPECT_EQ(p.colors, std::vector<std::uint32_t>(4, 0xFF123456));
  EXPECT_EQ(p.effect, beAdd);

  prims().clear();
  // Four different colours show that they follow the corners into the order 0, 1, 3, 2; one colour
  // for all would hide a swap.
  canvas->FillQuad(MakeQuadBounds(0, 0, 1, 1), TColor4{1, 2, 3, 4}, beNormal);
  EXPECT_EQ(prims()[0].colors, (std::vector<std::uint32_t>{1, 2, 4, 3}));
}

TEST_F(CanvasTest, FrameRectIsEightTrianglesAlsoWhenItsInnerCornersCross) {
  canvas->FrameRect(MakeQuadBounds(5, 5, 1, 1), TColor4{1, 2, 3, 4}, beNormal);
  ASSERT_EQ(prims().size(), 1u);
  const Tprimitive& p = prims()[0];
  // First the four outer corners, then the same corners moved inwards by one unit. In a square of
  // side 1 each lands on the opposite corner: (5, 5) goes to (6, 6), and (6, 5) to (5, 6).
  EXPECT_EQ(p.vertices, pts({{5, 5}, {6, 5}, {6, 6}, {5, 6}, {6, 6}, {5, 6}, {5, 5}, {6, 5}}));
  EXPECT_EQ(p.colors, (std::vector<std::uint32_t>{1, 2, 3, 4, 1, 2, 3, 4}));
  // Side i joins outer corners i and i + 1 to inner corners i + 4 and i + 5 by two triangles. The
  // last side wraps round to corners 0 and 4.
  EXPECT_EQ(p.indices, (std::vector<int>{0, 1, 4, 4, 1, 5, 1, 2, 5, 5, 2, 6, 2, 3, 6, 6, 3, 7, 3, 0, 7, 7, 0, 4}));
}

TEST_F(CanvasTest, WuLineWeighsItsEndsAndBlendsItsColours) {
  canvas->WuLine(TPoint2{10, 10}, TPoint2{0, 10}, 0xFFFF0000, 0xFF0000FF);
  // The two ends come first, with two pixels apiece, at places 0 and 2. Column n between them
  // follows at 2 + 2n, so column 1 is at 4 and column 9 at 20.
  ASSERT_EQ(prims().size(), 22u);  // two pixels per column, 11 columns
  // Colour 1 stays with the smaller x although it was given at the larger.
  EXPECT_EQ(prims()[0].vertices[0], (TPoint2{0, 10}));
  EXPECT_EQ(prims()[0].colors[0], 0x80FF0000u);  // half covered: gap 0.5
  EXPECT_EQ(prims()[2].vertices[0], (TPoint2{10, 10}));
  EXPECT_EQ(prims()[2].colors[0], 0x800000FFu);
  EXPECT_EQ(prims()[4].vertices[0], (TPoint2{1, 10}));
  EXPECT_EQ(prims()[4].colors[0], 0xFFFF0000u);
  EXPECT_EQ(prims()[20].vertices[0], (TPoint2{9, 10}));
  // Red is 255 x 0.2 = 51 = 0x33 and blue is 255 x 0.8 = 204 = 0xCC.
  EXPECT_EQ(prims()[20].colors[0], 0xFF3300CCu);  // 80 % of the way
  const auto lit = litpixels();
  // The line lies exactly on row 10, so the second pixel of each column has alpha 0 and is left
  // out: 22 pixels put, 11 lit.
  EXPECT_EQ(lit.size(), 11u);

  prims().clear();
  canvas->WuLine(TPoint2{0, 0}, TPoint2{4, 4}, 0xFFFFFFFF, 0xFFFFFFFF);  // equal spans: y-major
  EXPECT_EQ(litpixels(), (std::map<std::pair<int, int>, int>{
                             {{0, 0}, 128}, {{1, 1}, 255}, {{2, 2}, 255}, {{3, 3}, 255}, {{4, 4}, 128}}));

  prims().clear();
  canvas->WuLine(TPoint2{0, 0.25f}, TPoint2{8, 0.25f}, 0xFFFFFFFF, 0xFFFFFFFF);
  // 255 x 0.75 = 191.25 gives 191, and 255 x 0.25 = 63.75 gives 64. A pixel that is not lit would
  // read as 0. make_pair is needed because the comma of a braced pair would split the macro's
  // arguments.
  EXPECT_EQ(litpixels()[std::make_pair(4, 0)], 191);  // 75 % on row 0
  EXPECT_EQ(litpixels()[std::make_pair(4, 1)], 64);   // 25 % on row 1
}

TEST_F(CanvasTest, LinesWithoutLengthOrPositionDrawNothing) {
  const float nan = std::nanf("");
  canvas->WuLine(TPoint2{3, 3}, TPoint2{3, 3}, 0xFFFFFFFF, 0xFFFFFFFF);
  canvas->WuLine(TPoint2{nan, 0}, TPoint2{3, 3}, 0xFFFFFFFF, 0xFFFFFFFF);
  canvas->WuLine(TPoint2{0, 0}, TPoint2{INFINITY, 3}, 0xFFFFFFFF, 0xFFFFFFFF);
  // The rim lies between 4.8 and 5.2, which rounds to 5 everywhere, so the lines between its
  // points have no length.
  canvas->Circle(TPoint2{5, 5}, 0.2f, 16, 0xFFFFFFFF);  // every rounded point the same
  EXPECT_TRUE(prims().empty());

  canvas->Ellipse(TPoint2{20, 20}, TPoint2{10, 10}, 4, 0xFFFFFFFF);  // four diagonals through 5 points
  // Each diagonal spans 10 units, thus 11 steps of two pixels, 22 in all.
  EXPECT_EQ(prims().size(), 4u * 22u);
  canvas->Ellipse(TPoint2{20, 20}, TPoint2{10, 10}, 0, 0xFFFFFFFF);
  // The record was not cleared, so an unchanged count shows that zero steps drew nothing.
  EXPECT_EQ(prims().size(), 4u * 22u);
}

TEST_F(CanvasTest, ShapesAreBuiltFromTriangles) {
  TMatrix3 m;
  // A scale of 10 with the offset (50, 50) held in Data[2][0] and Data[2][1].
  m.Data[0][0] = m.Data[1][1] = 10;
  m.Data[2][2] = 1;
  m.Data[2][0] = 50;
  m.Data[2][1] = 50;
  const TColor4 white = MakeColor4(0xFFFFFFFF);
  // The number of primitives a call sends, and the vertices and triangles of the first of them.
  struct Case {
    const char* what;
    std::function<void(TGfxCanvas&)> draw;
    std::size_t calls, vertices, triangles;
  };
  // A circle of 4 steps has 6 vertices, the centre and 5 rim points, the first rim point coming
  // again at the end. The hexagon has 7, the centre and 6, and closes by its indices instead.
  const Case cases[] = {
      {"FillTri",
       [](TGfxCanvas& c) {
         c.FillTri({0, 0}, {1, 0}, {0, 1}, 1, 2, 3, beNormal);
       },
       1, 3, 1},
      {"HorizLine", [](TGfxCanvas& c) { c.HorizLine(0, 0, 10, 1, beNormal); }, 1, 4, 2},
      {"FillCircle", [&](TGfxCanvas& c) { c.FillCircle(8, 8, 4, 4, white, beNormal); }, 1, 6, 4},
      {"FillRibbon",
       [&](TGfxCanvas& c) {
         // The 8 vertices are four pairs across the ribbon, and two triangles fill each of the
         // three gaps between them.
         c.FillRibbon({8, 8}, {2, 2}, {4, 4}, 0, 3, 3, white, beNormal);
       },
       1, 8, 6},
      {"FillHexagon", [&](TGfxCanvas& c) { c.FillHexagon(m, 1, 2, 3, 4, 5, 6, beNormal); }, 1, 7, 6},
      {"QuadHole",
       [](TGfxCanvas& c) {
         c.QuadHole({0, 0}, {10, 10}, {5, 5}, {2, 2}, 1, 2, 3, beNormal);
       },
       4, 6, 4},
  };
  for (const Case& c : cases) {
    prims().clear();
    c.draw(*canvas);
    ASSERT_EQ(prims().size(), c.calls) << c.what;
    // For QuadHole this measures one primitive of four; the other three are merely counted.
    EXPECT_EQ(prims()[0].vertices.size(), c.vertices) << c.what;
    EXPECT_EQ(prims()[0].indices.size(), c.triangles * 3) << c.what;
  }
  prims().clear();
  // The colours add up to 30, a sixth of which is 5. As no corner has the colour 5, a centre that
  // copied a corner would show.
  canvas->FillHexagon(m, 6, 6, 6, 6, 6, 0, beNormal);
  const Tprimitive& hex = prims()[0];
  EXPECT_EQ(hex.vertices[0], (TPoint2{50, 50}));
  EXPECT_EQ(hex.colors[0], 5u);              // the centre averages the six
  EXPECT_NEAR(hex.vertices[1].x, 60, 1e-4);  // 30 degrees at radius 2/sqrt(3) x 10
  // The radius is 11.547 and half of it, the sine of 30 degrees, is 5.7735. It is taken from 50,
  // so the first rim point has a smaller y than the centre.
  EXPECT_NEAR(hex.vertices[1].y, 50 - 5.7735, 1e-3);
  // Indices 15 to 17 are the sixth triangle, which starts at the centre and ends at rim vertex 1,
  // where the first one began.
  EXPECT_EQ(hex.indices[15], 0);
  EXPECT_EQ(hex.indices[17], 1);  // the fan closes
}

TEST_F(CanvasTest, UseTexturePxMapsTexelsToUnits) {
  // Without a texture there is no size to divide by: the rectangle is ignored and the full mapping
  // from 0 to 1 is set.
  canvas->UseTexturePx(nullptr, MakeQuadBounds(5, 5, 10, 10));
  auto t = GfxFactory().CreateLockableTexture();
  t->SetWidth(200);
  t->SetHeight(100);
  // 100 of 200 texels and 50 of 100 both give 0.5, so the size has to be set before this call.
  canvas->UseTexturePx(t.get(), MakeQuadBounds(0, 0, 100, 50));
  EXPECT_EQ(recorder().filtered({"UseTexture"}),
            (Tlog{"UseTexture none 0,0 1,0 1,1 0,1", "UseTexture texture 0,0 0.5,0 0.5,0.5 0,0.5"}));
}

// An image of two 256 x 128 pages cut into cells of 64 x 64, of which
// 60 x 50 are shown: eight cells a page.
class CanvasImageTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    ASSERT_NE(image.InsertTexture(256, 128), nullptr);
    ASSERT_NE(image.InsertTexture(256, 128), nullptr);
    image.PatternSize = TPoint2px(64, 64);
    image.VisibleSize = TPoint2px(60, 50);
    // A page holds 4 x 2 cells, so patterns 0 to 7 lie on page 0 and 8 to 15 on page 1; 16 is the
    // first number past the end.
    image.PatternCount = 16;
  }
  void TearDown() override {
    // The image is a member and is destroyed after TearDown has run, so its textures have to be
    // removed by hand here.
    image.RemoveAllTextures();  // before the framework goes
    CanvasTest::TearDown();
  }
  // A call that chooses a texture, and the texture and mapping it should
  // leave the canvas with.
  struct Tchoice {
    const char* name;
    std::function<void(TGfxCanvas&)> call;
    TGfxCustomTexture* texture;
    TPoint4 mapping;
  };
  // Chooses a known texture and mapping before each call, so that a call which changes nothing
  // fails even where null is expected. The cast to TRecordingCanvas is unchecked and relies on the
  // recording factory having made the canvas.
  void expectchoices(std::span<const Tchoice> cases) {
    const auto& rc = static_cast<const TRecordingCanvas&>(*canvas);
    for (const Tchoice& c : cases) {
      canvas->UseTexture(image.Texture(0), MakeQuadBounds(0, 0, 0.5f, 0.5f));  // something else chosen before
      c.call(*canvas);
      EXPECT_EQ(rc.chosen, c.texture) << c.name;
      EXPECT_EQ(rc.mapping, c.mapping) << c.name;
    }
  }
  TGfxImage image;
};

TEST_F(CanvasImageTest, UseImageChoosesThePageAndMapsTexelsOrUnits) {
  const TPoint4 texels = MakeQuadBounds(32, 64, 128, 64);
  // The texels above divided by the page size: 32 / 256, 64 / 128, 128 / 256 and 64 / 128.
  const TPoint4 units = MakeQuadBounds(0.125f, 0.5f, 0.5f, 0.5f);
  // What the calls in texels fall back to when there is no page. UseImage without an image keeps
  // the units it was given.
  const TPoint4 full = MakeQuadBounds(0, 0, 1, 1);
  const Tchoice cases[] = {
      {"px page 0", [&](TGfxCanvas& c) { c.UseImagePx(&image, texels, 0); }, image.Texture(0), units},
      {"px page 1", [&](TGfxCanvas& c) { c.UseImagePx(&image, texels, 1); }, image.Texture(1), units},
      {"px no such page", [&](TGfxCanvas& c) { c.UseImagePx(&image, texels, 2); }, nullptr, full},
      {"px negative page", [&](TGfxCanvas& c) { c.UseImagePx(&image, texels, -1); }, nullptr, full},
      {"px no image", [&](TGfxCanvas& c) { c.UseImagePx(nullptr, texels, 0); }, nullptr, full},
      {"units page 1", [&](TGfxCanvas& c) { c.UseImage(&image, units, 1); }, image.Texture(1), units},
      {"units no image", [&](TGfxCanvas& c) { c.UseImage(nullptr, units, 0); }, nullptr, units},
  };
  expectchoices(cases);
}

TEST_F(CanvasImageTest, UseImagePtChoosesAPatternCell) {
  // The size of one texel in units, so that the expected corners can be written in texels.
  const float u = 1 / 256.f, v = 1 / 128.f;
  // Pattern 5 is column 5 mod 4 = 1 and row 5 / 4 = 1, so its cell starts at (64, 64) and its
  // visible part ends at (124, 114). Pattern 8 is the first cell of page 1.
  const Tchoice cases[] = {
      // Column 1, row 1 of the first page: the visible 60 x 50 of the cell.
      {"pattern 5", [&](TGfxCanvas& c) { c.UseImagePt(&image, 5); }, image.Texture(0),
       MakeQuad(64 * u, 64 * v, 124 * u, 64 * v, 124 * u, 114 * v, 64 * u, 114 * v)},
      {"pattern 8", [&](TGfxCanvas& c) { c.UseImagePt(&image, 8); }, image.Texture(1),
       MakeQuad(0, 0, 60 * u, 0, 60 * u, 50 * v, 0, 50 * v)},
      // A part of cell 1 within the visible size, turned by half a turn.
      {"part mirrored and flipped",
       [&](TGfxCanvas& c) {
         // The part holds edges: 10 wide and 100 high, the height being cut to the visible 50.
         // From the cell's corner (64, 0) that gives x from 66 to 76 and y from 4 to 54. Mirroring
         // swaps the x values and flipping the y values.
         c.UseImagePt(&image, 1, TRect{2, 4, 12, 104}, true, true);
       },
       image.Texture(0), MakeQuad(76 * u, 54 * v, 66 * u, 54 * v, 66 * u, 4 * v, 76 * u, 4 * v)},
      {"part mirrored",
       [&](TGfxCanvas& c) {
         // Pattern 9 is cell 1 of page 1, with x from 64 to 74. Mirroring alone leaves y running
         // from 0 to 20.
         c.UseImagePt(&image, 9, TRect{0, 0, 10, 20}, true, false);
       },
       image.Texture(1), MakeQuad(74 * u, 0, 64 * u, 0, 64 * u, 20 * v, 74 * u, 20 * v)},
      {"beyond the pages", [&](TGfxCanvas& c) { c.UseImagePt(&image, 16); }, nullptr, TPoint4{}},
      {"negative",
       [&](TGfxCanvas& c) {
         c.UseImagePt(&image, -1, TRect{0, 0, 8, 8}, false, false);
       },
       nullptr, TPoint4{}},
      {"no image", [&](TGfxCanvas& c) { c.UseImagePt(nullptr, 0); }, nullptr, TPoint4{}},
      {"no image, part",
       [&](TGfxCanvas& c) {
         c.UseImagePt(nullptr, 0, TRect{0, 0, 8, 8}, true, true);
       },
       nullptr, TPoint4{}},
  };
  expectchoices(cases);
}

TEST_F(CanvasTest, BatchesFlushOnEveryChangeAndCountStalls) {
  auto a = GfxFactory().CreateLockableTexture();
  auto b = GfxFactory().CreateLockableTexture();
  const TPoint4 quad = MakeQuadBounds(0, 0, 8, 8);
  const TColor4 white = MakeColor4(0xFFFFFFFF);
  // The start of a scene sets the stall count to 0, and its end flushes what still waits, here the
  // line.
  BeginSceneEvents().Notify(nullptr, nullptr);
  canvas->FillRect(0, 0, 4, 4, 1, beNormal);
  canvas->FillRect(4, 0, 4, 4, 1, beNormal);  // joins the batch
  canvas->FillRect(0, 4, 4, 4, 1, beAdd);     // effect change
  canvas->UseTexture(a.get(), quad);
  canvas->TexMap(quad, white, beAdd);  // textured mode
  canvas->TexMap(quad, white, beAdd);  // same texture: joins
  canvas->UseTexture(b.get(), quad);
  canvas->TexMap(quad, white, beAdd);  // texture change
  canvas->Line(0, 0, 5, 5, 1);         // kind change
  EndSceneEvents().Notify(nullptr, nullptr);
  // The numbers are vertices and indices: two rectangles joined are 8 and 12, one is 4 and 6, and
  // a line is 2 with no indices.
  EXPECT_EQ(recorder().filtered({"Flush"}), (Tlog{"Flush 8 12", "Flush 4 6", "Flush 8 12", "Flush 4 6", "Flush 2 0"}));
  EXPECT_EQ(canvas->CacheStall(), 5);
  BeginSceneEvents().Notify(nullptr, nullptr);
  EXPECT_EQ(canvas->CacheStall(), 0);

  recorder().log.clear();
  // Four rectangles make 16 vertices and 24 indices. The fifth does not fit, so the full batch
  // goes out before it is taken.
  for (int i = 0; i < 5; ++i) canvas->FillRect(i, 0, 1, 1, 1, beNormal);  // 4 fill the capacity
  canvas->Flush();
  canvas->Flush();  // nothing left: not counted
  EXPECT_EQ(recorder().filtered({"Flush"}), (Tlog{"Flush 16 24", "Flush 4 6"}));
  EXPECT_EQ(canvas->CacheStall(), 2);
}

TEST_F(CanvasTest, CallsThatCannotFitABatchAreDropped) {
  // One more than the 16 vertices a batch holds.
  const std::vector<TPoint2> v(17);
  const std::vector<std::uint32_t> c(17);
  const std::vector<int> idx = {0, 1, 2};
  const std::vector<int> outside = {0, 1, 3};
  canvas->DrawIndexedTriangles(v.data(), c.data(), idx.data(), 17, 1, beNormal);     // too many vertices
  canvas->DrawIndexedTriangles(v.data(), c.data(), outside.data(), 3, 1, beNormal);  // index 3 of 3
  canvas->DrawIndexedTriangles(v.data(), c.data(), idx.data(), 3, -1, beNormal);     // negative count
  canvas->DrawIndexedTriangles(v.data(), c.data(), nullptr, 3, 1, beNormal);
  EXPECT_TRUE(prims().empty());
  EXPECT_EQ(recorder().filtered({"Dropped"}).size(), 4u);
  EXPECT_TRUE(TrianglesFit(idx.data(), 3, 1, 3, 3));
  EXPECT_FALSE(TrianglesFit(idx.data(), 3, 1, 3, 2));
  // As a 32-bit int the product would turn negative and pass a plain comparison with 100. The
  // refusal must also come before the indices are read, as idx has just three.
  EXPECT_FALSE(TrianglesFit(idx.data(), 3, 0x40000000, 100, 100));  // 3 x count overflows int
}

TEST_F(CanvasTest, ScalesFlushOnlyOnChangeAndScaleTheClip) {
  // Leaves a rectangle waiting, since flushing an empty batch would leave no trace in the log.
  canvas->FillRect(0, 0, 1, 1, 1, beNormal);
  canvas->SetDeviceScale(1.0f);
  canvas->SetExternalScale(-5.0f);  // becomes 0.001
  EXPECT_FLOAT_EQ(canvas->ExternalScale(), 0.001f);
  EXPECT_EQ(recorder().filtered({"Flush"}), (Tlog{"Flush 4 6"}));
  canvas->SetExternalScale(1.0f);
  canvas->SetDeviceScale(2.0f);
  canvas->SetClipRect(TRect{10, 10, 60, 40});
  // The clip is 50 x 30 at (10, 10) and goes to the device doubled; ClipRect still gives it back
  // in the caller's units.
  EXPECT_EQ(recorder().filtered({"Clip"}), (Tlog{"Clip 20,20 100x60"}));
  EXPECT_EQ(canvas->ClipRect(), (TRect{10, 10, 60, 40}));
  canvas->SetDeviceScale(std::nanf(""));
  // Not a number ends at the same lower bound as a negative scale.
  EXPECT_FLOAT_EQ(canvas->DeviceScale(), 0.001f);
}

TEST_F(CanvasTest, CanvasFollowsTheDeviceEventsUntilItGoes) {
  bool ok = true;
  DeviceCreateEvents().Notify(nullptr, &ok);
  DeviceResetEvents().Notify(nullptr, nullptr);  // a provider's reset passes no flag
  DeviceLostEvents().Notify(nullptr, nullptr);
  DeviceDestroyEvents().Notify(nullptr, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(recorder().filtered({"Canvas"}), (Tlog{"CanvasCreate", "CanvasReset", "CanvasLost", "CanvasDestroy"}));
  EXPECT_TRUE(canvas->GetAntialias());
  EXPECT_FALSE(canvas->GetMipMapping());
  // From here on the canvas must no longer be subscribed, or the next event would call an object
  // that is gone. The log is cleared after the reset, so that what the canvas noted until then
  // does not count.
  canvas.reset();
  recorder().log.clear();
  DeviceCreateEvents().Notify(nullptr, &ok);
  EXPECT_TRUE(recorder().log.empty());
}

}  // namespace
}  // namespace vm::recording
