// Resources of a device: surfaces, textures with their CPU copy and GL
// texture (a framebuffer object once drawn into), vertex and index buffers.
#include "gfx/d3d9/layer/d9_local.h"
#include "gfx/gfx.h"

namespace vm::d9 {

namespace {

// How a format is given to GL: natively, or converted to A8R8G8B8 rows.
struct Tglformat {
  // The storage format GL is asked for; fmt and type describe the rows handed to it, whose layout
  // may differ.
  GLint internal;
  GLenum fmt, type;
  // Bytes per pixel in the CPU copy. It is 0 when native is false, so test native before dividing
  // by it or sizing with it.
  int bytes;
  bool native;
};

Tglformat glformatof(format f) {
  switch (f) {
    case fmt_a8r8g8b8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true};
    // The rows carry four bytes per pixel, but the storage has no alpha channel, so GL samples
    // alpha as one whatever the fourth byte holds.
    case fmt_x8r8g8b8:
      return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true};
    case fmt_r5g6b5:
      return {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, true};
    case fmt_a1r5g5b5:
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true};
    case fmt_x1r5g5b5:
      return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true};
    case fmt_a4r4g4b4:
      return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true};
    case fmt_a8:
      return {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, 1, true};
    case fmt_l8:  // luminance reads as grey, like the platform
      return {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, true};
    case fmt_a8l8:
      return {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, true};
    default:
      break;
  }
  // Any other format is stored as 32-bit colour, and upload converts its rows first. The size of 0
  // is never used: bytesof asks the framework for it instead.
  return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0, false};
}

// The framework format of the same name, for the converters.
TGfxPixelFormat frameworkformat(format f) {
  switch (f) {
    case fmt_r8g8b8: return apf_R8G8B8;
    case fmt_r3g3b2: return apf_R3G3B2;
    case fmt_a8r3g3b2: return apf_A8R3G3B2;
    case fmt_x4r4g4b4: return apf_X4R4G4B4;
    case fmt_a2b10g10r10: return apf_A2B10G10R10;
    case fmt_a8b8g8r8: return apf_A8B8G8R8;
    case fmt_x8b8g8r8: return apf_X8B8G8R8;
    case fmt_g16r16: return apf_G16R16;
    case fmt_a2r10g10b10: return apf_A2R10G10B10;
    case fmt_a16b16g16r16: return apf_A16B16G16R16;
    case fmt_a4l4: return apf_A4L4;
    case fmt_l16: return apf_L16;
    case fmt_r16f: return apf_R16F;
    case fmt_g16r16f: return apf_G16R16F;
    case fmt_a16b16g16r16f: return apf_A16B16G16R16F;
    case fmt_r32f: return apf_R32F;
    case fmt_g32r32f: return apf_G32R32F;
    case fmt_a32b32g32r32f: return apf_A32B32G32R32F;
    default: return apf_Unknown;
  }
}

// Bytes per pixel as the caller sees them in locked memory, not as GL stores them. A converted
// format of 24 bits gives 24 / 8 = 3, though its uploaded rows take 4.
int bytesof(format f) {
  Tglformat g = glformatof(f);
  if (g.native) return g.bytes;
  return PixelFormatBits(frameworkformat(f)) / 8;
}

// Number of mipmap levels down to 1x1, found by halving the longer side with rounding down. 256x64
// takes eight halvings and gives 9 levels; 5x3 goes 5, 2, 1 and gives 3.
std::uint32_t fullchain(std::uint32_t w, std::uint32_t h) {
  std::uint32_t n = 1;
  for (std::uint32_t s = std::max(w, h); s > 1; s >>= 1) ++n;
  return n;
}

}  // namespace

// The device lists its resources by plain pointer and takes no reference here, so the destructor
// has to remove the entry again.
Tresource::Tresource(Tdevice* d) : device(d) {
  if (device) device->resources.push_back(this);
}

