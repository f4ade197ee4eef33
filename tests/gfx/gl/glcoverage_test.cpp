// Exact coverage of every provider's canvas: fills, lines, pixels and
// textured quads, in render targets of several sizes and in the window.
#include <functional>

#include "gfx/gl/glfixture.h"

namespace vm {

namespace {

constexpr std::uint32_t red = 0xFFFF0000u;

struct Tsize {
  int width, height;
};
// Power-of-two and odd sizes: the transform halves the size, so an odd one
// puts pixel centres off the grid of a naive mapping.
const Tsize targetsizes[] = {{128, 128}, {100, 75}, {61, 33}};

}  // namespace

class Coverage : public Tproviderfixture {
 protected:
  // Runs draw in every target size and in the window, checking coverage.
  void everywhere(const std::function<void(TGfxCanvas&)>& draw, const std::function<bool(int, int)>& inside) {
    for (const Tsize& size : targetsizes) {
      auto t = target(size.width, size.height);
      TSystemSurface out;
      drawto(*t, black, draw, out);
      EXPECT_TRUE(coverageis(out, black, inside)) << "in a " << size.width << " x " << size.height << " target";
    }
    TSystemSurface out;
    drawwindow(black, draw, out);
    EXPECT_TRUE(coverageis(out, black, inside)) << "in the window";
  }
};
VM_PROVIDER_SUITE(Coverage);

TEST_P(Coverage, FillRectCoversItsPixelsExactly) {
  struct Tcase {
    int left, top, width, height;
  } cases[] = {{10, 20, 30, 40}, {0, 0, 1, 1}, {5, 3, 1, 7}, {17, 9, 13, 2}};
  for (const Tcase& c : cases) {
    everywhere([&](TGfxCanvas& cv) { cv.FillRect(c.left, c.top, c.width, c.height, white, beNormal); },
               [&](int x, int y) { return x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height; });
  }
}

TEST_P(Coverage, LinesLeaveOutTheirEndPixel) {
  everywhere([](TGfxCanvas& cv) { cv.Line(0, 10, 10, 10, white); },
             [](int x, int y) { return y == 10 && x >= 0 && x < 10; });
  // Downwards in a target; in the window GL's y runs up, and llvmpipe then
  // lights the end pixel too, within GL's tolerance for lines.
  for (const Tsize& size : targetsizes) {
    auto t = target(size.width, size.height);
    TSystemSurface out;
    drawto(
        *t, black, [](TGfxCanvas& cv) { cv.Line(20, 0, 20, 10, white); }, out);
    EXPECT_TRUE(coverageis(out, black, [](int x, int y) { return x == 20 && y >= 0 && y < 10; }));
  }
}

TEST_P(Coverage, PutPixelLightsExactlyThatPixel) {
  everywhere(
      [](TGfxCanvas& cv) {
        cv.PutPixel(0, 0, white);
        cv.PutPixel(5, 5, white);
        cv.PutPixel(60, 32, white);
      },
      [](int x, int y) { return (x == 0 && y == 0) || (x == 5 && y == 5) || (x == 60 && y == 32); });
}

TEST_P(Coverage, TexturedQuadCopiesTexelsOneToOneAndScaled) {
  auto tex = texture(8, 8, [](int x, int y) { return 0xFF000000u | (x * 30 + 10) << 16 | (y * 30 + 10) << 8 | 7; });
  setantialias(false);
  for (const Tsize& size : targetsizes) {
    auto t = target(size.width, size.height);
    TSystemSurface out;
    drawto(
        *t, black,
        [&](TGfxCanvas& cv) {
          drawtexture(cv, tex.get(), 10, 20, 8, 8);
          drawtexture(cv, tex.get(), 30, 2, 16, 16);  // twice the size, nearest texel
        },
        out);
    auto inside = [](int x, int y) {
      return (x >= 10 && x < 18 && y >= 20 && y < 28) || (x >= 30 && x < 46 && y >= 2 && y < 18);
    };
    ASSERT_TRUE(coverageis(out, black, inside)) << size.width << " x " << size.height;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(out.GetPixel(10 + x, 20 + y), tex->GetPixel(x, y)) << x << "," << y;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) EXPECT_EQ(out.GetPixel(30 + x, 2 + y), tex->GetPixel(x / 2, y / 2));
  }
}

TEST_P(Coverage, TargetDrawnIntoTheWindowIsUpright) {
  auto t = target(64, 64);
  TSystemSurface picture;
  drawto(
      *t, black, [](TGfxCanvas& cv) { cv.FillRect(0, 0, 32, 16, red, beNormal); }, picture);
  EXPECT_TRUE(coverageis(picture, black, [](int x, int y) { return x < 32 && y < 16; }));
  setantialias(false);
  TSystemSurface out;
  drawwindow(
      0xFF0000FFu, [&](TGfxCanvas& cv) { drawtexture(cv, t.get(), 100, 50, 64, 64); }, out);
  for (int y = 50; y < 114; ++y)
    for (int x = 100; x < 164; ++x) ASSERT_EQ(out.GetPixel(x, y), (x < 132 && y < 66) ? red : black) << x << "," << y;
}

TEST_P(Coverage, ClipRectKeepsItsPlaceInWindowAndTarget) {
  // The window's scissor box counts from the bottom, a target's from the top.
  auto fill = [](TGfxCanvas& cv) {
    cv.SetClipRect(TRect{0, 0, 100, 50});
    cv.FillRect(0, 0, 640, 480, white, beNormal);
  };
  auto inside = [](int x, int y) { return x < 100 && y < 50; };
  TSystemSurface out;
  drawwindow(black, fill, out);
  EXPECT_TRUE(coverageis(out, black, inside)) << "window";
  auto t = target(128, 128);
  drawto(*t, black, fill, out);
  EXPECT_TRUE(coverageis(out, black, inside)) << "target";
}

