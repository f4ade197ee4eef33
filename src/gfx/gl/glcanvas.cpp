// The OpenGL canvas: batches points, lines and indexed triangles into one
// dynamic vertex and index buffer and draws a batch when its kind, program,
// blending effect or texture changes, or when it is full.
#include "gfx/gl/gl_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vm {

namespace {

constexpr std::size_t vertexbytes = sizeof(TGLVertex);
static_assert(vertexbytes == 20, "the vertex layout is 20 bytes");

struct Tblendfactors {
  GLenum srccolor, dstcolor, srcalpha, dstalpha;
};

Tblendfactors blendfactors(TBlendingEffect effect) {
  switch (effect) {
    case beNormal:
      return {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE};
    case beShadow:
      return {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE};
    case beAdd:
      return {GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE};
    case beMultiply:
      return {GL_ZERO, GL_SRC_COLOR, GL_SRC_ALPHA, GL_DST_ALPHA};
    case beInvMultiply:
      return {GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_DST_ALPHA};
    case beSrcColor:
      return {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_DST_ALPHA};
    case beSrcColorAdd:
      return {GL_SRC_COLOR, GL_ONE, GL_SRC_ALPHA, GL_DST_ALPHA};
    case beEraser:
      return {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA};
    default:
      return {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
  }
}

// Red and blue exchanged: the vertex colour's bytes run R, G, B, A in memory.
std::uint32_t vertexcolor(std::uint32_t argb) {
  return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// True when the triangle maps more than one texel onto a pixel step in some
// direction, so that a mipmapping filter would read below level 0. The sum of
// the absolute derivatives bounds every length the rasterizer may use.
bool triangleminifies(const TPoint2& pa, const TPoint2& pb, const TPoint2& pc, const TPoint2& ta, const TPoint2& tb,
                      const TPoint2& tc) {
  double e1x = pb.x - pa.x, e1y = pb.y - pa.y, e2x = pc.x - pa.x, e2y = pc.y - pa.y;
  double det = e1x * e2y - e1y * e2x;
  if (std::fabs(det) < 1e-9) return false;  // covers no pixel
  double t1u = tb.x - ta.x, t1v = tb.y - ta.y, t2u = tc.x - ta.x, t2v = tc.y - ta.y;
  double dudx = (t1u * e2y - t2u * e1y) / det, dvdx = (t1v * e2y - t2v * e1y) / det;
  double dudy = (t2u * e1x - t1u * e2x) / det, dvdy = (t2v * e1x - t1v * e2x) / det;
  return std::fabs(dudx) + std::fabs(dvdx) > 1.0 || std::fabs(dudy) + std::fabs(dvdy) > 1.0;
}

// True when the quad puts every pixel centre on a texel centre, one texel a
// pixel: an axis-aligned rectangle at whole pixels, mapped upright onto a
// rectangle of whole texels of the same size. Every filter then reads
// exactly the one texel under each pixel, and nearest filtering at least
// cost.
bool texelcopy(const TPoint4& p, const TPoint4& m, float width, float height) {
  auto whole = [](double v) { return v == std::floor(v); };
  double u0 = m[0].x * width, v0 = m[0].y * height, u1 = m[2].x * width, v1 = m[2].y * height;
  if (!(p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[3].x && p[1].x == p[2].x)) return false;
  if (!(m[0].y == m[1].y && m[2].y == m[3].y && m[0].x == m[3].x && m[1].x == m[2].x)) return false;
  return p[2].x > p[0].x && p[2].y > p[0].y && u1 - u0 == p[2].x - p[0].x && v1 - v0 == p[2].y - p[0].y &&
         whole(p[0].x) && whole(p[0].y) && whole(u0) && whole(v0);
}

}  // namespace

TGLCanvas::TGLCanvas() : TGfxCanvas("TGLCanvas") {}

TGLCanvas::~TGLCanvas() = default;

// ---------------------------------------------------------------------------
// Device hooks

bool TGLCanvas::HandleDeviceCreate() {
  if (glbinding.versioncode < 0x200) return false;
  gldrainerrors();
  glGenBuffers(1, &GPUVertexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, GPUVertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, glvertexcapacity * vertexbytes, nullptr, GL_DYNAMIC_DRAW);
  glGenBuffers(1, &GPUIndexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GPUIndexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, glindexcapacity * sizeof(std::uint16_t), nullptr, GL_DYNAMIC_DRAW);
  bool ok = glGetError() == GL_NO_ERROR && GPUVertexBuffer != 0 && GPUIndexBuffer != 0;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (!ok) {
    HandleDeviceDestroy();
    return false;
  }
  SystemVertexBuffer.assign(glvertexcapacity, TGLVertex{});
  SystemIndexBuffer.assign(glindexcapacity, 0);
  attribsready = false;
  return true;
}

void TGLCanvas::HandleDeviceDestroy() {
  if (SDL_GL_GetCurrentContext()) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (GPUVertexBuffer) glDeleteBuffers(1, &GPUVertexBuffer);
    if (GPUIndexBuffer) glDeleteBuffers(1, &GPUIndexBuffer);
  }
  GPUVertexBuffer = GPUIndexBuffer = 0;
  SystemVertexBuffer = {};
  SystemIndexBuffer = {};
  CachedVertexCount = CachedIndexCount = 0;
  attribsready = false;
}

bool TGLCanvas::HandleDeviceReset() {
  CompiledVS = glcompileshader(GL_VERTEX_SHADER, glvertexshadertext);
  CompiledSolidPS = glcompileshader(GL_FRAGMENT_SHADER, glsolidshadertext);
  CompiledTexturedPS = glcompileshader(GL_FRAGMENT_SHADER, gltexturedshadertext);
  if (CompiledVS && CompiledSolidPS && CompiledTexturedPS) {
    SolidProgram = gllinkprogram(CompiledVS, CompiledSolidPS);
    TexturedProgram = gllinkprogram(CompiledVS, CompiledTexturedPS);
  }
  if (!SolidProgram || !TexturedProgram) {
    HandleDeviceLost();
    return false;
  }
  SolidInpVertex = glGetAttribLocation(SolidProgram, "InpVertex");
  SolidInpTexCoord = glGetAttribLocation(SolidProgram, "InpTexCoord");
  SolidInpColor = glGetAttribLocation(SolidProgram, "InpColor");
  SourceTexLocation = glGetUniformLocation(TexturedProgram, "SourceTex");
  TexturedInpVertex = glGetAttribLocation(TexturedProgram, "InpVertex");
  TexturedInpTexCoord = glGetAttribLocation(TexturedProgram, "InpTexCoord");
  TexturedInpColor = glGetAttribLocation(TexturedProgram, "InpColor");
  attribsready = false;
  boundprogram = 0;
  return true;
}

void TGLCanvas::HandleDeviceLost() {
  if (SDL_GL_GetCurrentContext()) {
    glUseProgram(0);
    if (TexturedProgram) glDeleteProgram(TexturedProgram);
    if (SolidProgram) glDeleteProgram(SolidProgram);
    if (CompiledVS) glDeleteShader(CompiledVS);
    if (CompiledSolidPS) glDeleteShader(CompiledSolidPS);
    if (CompiledTexturedPS) glDeleteShader(CompiledTexturedPS);
  }
  TexturedProgram = SolidProgram = CompiledVS = CompiledSolidPS = CompiledTexturedPS = 0;
  boundprogram = 0;
  CurProgram = cpNone;
}

void TGLCanvas::HandleBeginScene() { ResetStates(); }

void TGLCanvas::HandleEndScene() { Flush(); }

void TGLCanvas::ResetStates() {
  Topology = ctNone;
  CurProgram = cpNone;
  CachedEffect = beUnknown;
  CachedTex = nullptr;
  ActiveTex = nullptr;
  CachedVertexCount = CachedIndexCount = 0;
  mipsdeferred = nearestnow = false;
  batchcopies = true;
  // Lean flushes keep the program and vertex layout only within a scene:
  // whatever else uses GL between scenes cannot leave them stale.
  boundprogram = 0;
  attribsready = false;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  NormSize = MakePoint2(viewport[2] / 2.0f, viewport[3] / 2.0f);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LINE_SMOOTH);
  glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
  glEnable(GL_SCISSOR_TEST);
  ViewportRect = {viewport[0], viewport[1], viewport[0] + viewport[2], viewport[1] + viewport[3]};
  ClippingRect = ViewportRect;
  // The blending state follows the effect, which starts unknown.
  glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------
// Clipping and filter settings

void TGLCanvas::GetDeviceClipRect(int& Left, int& Top, int& Width, int& Height) {
  Left = ClippingRect.left;
  Top = ClippingRect.top;
  Width = ClippingRect.right - ClippingRect.left;
  Height = ClippingRect.bottom - ClippingRect.top;
}

void TGLCanvas::SetDeviceClipRect(int Left, int Top, int Width, int Height) {
  drawbatch();
  // A render target stores its rows top-down (its y is not flipped), so its
  // scissor box is not flipped either; the window's is, GL's origin being
  // the lower-left corner.
  ClippingRect = {Left, Top, Left + Width, Top + Height};
  setscissor(ClippingRect);
}

void TGLCanvas::setscissor(const TRect& rect) {
  const int viewheight = ViewportRect.bottom - ViewportRect.top;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  glScissor(rect.left, glrendertargetflag ? rect.top : viewheight - rect.top - height, width, height);
}

bool TGLCanvas::GetAntialias() { return FAntialias; }
void TGLCanvas::SetAntialias(bool Value) { FAntialias = Value; }
bool TGLCanvas::GetMipMapping() { return FMipmapping; }
void TGLCanvas::SetMipMapping(bool Value) { FMipmapping = Value; }

// ---------------------------------------------------------------------------
// Batch state

void TGLCanvas::seteffect(TBlendingEffect effect) {
  if (effect == CachedEffect) return;
  drawbatch();
  CachedEffect = effect;
  if (effect == beUnknown) {
    glDisable(GL_BLEND);
    return;
  }
  Tblendfactors f = blendfactors(effect);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(f.srccolor, f.dstcolor, f.srcalpha, f.dstalpha);
}

void TGLCanvas::applyfilters(bool mipfilter) {
  if (FAntialias) {
    minfilter = mipfilter ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    magfilter = GL_LINEAR;
  } else {
    minfilter = mipfilter ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST;
    magfilter = GL_NEAREST;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minfilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magfilter);
  nearestnow = false;
}

void TGLCanvas::nearestforcopies() {
  // Only a batch drawn by a linear filter gains; a texel copy reads level 0
  // alone, so the mipmap part of the filter does not matter.
  const bool nearest = batchcopies && glsettings.nearestcopies && magfilter == GL_LINEAR;
  if (nearest == nearestnow) return;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : minfilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : magfilter);
  nearestnow = nearest;
}