// Runs after the derived destructor, when the derived part is already gone; that is why textures
// and buffers call dropgl in their own destructors. A device still set here must still be alive,
// as its list is searched.
Tresource::~Tresource() {
  if (!device) return;
  auto& list = device->resources;
  auto it = std::find(list.begin(), list.end(), this);
  if (it != list.end()) list.erase(it);
}

// Gives back the reference that getsurfacelevel took, which may be the last one keeping the
// texture alive.
Tsurface::~Tsurface() {
  if (owner) owner->release();
}

// Nothing to delete: the GL names behind a texture's surface belong to the texture, which drops
// them itself.
void Tsurface::dropgl() {}

// Grows drawn to the smallest rectangle holding both it and r, so it may also cover pixels nobody
// touched. With drawn 0,0,10,10 (left, top, right, bottom), adding 20,5,30,8 gives 0,0,30,10. An
// empty r changes nothing.
void Ttexture::include(const rect& r) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  // An empty rectangle is replaced, not merged; otherwise 0,0,0,0 would pull every result to the
  // top left corner.
  if (drawn.left >= drawn.right || drawn.top >= drawn.bottom) {
    drawn = r;
    return;
  }
  drawn.left = std::min(drawn.left, r.left);
  drawn.top = std::min(drawn.top, r.top);
  drawn.right = std::max(drawn.right, r.right);
  drawn.bottom = std::max(drawn.bottom, r.bottom);
}

Ttexture::~Ttexture() { dropgl(); }

// Deletes the GL side only; the CPU copy stays. If the context can't be made current, the names
// are just forgotten. Afterwards name is 0, which makes upload and usemips return at once.
void Ttexture::dropgl() {
  if (device && device->makecurrent()) {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (name) glDeleteTextures(1, &name);
    // GL may hand a deleted name out again. If the device still remembered it as bound, a new
    // texture with the same number could be taken for bound when it isn't.
    if (device->gltexture == name) device->gltexture = 0;
    if (device->boundfbo == fbo) device->boundfbo = ~0u;
  }
  fbo = name = 0;
}

// Makes the framebuffer object on first use, with level 0 of the texture as its colour buffer. The
// context must already be current. Without a GL texture the result is 0, which in GL names the
// default framebuffer, so callers need a texture that has a name.
std::uint32_t Ttexture::framebuffer() {
  if (!fbo && name) {
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    device->boundfbo = ~0u;  // bound, but not yet set up as the target
  }
  return fbo;
}

// Sends the whole CPU copy to level 0, however little of it changed. Textures in system memory
// have no name and render targets have no CPU copy, so both leave here at once.
void Ttexture::upload() {
  if (!name || memory.empty() || !device || !device->makecurrent()) return;
  Tglformat g = glformatof(fmt);
  glBindTexture(GL_TEXTURE_2D, name);
  device->gltexture = name;
  // Rows are packed without padding. A 16-bit texture 3 pixels wide has rows of 6 bytes, while
  // GL's default alignment of 4 would step 8 and skew the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (g.native) {
    // GL counts the row length in pixels, so the pitch in bytes is divided: 200 bytes at 2 per
    // pixel is 100.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / g.bytes);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), g.fmt, g.type,
                    memory.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  } else {
    // The converted rows are exactly w pixels long, so the row length can stay at 0, which tells
    // GL to use the width.
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
      RowToArgb(memory.data() + static_cast<std::size_t>(y) * pitch, rows.data() + static_cast<std::size_t>(y) * w,
                frameworkformat(fmt), static_cast<int>(w));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA,
                    GL_UNSIGNED_BYTE, rows.data());
  }
  // Back to GL's default, as this setting is shared by every later upload in the context.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Only level 0 was replaced; the smaller levels still show the old picture until usemips
  // rebuilds them.
  mipsstale = levels > 1;
}

