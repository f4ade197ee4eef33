// The framework's value types: point, vector and matrix arithmetic, quad
// builders, colour helpers and the floating-point exception mask stack.
#include <cfenv>
#include <cmath>

#include "gfx/gfx_local.h"
#include "state/convert.h"

namespace vm {

namespace {

// 32-bit register arithmetic: overflow wraps instead of being undefined.
int wrap(std::int64_t v) { return static_cast<int>(static_cast<std::uint32_t>(v)); }
// A zero divisor yields 0 instead of trapping. Division by -1 is done as a 64-bit negation,
// because the lowest int divided by -1 does not fit an int; wrapped, it gives the lowest int
// again.
int divint(int a, int b) {
  if (b == 0) return 0;
  if (b == -1) return wrap(-static_cast<std::int64_t>(a));
  return a / b;
}
// The operators below compute in double and narrow here, so each result is rounded to float once,
// at the end.
float single(double v) { return static_cast<float>(v); }

}  // namespace

// ---- TPoint2px ---------------------------------------------------------------
TPoint2px operator+(const TPoint2px& a, const TPoint2px& b) {
  // One operand is widened first so that the sum cannot overflow before wrap cuts it: 2147483647 +
  // 1 gives -2147483648.
  return {wrap(std::int64_t{a.x} + b.x), wrap(std::int64_t{a.y} + b.y)};
}
TPoint2px operator-(const TPoint2px& a, const TPoint2px& b) {
  return {wrap(std::int64_t{a.x} - b.x), wrap(std::int64_t{a.y} - b.y)};
}
TPoint2px operator*(const TPoint2px& a, const TPoint2px& b) {
  // The product of two 32-bit values always fits in 64 bits; wrap then keeps the low 32.
  return {wrap(std::int64_t{a.x} * b.x), wrap(std::int64_t{a.y} * b.y)};
}
TPoint2px operator/(const TPoint2px& a, const TPoint2px& b) { return {divint(a.x, b.x), divint(a.y, b.y)}; }
TPoint2px operator-(const TPoint2px& a) { return {wrap(-std::int64_t{a.x}), wrap(-std::int64_t{a.y})}; }
TPoint2px operator*(const TPoint2px& a, int k) { return {wrap(std::int64_t{a.x} * k), wrap(std::int64_t{a.y} * k)}; }
TPoint2px operator*(const TPoint2px& a, double k) { return {roundint(a.x * k), roundint(a.y * k)}; }
TPoint2px operator/(const TPoint2px& a, int k) { return {divint(a.x, k), divint(a.y, k)}; }
TPoint2px operator/(const TPoint2px& a, double k) { return {roundint(a.x / k), roundint(a.y / k)}; }

// ---- TPoint2 -------------------------------------------------------------------
TPoint2 operator+(const TPoint2& a, const TPoint2& b) { return {single(double{a.x} + b.x), single(double{a.y} + b.y)}; }
TPoint2 operator-(const TPoint2& a, const TPoint2& b) { return {single(double{a.x} - b.x), single(double{a.y} - b.y)}; }
TPoint2 operator*(const TPoint2& a, const TPoint2& b) { return {single(double{a.x} * b.x), single(double{a.y} * b.y)}; }
// Unlike TPoint2px there is no zero check here; floating-point division gives infinity or NaN for
// a zero divisor.
TPoint2 operator/(const TPoint2& a, const TPoint2& b) { return {single(double{a.x} / b.x), single(double{a.y} / b.y)}; }
TPoint2 operator-(const TPoint2& a) { return {-a.x, -a.y}; }
TPoint2 operator*(const TPoint2& a, double k) { return {single(a.x * k), single(a.y * k)}; }
TPoint2 operator/(const TPoint2& a, double k) { return {single(a.x / k), single(a.y / k)}; }

// ---- vectors ---------------------------------------------------------------------
TPoint2px TVector3::GetXYpx() const { return {roundint(x), roundint(y)}; }

TVector3 operator+(const TVector3& a, const TVector3& b) {
  return {single(double{a.x} + b.x), single(double{a.y} + b.y), single(double{a.z} + b.z)};
}
TVector3 operator-(const TVector3& a, const TVector3& b) {
  return {single(double{a.x} - b.x), single(double{a.y} - b.y), single(double{a.z} - b.z)};
}
TVector3 operator*(const TVector3& a, const TVector3& b) {
  return {single(double{a.x} * b.x), single(double{a.y} * b.y), single(double{a.z} * b.z)};
}
TVector3 operator/(const TVector3& a, const TVector3& b) {
  return {single(double{a.x} / b.x), single(double{a.y} / b.y), single(double{a.z} / b.z)};
}
TVector3 operator-(const TVector3& a) { return {-a.x, -a.y, -a.z}; }
TVector3 operator*(const TVector3& a, double k) { return {single(a.x * k), single(a.y * k), single(a.z * k)}; }
TVector3 operator/(const TVector3& a, double k) { return {single(a.x / k), single(a.y / k), single(a.z / k)}; }
TVector3 operator*(double k, const TVector3& a) { return a * k; }
// Not the mirror of the operator above: k is divided by each component, so 1 / v gives the
// reciprocals.
TVector3 operator/(double k, const TVector3& a) { return {single(k / a.x), single(k / a.y), single(k / a.z)}; }

TVector4 operator+(const TVector4& a, const TVector4& b) {
  return {single(double{a.x} + b.x), single(double{a.y} + b.y), single(double{a.z} + b.z), single(double{a.w} + b.w)};
}
TVector4 operator-(const TVector4& a, const TVector4& b) {
  return {single(double{a.x} - b.x), single(double{a.y} - b.y), single(double{a.z} - b.z), single(double{a.w} - b.w)};
}
TVector4 operator*(const TVector4& a, const TVector4& b) {
  return {single(double{a.x} * b.x), single(double{a.y} * b.y), single(double{a.z} * b.z), single(double{a.w} * b.w)};
}
TVector4 operator/(const TVector4& a, const TVector4& b) {
  return {single(double{a.x} / b.x), single(double{a.y} / b.y), single(double{a.z} / b.z), single(double{a.w} / b.w)};
}
TVector4 operator-(const TVector4& a) { return {-a.x, -a.y, -a.z, -a.w}; }
TVector4 operator*(const TVector4& a, double k) {
  return {single(a.x * k), single(a.y * k), single(a.z * k), single(a.w * k)};
}
TVector4 operator/(const TVector4& a, double k) {
  return {single(a.x / k), single(a.y / k), single(a.z / k), single(a.w / k)};
}

// ---- matrices ----------------------------------------------------------------------
namespace {

// Calls f(row, column, value) for each cell and narrows the result. The indices let a two-matrix
// operator fetch the matching cell of its captured second operand. N must equal the dimension of
// M's Data.
template <class M, int N, class F>
M elementwise(const M& a, F f) {
  M r;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) r.Data[i][j] = single(f(i, j, a.Data[i][j]));
  return r;
}

// Rows of a times columns of b. As vectors multiply from the left in this code, a * b applies a
// first and then b. Writing to a separate r keeps a and b intact while they are still being read,
// even when both are the same matrix.
template <class M, int N>
M product(const M& a, const M& b) {
  M r;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      // The sum stays in double until the cell is finished, so the partial products are not
      // rounded to float one by one.
      double sum = 0;
      for (int k = 0; k < N; ++k) sum += double{a.Data[i][k]} * b.Data[k][j];
      r.Data[i][j] = single(sum);
    }
  return r;
}

}  // namespace

