// The framework's base types: texture mappings, quads, colours, points,
// matrices and the FPU mask stack.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>

#include "gfx/gfx.h"

namespace vm {
namespace {

// Compares corner by corner in order, so a quad with the same four corners that starts at another
// one fails. The checks are non-fatal and name the corner, so one run shows how the whole quad
// differs.
void expectquad(const TPoint4& q, const TPoint4& want) {
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q[i].x, want[i].x) << "corner " << i;
    EXPECT_FLOAT_EQ(q[i].y, want[i].y) << "corner " << i;
  }
}

// Corners run top left, top right, bottom right, bottom left, as the MakeQuadRect line shows.
// Mirroring exchanges corner 0 with 1 and 3 with 2; flipping exchanges 0 with 3 and 1 with 2.
TEST(GfxTypes, MirrorAndFlipExchangeTheTextureMapping) {
  const TPoint4 unit = MakeQuadBounds(0, 0, 1, 1);
  expectquad(MirrorQuad(unit), MakeQuad(1, 0, 0, 0, 0, 1, 1, 1));
  expectquad(FlipQuad(unit), MakeQuad(0, 1, 1, 1, 1, 0, 0, 0));
  expectquad(MakeQuadRect(TRect{10, 20, 40, 60}), MakeQuad(10, 20, 40, 20, 40, 60, 10, 60));
}

TEST(GfxTypes, RotatedQuadTurnsAboutItsPivot) {
  // The pivot (5, 4) inside the 10 by 20 quad lands on (50, 60), which puts the top left corner at
  // (45, 56).
  expectquad(RotatedQuad({50, 60}, {10, 20}, {5, 4}, 0, 1), MakeQuadBounds(45, 56, 10, 20));
  // A quarter turn of the unit square about its top-left corner, doubled.
  const TPoint4 q = RotatedQuad({0, 0}, {1, 1}, {0, 0}, static_cast<float>(std::numbers::pi / 2), 2);
  // Corner 1 starts at (1, 0), doubles to (2, 0) and turns to (0, 2); corner 2 goes from (2, 2) to
  // (-2, 2). The tolerance is absolute because the float cosine of a quarter turn is not exactly
  // 0, and a relative comparison against 0 would fail.
  EXPECT_NEAR(q[1].x, 0, 1e-6);
  EXPECT_NEAR(q[1].y, 2, 1e-6);
  EXPECT_NEAR(q[2].x, -2, 1e-6);
  EXPECT_NEAR(q[2].y, 2, 1e-6);
}