// Rebuilds the smaller levels from level 0, once per change and only if they are wanted, so
// several uploads between draws cost one rebuild. The context must already be current.
void Ttexture::usemips(bool wanted) {
  if (!wanted || !mipsstale || !name) return;
  glBindTexture(GL_TEXTURE_2D, name);
  device->gltexture = name;
  glGenerateMipmap(GL_TEXTURE_2D);
  mipsstale = false;
}

// Hands out a pointer into the CPU copy; GL sees the changes at unlockrect. Only level 0 can be
// locked, by one lock at a time. Render targets have no CPU copy and are refused.
hresult Ttexture::lockrect(std::uint32_t Level, lockedrect* Locked, const rect* Rect, std::uint32_t Flags) {
  (void)Flags;
  if (!Locked || Level != 0 || locked || memory.empty()) return error_invalidcall;
  int x = 0, y = 0;
  if (Rect) {
    // An empty or reversed rectangle is refused as well as one that leaves the texture.
    if (Rect->left < 0 || Rect->top < 0 || Rect->right > static_cast<int>(w) || Rect->bottom > static_cast<int>(h) ||
        Rect->left >= Rect->right || Rect->top >= Rect->bottom)
      return error_invalidcall;
    x = Rect->left;
    y = Rect->top;
  }
  Locked->Pitch = pitch;
  // For a 16-bit texture 64 pixels wide the pitch is 128, so a rectangle starting at x 10, y 3
  // begins at byte 3 * 128 + 10 * 2 = 404. Later rows are reached by the full pitch, not the
  // rectangle's width.
  Locked->pBits = memory.data() + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bytesof(fmt);
  locked = true;
  return s_ok;
}

hresult Ttexture::unlockrect(std::uint32_t Level) {
  if (Level != 0 || !locked) return error_invalidcall;
  locked = false;
  // A system memory texture reaches GL only as the source of updatetexture.
  if (memorypool != pool_systemmem) upload();
  return s_ok;
}

// Makes a new surface at each call, so two calls give two objects for the same level. The surface
// holds no pixels; it points to the texture and counts as a reference on it, so the texture
// outlives it.
hresult Ttexture::getsurfacelevel(std::uint32_t Level, Tsurface** Surface) {
  if (!Surface || Level != 0) return error_invalidcall;
  auto* s = new Tsurface(device);
  s->w = w;
  s->h = h;
  s->fmt = fmt;
  s->owner = this;
  addref();
  *Surface = s;
  return s_ok;
}

void Ttexture::generatemipsublevels() {
  if (levels > 1) mipsstale = true;  // made when a mipmapping filter first reads them
}

Tvertexbuffer::~Tvertexbuffer() { dropgl(); }
// The device's note of the bound buffer is cleared with the name, since GL may reuse the number
// for a new buffer.
void Tvertexbuffer::dropgl() {
  if (name && device && device->makecurrent()) {
    glDeleteBuffers(1, &name);
    if (device->glvertexbuffer == name) device->glvertexbuffer = 0;
  }
  name = 0;
}

// Gives a pointer into the CPU copy and remembers the byte range for unlock. One range is kept, so
// unlock before locking again. An Offset equal to the buffer's size passes with Size 0 and leaves
// an empty range.
hresult Tvertexbuffer::lock(std::uint32_t Offset, std::uint32_t Size, void** Data, std::uint32_t Flags) {
  (void)Flags;  // the driver keeps what draws still read
  if (!Data || Offset > memory.size()) return error_invalidcall;
  // Size 0 means the rest of the buffer: in 1000 bytes, Offset 200 gives 800, and the range is 200
  // to 1000.
  if (Size == 0) Size = static_cast<std::uint32_t>(memory.size()) - Offset;
  if (Offset + Size > memory.size()) return error_invalidcall;
  *Data = memory.data() + Offset;
  dirtyfrom = Offset;
  dirtyto = Offset + Size;
  return s_ok;
}