TMatrix3 operator+(const TMatrix3& a, const TMatrix3& b) {
  return elementwise<TMatrix3, 3>(a, [&](int i, int j, float v) { return double{v} + b.Data[i][j]; });
}
TMatrix3 operator-(const TMatrix3& a, const TMatrix3& b) {
  return elementwise<TMatrix3, 3>(a, [&](int i, int j, float v) { return double{v} - b.Data[i][j]; });
}
TMatrix3 operator*(const TMatrix3& a, const TMatrix3& b) { return product<TMatrix3, 3>(a, b); }
TMatrix3 operator*(const TMatrix3& a, double k) {
  return elementwise<TMatrix3, 3>(a, [&](int, int, float v) { return v * k; });
}
TMatrix3 operator/(const TMatrix3& a, double k) {
  return elementwise<TMatrix3, 3>(a, [&](int, int, float v) { return v / k; });
}
TPoint2 operator*(const TPoint2& p, const TMatrix3& m) {
  const auto& d = m.Data;
  // The point is a row vector with an implied third component of 1, so row 2 holds the
  // translation: with an identity upper part and row 2 starting 10, 5, the point (1, 2) becomes
  // (11, 7). The third column is not read.
  return {single(double{p.x} * d[0][0] + double{p.y} * d[1][0] + d[2][0]),
          single(double{p.x} * d[0][1] + double{p.y} * d[1][1] + d[2][1])};
}