// The filters follow Antialias and MipMapping as they are when the texture is
// bound; every quad of the batch is drawn with them, whatever its scale (a
// batch of texel copies alone is drawn nearest, which gives the same pixels).
void TGLCanvas::settexture(TGfxCustomTexture* texture) {
  if (texture == CachedTex) return;
  drawbatch();
  CachedTex = texture;
  mipsdeferred = false;
  if (!texture) {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    return;
  }
  texture->Bind(0);
  bool mipfilter = FMipmapping && texture->MipMapping();
  if (mipfilter && glsettings.lazymipmaps && glmipsdirty(texture)) {
    // Level 0 alone serves every draw that does not minify; the chain is
    // made when the first minifying quad comes.
    mipfilter = false;
    mipsdeferred = true;
  }
  applyfilters(mipfilter);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
}

void TGLCanvas::usemipsnow() {
  // The batch is not drawn first: its quads so far do not minify, so the
  // mipmapping filter reads them from level 0 alone, as the filter they were
  // batched with does, and the chain leaves level 0 as it is.
  glmakemips(CachedTex);  // binds the texture and regenerates its chain
  applyfilters(true);
  mipsdeferred = false;
}

bool TGLCanvas::requestroom(TCanvasTopology topology, TCanvasProgram program, int vertices, int indices) {
  if (vertices > glvertexcapacity || indices > glindexcapacity) return false;
  if (CachedVertexCount + vertices > glvertexcapacity || CachedIndexCount + indices > glindexcapacity ||
      Topology == ctNone || Topology != topology || CurProgram == cpNone || CurProgram != program)
    drawbatch();
  if (Topology == topology && CurProgram == program) return true;
  Topology = topology;
  CurProgram = program;
  GLuint name = program == cpTextured ? TexturedProgram : SolidProgram;
  if (!glsettings.leanflush || boundprogram != name) {
    glUseProgram(name);
    boundprogram = name;
    if (program == cpTextured) glUniform1i(SourceTexLocation, 0);
  }
  if (program == cpTextured) {
    CurrentInpVertex = TexturedInpVertex;
    CurrentInpTexCoord = TexturedInpTexCoord;
    CurrentInpColor = TexturedInpColor;
  } else {
    CurrentInpVertex = SolidInpVertex;
    CurrentInpTexCoord = SolidInpTexCoord;
    CurrentInpColor = SolidInpColor;
  }
  return true;
}

