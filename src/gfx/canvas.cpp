// The provider-neutral canvas: its reactions to the device events, scale and
// clipping, and every shape built from the provider's primitives.
#include <cmath>
#include <numbers>

#include "gfx/gfx_local.h"
#include "core/convert.h"

namespace vm {

namespace {

// Shapes are broken down here into a few primitives that the provider draws: filled shapes become
// vertex, colour and index lists for DrawIndexedTriangles, outlines become Line calls or
// alpha-weighted PutPixel calls. Image and pixel mappings are converted on the way to UseTexture,
// which has to be called before the fill that uses it. The canvas follows the device through event
// subscriptions that last from constructor to destructor. Two scales are combined into one factor,
// which converts clip rectangles between canvas and device units.
constexpr double Pi = std::numbers::pi;

// Whole part and fraction toward zero, as the line algorithm counts them.
double fracpart(double v) { return v - std::trunc(v); }

// The ellipse point at angle a (radians, counter-clockwise on screen).
TPoint2 ellipsepoint(const TPoint2& Pos, const TPoint2& Radius, double a) {
  // Screen y grows downward, so the sine is subtracted: at a = Pi / 2 the point lies Radius.y
  // above the centre.
  return TPoint2{static_cast<float>(Pos.x + std::cos(a) * Radius.x),
                 static_cast<float>(Pos.y - std::sin(a) * Radius.y)};
}

// The colour at p of a bilinear blend of four corner colours over a box.
std::uint32_t boxcolor(const TColor4& Colors, const TPoint2& p, double left, double top, double width, double height) {
  // The corners run clockwise from the top left, so the upper edge blends 0 to 1 and the lower
  // edge 3 to 2, both from left to right, before v blends the two rows. A point 25 units into a
  // box 100 wide gets u = 63.75, rounded to 64.
  const int u = roundint(255.0 * (p.x - left) / width);
  const int v = roundint(255.0 * (p.y - top) / height);
  return BlendColors(BlendColors(Colors[0], Colors[1], u), BlendColors(Colors[3], Colors[2], u), v);
}

}  // namespace

bool TrianglesFit(const int* Indices, int NoVertices, int NoTriangles, int VertexCapacity, int IndexCapacity) {
  if (NoVertices < 0 || NoTriangles < 0) return false;
  // The product is taken in 64 bits so that a huge triangle count cannot wrap and pass. Once it is
  // known to fit IndexCapacity, the plain int product in the loop below cannot overflow either.
  if (NoVertices > VertexCapacity || std::int64_t{NoTriangles} * 3 > IndexCapacity) return false;
  if (NoTriangles > 0 && Indices == nullptr) return false;
  for (int i = 0; i < NoTriangles * 3; ++i)
    if (Indices[i] < 0 || Indices[i] >= NoVertices) return false;
  return true;
}

// ---- life cycle ------------------------------------------------------------------
TGfxCanvas::TGfxCanvas(std::string AClassName) : FClassName(std::move(AClassName)) {
  // The handlers capture this, so the object must stay at its address while subscribed. Create and
  // reset pass their success back through Param; destroy and lost have no result to report.
  DeviceCreateEvents().Subscribe(FClassName,
                                 [this](void*, void* Param, bool&) { AndEventSuccess(Param, HandleDeviceCreate()); });
  DeviceDestroyEvents().Subscribe(FClassName, [this](void*, void*, bool&) { HandleDeviceDestroy(); });
  DeviceResetEvents().Subscribe(FClassName,
                                [this](void*, void* Param, bool&) { AndEventSuccess(Param, HandleDeviceReset()); });
  DeviceLostEvents().Subscribe(FClassName, [this](void*, void*, bool&) { HandleDeviceLost(); });
  BeginSceneEvents().Subscribe(FClassName, [this](void*, void*, bool&) {
    // The stall count is per scene and is cleared before the provider's own handler runs, so that
    // anything the handler counts belongs to the new scene.
    FCacheStall = 0;
    HandleBeginScene();
  });
  EndSceneEvents().Subscribe(FClassName, [this](void*, void*, bool&) { HandleEndScene(); });
  for (int i = 0; i < 6; ++i) {
    // The corners of a hexagon lie at 30, 90, 150 degrees and so on. The radius 1.154700538 is 2 /
    // sqrt(3), which puts the upright sides at x = -1 and x = 1: corner 0 is about (1, -0.577),
    // corner 1 is (0, -1.1547).
    const double a = i * Pi / 3 + Pi / 6;
    HexLookup[static_cast<std::size_t>(i)] =
        TPoint2{static_cast<float>(std::cos(a) * 1.154700538), static_cast<float>(-std::sin(a) * 1.154700538)};
  }
}

// The subscriptions were made under this name and call into the object, so they have to go before
// it does.
TGfxCanvas::~TGfxCanvas() { EventProviders().Unsubscribe(FClassName); }

// ---- scale and clipping ----------------------------------------------------------------
void TGfxCanvas::SetDeviceScale(float Value) {
  // The negated comparison is also true for NaN. The lower bound keeps the scale positive.
  if (!(Value >= 0.001f)) Value = 0.001f;  // NaN too
  if (Value == FDeviceScale) return;
  // Flush runs while the old factor is still in force, so pending drawing is not mixed with the
  // new scale. An unchanged value has already returned above and costs no flush.
  Flush();
  FDeviceScale = Value;
  FInternalScale = FDeviceScale / FExternalScale;
}

void TGfxCanvas::SetExternalScale(float Value) {
  // This scale is the divisor of FInternalScale, so it must never reach 0. With a device scale of
  // 2 and an external scale of 4 the factor becomes 0.5.
  if (!(Value >= 0.001f)) Value = 0.001f;
  if (Value == FExternalScale) return;
  Flush();
  FExternalScale = Value;
  FInternalScale = FDeviceScale / FExternalScale;
}

TRect TGfxCanvas::ClipRect() {
  int l = 0, t = 0, w = 0, h = 0;
  GetDeviceClipRect(l, t, w, h);
  const double s = FInternalScale;
  // Position and size are rounded separately, and the right and bottom edges follow from them. At
  // a factor of 2, device left 10 and width 20 give the canvas range 5 to 15.
  const int left = roundint(l / s), top = roundint(t / s);
  return TRect{left, top, left + roundint(w / s), top + roundint(h / s)};
}

void TGfxCanvas::SetClipRect(const TRect& Value) {
  const double s = FInternalScale;
  // The device takes position and size, not two corners. The subtraction is done in double because
  // the difference of two extreme int edges would overflow.
  SetDeviceClipRect(roundint(Value.left * s), roundint(Value.top * s),
                    roundint((static_cast<double>(Value.right) - Value.left) * s),
                    roundint((static_cast<double>(Value.bottom) - Value.top) * s));
}

// ---- lines and fills -------------------------------------------------------------------
void TGfxCanvas::LineArray(const TPoint2* Points, std::uint32_t Color, int NoPoints) {
  // N points give N - 1 segments and the last is not joined to the first; fewer than two points
  // draw nothing.
  for (int i = 0; i + 1 < NoPoints; ++i) Line(Points[i], Points[i + 1], Color, Color);
}

void TGfxCanvas::FillRect(int Left, int Top, int Width, int Height, std::uint32_t Color, TBlendingEffect Effect) {
  FillRect(TRect{Left, Top, Left + Width, Top + Height}, Color, Effect);
}

void TGfxCanvas::FillRect(const TRect& Rect, std::uint32_t Color, TBlendingEffect Effect) {
  FillRect(Rect, MakeColor4(Color), Effect);
}

void TGfxCanvas::FillRect(const TRect& Rect, const TColor4& Colors, TBlendingEffect Effect) {
  FillQuad(MakeQuadRect(Rect), Colors, Effect);
}

void TGfxCanvas::FillQuad(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) {
  // Callers give the corners around the outline; the last two are exchanged here to form two rows.
  // With the indices below, the triangles are corners 3, 0, 1 and 2, 3, 1, which share the
  // diagonal from 1 to 3. Colours must be reordered in the same way.
  const TPoint2 v[4] = {Points[0], Points[1], Points[3], Points[2]};
  const std::uint32_t c[4] = {Colors[0], Colors[1], Colors[3], Colors[2]};
  static constexpr int idx[6] = {2, 0, 1, 3, 2, 1};
  DrawIndexedTriangles(v, c, idx, 4, 2, Effect);
}

void TGfxCanvas::FrameRect(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) {
  // Vertices 0 to 3 are the outer corners, 4 to 7 the same corners moved one unit inward. The
  // signs hold for corners that run clockwise from the top left: an outer range of 10 to 20 gets
  // the inner range 11 to 19.
  const TPoint2 v[8] = {Points[0],
                        Points[1],
                        Points[2],
                        Points[3],
                        TPoint2{Points[0].x + 1, Points[0].y + 1},
                        TPoint2{Points[1].x - 1, Points[1].y + 1},
                        TPoint2{Points[2].x - 1, Points[2].y - 1},
                        TPoint2{Points[3].x + 1, Points[3].y - 1}};
  const std::uint32_t c[8] = {Colors[0], Colors[1], Colors[2], Colors[3], Colors[0], Colors[1], Colors[2], Colors[3]};
  // Each side takes two triangles between its outer and inner edge, eight in all; the fourth side
  // returns to vertices 0 and 4 and closes the frame.
  static constexpr int idx[24] = {0, 1, 4, 4, 1, 5, 1, 2, 5, 5, 2, 6, 2, 3, 6, 6, 3, 7, 3, 0, 7, 7, 0, 4};
  DrawIndexedTriangles(v, c, idx, 8, 8, Effect);
}

void TGfxCanvas::FrameRect(const TRect& Rect, const TColor4& Colors, TBlendingEffect Effect) {
  FrameRect(MakeQuadRect(Rect), Colors, Effect);
}

void TGfxCanvas::UseTexturePx(TGfxCustomTexture* Texture, const TPoint4& Mapping) {
  // Without a texture there is no size to convert pixels by, so the unit square stands in as the
  // mapping.
  if (Texture == nullptr) {
    UseTexture(nullptr, MakeQuadBounds(0, 0, 1, 1));
    return;
  }
  TPoint4 m;
  for (std::size_t i = 0; i < 4; ++i) m[i] = Texture->PixelToLogical(Mapping[i]);
  UseTexture(Texture, m);
}

void TGfxCanvas::UseImagePx(const TGfxImage* Image, const TPoint4& Mapping, int TextureNo) {
  UseTexturePx(Image != nullptr ? Image->Texture(TextureNo) : nullptr, Mapping);
}

void TGfxCanvas::UseImage(const TGfxImage* Image, const TPoint4& Mapping, int TextureNo) {
  UseTexture(Image != nullptr ? Image->Texture(TextureNo) : nullptr, Mapping);
}

void TGfxCanvas::UseImagePt(const TGfxImage* Image, int Pattern) {
  TPoint4 mapping{};
  // RetrieveTex yields both the texture's number and the mapping for the pattern. Without an image
  // the mapping stays zero and UseImage selects no texture.
  const int page = Image != nullptr ? Image->RetrieveTex(Pattern, mapping) : -1;
  UseImage(Image, mapping, page);
}

void TGfxCanvas::UseImagePt(const TGfxImage* Image, int Pattern, const TRect& SrcRect, bool Mirror, bool Flip) {
  TPoint4 mapping{};
  const int page = Image != nullptr ? Image->RetrieveTex(Pattern, SrcRect, Mirror, Flip, mapping) : -1;
  UseImage(Image, mapping, page);
}

void TGfxCanvas::FillTri(const TPoint2& p1, const TPoint2& p2, const TPoint2& p3, std::uint32_t c1, std::uint32_t c2,
                         std::uint32_t c3, TBlendingEffect Effect) {
  const TPoint2 v[3] = {p1, p2, p3};
  const std::uint32_t c[3] = {c1, c2, c3};
  static constexpr int idx[3] = {0, 1, 2};
  DrawIndexedTriangles(v, c, idx, 3, 1, Effect);
}

void TGfxCanvas::HorizLine(float Left, float Top, float Width, std::uint32_t Color1, std::uint32_t Color2,
                           TBlendingEffect Effect) {
  // The line is a quad one unit high. Corners run clockwise from the top left, so Color1 goes to
  // the two left corners, 0 and 3.
  FillQuad(MakeQuadBounds(Left, Top, Width, 1), TColor4{Color1, Color2, Color2, Color1}, Effect);
}

void TGfxCanvas::VertLine(float Left, float Top, float Height, std::uint32_t Color1, std::uint32_t Color2,
                          TBlendingEffect Effect) {
  // Here the gradient runs downward, so the upper corners 0 and 1 share Color1.
  FillQuad(MakeQuadBounds(Left, Top, 1, Height), TColor4{Color1, Color1, Color2, Color2}, Effect);
}

void TGfxCanvas::WireQuad(const TPoint4& Points, const TColor4& Colors) {
  for (std::size_t i = 0; i < 4; ++i) Line(Points[i], Points[(i + 1) % 4], Colors[i], Colors[(i + 1) % 4]);
}

// ---- the antialiased line ------------------------------------------------------------------
void TGfxCanvas::WuLine(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2) {
  // Infinite or NaN coordinates could not be turned into pixel numbers or a bounded loop.
  if (!std::isfinite(Src.x) || !std::isfinite(Src.y) || !std::isfinite(Dest.x) || !std::isfinite(Dest.y)) return;
  // A line of zero length has no direction; it draws nothing.
  if (Src.x == Dest.x && Src.y == Dest.y) return;

  // Work along the major axis a with the minor axis b; plot swaps them back.
  const bool xmajor = std::fabs(double{Dest.x} - Src.x) > std::fabs(double{Dest.y} - Src.y);
  // The major axis is the one with the larger distance, so the minor coordinate changes by at most
  // one pixel per step and the line has no gaps.
  double a1 = xmajor ? Src.x : Src.y, b1 = xmajor ? Src.y : Src.x;
  double a2 = xmajor ? Dest.x : Dest.y, b2 = xmajor ? Dest.y : Dest.x;
  auto plot = [&](int a, int b, std::uint32_t c) {
    if (xmajor) {
      PutPixel(TPoint2{static_cast<float>(a), static_cast<float>(b)}, c);
    } else {
      PutPixel(TPoint2{static_cast<float>(b), static_cast<float>(a)}, c);
    }
  };
  // The colours stay with the smaller and larger end, whichever was given first.
  if (a1 > a2) {
    // Both coordinates are exchanged together so that each a keeps its b; the loop below only
    // counts upward.
    std::swap(a1, a2);
    std::swap(b1, b2);
  }
  // The divisor is above zero: the points differ, and a is the axis on which they differ most.
  // From (0, 0) to (10, 4) the slope g is 0.4.
  const double g = (b2 - b1) / (a2 - a1);

  // Draws one end: a is rounded to a whole pixel, b is moved along the slope to match, and the
  // alpha is split over the two pixels that b lies between, scaled by gap. For a = 2 and b = 3.25,
  // gap is 0.5, so pixel 3 gets 0.375 and pixel 4 gets 0.125. The rounded position is returned so
  // that the loop continues from it and not from the unrounded point.
  auto end = [&](double a, double b, std::uint32_t c) {
    const int ae = truncint(a + 0.5);
    const double be = (ae - a) * g + b;
    const double gap = 1 - fracpart(a + 0.5);
    const int bi = truncint(be);
    plot(ae, bi, MultiplyAlpha(c, static_cast<float>((1 - fracpart(be)) * gap)));
    plot(ae, bi + 1, MultiplyAlpha(c, static_cast<float>(fracpart(be) * gap)));
    return std::pair<int, double>(ae, be);
  };
  const auto [afirst, bfirst] = end(a1, b1, Color1);
  const int alast = end(a2, b2, Color2).first;

  double b = bfirst + g;
  double t = 0;
  const double dt = 1 / (a2 - a1);
  // Both end pixels are already drawn, so the loop covers only those strictly between them;
  // drawing one twice would blend it twice. The two weights of a column add up to 1, which keeps
  // the line evenly strong.
  for (int a = afirst + 1; a < alast; ++a) {
    const std::uint32_t c = LerpColors(Color1, Color2, static_cast<float>(t));
    const int bi = truncint(b);
    plot(a, bi, MultiplyAlpha(c, static_cast<float>(1 - fracpart(b))));
    plot(a, bi + 1, MultiplyAlpha(c, static_cast<float>(fracpart(b))));
    b += g;
    t += dt;
  }
}

// ---- ellipses and arcs -------------------------------------------------------------------------
void TGfxCanvas::Ellipse(const TPoint2& Pos, const TPoint2& Radius, int Steps, std::uint32_t Color) {
  if (Steps < 1) return;
  auto point = [&](int i) {
    const TPoint2 p = ellipsepoint(Pos, Radius, i * 2 * Pi / Steps);
    // Corners are rounded to whole pixels. With many steps on a small ellipse neighbours can
    // coincide, and WuLine then skips that segment.
    return TPoint2{static_cast<float>(roundint(p.x)), static_cast<float>(roundint(p.y))};
  };
  TPoint2 prev = point(0);
  // Running to Steps inclusive brings the angle round to a full turn, which closes the outline.
  for (int i = 1; i <= Steps; ++i) {
    const TPoint2 next = point(i);
    WuLine(prev, next, Color, Color);
    prev = next;
  }
}

void TGfxCanvas::Circle(const TPoint2& Pos, float Radius, int Steps, std::uint32_t Color) {
  Ellipse(Pos, TPoint2{Radius, Radius}, Steps, Color);
}

void TGfxCanvas::FillArc(const TPoint2& Pos, const TPoint2& Radius, float InitPhi, float EndPhi, int Steps,
                         const TColor4& Colors, TBlendingEffect Effect) {
  if (Steps < 1) return;
  const double left = double{Pos.x} - Radius.x, top = double{Pos.y} - Radius.y;
  const double width = 2.0 * Radius.x, height = 2.0 * Radius.y;
  // A fan: the centre is vertex 0, followed by Steps + 1 rim points, since both ends of the arc
  // are needed. Four steps give 6 vertices and 12 indices.
  std::vector<TPoint2> v(static_cast<std::size_t>(Steps) + 2);
  std::vector<std::uint32_t> c(v.size());
  std::vector<int> idx(static_cast<std::size_t>(Steps) * 3);
  v[0] = Pos;
  c[0] = AverageColors4(Colors[0], Colors[1], Colors[2], Colors[3]);
  for (int k = 0; k <= Steps; ++k) {
    const auto i = static_cast<std::size_t>(k) + 1;
    v[i] = ellipsepoint(Pos, Radius, InitPhi + (double{EndPhi} - InitPhi) * k / Steps);
    // Rim colours come from the position within the ellipse's full bounding box, so a partial arc
    // shows just its part of the gradient and is not stretched over it.
    c[i] = boxcolor(Colors, v[i], left, top, width, height);
  }
  for (int i = 1; i <= Steps; ++i) {
    const auto t = static_cast<std::size_t>(i - 1) * 3;
    // Triangle i joins the centre to rim vertices i and i + 1; the last one reaches Steps + 1, the
    // final vertex.
    idx[t] = 0;
    idx[t + 1] = i;
    idx[t + 2] = i + 1;
  }
  DrawIndexedTriangles(v.data(), c.data(), idx.data(), Steps + 2, Steps, Effect);
}

void TGfxCanvas::FillArc(float x, float y, float Radius, float InitPhi, float EndPhi, int Steps, const TColor4& Colors,
                         TBlendingEffect Effect) {
  FillArc(TPoint2{x, y}, TPoint2{Radius, Radius}, InitPhi, EndPhi, Steps, Colors, Effect);
}

void TGfxCanvas::FillEllipse(const TPoint2& Pos, const TPoint2& Radius, int Steps, const TColor4& Colors,
                             TBlendingEffect Effect) {
  // The angle is a full turn in radians as a float, so the last rim point falls back onto the
  // first.
  FillArc(Pos, Radius, 0, 6.2831855f, Steps, Colors, Effect);
}

void TGfxCanvas::FillCircle(float x, float y, float Radius, int Steps, const TColor4& Colors, TBlendingEffect Effect) {
  FillEllipse(TPoint2{x, y}, TPoint2{Radius, Radius}, Steps, Colors, Effect);
}

namespace {

// The triangles of a strip of point pairs (2i inner or outer edge, 2i + 1 the other).
std::vector<int> stripindices(int pairs) {
  std::vector<int> idx;
  // The guard keeps a count below one pair from turning into a huge unsigned size. Three pairs
  // make two quads, hence 12 indices.
  idx.reserve(static_cast<std::size_t>(pairs > 1 ? pairs - 1 : 0) * 6);
  for (int i = 0; i + 1 < pairs; ++i) {
    // Both triangles of a quad share the diagonal between 2i + 1 and 2i + 2.
    idx.insert(idx.end(), {2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 1, 2 * i + 3, 2 * i + 2});
  }
  return idx;
}

}  // namespace

void TGfxCanvas::FillRibbon(const TPoint2& Pos, const TPoint2& InRadius, const TPoint2& OutRadius, float InitPhi,
                            float EndPhi, int Steps, const TColor4& Colors, TBlendingEffect Effect) {
  if (Steps < 1) return;
  const double left = double{Pos.x} - OutRadius.x, top = double{Pos.y} - OutRadius.y;
  const double width = 2.0 * OutRadius.x, height = 2.0 * OutRadius.y;
  std::vector<TPoint2> v;
  std::vector<std::uint32_t> c;
  for (int i = 0; i <= Steps; ++i) {
    const double a = InitPhi + (double{EndPhi} - InitPhi) * i / Steps;
    // Inner before outer at each angle: stripindices relies on this pairing. Both edges take their
    // colours from the outer box, so one gradient runs across the whole ribbon.
    for (const TPoint2& r : {InRadius, OutRadius}) {
      v.push_back(ellipsepoint(Pos, r, a));
      c.push_back(boxcolor(Colors, v.back(), left, top, width, height));
    }
  }
  const std::vector<int> idx = stripindices(Steps + 1);
  DrawIndexedTriangles(v.data(), c.data(), idx.data(), static_cast<int>(v.size()), 2 * Steps, Effect);
}

void TGfxCanvas::FillRibbon(const TPoint2& Pos, const TPoint2& InRadius, const TPoint2& OutRadius, float InitPhi,
                            float EndPhi, int Steps, std::uint32_t InColor1, std::uint32_t InColor2,
                            std::uint32_t InColor3, std::uint32_t OutColor1, std::uint32_t OutColor2,
                            std::uint32_t OutColor3, TBlendingEffect Effect) {
  if (Steps < 1) return;
  // Blends three colours along the arc, with c2 at the middle: f = 0.25 is halfway from c1 to c2,
  // f = 0.75 halfway from c2 to c3.
  auto along = [](std::uint32_t c1, std::uint32_t c2, std::uint32_t c3, double f) {
    return f < 0.5 ? LerpColors(c1, c2, static_cast<float>(2 * f)) : LerpColors(c2, c3, static_cast<float>(2 * f - 1));
  };
  std::vector<TPoint2> v;
  std::vector<std::uint32_t> c;
  for (int i = 0; i <= Steps; ++i) {
    const double f = static_cast<double>(i) / Steps;
    const double a = InitPhi + (double{EndPhi} - InitPhi) * f;
    v.push_back(ellipsepoint(Pos, InRadius, a));
    c.push_back(along(InColor1, InColor2, InColor3, f));
    v.push_back(ellipsepoint(Pos, OutRadius, a));
    c.push_back(along(OutColor1, OutColor2, OutColor3, f));
  }
  const std::vector<int> idx = stripindices(Steps + 1);
  DrawIndexedTriangles(v.data(), c.data(), idx.data(), static_cast<int>(v.size()), 2 * Steps, Effect);
}

// ---- hexagons and the hole ------------------------------------------------------------------
void TGfxCanvas::FillHexagon(const TMatrix3& Mtx, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3,
                             std::uint32_t c4, std::uint32_t c5, std::uint32_t c6, TBlendingEffect Effect) {
  TPoint2 v[7];
  v[0] = TPoint2{0, 0} * Mtx;
  // Mtx places, turns and sizes the stored hexagon, whose centre is the origin; the centre goes
  // through the matrix as well, so a translation moves all seven points.
  for (std::size_t i = 0; i < 6; ++i) v[i + 1] = HexLookup[i] * Mtx;
  const std::uint32_t c[7] = {AverageColors6(c1, c2, c3, c4, c5, c6), c1, c2, c3, c4, c5, c6};
  int idx[18];
  for (int i = 0; i < 6; ++i) {
    idx[i * 3] = 0;
    idx[i * 3 + 1] = i + 1;
    // The remainder wraps the last triangle: i = 0 ends at vertex 2, i = 5 returns to vertex 1.
    idx[i * 3 + 2] = (i + 1) % 6 + 1;
  }
  DrawIndexedTriangles(v, c, idx, 7, 6, Effect);
}

void TGfxCanvas::FrameHexagon(const TMatrix3& Mtx, std::uint32_t Color) {
  for (std::size_t i = 0; i < 6; ++i) WuLine(HexLookup[i] * Mtx, HexLookup[(i + 1) % 6] * Mtx, Color, Color);
}

void TGfxCanvas::QuadHole(const TPoint2& Pos, const TPoint2& Size, const TPoint2& Center, const TPoint2& Radius,
                          std::uint32_t OutColor, std::uint32_t InColor, int Steps, TBlendingEffect Effect) {
  // At least two points per side are needed, because t is divided by Steps - 1.
  if (Steps < 2) return;
  // Each side of the rectangle, clockwise from the top, faces a quarter of
  // the ellipse: the top side the quarter from 135 to 45 degrees, and so on.
  const TPoint4 corners = MakeQuadBounds(Pos.x, Pos.y, Size.x, Size.y);
  // The four sides have the same layout, so one index list serves them all. The vertex and colour
  // buffers are refilled for each side, so the draw call must have taken their contents by the
  // time it returns.
  const std::vector<int> idx = stripindices(Steps);
  std::vector<TPoint2> v(static_cast<std::size_t>(Steps) * 2);
  std::vector<std::uint32_t> c(v.size());
  for (std::size_t side = 0; side < 4; ++side) {
    const TPoint2 from = corners[side], to = corners[(side + 1) % 4];
    // The start angles are 135, 45, -45 and -135 degrees; they fall because the sides go clockwise
    // while angles count counter-clockwise.
    const double a0 = Pi * 3 / 4 - side * Pi / 2;
    for (int j = 0; j < Steps; ++j) {
      // Since t includes both 0 and 1, neighbouring sides meet on the same line from corner to
      // ellipse. For the top side, three steps pair its start, middle and end with 135, 90 and 45
      // degrees.
      const double t = static_cast<double>(j) / (Steps - 1);
      const auto k = static_cast<std::size_t>(j) * 2;
      v[k] = TPoint2{static_cast<float>(from.x + (double{to.x} - from.x) * t),
                     static_cast<float>(from.y + (double{to.y} - from.y) * t)};
      v[k + 1] = ellipsepoint(Center, Radius, a0 - t * Pi / 2);
      c[k] = OutColor;
      c[k + 1] = InColor;
    }
    DrawIndexedTriangles(v.data(), c.data(), idx.data(), Steps * 2, 2 * (Steps - 1), Effect);
  }
}

}  // namespace vm