TMatrix4 operator+(const TMatrix4& a, const TMatrix4& b) {
  return elementwise<TMatrix4, 4>(a, [&](int i, int j, float v) { return double{v} + b.Data[i][j]; });
}
TMatrix4 operator-(const TMatrix4& a, const TMatrix4& b) {
  return elementwise<TMatrix4, 4>(a, [&](int i, int j, float v) { return double{v} - b.Data[i][j]; });
}
TMatrix4 operator*(const TMatrix4& a, const TMatrix4& b) { return product<TMatrix4, 4>(a, b); }
TMatrix4 operator*(const TMatrix4& a, double k) {
  return elementwise<TMatrix4, 4>(a, [&](int, int, float v) { return v * k; });
}
TMatrix4 operator/(const TMatrix4& a, double k) {
  return elementwise<TMatrix4, 4>(a, [&](int, int, float v) { return v / k; });
}
TVector3 operator*(const TVector3& v, const TMatrix4& m) {
  const auto& d = m.Data;
  auto col = [&](int j) {
    // The implied fourth component is 1, so row 3 is added whole as the translation. Column 3 is
    // never evaluated and no division by w follows; use the TVector4 form when w matters.
    return single(double{v.x} * d[0][j] + double{v.y} * d[1][j] + double{v.z} * d[2][j] + d[3][j]);
  };
  return {col(0), col(1), col(2)};
}
TVector4 operator*(const TVector4& v, const TMatrix4& m) {
  const auto& d = m.Data;
  auto col = [&](int j) {
    // Here w is the caller's: 1 applies the translation in row 3, 0 leaves it out, as suits a
    // direction.
    return single(double{v.x} * d[0][j] + double{v.y} * d[1][j] + double{v.z} * d[2][j] + double{v.w} * d[3][j]);
  };
  return {col(0), col(1), col(2), col(3)};
}
TMatrix4 Transpose(const TMatrix4& m) {
  TMatrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.Data[i][j] = m.Data[j][i];
  return r;
}

