// System and pixel surfaces: sizes, bounds, shrinking, stretching and copies.
#include <gtest/gtest.h>

#include <limits>

#include "gfx/gfx_local.h"

namespace vm {
namespace {

// A surface whose pixel (x, y) is x + 16 y with a full alpha.
void fill(TSystemSurface& s, int w, int h) {
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_TRUE(s.SetSize(w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.SetPixel(x, y, 0xFF000000u | static_cast<std::uint32_t>(x + 16 * y));
}

TEST(SystemSurface, SizesThatOverflowLeaveAnEmptySurface) {
  struct Case {
    int w, h;
    bool ok;
  };
  const Case cases[] = {
      {0, 0, true},
      {-5, 3, true},  // negative sides count as 0
      {GfxMaxSurfaceSide, 1, true},
      {GfxMaxSurfaceSide + 1, 1, false},
      {1, std::numeric_limits<int>::max(), false},
      {65536, 65536, false},  // 16 GiB, and 0 bytes in 32-bit arithmetic
      {std::numeric_limits<int>::min(), 7, true},
  };
  for (const Case& c : cases) {
    TSystemSurface s;
    // Starts with pixels in place, so a refused size must also drop the old ones.
    s.SetSize(4, 4);
    EXPECT_EQ(s.SetSize(c.w, c.h), c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(s.GetScanline(0) != nullptr, c.ok && c.w > 0 && c.h > 0);
    if (!c.ok) {
      EXPECT_EQ(s.Width() * s.Height(), 0);
    }
    s.SetPixel(0, 0, 1);  // never writes outside
    s.Clear(2);
    // Reads the last pixel of the top row. For a width of 0 or less that is x = -1, which is
    // outside and reads 0.
    EXPECT_EQ(s.GetPixel(std::max(c.w, 0) - 1, 0), c.ok && c.w > 0 && c.h > 0 ? 2u : 0u);
  }
  TPixelSurface p;
  // 20000 x 20000 pixels of 16 bytes are 6.4 billion bytes, more than 32 bits can count.
  EXPECT_FALSE(p.SetSize(20000, 20000, apf_A32B32G32R32F, 0));
  EXPECT_FALSE(p.SetSize(1000, 1, apf_Unknown, std::numeric_limits<int>::max()));  // a pitch past 2 GiB
  EXPECT_EQ(p.Bits(), nullptr);
  EXPECT_EQ(p.GetPixelPtr(0, 0), nullptr);
}

TEST(SystemSurface, PixelsAreBoundedAndClearedOnResize) {
  TSystemSurface s;
  fill(s, 3, 2);
  EXPECT_EQ(s.Pitch(), 12);
  EXPECT_EQ(s.GetPixel(2, 1), 0xFF000012u);
  // x = 3 is outside a width of 3 and must not run on into the next row, whose first pixel is
  // 0xFF000010.
  EXPECT_EQ(s.GetPixel(3, 0), 0u);
  EXPECT_EQ(s.GetScanline(2), nullptr);
  EXPECT_TRUE(s.HasAlphaChannel());
  s.Clear(0x00FFFFFF);
  // The answer depends on the pixels: with alpha 0 everywhere the surface counts as having none.
  EXPECT_FALSE(s.HasAlphaChannel());
  s.ResetAlpha();
  EXPECT_EQ(s.GetPixel(0, 0), 0xFFFFFFFFu);
  TSystemSurface copy;
  copy.CopyFrom(s);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.GetPixel(2, 1), 0xFFFFFFFFu);
  // The size is unchanged, yet the pixels are still cleared.
  s.SetSize(3, 2);
  EXPECT_EQ(s.GetPixel(0, 0), 0u);
}

TEST(SystemSurface, Shrink2xAveragesFourPixels) {
  TSystemSurface src, dst;
  fill(src, 5, 3);
  dst.Shrink2x(src);
  // 5 / 2 = 2 and 3 / 2 = 1: the odd last column and row are left out.
  ASSERT_EQ(dst.Width(), 2);
  ASSERT_EQ(dst.Height(), 1);
  // (0 + 1 + 16 + 17) / 4 = 8; (2 + 3 + 18 + 19) / 4 = 10.
  EXPECT_EQ(dst.GetPixel(0, 0), 0xFF000008u);
  EXPECT_EQ(dst.GetPixel(1, 0), 0xFF00000Au);
  // Source and destination are one surface, so the pixels must be read before the resize clears
  // them.
  src.Shrink2x(src);  // from itself
  EXPECT_EQ(src.Width(), 2);
  EXPECT_EQ(src.GetPixel(1, 0), 0xFF00000Au);
}

TEST(SystemSurface, StretchBiSamplesBilinearlyAndStaysInside) {
  TSystemSurface src, dst;
  ASSERT_TRUE(src.SetSize(2, 2));
  src.SetPixel(0, 0, 0xFF000000);
  src.SetPixel(1, 0, 0xFF0000FF);
  src.SetPixel(0, 1, 0xFF00FF00);
  src.SetPixel(1, 1, 0xFF00FFFF);
  ASSERT_TRUE(dst.SetSize(4, 4));
  dst.StretchBi(src, 0, 0, 4, 4, 0, 0, 2, 2);  // step (1 << 16) / 4 = 16384
  EXPECT_EQ(dst.GetPixel(0, 0), 0xFF000000u);
  // One step is 16384 / 65536 = a quarter of a source pixel, hence a weight of 64 out of 256 for
  // the neighbour.
  EXPECT_EQ(dst.GetPixel(1, 0), BlendColors(0xFF000000, 0xFF0000FF, 64));
  EXPECT_EQ(dst.GetPixel(0, 1), BlendColors(0xFF000000, 0xFF00FF00, 64));

  // A destination partly outside, one of no size, and a source too wide for
  // 16.16 in 32 bits: nothing outside is written and nothing divides by 0.
  TSystemSurface wide;
  ASSERT_TRUE(wide.SetSize(GfxMaxSurfaceSide, 1));
  wide.Clear(0xFF808080);
  dst.Clear(0);
  // Covers columns -2 to 5 and rows 2 to 9, of which only columns 0 to 3 and rows 2 and 3 exist;
  // row 1 must stay 0.
  dst.StretchBi(wide, -2, 2, 8, 8, 0, 0, GfxMaxSurfaceSide, 1);
  dst.StretchBi(src, 0, 0, 0, 4, 0, 0, 2, 2);
  dst.StretchBi(src, 0, 0, 4, -1, 0, 0, 2, 2);
  EXPECT_EQ(dst.GetPixel(0, 1), 0u);
  EXPECT_EQ(dst.GetPixel(0, 2), 0xFF808080u);
  EXPECT_EQ(dst.GetPixel(3, 3), 0xFF808080u);
}

TEST(SystemSurface, BiPixelReadsPastTheEdgeAsZero) {
  TSystemSurface s;
  ASSERT_TRUE(s.SetSize(2, 1));
  s.Clear(0xFFFFFFFF);
  EXPECT_EQ(s.BiPixel(0, 0, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(s.BiPixel(1, 0, 255, 0), 0u);  // the right neighbour lies outside
  EXPECT_EQ(s.BiPixel(0, 0, 0, 255), 0u);  // so does the lower one
  // Halfway between two white pixels stays white, so the weighting loses nothing to rounding.
  EXPECT_EQ(s.BiPixel(0, 0, 128, 0), 0xFFFFFFFFu);
}

TEST(SystemSurface, CopyRectCopiesOnlyWhatFitsWhole) {
  TSystemSurface src, dst;
  fill(src, 4, 4);
  struct Case {
    const char* what;
    TPoint2px dest;
    TRect rect;
    bool copies;
  };
  const Case cases[] = {
      {"inside", {1, 1}, {1, 1, 3, 3}, true},
      {"right edge one beyond the source", {0, 0}, {1, 0, 5, 2}, false},
      {"no height", {0, 0}, {0, 2, 2, 2}, false},
      {"destination too far right", {3, 0}, {0, 0, 2, 2}, false},
      {"negative destination", {-1, 0}, {0, 0, 2, 2}, false},
      {"negative left", {0, 0}, {-1, 0, 2, 2}, false},
  };
  for (const Case& c : cases) {
    // Resizing clears the surface, so a nonzero pixel afterwards proves that this case copied.
    ASSERT_TRUE(dst.SetSize(4, 4));
    dst.CopyRect(c.dest, src, c.rect);
    // For the negative destination x = 0 is checked, where a clipped copy would have left its
    // second column.
    EXPECT_EQ(dst.GetPixel(c.dest.x >= 0 ? c.dest.x : 0, c.dest.y) != 0, c.copies) << c.what;
  }
  ASSERT_TRUE(dst.SetSize(4, 4));
  dst.CopyRect({1, 1}, src, TRect{1, 1, 3, 3});
  EXPECT_EQ(dst.GetPixel(2, 2), src.GetPixel(2, 2));
  // Right and bottom edges are exclusive: {1, 1, 3, 3} is 2 x 2 pixels and ends at (2, 2).
  EXPECT_EQ(dst.GetPixel(3, 3), 0u);
  src.CopyRect({0, 0}, src, TRect{1, 1, 4, 4});  // overlapping, within one surface
  EXPECT_EQ(src.GetPixel(0, 0), 0xFF000011u);
  // Comes from (3, 3), whose value is 3 + 16 * 3 = 51 = 0x33.
  EXPECT_EQ(src.GetPixel(2, 2), 0xFF000033u);
}

TEST(PixelSurface, SizeAndPitchFollowTheFormat) {
  TPixelSurface s("level");
  // With neither a format nor a pixel size given, A8R8G8B8 is chosen: 4 pixels of 4 bytes make a
  // pitch of 16.
  ASSERT_TRUE(s.SetSize(4, 4, apf_Unknown, 0));
  EXPECT_EQ(s.PixelFormat(), apf_A8R8G8B8);
  EXPECT_EQ(s.Pitch(), 16);
  ASSERT_TRUE(s.SetSize(4, 4, apf_Unknown, 3));
  EXPECT_EQ(s.PixelFormat(), apf_Unknown);
  EXPECT_EQ(s.Pitch(), 12);
  // One row of 12 bytes plus one pixel of 3.
  EXPECT_EQ(s.GetPixelPtr(1, 1) - s.Bits(), 15);
  s.SetPixel(0, 0, 0xFFFFFFFF);  // raw bytes: not written
  EXPECT_EQ(s.GetPixel(0, 0), 0u);
  s.Clear(0x12345678);
  // The last of 4 * 4 * 3 = 48 bytes holds the lowest byte of the colour.
  EXPECT_EQ(s.Bits()[47], 0x78);
  EXPECT_FALSE(s.ConvertPixelFormat(apf_A8R8G8B8));

  ASSERT_TRUE(s.SetSize(3, 2, apf_A8R8G8B8, 0));
  s.Clear(0xFFFF0000);
  ASSERT_TRUE(s.ConvertPixelFormat(apf_R5G6B5));
  EXPECT_EQ(s.Pitch(), 6);
  EXPECT_EQ(s.BytesPerPixel(), 2);
  // Pure red survives 5-6-5 exactly, as a full 5-bit channel expands to 255 again.
  EXPECT_EQ(s.GetPixel(2, 1), 0xFFFF0000u);
  ASSERT_TRUE(s.ConvertPixelFormat(apf_L8));  // neither end A8R8G8B8
  std::uint8_t grey = 0;
  // The expected grey comes from the same conversion functions, so the test does not fix the
  // luminance weights.
  ArgbToPixel(0xFFFF0000, &grey, apf_L8);
  EXPECT_EQ(s.GetPixel(0, 0), PixelToArgb(&grey, apf_L8));
  EXPECT_FALSE(s.ConvertPixelFormat(apf_Unknown));
  EXPECT_TRUE(s.HasAlphaChannel());  // luminance reads opaque

  TPixelSurface copy;
  copy.CopyFrom(s);
  // Also shows that the refused conversion to apf_Unknown left the surface as L8.
  EXPECT_EQ(copy.PixelFormat(), apf_L8);
  EXPECT_EQ(copy.GetPixel(2, 1), s.GetPixel(2, 1));
}

TEST(PixelSurface, MipChainStopsWhenASideReachesOne) {
  TPixelSurface s;
  ASSERT_TRUE(s.SetSize(256, 64, apf_A8R8G8B8, 0));
  s.Clear(0xFF204060);
  s.GenerateMipMaps();
  // The levels are 128 x 32, 64 x 16, 32 x 8, 16 x 4, 8 x 2 and 4 x 1.
  ASSERT_EQ(s.MipMaps().Count(), 6);
  const TPixelSurface* last = s.MipMaps().Items(5);
  EXPECT_EQ(last->Width(), 4);
  EXPECT_EQ(last->Height(), 1);
  EXPECT_EQ(last->GetPixel(3, 0), 0xFF204060u);
  s.RemoveMipMaps();
  EXPECT_EQ(s.MipMaps().Count(), 0);

  ASSERT_TRUE(s.SetSize(1, 100, apf_A8R8G8B8, 0));
  s.GenerateMipMaps();
  EXPECT_EQ(s.MipMaps().Count(), 0);
  TPixelSurface small;
  // Half of a width of 1 is 0, so there is nothing to shrink to.
  EXPECT_FALSE(small.Shrink2xFrom(s));
}

TEST(PixelSurface, ListFindsByNameWithoutCase) {
  TPixelSurfaces l;
  EXPECT_EQ(l.Add("Alpha"), 0);
  EXPECT_EQ(l.Add("beta"), 1);
  EXPECT_EQ(l.IndexOf("BETA"), 1);
  EXPECT_EQ(l.IndexOf("gamma"), -1);
  l.Remove(0);
  // Outside the list, so it is ignored; "beta" has moved down to index 0.
  l.Remove(7);
  EXPECT_EQ(l.Items(0)->Name(), "beta");
  EXPECT_EQ(l.Items(1), nullptr);
  l.RemoveAll();
  EXPECT_EQ(l.Count(), 0);
}

}  // namespace
}  // namespace vm