TGLVertex TGLCanvas::makevertex(const TPoint2& p, const TPoint2& uv, std::uint32_t color) const {
  if (gldrawtarget) {
    // No pixel outside the clip changes, so the part drawn is held to it
    // (a primitive wholly outside adds a point on its edge).
    const auto held = [](float v, int low, int high) {
      return std::min(std::max(v, static_cast<float>(low)), static_cast<float>(high));
    };
    gldrawn.include(held(p.x, ClippingRect.left, ClippingRect.right), held(p.y, ClippingRect.top, ClippingRect.bottom));
  }
  TGLVertex v;
  v.x = (p.x - NormSize.x) / NormSize.x;
  v.y = (p.y - NormSize.y) / NormSize.y;
  if (!glrendertargetflag) v.y = -v.y;
  v.u = uv.x;
  v.v = uv.y;
  v.color = vertexcolor(color);
  return v;
}

void TGLCanvas::drawbatch() {
  if (CachedVertexCount > 0 && !SystemVertexBuffer.empty()) {
    gldrainerrors();
    glBindBuffer(GL_ARRAY_BUFFER, GPUVertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, CachedVertexCount * vertexbytes, SystemVertexBuffer.data());
    if (CachedIndexCount > 0) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GPUIndexBuffer);
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, CachedIndexCount * sizeof(std::uint16_t), SystemIndexBuffer.data());
    }
    if (glGetError() == GL_NO_ERROR) {
      if (!glsettings.leanflush || !attribsready) {
        glBindBuffer(GL_ARRAY_BUFFER, GPUVertexBuffer);
        if (CurrentInpVertex >= 0) {
          glVertexAttribPointer(CurrentInpVertex, 2, GL_FLOAT, GL_FALSE, vertexbytes, reinterpret_cast<void*>(0));
          glEnableVertexAttribArray(CurrentInpVertex);
        }
        if (CurrentInpTexCoord >= 0) {
          glVertexAttribPointer(CurrentInpTexCoord, 2, GL_FLOAT, GL_FALSE, vertexbytes, reinterpret_cast<void*>(8));
          glEnableVertexAttribArray(CurrentInpTexCoord);
        }
        if (CurrentInpColor >= 0) {
          glVertexAttribPointer(CurrentInpColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, vertexbytes,
                                reinterpret_cast<void*>(16));
          glEnableVertexAttribArray(CurrentInpColor);
        }
        // The locations are bound alike in both programs, and the buffer
        // keeps its name, so the layout holds until the programs change.
        attribsready = CurrentInpVertex >= 0 && CurrentInpTexCoord >= 0 && CurrentInpColor >= 0;
      }
      if (CurProgram == cpTextured && CachedTex) nearestforcopies();
      if (Topology == ctPoints || Topology == ctLines) {
        glDrawArrays(Topology == ctPoints ? GL_POINTS : GL_LINES, 0, CachedVertexCount);
      } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GPUIndexBuffer);
        glDrawElements(GL_TRIANGLES, CachedIndexCount, GL_UNSIGNED_SHORT, nullptr);
      }
      ++FCacheStall;
    }
  }
  CachedVertexCount = CachedIndexCount = 0;
  batchcopies = true;
  Topology = ctNone;
  if (CurProgram != cpNone) {
    CurProgram = cpNone;
    if (!glsettings.leanflush) {
      glUseProgram(0);
      boundprogram = 0;
    }
  }
}

