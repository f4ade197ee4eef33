// The Direct3D 11 canvas: batches points, lines and indexed triangles into
// dynamic buffers rewritten with discard, and draws a batch when its kind,
// program, blending or texture changes, or when it is full.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "gfx/d3d11/d3d11_local.h"

namespace vm {

namespace {

// One vertex is 20 bytes: two position floats at offset 0, four colour bytes at 8, two texture
// floats at 12. MakeVertex fills TDX11Vertex to this pattern and Flush copies the structs raw with
// their size as the stride, so a change to the struct must be mirrored in these offsets.
const d11::inputelementdesc vertexlayout[] = {
    {"POSITION", 0, d11::fmt_r32g32_float, 0, 0},
    {"COLOR", 0, d11::fmt_r8g8b8a8_unorm, 0, 8},
    {"TEXCOORD", 0, d11::fmt_r32g32_float, 0, 12},
};

// RequestRoom uses this to swap the textured program for the achromatic one, so callers ask for
// cpTextured whatever the texture's format.
bool achromatic(TGfxPixelFormat f) {
  return f == apf_L8 || f == apf_A8L8 || f == apf_A4L4 || f == apf_L16 || f == apf_A5L3;
}

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// Infinities and NaN become 0, because casting them to int is undefined.
int roundtoint(float v) { return std::isfinite(v) ? static_cast<int>(std::nearbyint(v)) : 0; }

// An axis-aligned rectangle at whole pixels mapped upright onto a rectangle
// of whole texels of the same size.
bool texelcopy(const TPoint4& p, const TPoint4& m, float width, float height) {
  auto whole = [](double v) { return v == std::floor(v); };
  // The products are formed in double, where a float times a texture size is exact. A coordinate
  // that float cannot hold exactly, such as a third, therefore fails the tests below, and the quad
  // is merely treated as scaled.
  const double u0 = static_cast<double>(m[0].x) * width, v0 = static_cast<double>(m[0].y) * height;
  const double u1 = static_cast<double>(m[2].x) * width, v1 = static_cast<double>(m[2].y) * height;
  // Corners run 0 top left, 1 top right, 2 bottom right, 3 bottom left, for the points and for the
  // mapping. Turned or mirrored quads fail here or at the size test, since both extents must be
  // positive and equal.
  if (!(p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[3].x && p[1].x == p[2].x)) return false;
  if (!(m[0].y == m[1].y && m[2].y == m[3].y && m[0].x == m[3].x && m[1].x == m[2].x)) return false;
  return p[2].x > p[0].x && p[2].y > p[0].y && u1 - u0 == p[2].x - p[0].x && v1 - v0 == p[2].y - p[0].y &&
         whole(p[0].x) && whole(p[0].y) && whole(u0) && whole(v0);
}

// True when a pixel step somewhere in the quad spans more than one texel, so
// that a mipmapping filter reads below level 0. The quad is drawn as two
// triangles, each mapped affinely: its texel steps per pixel step in x and
// in y come from its edges, and the sum of their absolute parts bounds
// every length a rasterizer takes for its level.
bool quadminifies(const TPoint4& p, const TPoint4& m, float width, float height) {
  // The same two triangles as TexMap emits, named by corner. They have to agree with its index
  // table, or the steps are measured on a split that is not the one drawn.
  static constexpr int triangles[2][3] = {{3, 0, 1}, {2, 3, 1}};
  for (const auto& t : triangles) {
    const auto at = [&](int corner) { return p[static_cast<std::size_t>(corner)]; };
    const auto texel = [&](int corner) {
      const TPoint2& c = m[static_cast<std::size_t>(corner)];
      return TPoint2{c.x * width, c.y * height};
    };
    const TPoint2 a = at(t[0]), ta = texel(t[0]);
    const double ex[2] = {at(t[1]).x - a.x, at(t[2]).x - a.x}, ey[2] = {at(t[1]).y - a.y, at(t[2]).y - a.y};
    const double eu[2] = {texel(t[1]).x - ta.x, texel(t[2]).x - ta.x};
    const double ev[2] = {texel(t[1]).y - ta.y, texel(t[2]).y - ta.y};
    const double area = ex[0] * ey[1] - ey[0] * ex[1];
    if (std::fabs(area) < 1e-9) continue;  // covers no pixel
    // Solves the two edge equations for the texel step per pixel in x. A 64 texel texture on a 32
    // pixel square has for the first triangle an area of 1024 and a numerator of 2048, so the step
    // is 2 and the quad minifies. At equal size the step is exactly 1, which does not count.
    const double perx = (std::fabs(eu[0] * ey[1] - eu[1] * ey[0]) + std::fabs(ev[0] * ey[1] - ev[1] * ey[0])) /
                        std::fabs(area);
    const double pery = (std::fabs(eu[1] * ex[0] - eu[0] * ex[1]) + std::fabs(ev[1] * ex[0] - ev[0] * ex[1])) /
                        std::fabs(area);
    if (perx > 1.0 || pery > 1.0) return true;
  }
  return false;
}

}  // namespace

// Only hands the vertex layout and shader words to the effects; their device objects are made by
// Initialize in HandleDeviceReset. All three share one vertex shader and differ in the pixel
// shader.
TDX11Canvas::TDX11Canvas() : TGfxCanvas("TDX11Canvas") {
  const d11::Tshadercode vs = d11::vertexshadercode();
  const d11::Tshadercode solid = d11::solidshadercode(), textured = d11::texturedshadercode(),
                         achro = d11::achromaticshadercode();
  for (auto* e : {&SolidEffect, &TexturedEffect, &TexturedAchroEffect}) e->SetVertexLayout(vertexlayout, 3);
  SolidEffect.SetShaderCodes(vs.words, vs.bytes, solid.words, solid.bytes);
  TexturedEffect.SetShaderCodes(vs.words, vs.bytes, textured.words, textured.bytes);
  TexturedAchroEffect.SetShaderCodes(vs.words, vs.bytes, achro.words, achro.bytes);
}

TDX11Canvas::~TDX11Canvas() { ReleaseObjects(); }

// ---- device hooks ----------------------------------------------------------------------------
bool TDX11Canvas::HandleDeviceCreate() {
  // These arrays are the memory side of the batch: primitives are collected here and copied to the
  // dynamic buffers by Flush. They are sized once to full capacity, so the drawing methods index
  // them without growing them.
  VertexArray.assign(dx11vertexcapacity, TDX11Vertex{});
  IndexArray.assign(dx11indexcapacity, 0);
  return true;
}

// Assigning empty arrays also serves as the mark of a missing device: RequestRoom refuses every
// primitive while either array is empty.
void TDX11Canvas::HandleDeviceDestroy() {
  VertexArray = {};
  IndexArray = {};
}

// On failure the samplers already made stay set; HandleDeviceReset releases them together with the
// rest.
bool TDX11Canvas::CreateSamplers() {
  auto& s = dx11();
  d11::samplerdesc d;
  d.u = d.v = d.w = d11::address_wrap;
  d.miplodbias = 0;
  d.maxanisotropy = 1;
  // From level 10.0 on, the point and linear samplers are clamped to level 0. Below that their
  // range stays open, so they can read smaller levels too; TexMap allows for this when it decides
  // whether a target's levels must be refreshed.
  const bool toponly = s.featurelevel >= d11::level_10_0;
  d.minlod = toponly ? 0.0f : -FLT_MAX;
  d.maxlod = toponly ? 0.0f : FLT_MAX;
  Tdx11fpu fpu;
  d.filt = d11::filter_point;
  if (!d11::succeeded(s.device->createsamplerstate(d, PointSampler))) return false;
  d.filt = d11::filter_minmaglinear_mippoint;
  if (!d11::succeeded(s.device->createsamplerstate(d, LinearSampler))) return false;
  d.filt = d11::filter_linear;
  d.minlod = -FLT_MAX;
  d.maxlod = FLT_MAX;
  return d11::succeeded(s.device->createsamplerstate(d, MipmapSampler));
}

// The first factor scales the source and the second the destination, and the two products are
// added. With beNormal, a source alpha of 0.25 gives a quarter of the new colour plus three
// quarters of the old. With beAdd the old colour is kept whole.
bool TDX11Canvas::CreateBlendStates() {
  using namespace d11;
  BlendingStates[beUnknown] = nullptr;
  BlendingStates[beNormal] = dx11basicblend(blend_srcalpha, blend_invsrcalpha);
  BlendingStates[beShadow] = dx11basicblend(blend_zero, blend_invsrcalpha);
  BlendingStates[beAdd] = dx11basicblend(blend_srcalpha, blend_one);
  BlendingStates[beMultiply] = dx11basicblend(blend_zero, blend_srccolor);
  BlendingStates[beInvMultiply] = dx11basicblend(blend_zero, blend_invsrccolor);
  BlendingStates[beSrcColor] = dx11basicblend(blend_srccolor, blend_invsrccolor);
  BlendingStates[beSrcColorAdd] = dx11basicblend(blend_srccolor, blend_one);
  // The eraser adds nothing of its own and scales the destination's alpha along with its colour: a
  // source alpha of 1 leaves both at zero.
  BlendingStates[beEraser] = dx11separateblend(blend_zero, blend_invsrcalpha, blend_zero, blend_invsrcalpha);
  // Creation errors show up as null entries and are checked together here. beUnknown is
  // deliberately left null, which RequestRoom takes to mean unblended.
  for (int i = 1; i < 9; ++i)
    if (!BlendingStates[static_cast<std::size_t>(i)]) return false;
  return true;
}

// Builds the device objects in stages, and a failed stage releases everything made before it, so
// the canvas ends up either complete or empty. The memory arrays belong to HandleDeviceCreate and
// are not touched.
bool TDX11Canvas::HandleDeviceReset() {
  auto& s = dx11();
  if (!s.device || !s.context) return false;
  if (!SolidEffect.Initialize() || !TexturedEffect.Initialize() || !TexturedAchroEffect.Initialize()) {
    ReleaseObjects();
    return false;
  }
  {
    // Dynamic use with write access is what allows Flush to map the buffers with discard. Both
    // hold exactly one full batch, the same capacities RequestRoom checks against.
    Tdx11fpu fpu;
    d11::bufferdesc d;
    d.use = d11::usage_dynamic;
    d.cpuaccess = d11::cpuaccess_write;
    d.bytewidth = dx11vertexcapacity * sizeof(TDX11Vertex);
    d.bindflags = d11::bind_vertexbuffer;
    bool ok = d11::succeeded(s.device->createbuffer(d, VertexBuffer));
    d.bytewidth = dx11indexcapacity * sizeof(std::uint16_t);
    d.bindflags = d11::bind_indexbuffer;
    ok = ok && d11::succeeded(s.device->createbuffer(d, IndexBuffer));
    if (!ok) {
      ReleaseObjects();
      return false;
    }
    s.context->iasetvertexbuffers(VertexBuffer, sizeof(TDX11Vertex), 0);
    s.context->iasetindexbuffer(IndexBuffer, d11::fmt_r16_uint, 0);
  }
  if (!CreateSamplers()) {
    ReleaseObjects();
    return false;
  }
  {
    Tdx11fpu fpu;
    d11::rasterizerdesc r;
    r.fill = d11::fill_solid;
    // No culling, so triangles from callers are drawn whichever way they wind.
    r.cull = d11::cull_none;
    r.depthclip = true;
    // The scissor test must be on: the clip rectangle works only through it, and Flush reports the
    // drawn area to the target on the assumption that nothing outside the scissor changes.
    r.scissor = true;
    r.multisample = true;
    r.antialiasedline = false;
    if (!d11::succeeded(s.device->createrasterizerstate(r, RasterState))) {
      ReleaseObjects();
      return false;
    }
    s.device->createdepthstencilstate(d11::depthstencildesc{}, DepthStencilState);
  }
  if (!CreateBlendStates()) {
    ReleaseObjects();
    return false;
  }
  return true;
}

// Safe to repeat, as it only drops references and finalizes the effects. It serves the destructor,
// a lost device and a failed reset alike. ActiveEffect points at one of the effect members, so it
// is forgotten once they are finalized.
void TDX11Canvas::ReleaseObjects() {
  for (auto& b : BlendingStates) b = nullptr;
  RasterState = nullptr;
  DepthStencilState = nullptr;
  VertexBuffer = nullptr;
  IndexBuffer = nullptr;
  PointSampler = LinearSampler = MipmapSampler = nullptr;
  SolidEffect.Finalize();
  TexturedEffect.Finalize();
  TexturedAchroEffect.Finalize();
  ActiveEffect = nullptr;
}

void TDX11Canvas::HandleDeviceLost() { ReleaseObjects(); }

// ---- states ----------------------------------------------------------------------------------
void TDX11Canvas::ResetStates() {
  auto& s = dx11();
  // Anything still batched is dropped here, not drawn. With the topology unknown, the next
  // RequestRoom cannot match and sets up its states afresh.
  FVertexCount = FIndexCount = FPrimitives = 0;
  ActiveTopology = ctUnknown;
  FActiveProgram = cpUnknown;
  ActiveEffect = nullptr;
  CachedBlend = beUnknown;
  CachedTexture = FActiveTexture = nullptr;
  ActiveTexCoords = {};
  BatchCopies = true;
  // Half the viewport size is the divisor with which MakeVertex turns pixels into normalised
  // coordinates, so s.viewport has to be set before this runs.
  NormalSize = TPoint2{s.viewport.width * 0.5f, s.viewport.height * 0.5f};
  const int left = roundtoint(s.viewport.x), top = roundtoint(s.viewport.y);
  // Clipping starts as the whole viewport, with the origin and the size rounded separately.
  ScissorRect = TRect{left, top, left + roundtoint(s.viewport.width), top + roundtoint(s.viewport.height)};
  if (s.context) {
    Tdx11fpu fpu;
    s.context->rssetstate(RasterState);
    s.context->rssetscissorrects(d11::rect{ScissorRect.left, ScissorRect.top, ScissorRect.right, ScissorRect.bottom});
    s.context->omsetdepthstencilstate(DepthStencilState, 0);
    s.context->pssetshaderresources(0, nullptr);
    s.context->pssetsamplers(0, nullptr);
  }
  FAntialias = true;
  FMipmapping = false;
}

// The sampler is chosen when a batch starts, so the quads already waiting are drawn first under
// the old setting. The new one counts from the next batch.
void TDX11Canvas::SetAntialias(bool Value) {
  Flush();
  FAntialias = Value;
}

void TDX11Canvas::SetMipMapping(bool Value) {
  Flush();
  FMipmapping = Value;
}

void TDX11Canvas::GetDeviceClipRect(int& Left, int& Top, int& Width, int& Height) {
  Left = ScissorRect.left;
  Top = ScissorRect.top;
  Width = ScissorRect.right - ScissorRect.left;
  Height = ScissorRect.bottom - ScissorRect.top;
}

// Takes a corner and a size but stores edges, as GetDeviceClipRect reverses. Without a context the
// call changes nothing.
void TDX11Canvas::SetDeviceClipRect(int Left, int Top, int Width, int Height) {
  auto& s = dx11();
  if (!s.context) return;
  // The scissor acts at the moment of drawing, so the primitives batched under the old rectangle
  // have to go out before it is replaced.
  Flush();
  ScissorRect = TRect{Left, Top, Left + Width, Top + Height};
  Tdx11fpu fpu;
  s.context->rssetscissorrects(d11::rect{ScissorRect.left, ScissorRect.top, ScissorRect.right, ScissorRect.bottom});
}

// ---- batching ---------------------------------------------------------------------------------
bool TDX11Canvas::RequestRoom(TDX11CanvasTopology Topology, TDX11CanvasProgram Program, TGfxCustomTexture* Texture,
                              TBlendingEffect Blend, int IndexCount, int VertexCount) {
  // A request larger than an empty batch can never fit, and flushing would not help, so it is
  // refused before any state is disturbed.
  if (VertexCount > dx11vertexcapacity || IndexCount > dx11indexcapacity) return false;
  if (VertexArray.empty() || IndexArray.empty()) return false;  // no device
  // Done before the comparison below, because FActiveProgram holds the program after this swap.
  // Otherwise each achromatic quad would look like a change of program and end the batch.
  if (Program == cpTextured && Texture && achromatic(Texture->Format())) Program = cpTexturedAchromatic;
  if (FVertexCount + VertexCount <= dx11vertexcapacity && FIndexCount + IndexCount <= dx11indexcapacity &&
      ActiveTopology != ctUnknown && FActiveProgram != cpUnknown && ActiveTopology == Topology &&
      FActiveProgram == Program && CachedBlend == Blend && CachedTexture == Texture)
    return true;
  // Starting a new batch: what is waiting is drawn with the old states, and only then are the new
  // ones bound. Flush also forgets FActiveTexture, which is why the texture arrives as a
  // parameter.
  Flush();
  auto& s = dx11();
  if (!s.context) return false;
  // An effect beyond the table is mapped to entry 0. CachedBlend still keeps the value as
  // requested, so repeated calls with it go on sharing a batch.
  const std::size_t blendindex = static_cast<std::size_t>(Blend) < BlendingStates.size() ? Blend : 0;
  if (BlendingStates[blendindex]) {
    dx11setblendstate(BlendingStates[blendindex]);
  } else {
    // No effect draws unblended: the platform's default state, not whatever
    // the previous batch left bound.
    Tdx11fpu fpu;
    static constexpr float factor[4] = {1, 1, 1, 1};
    s.context->omsetblendstate(nullptr, factor, 0xFFFFFFFFu);
  }
  {
    Tdx11fpu fpu;
    if (Texture) {
      Texture->Bind(0);
      const d11::ref<d11::Tsamplerstate>& sampler =
          !FAntialias ? PointSampler : (FMipmapping ? MipmapSampler : LinearSampler);
      s.context->pssetsamplers(0, sampler);
    } else {
      s.context->pssetshaderresources(0, nullptr);
      s.context->pssetsamplers(0, nullptr);
    }
  }
  TDX11ShaderEffect* effect = Program == cpSolid ? &SolidEffect
                              : Program == cpTextured ? &TexturedEffect
                                                      : &TexturedAchroEffect;
  // The batch is recorded as open only after the effect is active. If activation fails, the
  // topology and program are still unknown from Flush, and the next call tries the whole setup
  // again.
  if (!effect->Activate()) return false;
  ActiveEffect = effect;
  ActiveTopology = Topology;
  FActiveProgram = Program;
  CachedBlend = Blend;
  CachedTexture = Texture;
  return true;
}

// Also grows the batch's bounding box, in pixels before normalising, which Flush hands to the
// render target. With an 800 by 600 viewport NormalSize is 400 by 300, so the point (600, 150)
// becomes (0.5, 0.5).
TDX11Vertex TDX11Canvas::MakeVertex(const TPoint2& p, std::uint32_t color, const TPoint2& uv) {
  // The first vertex starts the box instead of widening the previous batch's. Callers write the
  // array with FVertexCount++ on the left of the assignment; since C++17 the right side is
  // evaluated first, so the count seen here is still the one before this vertex.
  if (FVertexCount == 0) {
    BatchLeft = BatchRight = p.x;
    BatchTop = BatchBottom = p.y;
  } else {
    BatchLeft = std::min(BatchLeft, p.x);
    BatchRight = std::max(BatchRight, p.x);
    BatchTop = std::min(BatchTop, p.y);
    BatchBottom = std::max(BatchBottom, p.y);
  }
  TDX11Vertex v;
  v.x = (p.x - NormalSize.x) / NormalSize.x;
  // Upwards in normalised coordinates, for the window and for targets alike.
  v.y = -((p.y - NormalSize.y) / NormalSize.y);
  // Colours come with blue in the lowest byte, while the layout's format reads red first.
  v.color = SwapRedBlue(color);
  v.u = uv.x;
  v.v = uv.y;
  return v;
}

// Draws the batch if there is one, then returns to the state with no open batch in either case. If
// one of the buffers cannot be mapped, the draw is skipped and the batch is lost, not kept for a
// later try.
void TDX11Canvas::Flush() {
  auto& s = dx11();
  if (FVertexCount > 0 && FPrimitives > 0 && s.context && VertexBuffer && IndexBuffer) {
    Tdx11fpu fpu;
    d11::mappedsubresource vm, im;
    // Discard gives fresh memory while the device may still be reading the previous batch, so
    // there is no wait. The old contents are gone, which is why each batch is written from offset
    // 0.
    bool ok = d11::succeeded(s.context->map(VertexBuffer, d11::map_writediscard, vm));
    if (ok) {
      std::memcpy(vm.data, VertexArray.data(), static_cast<std::size_t>(FVertexCount) * sizeof(TDX11Vertex));
      s.context->unmap(VertexBuffer);
    }
    bool indexok = d11::succeeded(s.context->map(IndexBuffer, d11::map_writediscard, im));
    if (indexok) {
      std::memcpy(im.data, IndexArray.data(), static_cast<std::size_t>(FIndexCount) * sizeof(std::uint16_t));
      s.context->unmap(IndexBuffer);
    }
    if (ok && indexok) {
      s.context->iasetvertexbuffers(VertexBuffer, sizeof(TDX11Vertex), 0);
      if (ActiveTopology == ctPoints || ActiveTopology == ctLines) {
        s.context->iasetprimitivetopology(ActiveTopology == ctPoints ? d11::topology_pointlist
                                                                     : d11::topology_linelist);
        s.context->draw(static_cast<std::uint32_t>(FVertexCount), 0);
      } else {
        // When each quad of the batch maps whole texels onto whole pixels, samples fall on texel
        // centres and filtering would return the texel itself. The point sampler gives the same
        // picture with less work.
        if (BatchCopies && FActiveProgram != cpSolid && CachedTexture && PointSampler)
          s.context->pssetsamplers(0, PointSampler);
        s.context->iasetindexbuffer(IndexBuffer, d11::fmt_r16_uint, 0);
        s.context->iasetprimitivetopology(d11::topology_trianglelist);
        s.context->drawindexed(static_cast<std::uint32_t>(FIndexCount), 0, 0);
      }
      if (s.drawtarget) {
        // No pixel outside the scissor changes: the part drawn is held to it.
        const auto held = [](float v, int low, int high) {
          return std::min(std::max(v, static_cast<float>(low)), static_cast<float>(high));
        };
        const TRect& c = ScissorRect;
        // Tells the target which part may no longer hold its clear colour; ClipToDrawn later
        // relies on this through Drawn.
        s.drawtarget->NoteDrawn(held(BatchLeft, c.left, c.right), held(BatchTop, c.top, c.bottom),
                                held(BatchRight, c.left, c.right), held(BatchBottom, c.top, c.bottom));
      }
    }
    ++FCacheStall;
  }
  if (s.context) {
    Tdx11fpu fpu;
    // Unbinding matters when the texture is itself a render target: Direct3D 11 does not let a
    // resource be read by a shader and drawn into at the same time.
    s.context->pssetshaderresources(0, nullptr);
    s.context->pssetsamplers(0, nullptr);
  }
  if (ActiveEffect) ActiveEffect->Deactivate();
  ActiveEffect = nullptr;
  FVertexCount = FIndexCount = FPrimitives = 0;
  ActiveTopology = ctUnknown;
  FActiveProgram = cpUnknown;
  CachedBlend = beUnknown;
  // The texture chosen with UseTexture is forgotten as well, so it has to be chosen again after
  // any flush, including one caused by a change of state.
  CachedTexture = FActiveTexture = nullptr;
  BatchCopies = true;
}

// ---- primitives --------------------------------------------------------------------------------
void TDX11Canvas::PutPixel(const TPoint2& Point, std::uint32_t Color) {
  // Points and lines use no indices, hence the 0. The half added to each coordinate moves it from
  // the pixel's corner to its centre, so pixel (3, 4) is drawn at (3.5, 4.5).
  if (!RequestRoom(ctPoints, cpSolid, nullptr, beNormal, 0, 1)) return;
  VertexArray[static_cast<std::size_t>(FVertexCount++)] =
      MakeVertex(TPoint2{Point.x + 0.5f, Point.y + 0.5f}, Color, TPoint2{});
  ++FPrimitives;
}

void TDX11Canvas::Line(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2) {
  if (!RequestRoom(ctLines, cpSolid, nullptr, beNormal, 0, 2)) return;
  VertexArray[static_cast<std::size_t>(FVertexCount++)] =
      MakeVertex(TPoint2{Src.x + 0.5f, Src.y + 0.5f}, Color1, TPoint2{});
  VertexArray[static_cast<std::size_t>(FVertexCount++)] =
      MakeVertex(TPoint2{Dest.x + 0.5f, Dest.y + 0.5f}, Color2, TPoint2{});
  ++FPrimitives;
}

// The indices count from the caller's own first vertex and are shifted to where its vertices land
// in the batch. The triangles of one call go into one batch whole or not at all.
void TDX11Canvas::DrawIndexedTriangles(const TPoint2* Vertices, const std::uint32_t* Colors, const int* Indices,
                                       int NoVertices, int NoTriangles, TBlendingEffect Effect) {
  if (!TrianglesFit(Indices, NoVertices, NoTriangles, dx11vertexcapacity, dx11indexcapacity)) return;
  if (!Vertices || !Colors) return;
  if (!RequestRoom(ctTriangles, cpSolid, nullptr, Effect, NoTriangles * 3, NoVertices)) return;
  // Indices go in before the vertices, while FVertexCount is still the base: with 10 vertices
  // waiting, index 2 is stored as 12. The values are 16 bit, so the vertex capacity must not
  // exceed 65536.
  for (int i = 0; i < NoTriangles * 3; ++i)
    IndexArray[static_cast<std::size_t>(FIndexCount++)] = static_cast<std::uint16_t>(Indices[i] + FVertexCount);
  for (int i = 0; i < NoVertices; ++i)
    VertexArray[static_cast<std::size_t>(FVertexCount++)] = MakeVertex(Vertices[i], Colors[i], TPoint2{});
  FPrimitives += NoTriangles;
}

// Nothing is bound yet. TexMap reads both values, and RequestRoom binds the texture if a new batch
// is needed.
void TDX11Canvas::UseTexture(TGfxCustomTexture* Texture, const TPoint4& Mapping) {
  FActiveTexture = Texture;
  ActiveTexCoords = Mapping;
}

// A target cleared to a colour of alpha 0 gives texels that the textured
// program discards whatever the effect, so a texel copy of it needs to cover
// only the part drawn since the clear: fewer pixels to shade.
bool TDX11Canvas::ClipToDrawn(TPoint4& Points, TPoint4& Mapping, const TColor4& Colors) const {
  // Returning true means the quad is to be drawn, narrowed or not; false means that none of it
  // would show. Each test that fails leaves the quad as it was, which is correct in any case and
  // only costs more shading.
  auto* t = dynamic_cast<TDX11RenderTargetTexture*>(FActiveTexture);
  if (!t || !t->CleanOutside() || (t->ClearColor() >> 24) != 0 || t->CustomFormat() != d11::fmt_unknown) return true;
  // Only formats whose alpha is read as stored (not grey and alpha, not an
  // alpha of one).
  if (t->Format() != apf_A8R8G8B8 && t->Format() != apf_A8B8G8R8) return true;
  // A narrower quad interpolates its colours differently unless they are one.
  if (Colors[1] != Colors[0] || Colors[2] != Colors[0] || Colors[3] != Colors[0]) return true;
  const float width = static_cast<float>(t->Width()), height = static_cast<float>(t->Height());
  if (!texelcopy(Points, Mapping, width, height)) return true;
  const float u0 = Mapping[0].x * width, v0 = Mapping[0].y * height;
  const float u1 = Mapping[2].x * width, v1 = Mapping[2].y * height;
  // The samplers repeat the texture, so a mapping beyond its edges also shows texels from the
  // opposite side, which a single rectangle cannot describe.
  if (u0 < 0 || v0 < 0 || u1 > width || v1 > height) return true;  // wraps around
  const TRect& drawn = t->Drawn();
  const float left = std::max(u0, static_cast<float>(drawn.left)), top = std::max(v0, static_cast<float>(drawn.top));
  const float right = std::min(u1, static_cast<float>(drawn.right));
  const float bottom = std::min(v1, static_cast<float>(drawn.bottom));
  if (right <= left || bottom <= top) return false;
  // Whole pixels onto whole texels: the narrowed quad is a texel copy too.
  const float dx = Points[0].x - u0, dy = Points[0].y - v0;
  Points = MakeQuadBounds(left + dx, top + dy, right - left, bottom - top);
  Mapping = MakeQuadBounds(left / width, top / height, (right - left) / width, (bottom - top) / height);
  return true;
}

void TDX11Canvas::TexMap(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) {
  TGfxCustomTexture* texture = FActiveTexture;  // a flush for room forgets it
  // Works on copies, since ClipToDrawn may narrow both. It has to run before RequestRoom, whose
  // flush would clear the FActiveTexture it looks at.
  TPoint4 points = Points, mapping = ActiveTexCoords;
  const bool visible = ClipToDrawn(points, mapping, Colors);
  // The batch rules hold for a quad that shows nothing all the same.
  if (!RequestRoom(ctTriangles, cpTextured, texture, Effect, 6, 4) || !visible) return;
  // A target's levels below the top are made only when a quad that shrinks
  // it comes and the sampler reads them; the quads batched before read
  // level 0 alone, which the new levels leave as it is.
  const bool samplerreadslevels = (FAntialias && FMipmapping) || dx11().featurelevel < d11::level_10_0;
  if (texture && texture->MipMapping() && samplerreadslevels)
    if (auto* target = dynamic_cast<TDX11RenderTargetTexture*>(texture); target && target->MipsStale())
      if (quadminifies(points, mapping, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())))
        target->UpdateMipmaps();
  // One scaled quad settles it for the batch: once false, the flag stays so until Flush, and the
  // batch keeps the sampler it was bound with.
  if (BatchCopies && texture)
    BatchCopies =
        texelcopy(points, mapping, static_cast<float>(texture->Width()), static_cast<float>(texture->Height()));
  static constexpr int indices[6] = {2, 0, 1, 3, 2, 1};
  for (int i : indices) IndexArray[static_cast<std::size_t>(FIndexCount++)] = static_cast<std::uint16_t>(FVertexCount + i);
  // Corners are stored as 0, 1, 3, 2, so the index table above yields the triangles 3, 0, 1 and 2,
  // 3, 1, the split that quadminifies measures.
  for (int corner : {0, 1, 3, 2})
    VertexArray[static_cast<std::size_t>(FVertexCount++)] =
        MakeVertex(points[static_cast<std::size_t>(corner)], Colors[static_cast<std::size_t>(corner)],
                   mapping[static_cast<std::size_t>(corner)]);
  FPrimitives += 2;
}

}  // namespace vm