// Sends just the locked range to GL. Without a lock before it the range is empty, nothing is sent
// and the call still succeeds.
hresult Tvertexbuffer::unlock() {
  if (name && dirtyto > dirtyfrom && device && device->makecurrent()) {
    glBindBuffer(GL_ARRAY_BUFFER, name);
    device->glvertexbuffer = name;
    glBufferSubData(GL_ARRAY_BUFFER, dirtyfrom, dirtyto - dirtyfrom, memory.data() + dirtyfrom);
  }
  dirtyfrom = dirtyto = 0;
  return s_ok;
}

Tindexbuffer::~Tindexbuffer() { dropgl(); }
// Unlike the vertex buffer, no note of a bound index buffer is reset here.
void Tindexbuffer::dropgl() {
  if (name && device && device->makecurrent()) glDeleteBuffers(1, &name);
  name = 0;
}

// Same contract as the vertex buffer's lock: offsets count bytes, not indices, so index 30 starts
// at byte 60.
hresult Tindexbuffer::lock(std::uint32_t Offset, std::uint32_t Size, void** Data, std::uint32_t Flags) {
  (void)Flags;  // the driver keeps what draws still read
  if (!Data || Offset > memory.size()) return error_invalidcall;
  if (Size == 0) Size = static_cast<std::uint32_t>(memory.size()) - Offset;
  if (Offset + Size > memory.size()) return error_invalidcall;
  *Data = memory.data() + Offset;
  dirtyfrom = Offset;
  dirtyto = Offset + Size;
  return s_ok;
}

hresult Tindexbuffer::unlock() {
  if (name && dirtyto > dirtyfrom && device && device->makecurrent()) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, dirtyfrom, dirtyto - dirtyfrom, memory.data() + dirtyfrom);
  }
  dirtyfrom = dirtyto = 0;
  return s_ok;
}

// Records size, format and the discard flag only; no GL storage is made here. A format outside the
// adapter's depth list gets its own error code, apart from that for bad arguments.
hresult Tdevice::createdepthstencilsurface(std::uint32_t Width, std::uint32_t Height, format Format, std::uint32_t,
                                           std::uint32_t, bool Discard, Tsurface** Surface, void*) {
  if (!Surface || Width == 0 || Height == 0 || !makecurrent()) return error_invalidcall;
  if (!contains(fakeadapter().depth, Format)) return error_notavailable;
  auto* s = new Tsurface(this);
  s->w = Width;
  s->h = Height;
  s->fmt = Format;
  s->isdepth = true;
  s->depthdiscard = Discard;
  *Surface = s;
  return s_ok;
}

