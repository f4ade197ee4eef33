// The Direct3D 9 canvas: pre-transformed vertices batched in CPU arrays and
// drawn through dynamic buffers with the fixed-function pipeline.
#include "gfx/d3d9/d3d9_local.h"

#include <algorithm>
#include <cstring>

namespace vm {

// Gathers points, lines and triangles into one open batch in CPU arrays and draws it through
// dynamic vertex and index buffers. Each primitive first asks requestcache for room, which flushes
// when space runs out or when topology, effect or texture changes, and then sets the states of the
// next batch. Flush uploads the arrays, issues one draw call and forgets the batch and the chosen
// texture. Changes of filter or viewport flush first, so that waiting vertices are drawn under the
// state they were added with.
TDX9Canvas::TDX9Canvas() : TGfxCanvas("TDX9Canvas") {}

TDX9Canvas::~TDX9Canvas() = default;

// ---- device hooks ----------------------------------------------------------------------------
bool TDX9Canvas::createbuffers() {
  if (!dx9().Device) return false;
  // Flush locks with discard, which Direct3D 9 allows on dynamic buffers, and those cannot be in
  // the managed pool.
  const std::uint32_t usage = d9::usage_dynamic | d9::usage_writeonly;
  // Both buffers or neither: when the index buffer fails, the vertex buffer is dropped too. At
  // full capacity they take 4096 * 28 = 114688 and 4096 * 2 = 8192 bytes.
  if (!d9::succeeded(dx9().Device->createvertexbuffer(static_cast<std::uint32_t>(FVertexCache) * sizeof(TDX9Vertex),
                                                     usage, dx9fvf, d9::pool_default, VertexBuffer.out(), nullptr)) ||
      !d9::succeeded(dx9().Device->createindexbuffer(static_cast<std::uint32_t>(FIndexCache) * 2, usage,
                                                    d9::fmt_index16, d9::pool_default, IndexBuffer.out(), nullptr))) {
    releasebuffers();
    return false;
  }
  return true;
}

void TDX9Canvas::releasebuffers() {
  VertexBuffer.clear();
  IndexBuffer.clear();
}

bool TDX9Canvas::HandleDeviceCreate() {
  // The minimum is taken unsigned, before the cast, so a huge device limit cannot turn negative: a
  // limit of 2047 gives 2047, one of 0xFFFFFFFF gives 4096.
  const int capacity = static_cast<int>(std::min<std::uint32_t>(dx9().Caps.MaxVertexIndex, dx9maxrequest));
  FVertexCache = FIndexCache = capacity;
  // Sized once to full capacity, because addvertex and the index loops write by position and do
  // not grow the arrays.
  VertexArray.assign(static_cast<std::size_t>(capacity), TDX9Vertex{});
  IndexArray.assign(static_cast<std::size_t>(capacity), 0);
  // HandleDeviceReset makes no buffers for an extended device, so they are made here; a plain
  // device gets its own there.
  return dx9().Mode == dmExtended ? createbuffers() : true;
}

void TDX9Canvas::HandleDeviceDestroy() {
  releasebuffers();  // a plain device's went with its loss already
  VertexArray = {};
  IndexArray = {};
  // With zero capacity requestcache refuses any request for vertices, so nothing writes into the
  // emptied arrays.
  FVertexCache = FIndexCache = 0;
}

bool TDX9Canvas::HandleDeviceReset() { return dx9().Mode == dmExtended ? true : createbuffers(); }

// A plain device cannot be reset while default-pool buffers are still held.
void TDX9Canvas::HandleDeviceLost() {
  if (dx9().Mode != dmExtended) releasebuffers();
}

void TDX9Canvas::HandleBeginScene() { ResetStates(); }

// Without this the last batch would be thrown away by the ResetStates of the next scene.
void TDX9Canvas::HandleEndScene() { Flush(); }

// Drops waiting vertices without drawing them; call Flush first to keep them. The batch is cleared
// even when there is no device.
void TDX9Canvas::ResetStates() {
  FVertexCount = FIndexCount = FPrimitives = 0;
  CanvasTopology = ctUnknown;
  CachedEffect = beUnknown;
  CachedTex = nullptr;
  ActiveTex = nullptr;
  d9::Tdevice* d = dx9().Device.get();
  if (!d) return;
  // With no pixel shader the texture stage settings below decide the colour.
  d->setpixelshader(nullptr);
  d->setrenderstate(d9::rs_lighting, 0);
  // Callers may give triangles in either winding.
  d->setrenderstate(d9::rs_cullmode, d9::cull_none);
  d->setrenderstate(d9::rs_zenable, 0);
  d->setrenderstate(d9::rs_fogenable, 0);
  d->setrenderstate(d9::rs_antialiasedlineenable, 0);
  // Only alpha of at least 1 in 255 is drawn.
  d->setrenderstate(d9::rs_alphatestenable, 1);
  d->setrenderstate(d9::rs_alphafunc, d9::cmp_greaterequal);
  d->setrenderstate(d9::rs_alpharef, 1);
  d->setrenderstate(d9::rs_alphablendenable, 1);
  // Lets seteffectstates choose factors for alpha apart from those for colour.
  d->setrenderstate(d9::rs_separatealphablendenable, 1);
  // Texture times vertex colour, per channel: 128 and 128 of 255 give about 64.
  d->settexturestagestate(0, d9::tss_colorop, d9::top_modulate);
  d->settexturestagestate(0, d9::tss_colorarg1, d9::ta_texture);
  d->settexturestagestate(0, d9::tss_colorarg2, d9::ta_diffuse);
  d->settexturestagestate(0, d9::tss_alphaop, d9::top_modulate);
  d->settexturestagestate(0, d9::tss_alphaarg1, d9::ta_texture);
  d->settexturestagestate(0, d9::tss_alphaarg2, d9::ta_diffuse);
  d->settexturestagestate(1, d9::tss_colorop, d9::top_disable);
  d->settexturestagestate(1, d9::tss_alphaop, d9::top_disable);
  // Linear filtering without mipmaps is the start of each scene, so SetAntialias and SetMipMapping
  // last until the next ResetStates.
  d->setsamplerstate(0, d9::samp_magfilter, d9::texf_linear);
  d->setsamplerstate(0, d9::samp_minfilter, d9::texf_linear);
  d->setsamplerstate(0, d9::samp_mipfilter, d9::texf_none);
  d->setrenderstate(d9::rs_fillmode, d9::fill_solid);
}

// ---- filters: they live in the device's sampler state ---------------------------------------
bool TDX9Canvas::GetAntialias() {
  if (!dx9().Device) return false;
  std::uint32_t mag = 0, min = 0;
  dx9().Device->getsamplerstate(0, d9::samp_magfilter, &mag);
  dx9().Device->getsamplerstate(0, d9::samp_minfilter, &min);
  return mag != d9::texf_point && min != d9::texf_point;
}

void TDX9Canvas::SetAntialias(bool Value) {
  if (!dx9().Device) return;
  // The waiting batch must be drawn with the old filter. The flush also forgets the texture, so
  // UseTexture has to come after this call.
  Flush();
  const std::uint32_t filter = Value ? d9::texf_linear : d9::texf_point;
  dx9().Device->setsamplerstate(0, d9::samp_magfilter, filter);
  dx9().Device->setsamplerstate(0, d9::samp_minfilter, filter);
}

bool TDX9Canvas::GetMipMapping() {
  if (!dx9().Device) return false;
  std::uint32_t mip = 0;
  dx9().Device->getsamplerstate(0, d9::samp_mipfilter, &mip);
  return mip != d9::texf_none && mip != d9::texf_point;
}

void TDX9Canvas::SetMipMapping(bool Value) {
  if (!dx9().Device) return;
  Flush();
  dx9().Device->setsamplerstate(0, d9::samp_mipfilter, Value ? d9::texf_linear : d9::texf_none);
}

// ---- batching --------------------------------------------------------------------------------
void TDX9Canvas::seteffectstates(TBlendingEffect effect) {
  d9::Tdevice* d = dx9().Device.get();
  if (!d || effect == beUnknown) return;
  struct Tfactors {
    std::uint32_t srcalpha, destalpha, src, dest;
  };
  Tfactors f{};
  switch (effect) {
    // With source alpha 0.25 the colour becomes 0.25 * source + 0.75 * target, while the alphas
    // are simply added.
    case beNormal: f = {d9::blend_one, d9::blend_one, d9::blend_srcalpha, d9::blend_invsrcalpha}; break;
    // The source colour is ignored: alpha 0.25 darkens the target to 0.75 of its value.
    case beShadow: f = {d9::blend_one, d9::blend_one, d9::blend_zero, d9::blend_invsrcalpha}; break;
    case beAdd: f = {d9::blend_one, d9::blend_one, d9::blend_srcalpha, d9::blend_one}; break;
    case beMultiply: f = {d9::blend_one, d9::blend_one, d9::blend_zero, d9::blend_srccolor}; break;
    case beInvMultiply: f = {d9::blend_one, d9::blend_one, d9::blend_zero, d9::blend_invsrccolor}; break;
    case beSrcColor: f = {d9::blend_one, d9::blend_one, d9::blend_srccolor, d9::blend_invsrccolor}; break;
    case beSrcColorAdd: f = {d9::blend_one, d9::blend_one, d9::blend_srccolor, d9::blend_one}; break;
    // Scales the target's colour and alpha alike by 1 - source alpha, so alpha 1 erases to zero
    // and alpha 0 changes nothing.
    case beEraser: f = {d9::blend_zero, d9::blend_invsrcalpha, d9::blend_zero, d9::blend_invsrcalpha}; break;
    default: return;
  }
  d->setrenderstate(d9::rs_srcblendalpha, f.srcalpha);
  d->setrenderstate(d9::rs_destblendalpha, f.destalpha);
  d->setrenderstate(d9::rs_srcblend, f.src);
  d->setrenderstate(d9::rs_destblend, f.dest);
  if (effect != beEraser) {
    d->settexturestagestate(0, d9::tss_colorop, d9::top_modulate);
    d->settexturestagestate(0, d9::tss_alphaop, d9::top_modulate);
  }
}

// Makes room in the open batch or starts a new one. After true the caller may append up to the
// counts it asked for; after false it must add nothing.
bool TDX9Canvas::requestcache(TDX9CanvasTopology topology, int vertices, TGfxCustomTexture* texture,
                              TBlendingEffect effect, int indices) {
  if (vertices > dx9maxrequest || indices > dx9maxrequest) return false;
  // A device whose capacity is below the request cannot take it in one batch.
  if (vertices > FVertexCache || indices > FIndexCache) return false;
  // With a capacity of 4096 and 4094 vertices waiting, a quad of 4 would reach 4098 and forces a
  // flush. beUnknown never joins an open batch.
  if (FVertexCount + vertices > FVertexCache || FIndexCount + indices > FIndexCache || CanvasTopology == ctUnknown ||
      CanvasTopology != topology || effect == beUnknown || CachedEffect != effect || CachedTex != texture) {
    // Has to precede the new states and texture, which would otherwise apply to the waiting
    // vertices; it also unbinds stage 0, so the texture is bound afterwards.
    Flush();
    seteffectstates(effect);
    if (dx9().Device) {
      if (texture)
        texture->Bind(0);
      else
        dx9().Device->settexture(0, nullptr);
    }
  }
  // Set on both paths, since the flush has just reset them to unknown.
  CanvasTopology = topology;
  CachedEffect = effect;
  CachedTex = texture;
  return true;
}

// Has no bounds check of its own: requestcache must have granted the room.
void TDX9Canvas::addvertex(float x, float y, std::uint32_t color, float u, float v) {
  TDX9Vertex& vx = VertexArray[static_cast<std::size_t>(FVertexCount++)];
  vx.x = x;
  vx.y = y;
  vx.z = 0;
  vx.rhw = 1;
  vx.color = color;
  vx.u = u;
  vx.v = v;
}

// Empties the batch whether or not it could be drawn. While a plain device is lost its buffers are
// gone, and the vertices are dropped.
void TDX9Canvas::Flush() {
  d9::Tdevice* d = dx9().Device.get();
  if (d && FVertexCount > 0 && FPrimitives > 0 && VertexBuffer && IndexBuffer) {
    void* data = nullptr;
    const auto vbytes = static_cast<std::uint32_t>(FVertexCount) * sizeof(TDX9Vertex);
    // Discard gives fresh memory, so an earlier draw still reading the old contents need not be
    // waited for. Two quads copy 8 * 28 = 224 bytes.
    bool ready = d9::succeeded(VertexBuffer->lock(0, vbytes, &data, d9::lock_discard));
    if (ready) {
      std::memcpy(data, VertexArray.data(), vbytes);
      VertexBuffer->unlock();
    }
    // Points and lines carry no indices, and their draw calls do not read the index buffer.
    if (ready && FIndexCount > 0) {
      const auto ibytes = static_cast<std::uint32_t>(FIndexCount) * 2;
      ready = d9::succeeded(IndexBuffer->lock(0, ibytes, &data, d9::lock_discard));
      if (ready) {
        std::memcpy(data, IndexArray.data(), ibytes);
        IndexBuffer->unlock();
      }
    }
    if (ready) {
      d->setstreamsource(0, VertexBuffer.get(), 0, sizeof(TDX9Vertex));
      d->setindices(IndexBuffer.get());
      // With no vertex shader the vertex layout comes from the format set next.
      d->setvertexshader(nullptr);
      d->setfvf(dx9fvf);
      const auto primitives = static_cast<std::uint32_t>(FPrimitives);
      if (CanvasTopology == ctPoints)
        d->drawprimitive(d9::prim_points, 0, primitives);
      else if (CanvasTopology == ctLines)
        d->drawprimitive(d9::prim_lines, 0, primitives);
      else
        d->drawindexedprimitive(d9::prim_triangles, 0, 0, static_cast<std::uint32_t>(FVertexCount), 0, primitives);
      ++FCacheStall;
    }
  }
  // The next batch starts again at vertex 0, matching the upload to the start of the buffer.
  FVertexCount = FIndexCount = FPrimitives = 0;
  CanvasTopology = ctUnknown;
  CachedEffect = beUnknown;
  if (d) d->settexture(0, nullptr);
  // Both are forgotten: a texture chosen before a flush must be chosen again.
  CachedTex = nullptr;
  ActiveTex = nullptr;
}

// ---- primitives ------------------------------------------------------------------------------
void TDX9Canvas::PutPixel(const TPoint2& Point, std::uint32_t Color) {
  if (!requestcache(ctPoints, 1, nullptr, beNormal, 0)) return;
  const float s = InternalScale();
  // Direct3D 9 puts pixel centres on whole coordinates, so a point is not shifted by half a pixel
  // as triangles are.
  addvertex(Point.x * s, Point.y * s, Color);
  ++FPrimitives;
}

void TDX9Canvas::Line(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2) {
  if (!requestcache(ctLines, 2, nullptr, beNormal, 0)) return;
  const float s = InternalScale();
  addvertex(Src.x * s, Src.y * s, Color1);
  addvertex(Dest.x * s, Dest.y * s, Color2);
  ++FPrimitives;
}

void TDX9Canvas::DrawIndexedTriangles(const TPoint2* Vertices, const std::uint32_t* Colors, const int* Indices,
                                      int NoVertices, int NoTriangles, TBlendingEffect Effect) {
  // Counts and indices are checked as well as the capacity: a bad index
  // would read past the caller's arrays when drawn.
  if (!TrianglesFit(Indices, NoVertices, NoTriangles, dx9maxrequest, dx9maxrequest)) return;
  if (!requestcache(ctTriangles, NoVertices, nullptr, Effect, NoTriangles * 3)) return;
  // Read after requestcache, since a flush there sets the count back to 0. With 8 vertices
  // waiting, the caller's index 2 is stored as 10.
  const int base = FVertexCount;
  for (int i = 0; i < NoTriangles * 3; ++i)
    IndexArray[static_cast<std::size_t>(FIndexCount++)] = static_cast<std::uint16_t>(base + Indices[i]);
  const float s = InternalScale();
  // The half pixel moves edges onto pixel borders: an edge at 10 goes to 9.5, between the centres
  // of pixels 9 and 10.
  for (int i = 0; i < NoVertices; ++i) addvertex(Vertices[i].x * s - 0.5f, Vertices[i].y * s - 0.5f, Colors[i]);
  FPrimitives += NoTriangles;
}

// Just remembers the choice; binding waits for TexMap, so the texture must still exist then.
void TDX9Canvas::UseTexture(TGfxCustomTexture* Texture, const TPoint4& Mapping) {
  ActiveTex = Texture;
  QuadMapping = Mapping;
}

void TDX9Canvas::TexMap(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) {
  TGfxCustomTexture* texture = ActiveTex;
  const TPoint4 mapping = QuadMapping;  // a flush below forgets the choice, not this quad's
  if (!requestcache(ctTriangles, 4, texture, Effect, 6)) return;
  // Corners are stored as 0, 1, 3, 2, so the triangles 2-0-1 and 3-2-1 below join corners 3-0-1
  // and 2-3-1 and share the diagonal from 1 to 3. With base 4 the indices are 6, 4, 5, 7, 6, 5.
  static constexpr int order[4] = {0, 1, 3, 2};
  static constexpr std::uint16_t quad[6] = {2, 0, 1, 3, 2, 1};
  const int base = FVertexCount;
  for (std::uint16_t i : quad)
    IndexArray[static_cast<std::size_t>(FIndexCount++)] = static_cast<std::uint16_t>(base + i);
  const float s = InternalScale();
  for (int k : order)
    addvertex(Points[k].x * s - 0.5f, Points[k].y * s - 0.5f, Colors[k], mapping[k].x, mapping[k].y);
  FPrimitives += 2;
}

// ---- clipping: the viewport ------------------------------------------------------------------
void TDX9Canvas::GetDeviceClipRect(int& Left, int& Top, int& Width, int& Height) {
  // An empty rectangle is the answer when there is no device or the viewport cannot be read.
  Left = Top = Width = Height = 0;
  d9::viewport vp;
  if (!dx9().Device || !d9::succeeded(dx9().Device->getviewport(&vp))) return;
  Left = static_cast<int>(vp.X);
  Top = static_cast<int>(vp.Y);
  Width = static_cast<int>(vp.Width);
  Height = static_cast<int>(vp.Height);
}

void TDX9Canvas::SetDeviceClipRect(int Left, int Top, int Width, int Height) {
  // Runs even when the rectangle is then refused, so the texture choice is lost in either case.
  Flush();
  // A negative value would become a huge unsigned one in the viewport.
  if (!dx9().Device || Left < 0 || Top < 0 || Width < 0 || Height < 0) return;
  d9::viewport vp{static_cast<std::uint32_t>(Left), static_cast<std::uint32_t>(Top), static_cast<std::uint32_t>(Width),
                   static_cast<std::uint32_t>(Height), 0, 1};
  dx9().Device->setviewport(&vp);
}

}  // namespace vm