// ---- builders ------------------------------------------------------------------------
TPoint2 MakePoint2(float x, float y) { return {x, y}; }
TPoint2px MakePoint2px(int x, int y) { return {x, y}; }
TColor2 MakeColor2(std::uint32_t Color) { return {Color, Color}; }
TColor4 MakeColor4(std::uint32_t Color) { return {Color, Color, Color, Color}; }
TColor4 MakeColor4Corners(std::uint32_t C1, std::uint32_t C2, std::uint32_t C3, std::uint32_t C4) {
  return {C1, C2, C3, C4};
}
TColor4 MakeColor4Alpha(std::uint32_t C1, std::uint32_t C2, std::uint32_t C3, std::uint32_t C4, int A1, int A2, int A3,
                        int A4) {
  // The colour bits of each corner stay as given; only its alpha is scaled, by its own factor out
  // of 255.
  return {ScaleAlpha(C1, A1), ScaleAlpha(C2, A2), ScaleAlpha(C3, A3), ScaleAlpha(C4, A4)};
}
TPoint4 MakeQuad(float X1, float Y1, float X2, float Y2, float X3, float Y3, float X4, float Y4) {
  return {TPoint2{X1, Y1}, TPoint2{X2, Y2}, TPoint2{X3, Y3}, TPoint2{X4, Y4}};
}
TPoint4 MakeQuadRect(const TRect& r) {
  const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
  const float rt = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
  // Corners run top-left, top-right, bottom-right, bottom-left. MirrorQuad and FlipQuad rely on
  // this order, so any new builder must keep it.
  return {TPoint2{l, t}, TPoint2{rt, t}, TPoint2{rt, b}, TPoint2{l, b}};
}
TPoint4 MakeQuadBounds(float Left, float Top, float Width, float Height) {
  // Takes a size where MakeQuadRect takes edges, and yields the same corner order.
  const float r = single(double{Left} + Width), b = single(double{Top} + Height);
  return {TPoint2{Left, Top}, TPoint2{r, Top}, TPoint2{r, b}, TPoint2{Left, b}};
}
TPoint4 MirrorQuad(const TPoint4& Quad) {
  TPoint4 q = Quad;
  // Exchanges x within the top pair and within the bottom pair: 0, 10, 10, 0 becomes 10, 0, 0, 10.
  // The corners trade places while their indices stay, so whatever is assigned by index appears
  // mirrored.
  std::swap(q[0].x, q[1].x);
  std::swap(q[2].x, q[3].x);
  return q;
}
TPoint4 FlipQuad(const TPoint4& Quad) {
  TPoint4 q = Quad;
  // The pairs are diagonal corners, which works because the two top corners share one y and the
  // two bottom ones another: 0, 0, 5, 5 becomes 5, 5, 0, 0.
  std::swap(q[0].y, q[2].y);
  std::swap(q[1].y, q[3].y);
  return q;
}
TPoint4 RotatedQuad(const TPoint2& Origin, const TPoint2& Size, const TPoint2& Middle, float Angle, float Scale) {
  // Middle is placed at (0, 0) so that scaling and turning pivot on it; Origin is added last and
  // is where Middle ends up. A size of 10 by 10 with Middle (5, 5) starts with corners at plus and
  // minus 5.
  TPoint4 q = MakeQuadBounds(-Middle.x, -Middle.y, Size.x, Size.y);
  const double c = std::cos(double{Angle}), s = std::sin(double{Angle});
  for (TPoint2& p : q) {
    // Both coordinates are copied before p.x is overwritten, since the new p.y needs the old x.
    // Angle is in radians: a quarter turn takes (1, 0) to (0, 1).
    const double x = double{p.x} * Scale, y = double{p.y} * Scale;
    p.x = single(x * c - y * s + Origin.x);
    p.y = single(x * s + y * c + Origin.y);
  }
  return q;
}

// ---- colour helpers --------------------------------------------------------------------
std::uint32_t ScaleAlpha(std::uint32_t Color, int Alpha) {
  // Alpha 255 leaves the colour unchanged. The division truncates: 128 applied to an alpha of 128
  // gives 16384 / 255, so 64. The 64-bit product cannot overflow.
  const std::int64_t a = std::int64_t{Alpha} * alphaof(Color) / 255;
  // The shift drops everything above 8 bits, so a result past 255 wraps and does not saturate: 510
  // ends as 254.
  return (Color & 0x00FFFFFFu) | (static_cast<std::uint32_t>(a) << 24);
}

std::uint32_t MultiplyAlpha(std::uint32_t Color, float k) {
  // Only the low 8 bits of the rounded alpha survive, as in a byte register.
  const int a = roundint(alphaof(Color) * double{k});
  // An alpha of 200 with k = 2 gives 400, stored as 144.
  return (Color & 0x00FFFFFFu) | ((static_cast<std::uint32_t>(a) & 0xFFu) << 24);
}

std::uint32_t SwapRedBlue(std::uint32_t Color) {
  // Alpha and green stay in place: 0x11223344 becomes 0x11443322. Applying it twice restores the
  // colour.
  return (Color & 0xFF00FF00u) | ((Color >> 16) & 0xFFu) | ((Color & 0xFFu) << 16);
}