// Creates the CPU copy, the GL texture or both: render targets have only the GL texture, system
// memory textures only the CPU copy, others both. Zero sizes leave the caller's pointer untouched,
// while the later checks fail with it set to null.
hresult Tdevice::createtexture(std::uint32_t Width, std::uint32_t Height, std::uint32_t Levels, std::uint32_t Usage,
                               format Format, pool Pool, Ttexture** Texture, void*) {
  if (!Texture || Width == 0 || Height == 0 || !makecurrent()) return error_invalidcall;
  *Texture = nullptr;
  GLint maxsize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxsize);
  if (Width > static_cast<std::uint32_t>(maxsize) || Height > static_cast<std::uint32_t>(maxsize))
    return error_invalidcall;
  const Tfakeadapter& p = fakeadapter();
  if ((Usage & usage_rendertarget) ? !contains(p.rendertarget, Format) : !contains(p.texture, Format))
    return error_invalidcall;
  // A render target gets no CPU copy, and a system memory texture no GL one; together they would
  // have no pixels at all.
  if ((Usage & usage_rendertarget) && Pool != pool_default) return error_invalidcall;
  auto* t = new Ttexture(this);
  t->w = Width;
  t->h = Height;
  t->usage = Usage;
  t->fmt = Format;
  t->memorypool = Pool;
  // An automatic chain is one level to the caller and all levels to GL.
  t->levels = (Levels == 0 || (Usage & usage_autogenmipmap)) ? fullchain(Width, Height)
                                                             : std::min(Levels, fullchain(Width, Height));
  if (!(Usage & usage_rendertarget)) {
    // The pitch is exactly one row, without padding; upload's unpack settings and the size check
    // in updatetexture build on this.
    t->pitch = static_cast<int>(Width) * bytesof(Format);
    t->memory.assign(static_cast<std::size_t>(t->pitch) * Height, 0);
  }
  if (Pool != pool_systemmem) {
    Tglformat g = glformatof(Format);
    glGenTextures(1, &t->name);
    glBindTexture(GL_TEXTURE_2D, t->name);
    gltexture = t->name;
    // This is the index of the last level, hence one less: a 256x64 texture with its full chain
    // has 9 levels and gets 8. Left at GL's default, a shorter chain would count as incomplete
    // under a mipmapping filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->levels) - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Allocates level 0 only; glGenerateMipmap makes the others in usemips. The format and type
    // must suit what upload sends later.
    glTexImage2D(GL_TEXTURE_2D, 0, g.internal, static_cast<GLsizei>(Width), static_cast<GLsizei>(Height), 0,
                 g.native ? g.fmt : GL_BGRA, g.native ? g.type : GL_UNSIGNED_BYTE, nullptr);
    // Replaces GL's undefined contents with the zeros of the CPU copy. A render target stays
    // undefined until something is drawn or cleared.
    if (!t->memory.empty()) t->upload();
    // Needed for render targets, which skip the upload that would set it.
    t->mipsstale = t->levels > 1;
  }
  *Texture = t;
  return s_ok;
}

hresult Tdevice::createvertexbuffer(std::uint32_t Length, std::uint32_t, std::uint32_t FVF, pool,
                                    Tvertexbuffer** Buffer, void*) {
  if (!Buffer || Length == 0 || !makecurrent()) return error_invalidcall;
  auto* b = new Tvertexbuffer(this);
  b->memory.assign(Length, 0);
  b->fvf = FVF;
  glGenBuffers(1, &b->name);
  glBindBuffer(GL_ARRAY_BUFFER, b->name);
  glvertexbuffer = b->name;
  // Reserves the full size now, because glBufferSubData in unlock can't enlarge a buffer. The
  // contents are undefined in GL until a locked range is sent.
  glBufferData(GL_ARRAY_BUFFER, Length, nullptr, GL_STREAM_DRAW);
  *Buffer = b;
  return s_ok;
}

// Only 16-bit indices are accepted; Length counts bytes, so 600 bytes hold 300 indices.
hresult Tdevice::createindexbuffer(std::uint32_t Length, std::uint32_t, format Format, pool, Tindexbuffer** Buffer,
                                   void*) {
  if (!Buffer || Length == 0 || Format != fmt_index16 || !makecurrent()) return error_invalidcall;
  auto* b = new Tindexbuffer(this);
  b->memory.assign(Length, 0);
  glGenBuffers(1, &b->name);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->name);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, Length, nullptr, GL_STREAM_DRAW);
  *Buffer = b;
  return s_ok;
}

// Copies a system memory texture over a default pool one of the same size and format. Level counts
// may differ, as only level 0 is copied. A render target fails as Dest: its CPU copy is empty, so
// the sizes differ.
hresult Tdevice::updatetexture(Ttexture* Source, Ttexture* Dest) {
  if (!Source || !Dest || Source->memorypool != pool_systemmem || Dest->memorypool != pool_default ||
      Source->w != Dest->w || Source->h != Dest->h || Source->fmt != Dest->fmt ||
      Dest->memory.size() != Source->memory.size())
    return error_invalidcall;
  // Dest keeps its own copy, so a later lock reads the new pixels and Source may change freely.
  Dest->memory = Source->memory;
  Dest->upload();
  return s_ok;
}

}  // namespace vm::d9
