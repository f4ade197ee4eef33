// Drawing through the canvas into targets and the window: coverage,
// orientation, blending, textures and the batch rules.
#include "gfx/d3d11/d3d11fixture.h"

namespace vm {

using DX11Draw = Tdx11fixture;

TEST_F(DX11Draw, FillRectCoversExactlyItsPixelsUpright) {
  auto t = target(64, 48);
  TSystemSurface out;
  // Width and height, not right and bottom: columns 10 to 39 and rows 20 to 34. The rectangle is
  // off centre, so an upside-down picture would fail.
  drawto(*t, 0xFF000000u, [](TGfxCanvas& cv) { cv.FillRect(10, 20, 30, 15, 0xFFFF0000u, beNormal); }, out);
  EXPECT_TRUE(coverageis(out, 0xFF000000u, [](int x, int y) { return x >= 10 && x < 40 && y >= 20 && y < 35; }));
  EXPECT_EQ(out.GetPixel(10, 20), 0xFFFF0000u);
}

TEST_F(DX11Draw, WindowIsUprightToo) {
  TSystemSurface out;
  drawwindow(0xFF000000u, [](TGfxCanvas& cv) { cv.FillRect(0, 0, 5, 3, 0xFF00FF00u, beNormal); }, out);
  ASSERT_EQ(out.Width(), windowwidth);
  // The corner, the last pixel inside a 5 x 3 rectangle, and the first one diagonally outside it.
  // A flipped window would show the rectangle at the bottom.
  EXPECT_EQ(out.GetPixel(0, 0), 0xFF00FF00u);
  EXPECT_EQ(out.GetPixel(4, 2), 0xFF00FF00u);
  EXPECT_EQ(out.GetPixel(5, 3), 0xFF000000u);
}

TEST_F(DX11Draw, TexturedQuadCopiesTexels) {
  // Red grows with x and blue with y in steps of 60, so each of the 16 texels is unique and a
  // shifted, mirrored or transposed copy is noticed.
  auto tex = texture(4, 4, [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(x * 60) << 16 | static_cast<std::uint32_t>(y * 60); });
  auto t = target(8, 8);
  TSystemSurface out;
  canvas().SetAntialias(false);
  drawto(*t, 0, [&](TGfxCanvas& cv) {
    // Set inside the scene, because starting one turns linear filtering back on.
    cv.SetAntialias(false);
    drawtexture(cv, tex.get(), 2, 2, 4, 4);
  }, out);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(out.GetPixel(x + 2, y + 2), 0xFF000000u | static_cast<std::uint32_t>(x * 60) << 16 | static_cast<std::uint32_t>(y * 60)) << x << "," << y;
}

}  // namespace vm