TEST(GfxTypes, ColourHelpersWorkPerChannel) {
  struct Case {
    const char* what;
    std::uint32_t got, want;
  };
  const std::uint32_t c1 = 0x80FF4000, c2 = 0x2000C0FF;
  // Rounding differs by helper. BlendColors truncates the scaled difference, not the result: 10 +
  // (0 - 10) * 100 / 255 is 10 - 3 = 7, where truncating 6.08 would give 6. LerpColors takes 2.5
  // to 2, and MultiplyAlpha takes 127.5 to 128 (0x80) and 510 (0x1FE) to 0xFE. AverageColors6
  // drops the fraction of 35 / 6 and gives 5.
  const Case cases[] = {
      {"ScaleAlpha 255 keeps", ScaleAlpha(0x80123456, 255), 0x80123456},
      {"ScaleAlpha 0 clears alpha only", ScaleAlpha(0x80123456, 0), 0x00123456},
      {"ScaleAlpha half", ScaleAlpha(0xFF123456, 128), 0x80123456},
      {"BlendColors at 0", BlendColors(c1, c2, 0), c1},
      {"BlendColors at 255", BlendColors(c1, c2, 255), c2},
      {"BlendColors truncates toward zero", BlendColors(0x0000000A, 0x00000000, 100), 0x00000007},
      {"LerpColors halfway rounds halves to even", LerpColors(0x00000000, 0x00000005, 0.5f), 0x00000002},
      {"MultiplyAlpha", MultiplyAlpha(0xFF102030, 0.5f), 0x80102030},
      {"MultiplyAlpha keeps the low 8 bits", MultiplyAlpha(0xFF102030, 2.0f), 0xFE102030},
      {"SwapRedBlue", SwapRedBlue(0x11223344), 0x11443322},
      {"AverageColors4", AverageColors4(0x04040404, 0x08080808, 0, 0x04040404), 0x04040404},
      {"AverageColors6", AverageColors6(6, 6, 6, 6, 6, 5), 5},
      {"MakeColor4Alpha", MakeColor4Alpha(0xFF000000, 0, 0, 0, 128, 0, 0, 0)[0], 0x80000000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(ClampInt(5, 10, 1), 1);  // Min above Max: Max wins
  EXPECT_EQ(ClampInt(-3, 0, 9), 0);
}

TEST(GfxTypes, IntegerPointsRoundHalvesToEvenAndNeverTrap) {
  // A floating divisor rounds 1.5 and 2.5 both to 2, while the integer divisor in the next lines
  // truncates toward zero: 3 / 2 is 1 and -3 / 2 is -1.
  EXPECT_EQ(TPoint2px(3, 5) / 2.0, TPoint2px(2, 2));
  EXPECT_EQ(TPoint2px(3, 5) / 2, TPoint2px(1, 2));
  EXPECT_EQ(TPoint2px(-3, 5) / 2, TPoint2px(-1, 2));
  EXPECT_EQ(TPoint2px(3, 5) * 0.5, TPoint2px(2, 2));
  EXPECT_EQ(TPoint2px(7, 9) / TPoint2px(0, 2), TPoint2px(0, 4));  // a zero divisor gives 0
  const int big = std::numeric_limits<int>::max();
  EXPECT_EQ(TPoint2px(big, 0) + TPoint2px(1, 0), TPoint2px(std::numeric_limits<int>::min(), 0));
  // The true quotient, 2147483648, does not fit an int, and a plain division would be undefined
  // and trap on x86. The result wraps to the minimum instead.
  EXPECT_EQ(TPoint2px(std::numeric_limits<int>::min(), 1) / -1, TPoint2px(std::numeric_limits<int>::min(), -1));
  const TPoint p = TPoint2px(4, 5);
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(TPoint2px(TPoint{6, 7}), TPoint2px(6, 7));
}

TEST(GfxTypes, MatricesTransformRowVectors) {
  // Only the non-zero cells are set, so the test relies on a new matrix being all zero. Points are
  // row vectors, so the translation sits in the bottom row: 3 * 2 + 10 = 16 and 4 * 2 + 20 = 28.
  TMatrix3 m;  // scale 2, then translate (10, 20)
  m.Data[0][0] = 2;
  m.Data[1][1] = 2;
  m.Data[2][2] = 1;
  m.Data[2][0] = 10;
  m.Data[2][1] = 20;
  const TPoint2 p = TPoint2{3, 4} * m;
  EXPECT_FLOAT_EQ(p.x, 16);
  EXPECT_FLOAT_EQ(p.y, 28);
  // The second pass starts from (16, 28): 16 * 2 + 10 = 42 and 28 * 2 + 20 = 76.
  const TPoint2 q = TPoint2{3, 4} * (m * m);  // applied twice
  EXPECT_FLOAT_EQ(q.x, 42);
  EXPECT_FLOAT_EQ(q.y, 76);

  TMatrix4 t;
  for (int i = 0; i < 4; ++i) t.Data[i][i] = 1;
  t.Data[3][0] = 5;
  const TVector3 v = TVector3{1, 2, 3} * t;
  EXPECT_EQ(v, (TVector3{6, 2, 3}));
  EXPECT_EQ(Transpose(t).Data[0][3], 5);
  EXPECT_EQ((TVector4{1, 2, 3, 0} * t), (TVector4{1, 2, 3, 0}));  // w 0: no translation
  EXPECT_EQ((TVector3{1.4f, 2.5f, 0}).GetXYpx(), TPoint2px(1, 2));
}

TEST(GfxTypes, FpuMaskStackHoldsSixteenEntries) {
  const int original = fegetexcept();
  PushAndMaskFpuExceptions();
  EXPECT_EQ(fegetexcept(), 0);
  PopFpuExceptionMask();
  EXPECT_EQ(fegetexcept(), original);

  // Seventeen pushes, each after enabling one more trap state: the 17th
  // stores nothing, so sixteen pops restore the first mask and the 17th pop
  // of the now empty stack changes nothing.
  for (int i = 0; i < 17; ++i) {
    PushFpuExceptionMask();
    // Only the first entry holds the original mask; the later ones are pushed with the division
    // trap on. Had the 17th push been stored, sixteen pops would stop one entry short and leave
    // that trap enabled.
    if (i == 0) feenableexcept(FE_DIVBYZERO);
  }
  for (int i = 0; i < 16; ++i) PopFpuExceptionMask();
  EXPECT_EQ(fegetexcept(), original);
  // Makes the mask differ from the original, so that a pop which wrongly restored an old entry
  // would show.
  feenableexcept(FE_DIVBYZERO);
  PopFpuExceptionMask();
  EXPECT_EQ(fegetexcept(), original | FE_DIVBYZERO);
  // feenableexcept only adds traps, so all are cleared before the original set is put back for the
  // tests that follow in this process.
  fedisableexcept(FE_ALL_EXCEPT);
  feenableexcept(original);
}

}  // namespace
}  // namespace vm