TEST_P(Coverage, TrianglesThatCannotFitABatchAreDropped) {
  const int toomany = provider().batchcapacity + 1;
  std::vector<TPoint2> points(toomany, TPoint2{0, 0});
  std::vector<std::uint32_t> colors(toomany, white);
  points[1] = {40, 0};
  points[2] = {0, 40};
  std::vector<int> indices = {0, 1, 2};
  const int wrongindex[] = {0, 1, 3};
  auto t = target(64, 64);
  TSystemSurface out;
  drawto(
      *t, black,
      [&](TGfxCanvas& cv) {
        cv.FillRect(50, 50, 4, 4, white, beNormal);  // batched before, still drawn
        cv.DrawIndexedTriangles(points.data(), colors.data(), indices.data(), toomany, 1, beNormal);
        cv.DrawIndexedTriangles(points.data(), colors.data(), wrongindex, 3, 1, beNormal);
        cv.DrawIndexedTriangles(points.data(), colors.data(), indices.data(), -1, 1, beNormal);
      },
      out);
  EXPECT_TRUE(coverageis(out, black, [](int x, int y) { return x >= 50 && x < 54 && y >= 50 && y < 54; }));
}

// A target cleared to a transparent colour is composed by the part drawn
// since; texels that wrap round an edge come from the other side.
TEST_P(Coverage, ATransparentTargetComposedShowsAllThatWasDrawn) {
  const std::uint32_t background = 0xFF000040u;
  // Two rectangles on a transparent target, one against its right edge.
  auto layer = target(64, 64);
  TSystemSurface scratch;
  drawto(
      *layer, 0,
      [](TGfxCanvas& cv) {
        cv.FillRect(40, 8, 10, 6, 0xFF00FF00u, beNormal);
        cv.FillRect(60, 50, 4, 14, 0xFF00FF00u, beNormal);
      },
      scratch);
  const auto inlayer = [](int x, int y) {
    return (x >= 40 && x < 50 && y >= 8 && y < 14) || (x >= 60 && x < 64 && y >= 50 && y < 64);
  };
  const struct {
    const char* name;
    TPoint4 texels, place;
    std::function<bool(int, int)> green;
  } copies[] = {
      {"whole", MakeQuadBounds(0, 0, 64, 64), MakeQuadBounds(0, 0, 64, 64), inlayer},
      {"a part, elsewhere", MakeQuadBounds(32, 0, 32, 32), MakeQuadBounds(5, 7, 32, 32),
       [&](int x, int y) { return x >= 5 && x < 37 && y >= 7 && y < 39 && inlayer(x - 5 + 32, y - 7); }},
      // Texels left of the target wrap round to its right edge.
      {"wrapping round", MakeQuadBounds(-8, 48, 16, 16), MakeQuadBounds(0, 0, 16, 16),
       [&](int x, int y) { return x < 16 && y < 16 && inlayer((x + 56) % 64, y + 48); }},
  };
  auto shown = target(80, 80);
  for (const auto& c : copies) {
    TSystemSurface out;
    drawto(
        *shown, background,
        [&](TGfxCanvas& cv) {
          cv.UseTexturePx(layer.get(), c.texels);
          cv.TexMap(c.place, MakeColor4(0xFFFFFFFFu), beNormal);
        },
        out);
    EXPECT_TRUE(coverageis(out, background, c.green)) << c.name;
  }
  // Cleared to an opaque colour, the whole target shows.
  drawto(
      *layer, 0xFF404040u, [](TGfxCanvas& cv) { cv.FillRect(40, 8, 10, 6, 0xFF00FF00u, beNormal); }, scratch);
  TSystemSurface out;
  drawto(
      *shown, background, [&](TGfxCanvas& cv) { drawtexture(cv, layer.get(), 0, 0, 64, 64); }, out);
  EXPECT_TRUE(coverageis(out, background, [](int x, int y) { return x < 64 && y < 64; }));
}

// A target drawn under a clip holds what the clip let through: composed,
// that part shows; cleared again to the same colour, none of it is left.
TEST_P(Coverage, ATargetDrawnUnderAClipHoldsWhatTheClipLetThrough) {
  const std::uint32_t background = 0xFF000040u;
  auto layer = target(64, 64);
  auto shown = target(80, 80);
  const auto inclip = [](int x, int y) { return x >= 10 && x < 30 && y >= 12 && y < 40; };
  TSystemSurface scratch, out;
  for (const bool drawn : {true, false}) {
    SCOPED_TRACE(drawn ? "drawn" : "cleared again");
    drawto(
        *layer, 0,
        [&](TGfxCanvas& cv) {
          if (!drawn) return;
          const TRect whole = cv.ClipRect();
          cv.SetClipRect(TRect{10, 12, 30, 40});
          cv.FillRect(-5, -5, 80, 80, 0xFF00FF00u, beNormal);
          cv.SetClipRect(whole);
        },
        scratch);
    drawto(
        *shown, background, [&](TGfxCanvas& cv) { drawtexture(cv, layer.get(), 0, 0, 64, 64); }, out);
    EXPECT_TRUE(coverageis(out, background, [&](int x, int y) { return drawn && inclip(x, y); }));
  }
}

}  // namespace vm