void TGLCanvas::Flush() {
  drawbatch();
  seteffect(beUnknown);
  settexture(nullptr);
}

// ---------------------------------------------------------------------------
// Primitives

void TGLCanvas::PutPixel(const TPoint2& Point, std::uint32_t Color) {
  seteffect(beNormal);
  settexture(nullptr);
  if (!requestroom(ctPoints, cpSolid, 1, 0)) return;
  // Offset to the pixel centre like lines, so that (x, y) lights pixel (x, y)
  // in the window and in targets of any size.
  SystemVertexBuffer[CachedVertexCount++] = makevertex(MakePoint2(Point.x + 0.5f, Point.y + 0.5f), {}, Color);
}

void TGLCanvas::Line(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2) {
  seteffect(beNormal);
  settexture(nullptr);
  if (!requestroom(ctLines, cpSolid, 2, 0)) return;
  SystemVertexBuffer[CachedVertexCount++] = makevertex(MakePoint2(Src.x + 0.5f, Src.y + 0.5f), {}, Color1);
  SystemVertexBuffer[CachedVertexCount++] = makevertex(MakePoint2(Dest.x + 0.5f, Dest.y + 0.5f), {}, Color2);
}

void TGLCanvas::DrawIndexedTriangles(const TPoint2* Vertices, const std::uint32_t* Colors, const int* Indices,
                                     int NoVertices, int NoTriangles, TBlendingEffect Effect) {
  // A call that cannot fit a whole batch, or that names a vertex it does not
  // pass, is dropped: it would write past the batch or read past its arrays.
  if (!TrianglesFit(Indices, NoVertices, NoTriangles, glvertexcapacity, glindexcapacity)) return;
  seteffect(Effect);
  settexture(nullptr);
  if (!requestroom(ctTriangles, cpSolid, NoVertices, NoTriangles * 3)) return;
  int base = CachedVertexCount;
  for (int i = 0; i < NoVertices; ++i) SystemVertexBuffer[CachedVertexCount++] = makevertex(Vertices[i], {}, Colors[i]);
  for (int i = 0; i < NoTriangles * 3; ++i)
    SystemIndexBuffer[CachedIndexCount++] = static_cast<std::uint16_t>(base + Indices[i]);
}