std::uint32_t BlendColors(std::uint32_t C1, std::uint32_t C2, int Alpha) {
  std::uint32_t r = 0;
  // The four passes treat all bytes alike, so alpha is blended along with the colour channels.
  for (int shift = 0; shift < 32; shift += 8) {
    const int c1 = static_cast<int>((C1 >> shift) & 0xFF), c2 = static_cast<int>((C2 >> shift) & 0xFF);
    // Alpha 0 gives C1 and 255 gives C2. The step truncates toward zero, so it falls short of the
    // target equally in both directions: 10 to 20 at 128 gives 15, and so does 20 to 10.
    const std::int64_t c = c1 + std::int64_t{Alpha} * (c2 - c1) / 255;
    r |= (static_cast<std::uint32_t>(c) & 0xFFu) << shift;
  }
  return r;
}

std::uint32_t LerpColors(std::uint32_t C1, std::uint32_t C2, float t) {
  std::uint32_t r = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int c1 = static_cast<int>((C1 >> shift) & 0xFF), c2 = static_cast<int>((C2 >> shift) & 0xFF);
    // Rounds where BlendColors truncates; t = 0 gives C1 and t = 1 gives C2. Outside that range
    // the mask below wraps the channel: 250 to 255 at t = 2 is 260, stored as 4.
    const int c = c1 + roundint((c2 - c1) * double{t});
    r |= (static_cast<std::uint32_t>(c) & 0xFFu) << shift;
  }
  return r;
}

std::uint32_t AverageColors4(std::uint32_t C1, std::uint32_t C2, std::uint32_t C3, std::uint32_t C4) {
  std::uint32_t r = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t sum =
        ((C1 >> shift) & 0xFF) + ((C2 >> shift) & 0xFF) + ((C3 >> shift) & 0xFF) + ((C4 >> shift) & 0xFF);
    // The sum is at most 1020, so a quarter of it fits the byte and cannot spill into the next
    // channel. The fraction is dropped: 1 + 2 + 2 + 2 gives 1.
    r |= (sum >> 2) << shift;
  }
  return r;
}

std::uint32_t AverageColors6(std::uint32_t C1, std::uint32_t C2, std::uint32_t C3, std::uint32_t C4, std::uint32_t C5,
                             std::uint32_t C6) {
  std::uint32_t r = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t sum = ((C1 >> shift) & 0xFF) + ((C2 >> shift) & 0xFF) + ((C3 >> shift) & 0xFF) +
                              ((C4 >> shift) & 0xFF) + ((C5 >> shift) & 0xFF) + ((C6 >> shift) & 0xFF);
    // At most 1530 / 6 = 255, so the channel again stays within its byte.
    r |= (sum / 6) << shift;
  }
  return r;
}

int ClampInt(int Value, int Min, int Max) {
  // Max is applied last and therefore wins when the bounds are crossed: ClampInt(5, 10, 3) gives
  // 3.
  if (Value < Min) Value = Min;
  if (Value > Max) Value = Max;
  return Value;
}

// ---- floating-point exception masks ------------------------------------------------------
// The saved masks are the sets of exceptions that trap (fegetexcept);
// masking all means no exception traps.
namespace {

constexpr int FpuStackSize = 16;
int fpustack[FpuStackSize];
// The index of the next free slot; entries below it are the saved masks, newest last.
int fpudepth = 0;

void setenabledexcepts(int enabled) {
  // feenableexcept only adds to the trapping set, so the exceptions that should not trap have to
  // be switched off separately.
  fedisableexcept(FE_ALL_EXCEPT & ~enabled);
  if (enabled != 0) feenableexcept(enabled);
}

}  // namespace

void PushFpuExceptionMask() {
  // A full stack stores nothing, which keeps the write inside the array. Pushes and pops match
  // only while nesting stays within FpuStackSize.
  if (fpudepth >= FpuStackSize) return;
  fpustack[fpudepth++] = fegetexcept();
}

void PushAndMaskFpuExceptions() {
  // The mask must be saved before it is changed, or PopFpuExceptionMask would restore the masked
  // state.
  PushFpuExceptionMask();
  fedisableexcept(FE_ALL_EXCEPT);
}

void PopFpuExceptionMask() {
  // A pop without a push leaves the current mask alone.
  if (fpudepth == 0) return;
  --fpudepth;
  setenabledexcepts(fpustack[fpudepth]);
  fpustack[fpudepth] = 0;
}

}  // namespace vm