const TGLRenderTargetTexture* TGLCanvas::transparenttarget() const {
  auto* t = dynamic_cast<const TGLRenderTargetTexture*>(CachedTex);
  return t && t->cleanoutside && (t->clearcolor >> 24) == 0 ? t : nullptr;
}

bool TGLCanvas::cliptodrawn(TPoint4& points, TPoint4& mapping, const TColor4& colors) const {
  // Texels of a transparent clear colour are discarded whatever the effect,
  // so a texel copy needs to cover only the part of the target drawn since.
  const TGLRenderTargetTexture* t = transparenttarget();
  if (!t) return true;
  if (colors[1] != colors[0] || colors[2] != colors[0] || colors[3] != colors[0]) return true;
  const float width = static_cast<float>(t->Width()), height = static_cast<float>(t->Height());
  const float u0 = mapping[0].x * width, v0 = mapping[0].y * height;
  const float u1 = mapping[2].x * width, v1 = mapping[2].y * height;
  // Texels past an edge wrap round to the other side, which the drawn part
  // does not describe.
  if (u0 < 0 || v0 < 0 || u1 > width || v1 > height) return true;
  const float left = std::max(u0, static_cast<float>(t->dirty.left));
  const float top = std::max(v0, static_cast<float>(t->dirty.top));
  const float right = std::min(u1, static_cast<float>(t->dirty.right));
  const float bottom = std::min(v1, static_cast<float>(t->dirty.bottom));
  if (right <= left || bottom <= top) return false;          // nothing would be drawn
  const float dx = points[0].x - u0, dy = points[0].y - v0;  // whole pixels: a texel copy
  points = MakeQuadBounds(left + dx, top + dy, right - left, bottom - top);
  mapping = MakeQuadBounds(left / width, top / height, (right - left) / width, (bottom - top) / height);
  return true;
}

namespace {

// Narrows the pixels [first, last] of one axis to those, with a pixel of
// margin, whose centres map into the texel span (low, high), where pixel
// coordinate p0 maps to texel t0 and p1 to t1.
void pixelspan(double p0, double p1, double t0, double t1, double low, double high, int& first, int& last) {
  const double scale = (p1 - p0) / (t1 - t0);
  const double a = p0 + (low - t0) * scale, b = p0 + (high - t0) * scale;
  const double from = std::floor(std::min(a, b) - 0.5) - 1, to = std::ceil(std::max(a, b) - 0.5) + 1;
  if (!(from <= to)) return;  // not a number: the axis stays whole
  if (from > first) first = from > last ? last + 1 : static_cast<int>(from);
  if (to < last) last = to < first ? first - 1 : static_cast<int>(to);
}

}  // namespace

bool TGLCanvas::drawnpixels(const TPoint4& points, const TPoint4& mapping, TRect& pixels) const {
  // Texels of a transparent clear colour give a transparent fragment,
  // discarded whatever the colours and effect. Without mipmaps a pixel reads
  // only the texels next to its centre.
  const TGLRenderTargetTexture* t = transparenttarget();
  if (!t) return false;
  // The quad is drawn at once with the filters chosen now (a minifying quad
  // has already switched them to mipmaps).
  if (minfilter != GL_LINEAR && minfilter != GL_NEAREST) return false;
  const TPoint4& p = points;
  const TPoint4& m = mapping;
  if (!(p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[3].x && p[1].x == p[2].x)) return false;
  if (!(m[0].y == m[1].y && m[2].y == m[3].y && m[0].x == m[3].x && m[1].x == m[2].x)) return false;
  const double width = t->Width(), height = t->Height();
  const double u0 = m[0].x * width, u1 = m[2].x * width, v0 = m[0].y * height, v1 = m[2].y * height;
  for (const double v : {u0, u1, v0, v1, double{p[0].x}, double{p[0].y}, double{p[2].x}, double{p[2].y}})
    if (!std::isfinite(v)) return false;
  if (p[0].x == p[2].x || p[0].y == p[2].y || u0 == u1 || v0 == v1) return false;
  // Two texels of margin hold the filter's reach and the rounding of the
  // interpolated coordinates. Filtering wraps round the texture's edges: an
  // axis is narrowed only when no pixel reads across an edge, or when those
  // that do read just past it, far from the drawn part (as a picture mapped
  // from texel 0 does).
  const TRect& d = t->dirty;
  const double margin = 2;
  const auto narrowable = [margin](double t0, double t1, double size, int low, int high) {
    const double first = std::min(t0, t1), last = std::max(t0, t1);
    if (first >= margin && last <= size - margin) return true;
    return first >= -margin && last <= size + margin && low >= 2 * margin && high <= size - 2 * margin;
  };
  int left = ClippingRect.left, right = ClippingRect.right - 1, top = ClippingRect.top, bottom = ClippingRect.bottom - 1;
  const bool wholex = !narrowable(u0, u1, width, d.left, d.right);
  const bool wholey = !narrowable(v0, v1, height, d.top, d.bottom);
  if (d.right <= d.left || d.bottom <= d.top) {
    pixels = TRect{};  // nothing drawn since the clear
    return true;
  }
  if (!wholex) pixelspan(p[0].x, p[2].x, u0, u1, d.left - margin, d.right + margin, left, right);
  if (!wholey) pixelspan(p[0].y, p[2].y, v0, v1, d.top - margin, d.bottom + margin, top, bottom);
  pixels = right < left || bottom < top ? TRect{} : TRect{left, top, right + 1, bottom + 1};
  return true;
}

void TGLCanvas::UseTexture(TGfxCustomTexture* Texture, const TPoint4& Mapping) {
  ActiveTex = Texture;
  QuadMapping = Mapping;
}

void TGLCanvas::TexMap(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) {
  seteffect(Effect);
  settexture(ActiveTex);
  if (mipsdeferred && CachedTex) {
    TPoint2 size = MakePoint2(static_cast<float>(CachedTex->Width()), static_cast<float>(CachedTex->Height()));
    TPoint2 t[4];
    for (int i = 0; i < 4; ++i) t[i] = MakePoint2(QuadMapping[i].x * size.x, QuadMapping[i].y * size.y);
    if (triangleminifies(Points[3], Points[0], Points[1], t[3], t[0], t[1]) ||
        triangleminifies(Points[2], Points[3], Points[1], t[2], t[3], t[1]))
      usemipsnow();
  }
  TPoint4 points = Points, mapping = QuadMapping;
  const bool copy = CachedTex && texelcopy(points, mapping, static_cast<float>(CachedTex->Width()),
                                           static_cast<float>(CachedTex->Height()));
  if (copy && glsettings.cleardrawn && !cliptodrawn(points, mapping, Colors)) return;
  TRect scissor{};
  const bool scissored = !copy && glsettings.cleardrawn && glsettings.scissordrawn && CachedTex &&
                         drawnpixels(points, mapping, scissor) && scissor != ClippingRect;
  if (scissored) {
    if (scissor.right <= scissor.left || scissor.bottom <= scissor.top) return;
    drawbatch();
    setscissor(scissor);
  }
  if (!requestroom(ctTriangles, cpTextured, 4, 6)) {
    if (scissored) setscissor(ClippingRect);
    return;
  }
  if (!copy) batchcopies = false;
  static const int order[4] = {0, 1, 3, 2};
  int base = CachedVertexCount;
  for (int k : order) SystemVertexBuffer[CachedVertexCount++] = makevertex(points[k], mapping[k], Colors[k]);
  static const int quadindices[6] = {2, 0, 1, 3, 2, 1};
  for (int i : quadindices) SystemIndexBuffer[CachedIndexCount++] = static_cast<std::uint16_t>(base + i);
  if (scissored) {
    drawbatch();
    setscissor(ClippingRect);
  }
}

}  // namespace vm
