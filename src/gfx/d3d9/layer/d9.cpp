// The Direct3D 9-like layer on OpenGL's fixed-function pipeline: one
// compatibility context per device, made on its focus window (other windows
// of the same kind borrow it), textures and framebuffer objects for render
// targets, buffer objects for vertices and indices.
#include "gfx/d3d9/layer/d9.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx.h"

namespace vm::d9 {

namespace {

// Window handles travel through the interface as integers; here each one is an SDL_Window pointer.
SDL_Window* windowof(std::uintptr_t handle) { return reinterpret_cast<SDL_Window*>(handle); }

bool contains(const std::vector<Tformat>& list, Tformat f) { return std::find(list.begin(), list.end(), f) != list.end(); }

// How a format is given to GL: natively, or converted to A8R8G8B8 rows.
struct Tglformat {
  // The internal format is GL's storage; format and type describe the rows handed over. When
  // native is false, bytes is 0 and must not be used as a size or divisor.
  GLint internal;
  GLenum format, type;
  int bytes;
  bool native;
};

Tglformat glformatof(Tformat f) {
  switch (f) {
    case fmta8r8g8b8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true};
    case fmtx8r8g8b8:
      // The storage has no alpha, so the unused top byte is dropped and sampling returns alpha 1.
      return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true};
    case fmtr5g6b5:
      return {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, true};
    case fmta1r5g5b5:
      // The reversed type with GL_BGRA puts blue in the lowest five bits and alpha in the top bit,
      // which is the platform's 16-bit layout, so no conversion is needed.
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true};
    case fmtx1r5g5b5:
      return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true};
    case fmta4r4g4b4:
      return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true};
    case fmta8:
      return {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, 1, true};
    case fmtl8:  // luminance reads as grey, like the platform
      return {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, true};
    case fmta8l8:
      return {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, true};
    default:
      break;
  }
  // Everything else is stored as 8-bit RGBA and has to be converted row by row, as
  // Ttexture::upload does.
  return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0, false};
}

// The framework format of the same name, for the converters.
TGfxPixelFormat frameworkformat(Tformat f) {
  // Only formats that glformatof does not take natively are listed, since the others never go
  // through the converters.
  switch (f) {
    case fmtr8g8b8: return apf_R8G8B8;
    case fmtr3g3b2: return apf_R3G3B2;
    case fmta8r3g3b2: return apf_A8R3G3B2;
    case fmtx4r4g4b4: return apf_X4R4G4B4;
    case fmta2b10g10r10: return apf_A2B10G10R10;
    case fmta8b8g8r8: return apf_A8B8G8R8;
    case fmtx8b8g8r8: return apf_X8B8G8R8;
    case fmtg16r16: return apf_G16R16;
    case fmta2r10g10b10: return apf_A2R10G10B10;
    case fmta16b16g16r16: return apf_A16B16G16R16;
    case fmta4l4: return apf_A4L4;
    case fmtl16: return apf_L16;
    case fmtr16f: return apf_R16F;
    case fmtg16r16f: return apf_G16R16F;
    case fmta16b16g16r16f: return apf_A16B16G16R16F;
    case fmtr32f: return apf_R32F;
    case fmtg32r32f: return apf_G32R32F;
    case fmta32b32g32r32f: return apf_A32B32G32R32F;
    default: return apf_Unknown;
  }
}

// Bytes of one pixel in the system copy, not in GL's storage. For fmtr8g8b8 that is 24 / 8 = 3,
// although GL is given four.
int bytesof(Tformat f) {
  Tglformat g = glformatof(f);
  if (g.native) return g.bytes;
  return PixelFormatBits(frameworkformat(f)) / 8;
}

// A value outside the list blends as GL_ONE.
GLenum glblendof(std::uint32_t b) {
  switch (b) {
    case blendzero: return GL_ZERO;
    case blendone: return GL_ONE;
    case blendsrccolor: return GL_SRC_COLOR;
    case blendinvsrccolor: return GL_ONE_MINUS_SRC_COLOR;
    case blendsrcalpha: return GL_SRC_ALPHA;
    case blendinvsrcalpha: return GL_ONE_MINUS_SRC_ALPHA;
    case blenddestalpha: return GL_DST_ALPHA;
    case blendinvdestalpha: return GL_ONE_MINUS_DST_ALPHA;
    case blenddestcolor: return GL_DST_COLOR;
    case blendinvdestcolor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

GLenum glcmpof(std::uint32_t c) {
  switch (c) {
    case cmpnever: return GL_NEVER;
    case cmpless: return GL_LESS;
    case cmpequal: return GL_EQUAL;
    case cmplessequal: return GL_LEQUAL;
    case cmpgreater: return GL_GREATER;
    case cmpnotequal: return GL_NOTEQUAL;
    case cmpgreaterequal: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// Number of levels down to 1 x 1, counted along the longer side. For 640 x 480 the side runs 640,
// 320, 160, 80, 40, 20, 10, 5, 2, 1, which gives 10.
std::uint32_t fullchain(std::uint32_t w, std::uint32_t h) {
  std::uint32_t n = 1;
  for (std::uint32_t s = std::max(w, h); s > 1; s >>= 1) ++n;
  return n;
}

}  // namespace

// One record shared by all objects of the layer. It says which formats and sample counts are
// offered and which calls are to fail, and it also counts resets and logs multisample queries.
Tplatform& platform() {
  static Tplatform p;
  return p;
}

// ---- resources -----------------------------------------------------------------------------
Tresource::Tresource(Tdevice* d) : device(d) {
  if (device) device->resources.push_back(this);
}

Tresource::~Tresource() {
  // A device that was destroyed first has set this pointer to null, and its list must no longer be
  // touched.
  if (!device) return;
  auto& list = device->resources;
  auto it = std::find(list.begin(), list.end(), this);
  if (it != list.end()) list.erase(it);
}

// Gives back the reference GetSurfaceLevel took, so a texture lives at least as long as the
// surfaces handed out for it.
Tsurface::~Tsurface() {
  if (owner) owner->Release();
}

// A surface has no GL object of its own; it refers to a window or to its owner's texture.
void Tsurface::dropgl() {}

// Grows drawn to the smallest rectangle around both. {0, 0, 10, 10} with {20, 5, 30, 8} becomes
// {0, 0, 30, 10}.
void Ttexture::include(const Trect& r) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  // An empty rectangle is replaced rather than joined, as its zero corner would stretch the result
  // to the origin.
  if (drawn.left >= drawn.right || drawn.top >= drawn.bottom) {
    drawn = r;
    return;
  }
  drawn.left = std::min(drawn.left, r.left);
  drawn.top = std::min(drawn.top, r.top);
  drawn.right = std::max(drawn.right, r.right);
  drawn.bottom = std::max(drawn.bottom, r.bottom);
}

// The GL objects go here, while device is still set; the base destructor then takes the texture
// off the device's list.
Ttexture::~Ttexture() { dropgl(); }

void Ttexture::dropgl() {
  if (device && device->makecurrent()) {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (name) glDeleteTextures(1, &name);
    // GL may give a deleted name to a new object. Had the device still remembered the old name, it
    // would skip a bind that is needed.
    if (device->gltexture == name) device->gltexture = 0;
    if (device->boundfbo == fbo) device->boundfbo = ~0u;
  }
  fbo = name = 0;
}

// Makes the framebuffer object the first time the texture is a target. The device's context must
// be current, which applytarget's callers see to.
std::uint32_t Ttexture::framebuffer() {
  if (!fbo && name) {
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    device->boundfbo = ~0u;  // bound, but not yet set up as the target
  }
  return fbo;
}

// Sends the whole system copy to level 0. System memory textures have no GL name and render
// targets have no system copy, so both return at once.
void Ttexture::upload() {
  if (!name || memory.empty() || !device || !device->makecurrent()) return;
  Tglformat g = glformatof(format);
  glBindTexture(GL_TEXTURE_2D, name);
  device->gltexture = name;
  // Rows follow each other without padding, so GL's usual rounding to 4 bytes would shift them. A
  // row of three fmtl8 pixels takes 3 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (g.native) {
    // GL wants the row length in pixels, while pitch is in bytes.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / g.bytes);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), g.format, g.type,
                    memory.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  } else {
    // Other formats are unpacked into 32-bit pixels first, in the layout that CreateTexture
    // declared for their storage.
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
      RowToArgb(memory.data() + static_cast<std::size_t>(y) * pitch, rows.data() + static_cast<std::size_t>(y) * w,
                frameworkformat(format), static_cast<int>(w));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA,
                    GL_UNSIGNED_BYTE, rows.data());
  }
  // Back to GL's default, so other pixel transfers are not affected.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Only level 0 is new now; the smaller levels still show the old picture until usemips rebuilds
  // them.
  mipsstale = levels > 1;
}

// Rebuilds the smaller levels if a draw is going to read them. Several uploads or passes into the
// texture between two such draws thus cost one rebuild.
void Ttexture::usemips(bool wanted) {
  if (!wanted || !mipsstale || !name) return;
  glBindTexture(GL_TEXTURE_2D, name);
  device->gltexture = name;
  glGenerateMipmap(GL_TEXTURE_2D);
  mipsstale = false;
}

// Hands out a pointer into the system copy, so locking does not wait for GL. Only level 0 can be
// locked, one lock at a time, and a render target is refused because its memory is empty.
Tresult Ttexture::LockRect(std::uint32_t Level, Tlockedrect* Locked, const Trect* Rect, std::uint32_t Flags) {
  (void)Flags;
  if (!Locked || Level != 0 || locked || memory.empty()) return rinvalidcall;
  int x = 0, y = 0;
  if (Rect) {
    // The rectangle has to be non-empty and entirely inside the texture; it is not clipped.
    if (Rect->left < 0 || Rect->top < 0 || Rect->right > static_cast<int>(w) || Rect->bottom > static_cast<int>(h) ||
        Rect->left >= Rect->right || Rect->top >= Rect->bottom)
      return rinvalidcall;
    x = Rect->left;
    y = Rect->top;
  }
  Locked->Pitch = pitch;
  // With pitch 64 and 4 bytes a pixel, the corner x = 2, y = 3 lies at 3 * 64 + 2 * 4 = 200 bytes.
  // The caller steps between rows by the full pitch.
  Locked->pBits = memory.data() + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bytesof(format);
  locked = true;
  return rok;
}

Tresult Ttexture::UnlockRect(std::uint32_t Level) {
  if (Level != 0 || !locked) return rinvalidcall;
  locked = false;
  // The locked rectangle is not remembered, so the whole level is sent even after a small lock. A
  // system memory texture reaches GL later, through UpdateTexture.
  if (pool != poolsystemmem) upload();
  return rok;
}

// Each call makes a new surface object for the same pixels, so two surfaces of one texture have
// different addresses. The caller owns the returned reference.
Tresult Ttexture::GetSurfaceLevel(std::uint32_t Level, Tsurface** Surface) {
  if (!Surface || Level != 0) return rinvalidcall;
  auto* s = new Tsurface(device);
  s->w = w;
  s->h = h;
  s->format = format;
  s->owner = this;
  AddRef();
  *Surface = s;
  return rok;
}

void Ttexture::GenerateMipSubLevels() {
  if (levels > 1) mipsstale = true;  // made when a mipmapping filter first reads them
}

Tvertexbuffer::~Tvertexbuffer() { dropgl(); }
void Tvertexbuffer::dropgl() {
  if (name && device && device->makecurrent()) {
    glDeleteBuffers(1, &name);
    // The name may be reused by the next buffer, so the remembered binding is forgotten with it.
    if (device->glvertexbuffer == name) device->glvertexbuffer = 0;
  }
  name = 0;
}

// Gives a pointer into the system copy and notes the byte range for Unlock. The copy also stays
// readable for measure and recorddrawn, which look at vertex positions on the CPU.
Tresult Tvertexbuffer::Lock(std::uint32_t Offset, std::uint32_t Size, void** Data, std::uint32_t Flags) {
  (void)Flags;  // the driver keeps what draws still read
  if (!Data || Offset > memory.size()) return rinvalidcall;
  // Size 0 means everything from Offset on: with 100 bytes and Offset 40 that is 60.
  if (Size == 0) Size = static_cast<std::uint32_t>(memory.size()) - Offset;
  if (Offset + Size > memory.size()) return rinvalidcall;
  *Data = memory.data() + Offset;
  // One range is kept. A new Lock replaces it, so each Lock should be followed by its Unlock.
  dirtyfrom = Offset;
  dirtyto = Offset + Size;
  return rok;
}

// Sends just the noted range to GL and then empties it, so an Unlock without a Lock sends nothing.
Tresult Tvertexbuffer::Unlock() {
  if (name && dirtyto > dirtyfrom && device && device->makecurrent()) {
    glBindBuffer(GL_ARRAY_BUFFER, name);
    device->glvertexbuffer = name;
    glBufferSubData(GL_ARRAY_BUFFER, dirtyfrom, dirtyto - dirtyfrom, memory.data() + dirtyfrom);
  }
  dirtyfrom = dirtyto = 0;
  return rok;
}

Tindexbuffer::~Tindexbuffer() { dropgl(); }
void Tindexbuffer::dropgl() {
  // No remembered binding has to be reset, because draw binds the index buffer anew for every
  // indexed call.
  if (name && device && device->makecurrent()) glDeleteBuffers(1, &name);
  name = 0;
}

// Works as for vertex buffers: the noted range goes to GL in Unlock, and Size 0 means the rest of
// the buffer.
Tresult Tindexbuffer::Lock(std::uint32_t Offset, std::uint32_t Size, void** Data, std::uint32_t Flags) {
  (void)Flags;  // the driver keeps what draws still read
  if (!Data || Offset > memory.size()) return rinvalidcall;
  if (Size == 0) Size = static_cast<std::uint32_t>(memory.size()) - Offset;
  if (Offset + Size > memory.size()) return rinvalidcall;
  *Data = memory.data() + Offset;
  dirtyfrom = Offset;
  dirtyto = Offset + Size;
  return rok;
}

Tresult Tindexbuffer::Unlock() {
  if (name && dirtyto > dirtyfrom && device && device->makecurrent()) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, dirtyfrom, dirtyto - dirtyfrom, memory.data() + dirtyfrom);
  }
  dirtyfrom = dirtyto = 0;
  return rok;
}

// ---- swap chains ---------------------------------------------------------------------------
Tswapchain::~Tswapchain() = default;

// An offscreen chain returns its texture's surface. A window chain returns a surface without owner
// that carries the window, from which applytarget knows which window to make current.
Tresult Tswapchain::GetBackBuffer(std::uint32_t Index, std::uint32_t Type, Tsurface** BackBuffer) {
  if (!BackBuffer || Index != 0 || Type != backbuffermono || !device) return rinvalidcall;
  if (offscreen) return offscreen->GetSurfaceLevel(0, BackBuffer);
  auto* s = new Tsurface(device);
  s->w = params.BackBufferWidth;
  s->h = params.BackBufferHeight;
  s->format = params.BackBufferFormat;
  s->window = window;
  *BackBuffer = s;
  return rok;
}

// An offscreen chain has nothing to show and simply succeeds. The rectangles, the window override
// and the flags are ignored.
Tresult Tswapchain::Present(const Trect*, const Trect*, std::uintptr_t, const void*, std::uint32_t) {
  if (!device) return rinvalidcall;
  if (platform().cooperativelevel != rok) return rdevicelost;
  if (window && device->makecurrent()) {
    // SDL swaps the buffers of a window with the context current on it, so the device's context
    // moves to the chain's window and returns to the focus window afterwards.
    SDL_GL_MakeCurrent(windowof(window), static_cast<SDL_GLContext>(device->context));
    SDL_GL_SwapWindow(windowof(window));
    SDL_GL_MakeCurrent(windowof(device->focuswindow), static_cast<SDL_GLContext>(device->context));
    // Changing windows leaves the old framebuffer setup in doubt; the impossible value makes
    // applytarget set it up again.
    device->boundfbo = ~0u;
  }
  return rok;
}

// ---- the Direct3D object -------------------------------------------------------------------
Tdirect3d* Direct3DCreate9(std::uint32_t SdkVersion) {
  if (SdkVersion != sdkversion || platform().createfails) return nullptr;
  return new Tdirect3d;
}

// As Direct3DCreate9, but also null where the platform is not marked extended. The flag it sets
// opens the Ex methods.
Tdirect3d* Direct3DCreate9Ex(std::uint32_t SdkVersion) {
  if (SdkVersion != sdkversion || platform().createfails || !platform().extended) return nullptr;
  auto* d = new Tdirect3d;
  d->extended = true;
  return d;
}

// Succeeds even when SDL's video is not started; width, height and refresh rate then keep their
// defaults and only the format is filled in.
Tresult Tdirect3d::GetAdapterDisplayMode(std::uint32_t Adapter, Tdisplaymode* Mode) {
  if (Adapter != 0 || !Mode) return rinvalidcall;
  *Mode = Tdisplaymode{};
  SDL_DisplayMode m{};
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &m) == 0) {
    Mode->Width = static_cast<std::uint32_t>(m.w);
    Mode->Height = static_cast<std::uint32_t>(m.h);
    Mode->RefreshRate = static_cast<std::uint32_t>(m.refresh_rate);
  }
  Mode->Format = platform().displayformat;
  return rok;
}

Tresult Tdirect3d::GetAdapterDisplayModeEx(std::uint32_t Adapter, Tdisplaymode* Mode, void*) {
  if (!extended) return rinvalidcall;
  return GetAdapterDisplayMode(Adapter, Mode);
}

// Only the back-buffer format decides. The adapter format and the windowed flag are accepted and
// ignored.
Tresult Tdirect3d::CheckDeviceType(std::uint32_t Adapter, std::uint32_t DevType, Tformat, Tformat BackBufferFormat,
                                   bool) {
  if (Adapter != 0 || DevType != devtypehal) return rinvalidcall;
  return contains(platform().backbuffer, BackBufferFormat) ? rok : rnotavailable;
}

// The usage picks the list: depth formats count only for surfaces, render targets and plain
// textures only for the texture type. The depth test comes first because it expects another
// resource type than the rest.
Tresult Tdirect3d::CheckDeviceFormat(std::uint32_t Adapter, std::uint32_t DevType, Tformat, std::uint32_t Usage,
                                     Tresourcetype RType, Tformat CheckFormat) {
  if (Adapter != 0 || DevType != devtypehal) return rinvalidcall;
  const Tplatform& p = platform();
  if (Usage & usagedepthstencil) return RType == rtypesurface && contains(p.depth, CheckFormat) ? rok : rnotavailable;
  if (RType != rtypetexture) return rnotavailable;
  if (Usage & usagerendertarget) return contains(p.rendertarget, CheckFormat) ? rok : rnotavailable;
  return contains(p.texture, CheckFormat) ? rok : rnotavailable;
}

Tresult Tdirect3d::CheckDeviceMultiSampleType(std::uint32_t Adapter, std::uint32_t DevType, Tformat, bool,
                                              std::uint32_t MultiSampleType, std::uint32_t* QualityLevels) {
  if (Adapter != 0 || DevType != devtypehal) return rinvalidcall;
  Tplatform& p = platform();
  // Every count asked for is logged, including those refused below.
  p.multisamplesasked.push_back(MultiSampleType);
  // 0 and 1 both mean no multisampling and are granted with one quality level, whatever the table
  // says.
  if (MultiSampleType <= 1) {
    if (QualityLevels) *QualityLevels = 1;
    return rok;
  }
  for (const auto& [count, levels] : p.multisamples)
    if (count == MultiSampleType) {
      if (QualityLevels) *QualityLevels = levels;
      return rok;
    }
  return rnotavailable;
}

Tresult Tdirect3d::CreateDevice(std::uint32_t Adapter, std::uint32_t DevType, std::uintptr_t FocusWindow,
                                std::uint32_t BehaviorFlags, Tpresentparameters* Params, Tdevice** Device) {
  if (Adapter != 0 || DevType != devtypehal || !Params || !Device) return rinvalidcall;
  return makedevice(FocusWindow, BehaviorFlags, Params, false, Device);
}

Tresult Tdirect3d::CreateDeviceEx(std::uint32_t Adapter, std::uint32_t DevType, std::uintptr_t FocusWindow,
                                  std::uint32_t BehaviorFlags, Tpresentparameters* Params, Tdisplaymode*,
                                  Tdevice** Device) {
  if (!extended || Adapter != 0 || DevType != devtypehal || !Params || !Device) return rinvalidcall;
  return makedevice(FocusWindow, BehaviorFlags, Params, true, Device);
}

// Creates the GL context on the window, then lets resetwith build the device's state. On success
// params holds the final back-buffer size, and the caller owns the device.
Tresult Tdirect3d::makedevice(std::uintptr_t window, std::uint32_t flags, Tpresentparameters* params, bool ex,
                              Tdevice** out) {
  const Tplatform& p = platform();
  *out = nullptr;
  // A refusal can be limited to hardware vertex processing, in which case the same call without
  // that flag goes through.
  if (p.devicefails || ((flags & createhardwarevp) && p.hardwarevpfails)) return rnotavailable;
  // The window to present to takes precedence over the focus window passed separately.
  std::uintptr_t focus = params->hDeviceWindow ? params->hDeviceWindow : window;
  // SDL can make a context only on a window created for OpenGL, so others are refused here.
  if (!focus || !(SDL_GetWindowFlags(windowof(focus)) & SDL_WINDOW_OPENGL)) return rinvalidcall;
  // A compatibility context: the fixed-function pipeline does the work.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  // The context shares no objects with another one, so GL names are valid only within their own
  // device.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  SDL_GLContext context = SDL_GL_CreateContext(windowof(focus));
  if (!context) return rnotavailable;
  auto* d = new Tdevice;
  d->extended = ex;
  d->context = context;
  d->focuswindow = focus;
  d->params = *params;
  if (d->resetwith(params) != rok) {
    // The device already owns the context, so releasing it also deletes the context.
    d->Release();
    return rnotavailable;
  }
  *out = d;
  return rok;
}

// ---- the device ----------------------------------------------------------------------------
Tdevice::~Tdevice() {
  // The device lets go of its own references first. Resources nobody else holds are destroyed by
  // this and leave the list while it and the context still exist.
  backbuffer.clear();
  autodepth.clear();
  target.clear();
  depth.clear();
  for (auto& t : textures) t.clear();
  stream.clear();
  indices.clear();
  // What others still hold lets go of its GL objects now, while the context exists.
  for (Tresource* r : std::vector<Tresource*>(resources)) {
    r->dropgl();
    // A resource that outlives the device must not come back to it; with a null pointer its
    // destructor touches neither list nor GL.
    r->device = nullptr;
  }
  resources.clear();
  if (context) {
    // The context is taken off the window before it is deleted.
    if (SDL_GL_GetCurrentContext() == context) SDL_GL_MakeCurrent(windowof(focuswindow), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
  }
}

// Makes sure GL calls reach this device's context. Only the context is compared, not the window,
// so another chain's window may stay current; applytarget and Present choose the window
// themselves.
bool Tdevice::makecurrent() {
  if (!context) return false;
  if (SDL_GL_GetCurrentContext() == context) return true;
  // Another context was current, so nothing is assumed about the framebuffer binding.
  boundfbo = ~0u;
  return SDL_GL_MakeCurrent(windowof(focuswindow), static_cast<SDL_GLContext>(context)) == 0;
}

// Shared by creation and Reset: settles the size, restores the default states, makes new window
// surfaces and forgets what was sent to GL. Textures and buffers keep their GL objects, since the
// context stays the same.
Tresult Tdevice::resetwith(Tpresentparameters* p) {
  if (!makecurrent()) return rnotavailable;
  params = *p;
  // If either side is 0, both are taken from the window, in pixels rather than in SDL's window
  // units. The result is also written back to the caller.
  if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(windowof(focuswindow), &w, &h);
    params.BackBufferWidth = static_cast<std::uint32_t>(w);
    params.BackBufferHeight = static_cast<std::uint32_t>(h);
  }
  *p = params;
  SDL_GL_SetSwapInterval(params.PresentationInterval == intervalimmediate ? 0 : 1);
  // The platform's initial states.
  renderstates.fill(0);
  // Depth testing starts on only if the device makes its own depth surface.
  renderstates[rszenable] = params.EnableAutoDepthStencil ? 1 : 0;
  renderstates[rsfillmode] = fillsolid;
  renderstates[rssrcblend] = blendone;
  renderstates[rsdestblend] = blendzero;
  renderstates[rscullmode] = 3;
  renderstates[rsalphafunc] = cmpalways;
  renderstates[rslighting] = 1;
  renderstates[rssrcblendalpha] = blendone;
  renderstates[rsdestblendalpha] = blendzero;
  for (int s = 0; s < stagecount; ++s) {
    stagestates[s].fill(0);
    // Stage 0 starts as texture times diffuse and the later stages start switched off.
    stagestates[s][tsscolorop] = s == 0 ? topmodulate : topdisable;
    stagestates[s][tsscolorarg1] = tatexture;
    stagestates[s][tsscolorarg2] = tacurrent;
    stagestates[s][tssalphaop] = s == 0 ? topselectarg1 : topdisable;
    stagestates[s][tssalphaarg1] = tatexture;
    stagestates[s][tssalphaarg2] = tacurrent;
  }
  samplerstates.fill(0);
  samplerstates[sampmagfilter] = texfpoint;
  samplerstates[sampminfilter] = texfpoint;
  samplerstates[sampmipfilter] = texfnone;
  // References to textures and buffers set before the reset are dropped; the caller has to set
  // them again.
  for (auto& t : textures) t.clear();
  stream.clear();
  indices.clear();
  // A surface without owner that carries the focus window stands for the window's own back buffer.
  auto* bb = new Tsurface(this);
  bb->w = params.BackBufferWidth;
  bb->h = params.BackBufferHeight;
  bb->format = params.BackBufferFormat;
  bb->window = focuswindow;
  // adopt takes over the reference the new surface was born with; adding another would keep it
  // alive for good.
  backbuffer = Tref<Tsurface>::adopt(bb);
  target = backbuffer;
  autodepth.clear();
  if (params.EnableAutoDepthStencil) {
    auto* ds = new Tsurface(this);  // the window's own depth and stencil
    ds->w = bb->w;
    ds->h = bb->h;
    ds->format = params.AutoDepthStencilFormat;
    ds->window = focuswindow;
    autodepth = Tref<Tsurface>::adopt(ds);
  }
  // Null when no automatic depth surface was asked for.
  depth = autodepth;
  viewport = Tviewport{0, 0, bb->w, bb->h, 0, 1};
  // GL's side: fixed function, everything re-sent on the next draw.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glShadeModel(GL_SMOOTH);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // The scissor test stays on for good. applytarget sets GL's viewport to the whole target and
  // uses the scissor to confine drawing and clearing to the Direct3D viewport.
  glEnable(GL_SCISSOR_TEST);
  glActiveTexture(GL_TEXTURE0);
  glClientActiveTexture(GL_TEXTURE0);
  // The combiner mode is needed for the operations and sources that applystates sets per colour
  // and alpha.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  boundfbo = ~0u;
  // From here on the remembered GL states get values no real state has, so the first draw finds a
  // difference everywhere and sends everything.
  glblendon = glalphatest = gltexturing = -1;
  glcombine = ~0ull;
  glalpharef = glalphafunc = ~0u;
  std::fill(std::begin(glblend), std::end(glblend), 0u);
  gltexture = glvertexbuffer = 0;
  projw = projh = -1;
  glscissor = Tviewport{~0u, ~0u, ~0u, ~0u, 0, 0};
  // Ends the state in which draw and Clear do nothing.
  lost = false;
  return rok;
}

// The texture limit is GL's own and is reported for both sides; it is 0 if the context cannot be
// made current.
Tresult Tdevice::GetDeviceCaps(Tcaps* Caps) {
  if (!Caps) return rinvalidcall;
  *Caps = Tcaps{};
  Caps->MaxVertexIndex = platform().maxvertexindex;
  GLint size = 0;
  if (makecurrent()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  Caps->MaxTextureWidth = Caps->MaxTextureHeight = static_cast<std::uint32_t>(size);
  return rok;
}

Tresult Tdevice::TestCooperativeLevel() {
  Tresult r = platform().cooperativelevel;
  // The loss is remembered until resetwith, so drawing stays off even if the platform's level
  // turns good again by itself.
  if (r != rok) lost = true;
  return r;
}

// Only for extended devices. A state set on the platform goes before the window's; a minimized
// window then reports roccluded, and no window at all reports rok.
Tresult Tdevice::CheckDeviceState(std::uintptr_t Window) {
  if (!extended) return rinvalidcall;
  if (platform().devicestate != rok) return platform().devicestate;
  if (Window && (SDL_GetWindowFlags(windowof(Window)) & SDL_WINDOW_MINIMIZED)) return roccluded;
  return rok;
}

Tresult Tdevice::Reset(Tpresentparameters* Params) {
  if (!Params) return rinvalidcall;
  Tplatform& p = platform();
  // A set number of resets fails first: with 2, two calls return rdevicelost and the third goes
  // on.
  if (p.resetfailures > 0) {
    --p.resetfailures;
    return rdevicelost;
  }
  // Only rdevicelost blocks a reset. Any other level passes and is set to rok below.
  if (p.cooperativelevel == rdevicelost) return rdevicelost;  // not yet resettable
  ++p.resets;
  p.cooperativelevel = rok;
  p.devicestate = rok;
  return resetwith(Params);
}

Tresult Tdevice::ResetEx(Tpresentparameters* Params, Tdisplaymode*) {
  if (!extended) return rinvalidcall;
  return Reset(Params);
}

// Makes a chain for a window, or for a texture when no window is given. The final size is written
// back to Params, where the caller can read it for a matching depth surface.
Tresult Tdevice::CreateAdditionalSwapChain(Tpresentparameters* Params, Tswapchain** Chain) {
  if (!Params || !Chain || !makecurrent()) return rinvalidcall;
  *Chain = nullptr;
  if (Params->hDeviceWindow && !(SDL_GetWindowFlags(windowof(Params->hDeviceWindow)) & SDL_WINDOW_OPENGL))
    return rinvalidcall;
  if (!contains(platform().backbuffer, Params->BackBufferFormat)) return rnotavailable;
  // As in resetwith, a missing side takes both from the window. Without a window there is nothing
  // to ask, and CreateTexture then refuses the zero size.
  if (Params->hDeviceWindow && (Params->BackBufferWidth == 0 || Params->BackBufferHeight == 0)) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(windowof(Params->hDeviceWindow), &w, &h);
    Params->BackBufferWidth = static_cast<std::uint32_t>(w);
    Params->BackBufferHeight = static_cast<std::uint32_t>(h);
  }
  auto* c = new Tswapchain(this);
  c->params = *Params;
  c->window = Params->hDeviceWindow;
  if (!c->window) {  // an offscreen chain: its back buffer is a render target
    Ttexture* t = nullptr;
    if (CreateTexture(Params->BackBufferWidth, Params->BackBufferHeight, 1, usagerendertarget, fmta8r8g8b8,
                      pooldefault, &t, nullptr) != rok) {
      // Releasing the chain here keeps a failed call from leaving an object behind; Chain stays
      // null.
      c->Release();
      return rnotavailable;
    }
    c->offscreen = Tref<Ttexture>::adopt(t);
  }
  *Chain = c;
  return rok;
}

// Makes a record of size and format only, with no GL storage behind it. The sample type and
// quality are ignored.
Tresult Tdevice::CreateDepthStencilSurface(std::uint32_t Width, std::uint32_t Height, Tformat Format, std::uint32_t,
                                           std::uint32_t, bool Discard, Tsurface** Surface, void*) {
  if (!Surface || Width == 0 || Height == 0 || !makecurrent()) return rinvalidcall;
  if (!contains(platform().depth, Format)) return rnotavailable;
  auto* s = new Tsurface(this);
  s->w = Width;
  s->h = Height;
  s->format = Format;
  // The mark by which SetRenderTarget refuses this surface as a colour target.
  s->isdepth = true;
  s->depthdiscard = Discard;
  *Surface = s;
  return rok;
}

// Validates against GL's size limit and the platform's format lists, then makes up to two stores:
// a system copy unless it is a render target, and a GL texture unless it lives in system memory.
Tresult Tdevice::CreateTexture(std::uint32_t Width, std::uint32_t Height, std::uint32_t Levels, std::uint32_t Usage,
                               Tformat Format, Tpool Pool, Ttexture** Texture, void*) {
  if (!Texture || Width == 0 || Height == 0 || !makecurrent()) return rinvalidcall;
  *Texture = nullptr;
  GLint maxsize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxsize);
  if (Width > static_cast<std::uint32_t>(maxsize) || Height > static_cast<std::uint32_t>(maxsize)) return rinvalidcall;
  const Tplatform& p = platform();
  // Render targets and plain textures have separate lists, so a format may be good for one and
  // refused for the other.
  if ((Usage & usagerendertarget) ? !contains(p.rendertarget, Format) : !contains(p.texture, Format))
    return rinvalidcall;
  // A render target needs a GL texture, which a system memory texture does not get.
  if ((Usage & usagerendertarget) && Pool != pooldefault) return rinvalidcall;
  auto* t = new Ttexture(this);
  t->w = Width;
  t->h = Height;
  t->usage = Usage;
  t->format = Format;
  t->pool = Pool;
  // An automatic chain is one level to the caller and all levels to GL.
  t->levels = (Levels == 0 || (Usage & usageautogenmipmap)) ? fullchain(Width, Height) : std::min(Levels, fullchain(Width, Height));
  // Without this copy LockRect refuses render targets, whose pixels exist in GL only.
  if (!(Usage & usagerendertarget)) {
    t->pitch = static_cast<int>(Width) * bytesof(Format);
    t->memory.assign(static_cast<std::size_t>(t->pitch) * Height, 0);
  }
  if (Pool != poolsystemmem) {
    Tglformat g = glformatof(Format);
    glGenTextures(1, &t->name);
    glBindTexture(GL_TEXTURE_2D, t->name);
    gltexture = t->name;
    // GL treats a mipmapped texture as incomplete if levels up to the maximum are missing.
    // Limiting it to levels - 1 makes a one-level texture complete with level 0 alone.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->levels) - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Reserves the storage without pixels. Formats that need conversion are declared as 32-bit
    // BGRA, just as upload will send them.
    glTexImage2D(GL_TEXTURE_2D, 0, g.internal, static_cast<GLsizei>(Width), static_cast<GLsizei>(Height), 0,
                 g.native ? g.format : GL_BGRA, g.native ? g.type : GL_UNSIGNED_BYTE, nullptr);
    // The zeroed copy is sent at once, so the texture has defined contents before its first lock.
    if (!t->memory.empty()) t->upload();
    t->mipsstale = t->levels > 1;
  }
  *Texture = t;
  return rok;
}

Tresult Tdevice::CreateVertexBuffer(std::uint32_t Length, std::uint32_t, std::uint32_t FVF, Tpool,
                                    Tvertexbuffer** Buffer, void*) {
  if (!Buffer || Length == 0 || !makecurrent()) return rinvalidcall;
  auto* b = new Tvertexbuffer(this);
  // The system copy is what Lock hands out, and draws read positions and texture coordinates from
  // it.
  b->memory.assign(Length, 0);
  b->fvf = FVF;
  glGenBuffers(1, &b->name);
  glBindBuffer(GL_ARRAY_BUFFER, b->name);
  glvertexbuffer = b->name;
  // GL's buffer gets its size now and its contents from Unlock.
  glBufferData(GL_ARRAY_BUFFER, Length, nullptr, GL_STREAM_DRAW);
  *Buffer = b;
  return rok;
}

Tresult Tdevice::CreateIndexBuffer(std::uint32_t Length, std::uint32_t, Tformat Format, Tpool, Tindexbuffer** Buffer,
                                   void*) {
  // Only 16-bit indices are accepted: draw passes GL_UNSIGNED_SHORT and counts two bytes an index.
  if (!Buffer || Length == 0 || Format != fmtindex16 || !makecurrent()) return rinvalidcall;
  auto* b = new Tindexbuffer(this);
  b->memory.assign(Length, 0);
  glGenBuffers(1, &b->name);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->name);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, Length, nullptr, GL_STREAM_DRAW);
  *Buffer = b;
  return rok;
}

// Copies a system memory texture into a default pool one of equal size and format. A render target
// as Dest fails the comparison of the copies, because its own is empty.
Tresult Tdevice::UpdateTexture(Ttexture* Source, Ttexture* Dest) {
  if (!Source || !Dest || Source->pool != poolsystemmem || Dest->pool != pooldefault || Source->w != Dest->w ||
      Source->h != Dest->h || Source->format != Dest->format || Dest->memory.size() != Source->memory.size())
    return rinvalidcall;
  // Dest's system copy is replaced too, so a later lock of Dest shows the new pixels.
  Dest->memory = Source->memory;
  Dest->upload();
  return rok;
}

// Returns the bound surface itself, not a copy, with one more reference that the caller has to
// release.
Tresult Tdevice::GetRenderTarget(std::uint32_t Index, Tsurface** Surface) {
  if (Index != 0 || !Surface || !target) return rinvalidcall;
  target->AddRef();
  *Surface = target.get();
  return rok;
}

Tresult Tdevice::SetRenderTarget(std::uint32_t Index, Tsurface* Surface) {
  if (Index != 0 || !Surface || Surface->isdepth) return rinvalidcall;
  // A surface taken from a plain texture is refused; only textures created as render targets can
  // be drawn into.
  if (Surface->owner && !(Surface->owner->usage & usagerendertarget)) return rinvalidcall;
  // The reference is added before the old target is let go. Setting the current target again
  // therefore cannot destroy it in between.
  Surface->AddRef();
  target = Tref<Tsurface>::adopt(Surface);
  viewport = Tviewport{0, 0, Surface->w, Surface->h, 0, 1};  // the whole of the new target
  // The actual switch waits for applytarget, so several changes without a draw between them cost
  // no GL calls.
  boundfbo = ~0u;
  return rok;
}

Tresult Tdevice::GetDepthStencilSurface(Tsurface** Surface) {
  if (!Surface) return rinvalidcall;
  *Surface = nullptr;
  // With no depth surface bound the result is null and rnotavailable, which a caller must tell
  // apart from a real failure.
  if (!depth) return rnotavailable;
  depth->AddRef();
  *Surface = depth.get();
  return rok;
}

// Null is allowed and means no depth surface.
Tresult Tdevice::SetDepthStencilSurface(Tsurface* Surface) {
  if (Surface) Surface->AddRef();
  depth = Tref<Tsurface>::adopt(Surface);
  boundfbo = ~0u;
  return rok;
}

// Brings GL in line with the target and viewport chosen since the last call: window, framebuffer,
// projection, scissor. The context must be current and target set. It has to run before
// setscissor, which relies on targetflipped and on the scissor being brought up to date here.
void Tdevice::applytarget() {
  Tsurface* t = target.get();
  std::uint32_t fbo = 0;
  // GL counts a window's rows from the bottom, so windows are drawn upside down to make row 0 the
  // top one. Textures are not flipped: their row 0 is also the first row when they are sampled.
  bool flipped = true;
  if (t->owner) {
    fbo = t->owner->framebuffer();
    flipped = false;
  } else if (t->window && t->window != focuswindow) {
    if (SDL_GL_GetCurrentWindow() != windowof(t->window)) {
      SDL_GL_MakeCurrent(windowof(t->window), static_cast<SDL_GLContext>(context));
      boundfbo = ~0u;
    }
  } else if (SDL_GL_GetCurrentWindow() != windowof(focuswindow)) {
    SDL_GL_MakeCurrent(windowof(focuswindow), static_cast<SDL_GLContext>(context));
    boundfbo = ~0u;
  }
  if (boundfbo != fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    boundfbo = fbo;
    // Drawing will change level 0, so the smaller levels have to be rebuilt before they are next
    // read.
    if (t->owner) t->owner->mipsstale = t->owner->levels > 1;
    glViewport(0, 0, static_cast<GLsizei>(t->w), static_cast<GLsizei>(t->h));
    // The impossible width makes the block below set the projection again.
    projw = -1;
  }
  if (projw != static_cast<int>(t->w) || projh != static_cast<int>(t->h) || targetflipped != flipped) {
    // Pixel centres on whole coordinates: x = 0 is the middle of the first column.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double w = t->w, h = t->h;
    if (flipped)
      glOrtho(-0.5, w - 0.5, h - 0.5, -0.5, -1, 1);
    else
      glOrtho(-0.5, w - 0.5, -0.5, h - 0.5, -1, 1);
    // Only the projection changes here; the mode goes back to the one resetwith left selected.
    glMatrixMode(GL_MODELVIEW);
    projw = static_cast<int>(t->w);
    projh = static_cast<int>(t->h);
    targetflipped = flipped;
    // The flipped scissor position depends on the target's height, so it has to be worked out
    // again.
    glscissor = Tviewport{~0u, ~0u, ~0u, ~0u, 0, 0};
  }
  if (glscissor.X != viewport.X || glscissor.Y != viewport.Y || glscissor.Width != viewport.Width ||
      glscissor.Height != viewport.Height) {
    // In a window 480 high, a viewport at Y 10 with height 100 ends at 110, so its lower edge is
    // GL row 480 - 110 = 370.
    int y = flipped ? static_cast<int>(t->h) - static_cast<int>(viewport.Y + viewport.Height)
                    : static_cast<int>(viewport.Y);
    glScissor(static_cast<GLint>(viewport.X), y, static_cast<GLsizei>(viewport.Width),
              static_cast<GLsizei>(viewport.Height));
    glscissor = viewport;
  }
}

// Clears within the viewport and keeps the record that lets texture targets skip work: while
// cleanoutside is set, every pixel outside drawn holds clearcolor. Lists of rectangles are
// refused.
Tresult Tdevice::Clear(std::uint32_t Count, const void*, std::uint32_t Flags, std::uint32_t Color, float Z,
                       std::uint32_t Stencil) {
  if (Count != 0 || !makecurrent() || !target) return rinvalidcall;
  // A lost device accepts the call and does nothing, so the caller learns of the loss elsewhere.
  if (lost) return rok;
  applytarget();
  GLbitfield mask = 0;
  if (Flags & clearTarget) {
    // Color is packed as A8R8G8B8: 0x80FF0000 gives red 1, green and blue 0 and alpha 128 / 255.
    glClearColor(((Color >> 16) & 0xFF) / 255.0f, ((Color >> 8) & 0xFF) / 255.0f, (Color & 0xFF) / 255.0f,
                 ((Color >> 24) & 0xFF) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  (void)Z;  // depth and stencil hold nothing that could be read
  (void)Stencil;
  if (!mask) return rok;
  Ttexture* tex = target->owner;
  if (tex) {
    const bool whole = viewport.X == 0 && viewport.Y == 0 && viewport.Width == target->w && viewport.Height == target->h;
    if (whole) {
      const bool same = tex->cleanoutside && tex->clearcolor == Color;
      // Nothing was drawn since the last clear to this colour, so the texture already looks as it
      // should.
      if (same && (tex->drawn.left >= tex->drawn.right || tex->drawn.top >= tex->drawn.bottom)) return rok;
      if (same) setscissor(tex->drawn);  // the rest holds that colour already
      glClear(mask);
      tex->cleanoutside = true;
      tex->clearcolor = Color;
      // Emptied only after setscissor has used it; from here every pixel holds the clear colour.
      tex->drawn = Trect{};
      // The scissor may have been narrowed to the drawn part, so the next draw has to set it
      // again.
      glscissor = Tviewport{~0u, ~0u, ~0u, ~0u, 0, 0};
      return rok;
    }
    // Clearing a part to another colour breaks the rule for those pixels, so they are counted as
    // drawn. Clearing it to the same colour leaves the rule intact.
    if (tex->cleanoutside && tex->clearcolor != Color)
      tex->include(Trect{static_cast<int>(viewport.X), static_cast<int>(viewport.Y),
                         static_cast<int>(viewport.X + viewport.Width), static_cast<int>(viewport.Y + viewport.Height)});
  }
  glClear(mask);
  return rok;
}

// Only stored; applytarget turns it into a scissor at the next draw or clear. It has to fit inside
// the target, so set the target first, which also resets the viewport.
Tresult Tdevice::SetViewport(const Tviewport* Viewport) {
  if (!Viewport || !target) return rinvalidcall;
  if (Viewport->X + Viewport->Width > target->w || Viewport->Y + Viewport->Height > target->h) return rinvalidcall;
  viewport = *Viewport;
  return rok;
}

Tresult Tdevice::GetViewport(Tviewport* Viewport) {
  if (!Viewport) return rinvalidcall;
  *Viewport = viewport;
  return rok;
}

// Scenes do not nest, and the draw methods fail outside one.
Tresult Tdevice::BeginScene() {
  if (inscene) return rinvalidcall;
  inscene = true;
  return rok;
}

Tresult Tdevice::EndScene() {
  if (!inscene) return rinvalidcall;
  inscene = false;
  return rok;
}

Tresult Tdevice::Present(const Trect*, const Trect*, std::uintptr_t, const void*) {
  if (platform().cooperativelevel != rok) return rdevicelost;
  if (!makecurrent()) return rinvalidcall;
  // A chain's window may still be current from drawing into it; the swap needs the focus window.
  if (SDL_GL_GetCurrentWindow() != windowof(focuswindow)) {
    SDL_GL_MakeCurrent(windowof(focuswindow), static_cast<SDL_GLContext>(context));
    boundfbo = ~0u;
  }
  SDL_GL_SwapWindow(windowof(focuswindow));
  return rok;
}

Tresult Tdevice::PresentEx(const Trect* Source, const Trect* Dest, std::uintptr_t Window, const void* Region,
                           std::uint32_t) {
  if (!extended) return rinvalidcall;
  return Present(Source, Dest, Window, Region);
}

// Null selects the fixed-function pipeline, which is all there is; a real shader is refused.
Tresult Tdevice::SetPixelShader(void* Shader) { return Shader ? rinvalidcall : rok; }
Tresult Tdevice::SetVertexShader(void* Shader) { return Shader ? rinvalidcall : rok; }
// Four floats of position, four bytes of colour and two floats of texture coordinates: 16 + 4 + 8
// = 28 bytes, the least stride draw accepts.
Tresult Tdevice::SetFVF(std::uint32_t FVF) {
  return FVF == (fvfxyzrhw | fvfdiffuse | fvftex1) ? rok : rinvalidcall;  // the one layout drawn
}

// Only recorded. applystates compares the values with what GL was last given, so setting a state
// back and forth between draws sends nothing.
Tresult Tdevice::SetRenderState(Trenderstate State, std::uint32_t Value) {
  if (State >= rscount) return rinvalidcall;
  renderstates[State] = Value;
  return rok;
}

Tresult Tdevice::GetRenderState(Trenderstate State, std::uint32_t* Value) {
  if (State >= rscount || !Value) return rinvalidcall;
  *Value = renderstates[State];
  return rok;
}

// All stages are stored and can be read back, but only stage 0 takes part in drawing.
Tresult Tdevice::SetTextureStageState(std::uint32_t Stage, Tstagestate Type, std::uint32_t Value) {
  if (Stage >= stagecount || Type >= tsscount) return rinvalidcall;
  stagestates[Stage][Type] = Value;
  return rok;
}

Tresult Tdevice::GetTextureStageState(std::uint32_t Stage, Tstagestate Type, std::uint32_t* Value) {
  if (Stage >= stagecount || Type >= tsscount || !Value) return rinvalidcall;
  *Value = stagestates[Stage][Type];
  return rok;
}

Tresult Tdevice::SetSamplerState(std::uint32_t Sampler, Tsamplerstate Type, std::uint32_t Value) {
  if (Sampler != 0 || Type >= sampcount) return rinvalidcall;
  samplerstates[Type] = Value;
  return rok;
}

Tresult Tdevice::GetSamplerState(std::uint32_t Sampler, Tsamplerstate Type, std::uint32_t* Value) {
  if (Sampler != 0 || Type >= sampcount || !Value) return rinvalidcall;
  *Value = samplerstates[Type];
  return rok;
}

Tresult Tdevice::SetTexture(std::uint32_t Stage, Ttexture* Texture) {
  if (Stage >= stagecount) return rinvalidcall;
  // A system memory texture has no GL texture to sample; it has to go through UpdateTexture first.
  if (Texture && Texture->pool == poolsystemmem) return rinvalidcall;
  if (Texture) Texture->AddRef();
  textures[Stage] = Tref<Ttexture>::adopt(Texture);
  return rok;
}

// Any stride is stored, but draw skips the call if it is less than 28. Null unbinds the buffer.
Tresult Tdevice::SetStreamSource(std::uint32_t Stream, Tvertexbuffer* Buffer, std::uint32_t Offset,
                                 std::uint32_t Stride) {
  if (Stream != 0 || Offset != 0) return rinvalidcall;
  if (Buffer) Buffer->AddRef();
  stream = Tref<Tvertexbuffer>::adopt(Buffer);
  stride = Stride;
  return rok;
}

Tresult Tdevice::SetIndices(Tindexbuffer* Buffer) {
  if (Buffer) Buffer->AddRef();
  indices = Tref<Tindexbuffer>::adopt(Buffer);
  return rok;
}

// Narrows the scissor to the part of r inside the viewport, given in target rows from the top. It
// uses targetflipped, so applytarget must have run for this target.
void Tdevice::setscissor(const Trect& r) {
  const Trect& v = r;
  int left = std::max(v.left, static_cast<int>(viewport.X)), top = std::max(v.top, static_cast<int>(viewport.Y));
  int right = std::min(v.right, static_cast<int>(viewport.X + viewport.Width));
  int bottom = std::min(v.bottom, static_cast<int>(viewport.Y + viewport.Height));
  // Without overlap the differences would be negative, which glScissor refuses; an empty rectangle
  // draws nothing, as wanted.
  if (right < left) right = left;
  if (bottom < top) bottom = top;
  // In a flipped target 100 high, bottom 30 becomes GL row 70.
  const int y = targetflipped ? static_cast<int>(target->h) - bottom : top;
  glScissor(left, y, right - left, bottom - top);
  glscissor = Tviewport{~0u, ~0u, ~0u, ~0u, 0, 0};  // the viewport's is set again before the next draw
}

// Adds the bounds of the vertices a draw uses to the target's drawn rectangle, read from the
// system copy. This upholds the rule that pixels outside it hold the clear colour.
void Tdevice::recorddrawn(Tprimitive type, std::uint32_t first, std::uint32_t count, bool indexed, int basevertex) {
  Ttexture* tex = target->owner;
  // A window, or a texture not yet cleared as a whole, has no such rule to uphold.
  if (!tex || !tex->cleanoutside) return;
  const std::size_t vertices = stream->memory.size() / stride;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  auto add = [&](std::size_t i) {
    // Indices past the end of the buffer are left out of the bounds.
    if (i >= vertices) return;
    float p[2];
    std::memcpy(p, stream->memory.data() + i * stride, 8);
    if (!any) {
      x0 = x1 = p[0];
      y0 = y1 = p[1];
      any = true;
    }
    x0 = std::min(x0, p[0]);
    x1 = std::max(x1, p[0]);
    y0 = std::min(y0, p[1]);
    y1 = std::max(y1, p[1]);
  };
  if (indexed) {
    const auto* index = reinterpret_cast<const std::uint16_t*>(indices->memory.data()) + first;
    const std::size_t available = indices->memory.size() / 2;
    // Reads no index past the end. With 12 indices, first 6 and count 4, the 12 wanted are cut to
    // 6.
    const std::size_t n = first >= available ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count) * 3, available - first);
    for (std::size_t k = 0; k < n; ++k) add(static_cast<std::size_t>(basevertex) + index[k]);
  } else {
    const std::size_t n = static_cast<std::size_t>(count) * (type == primpoints ? 1 : type == primlines ? 2 : 3);
    for (std::size_t k = 0; k < n; ++k) add(first + k);
  }
  if (!any) return;
  // Every pixel a primitive can touch, with a pixel to spare on each side.
  auto clampint = [](float v) { return static_cast<int>(std::clamp(v, -1e6f, 1e6f)); };
  // For x from 0.2 to 9.5 the result runs from 0 - 1 = -1 to 10 + 2 = 12, the right side being
  // exclusive. It may reach past the target; setscissor clips it when it is used.
  tex->include(Trect{clampint(std::floor(x0)) - 1, clampint(std::floor(y0)) - 1, clampint(std::ceil(x1)) + 2,
                     clampint(std::ceil(y1)) + 2});
}

// Studies how a batch maps pixels to texels. minifies: some triangle shrinks the texture. copies:
// each triangle moves texels by whole steps without scaling. onemove: the step is the same for all
// of them and nothing wraps; du and dv then hold it, texel minus pixel.
void Tdevice::measure(Ttexture* tex, std::uint32_t first, std::uint32_t count, int basevertex, bool& minifies,
                      bool& copies, bool& onemove, double& du, double& dv) const {
  minifies = false;
  copies = true;
  onemove = true;
  bool firstmove = true;
  const auto* index = reinterpret_cast<const std::uint16_t*>(indices->memory.data()) + first;
  const std::size_t vertices = stream->memory.size() / stride;
  const double w = tex->w, h = tex->h;
  for (std::uint32_t t = 0; t < count; ++t) {
    double x[3], y[3], u[3], v[3];
    for (int k = 0; k < 3; ++k) {
      const std::size_t i = static_cast<std::size_t>(basevertex) + index[t * 3 + k];
      // An index outside the buffer gives the cautious answer: use the mipmaps and assume no copy.
      if (i >= vertices) {
        minifies = true;
        copies = false;
        return;
      }
      float f[6];
      std::memcpy(f, stream->memory.data() + i * stride, 8);
      // Texture coordinates start at byte 20, after 16 bytes of position and 4 of colour.
      std::memcpy(f + 2, stream->memory.data() + i * stride + 20, 8);
      x[k] = f[0] + 0.5;  // on pixel corners
      y[k] = f[1] + 0.5;
      u[k] = f[2] * w;  // in texels
      v[k] = f[3] * h;
      if (u[k] < 0 || u[k] > w || v[k] < 0 || v[k] > h) onemove = false;  // wraps around
    }
    const double e1x = x[1] - x[0], e1y = y[1] - y[0], e2x = x[2] - x[0], e2y = y[2] - y[0];
    // Twice the signed area, so 0 means a degenerate triangle; skipping it also keeps the
    // divisions below from dividing by zero.
    const double det = e1x * e2y - e2x * e1y;
    if (det == 0) continue;  // covers no pixel
    const double t1u = u[1] - u[0], t1v = v[1] - v[0], t2u = u[2] - u[0], t2v = v[2] - v[0];
    // Solves the two edges for the change of u and v per pixel step in x and y. It is constant
    // over a triangle, as positions are already in screen space.
    const double dudx = (t1u * e2y - t2u * e1y) / det, dudy = (t2u * e1x - t1u * e2x) / det;
    const double dvdx = (t1v * e2y - t2v * e1y) / det, dvdy = (t2v * e1x - t1v * e2x) / det;
    // The larger squared texel step of the two directions. Comparing squares with 1 gives the same
    // answer as the lengths, without a square root.
    const double rho = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
    if (rho > 1.0) minifies = true;
    if (copies) {
      const double tu = u[0] - x[0], tv = v[0] - y[0];
      // The comparison is exact: all three corners need the same offset. A quad from -0.5 to 31.5
      // across a texture 32 wide gives x and u both 0 to 32, offset 0, and counts as a copy.
      for (int k = 1; k < 3 && copies; ++k) copies = u[k] - x[k] == tu && v[k] - y[k] == tv;
      copies = copies && tu == std::floor(tu) && tv == std::floor(tv);
      // The first triangle with an area sets the step the others are compared with.
      if (firstmove) {
        du = tu;
        dv = tv;
        firstmove = false;
      }
      onemove = onemove && tu == du && tv == dv;
    }
    // Neither answer can change any more, and onemove matters only for copies, so the remaining
    // triangles are skipped.
    if (minifies && !copies) return;
  }
}

// Sends the recorded states to GL where they differ from the last ones sent. It may also narrow
// the scissor, so it has to come after applytarget.
void Tdevice::applystates(bool textured, std::uint32_t first, std::uint32_t count, bool indexed, int basevertex) {
  const auto& rs = renderstates;
  int blendon = rs[rsalphablendenable] ? 1 : 0;
  if (blendon != glblendon) {
    blendon ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    glblendon = blendon;
  }
  // Blend factors are left alone while blending is off; the comparison catches up once it is on
  // again.
  if (blendon) {
    // Unless alpha has its own factors, it is blended with those of the colour.
    bool separate = rs[rsseparatealphablendenable] != 0;
    std::uint32_t b[4] = {rs[rssrcblend], rs[rsdestblend], separate ? rs[rssrcblendalpha] : rs[rssrcblend],
                          separate ? rs[rsdestblendalpha] : rs[rsdestblend]};
    if (!std::equal(b, b + 4, glblend)) {
      glBlendFuncSeparate(glblendof(b[0]), glblendof(b[1]), glblendof(b[2]), glblendof(b[3]));
      std::copy(b, b + 4, glblend);
    }
  }
  int alphatest = rs[rsalphatestenable] ? 1 : 0;
  if (alphatest != glalphatest) {
    alphatest ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST);
    glalphatest = alphatest;
  }
  if (alphatest && (glalphafunc != rs[rsalphafunc] || glalpharef != rs[rsalpharef])) {
    // The platform's reference is a byte and GL's a fraction: 128 becomes 128 / 255, about 0.502.
    glAlphaFunc(glcmpof(rs[rsalphafunc]), static_cast<float>(rs[rsalpharef] & 0xFF) / 255.0f);
    glalphafunc = rs[rsalphafunc];
    glalpharef = rs[rsalpharef];
  }
  // Stage 0 on GL's combiner. Without a texture the stage reads opaque
  // white, which leaves the diffuse colour as it is under modulation.
  const auto& st = stagestates[0];
  Ttexture* tex = textured ? textures[0].get() : nullptr;
  bool readstexture = st[tsscolorop] != topdisable &&
                      ((st[tsscolorop] == topselectarg1 && st[tsscolorarg1] == tatexture) ||
                       (st[tsscolorop] == topselectarg2 && st[tsscolorarg2] == tatexture) ||
                       (st[tssalphaop] == topselectarg1 && st[tssalphaarg1] == tatexture) ||
                       (st[tssalphaop] == topselectarg2 && st[tssalphaarg2] == tatexture));
  int texturing = tex && tex->name && st[tsscolorop] != topdisable ? 1 : 0;
  if (texturing != gltexturing) {
    texturing ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
    gltexturing = texturing;
  }
  if (!texturing) {
    if (readstexture) glColor4f(1, 1, 1, 1);  // only modulation reaches here in practice
    return;
  }
  if (gltexture != tex->name) {
    glBindTexture(GL_TEXTURE_2D, tex->name);
    gltexture = tex->name;
  }
  // Packs the six stage states, eight bits each, into one number, so a single comparison tells
  // whether the combiner has to be set again.
  const std::uint64_t combinekey = static_cast<std::uint64_t>(st[tsscolorop]) | static_cast<std::uint64_t>(st[tsscolorarg1]) << 8 |
                                static_cast<std::uint64_t>(st[tsscolorarg2]) << 16 |
                                static_cast<std::uint64_t>(st[tssalphaop]) << 24 |
                                static_cast<std::uint64_t>(st[tssalphaarg1]) << 32 |
                                static_cast<std::uint64_t>(st[tssalphaarg2]) << 40;
  // Any argument other than the texture reads the vertex colour; at stage 0 the current colour is
  // the diffuse one.
  auto source = [](std::uint32_t arg) { return arg == tatexture ? GL_TEXTURE : GL_PRIMARY_COLOR; };
  auto combine = [&](GLenum mode, GLenum src0, GLenum src1, std::uint32_t op, std::uint32_t a1, std::uint32_t a2) {
    if (op == topmodulate) {
      glTexEnvi(GL_TEXTURE_ENV, mode, GL_MODULATE);
      glTexEnvi(GL_TEXTURE_ENV, src0, source(a1));
      glTexEnvi(GL_TEXTURE_ENV, src1, source(a2));
    } else {
      // Operations other than modulation pass one source through: the second argument for
      // topselectarg2, the diffuse colour when disabled, otherwise the first argument.
      glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
      glTexEnvi(GL_TEXTURE_ENV, src0, source(op == topselectarg2 ? a2 : (op == topdisable ? tadiffuse : a1)));
    }
  };
  if (combinekey != glcombine) {
    combine(GL_COMBINE_RGB, GL_SRC0_RGB, GL_SRC1_RGB, st[tsscolorop], st[tsscolorarg1], st[tsscolorarg2]);
    combine(GL_COMBINE_ALPHA, GL_SRC0_ALPHA, GL_SRC1_ALPHA, st[tssalphaop], st[tssalphaarg1], st[tssalphaarg2]);
    glcombine = combinekey;
  }
  // The sampler's filters. Triangles that shrink nothing read only level 0
  // (GL then filters with the magnification filter), so the smaller levels
  // are brought up to date only for a batch that shrinks the texture; and a
  // batch of texel copies reads one texel per pixel whatever the filter.
  bool linear = samplerstates[sampminfilter] == texflinear;
  std::uint32_t mip = tex->levels > 1 ? samplerstates[sampmipfilter] : texfnone;
  int mag = samplerstates[sampmagfilter] == texflinear ? GL_LINEAR : GL_NEAREST;
  // Only indexed draws are measured; others keep the filters as set.
  if (indexed && indices) {
    bool minifies = true, copies = false, onemove = false;
    // Starting values are needed, because measure leaves them untouched when no triangle covers a
    // pixel.
    double du = 0, dv = 0;
    measure(tex, first, count, basevertex, minifies, copies, onemove, du, dv);
    if (!minifies) mip = texfnone;
    if (copies) {
      mip = texfnone;
      linear = false;
      mag = GL_NEAREST;
    }
    // Texels of a transparent clear colour fail the alpha test whatever the
    // diffuse colour, so a copy of such a target touches only the pixels of
    // the part drawn into it.
    const bool alphafromtexture =
        (st[tssalphaop] == topmodulate && (st[tssalphaarg1] == tatexture || st[tssalphaarg2] == tatexture)) ||
        (st[tssalphaop] == topselectarg1 && st[tssalphaarg1] == tatexture);
    // With a reference of at least 1, alpha 0 fails both comparisons, so such pixels are dropped.
    const bool dropszero = rs[rsalphatestenable] && (rs[rsalpharef] & 0xFF) >= 1 &&
                           (rs[rsalphafunc] == cmpgreaterequal || rs[rsalphafunc] == cmpgreater);
    // Texel equals pixel plus step, so the drawn part is moved back by it: texels 10 to 20 with du
    // 4 land on pixels 6 to 16. One step for the whole batch is required, as there is only one
    // scissor rectangle.
    if (copies && onemove && tex->cleanoutside && (tex->clearcolor >> 24) == 0 && alphafromtexture && dropszero)
      setscissor(Trect{tex->drawn.left - static_cast<int>(du), tex->drawn.top - static_cast<int>(dv),
                       tex->drawn.right - static_cast<int>(du), tex->drawn.bottom - static_cast<int>(dv)});
  }
  // The levels must be current before the draw that reads them; batches that do not shrink the
  // texture skip the work.
  tex->usemips(mip != texfnone);
  int min = mip == texfnone    ? (linear ? GL_LINEAR : GL_NEAREST)
            : mip == texfpoint ? (linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                               : (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
  // Filters belong to the texture object in GL, so the last values are remembered per texture and
  // not in the device.
  if (tex->glmin != min) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    tex->glmin = min;
  }
  if (tex->glmag != mag) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    tex->glmag = mag;
  }
}

// Common path of both draw methods. The target comes first, as the states may narrow its scissor;
// then the touched area is recorded and the arrays are set. For indexed draws first counts
// indices, otherwise vertices.
void Tdevice::draw(Tprimitive type, std::uint32_t first, std::uint32_t count, bool indexed, int basevertex) {
  // A shorter stride could not hold the vertex layout. These cases are skipped silently, and the
  // caller still gets rok.
  if (lost || !stream || !stream->name || stride < 28 || !makecurrent() || !target) return;
  applytarget();
  applystates(type == primtriangles || textures[0], first, count, indexed, basevertex);
  recorddrawn(type, first, count, indexed, basevertex);
  if (glvertexbuffer != stream->name) {
    glBindBuffer(GL_ARRAY_BUFFER, stream->name);
    glvertexbuffer = stream->name;
  }
  // x, y, z, rhw; the colour's bytes are B, G, R, A; u, v.
  const auto offset = [&](std::size_t o) {
    // glDrawElements takes no base vertex, so the start of the arrays is moved instead: base 4,
    // stride 28 and offset 16 give byte 128.
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(basevertex) * stride + o);
  };
  // Only x and y are passed on. They are already in target pixels, which the projection expects.
  glVertexPointer(2, GL_FLOAT, static_cast<GLsizei>(stride), offset(0));
  // GL_BGRA as the size lets GL read the packed colour as it lies in memory.
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(stride), offset(16));
  glTexCoordPointer(2, GL_FLOAT, static_cast<GLsizei>(stride), offset(20));
  GLenum mode = type == primpoints ? GL_POINTS : type == primlines ? GL_LINES : GL_TRIANGLES;
  if (!indexed) {
    // count is in primitives, GL wants vertices: 10 lines are 20.
    GLsizei n = static_cast<GLsizei>(count * (type == primpoints ? 1 : type == primlines ? 2 : 3));
    glDrawArrays(mode, static_cast<GLint>(first), n);
    return;
  }
  if (!indices || !indices->name) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->name);
  // With a buffer bound the pointer is a byte offset, two bytes an index.
  glDrawElements(mode, static_cast<GLsizei>(count * 3), GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first) * 2));
}

// Success means the arguments and the scene were in order, not that anything was drawn.
Tresult Tdevice::DrawPrimitive(Tprimitive Type, std::uint32_t StartVertex, std::uint32_t Count) {
  if (!inscene || (Type != primpoints && Type != primlines && Type != primtriangles)) return rinvalidcall;
  draw(Type, StartVertex, Count, false, 0);
  return rok;
}

// The two unnamed values, the range of vertices used, are not needed here and are ignored.
Tresult Tdevice::DrawIndexedPrimitive(Tprimitive Type, int BaseVertex, std::uint32_t, std::uint32_t,
                                      std::uint32_t StartIndex, std::uint32_t Count) {
  if (!inscene || Type != primtriangles) return rinvalidcall;
  draw(Type, StartIndex, Count, true, BaseVertex);
  return rok;
}

// Copies a surface, or the current target for null, to Dest as 32-bit BGRA with the top row first.
// Dest needs room for width times height values.
bool Tdevice::ReadSurface(Tsurface* Surface, std::uint32_t* Dest) {
  Tsurface* s = Surface ? Surface : target.get();
  if (!s || !Dest || !makecurrent()) return false;
  // The surface becomes the target for a moment, so applytarget can find its window or
  // framebuffer. The saved reference keeps the real target alive meanwhile.
  Tref<Tsurface> saved = target;
  s->AddRef();
  target = Tref<Tsurface>::adopt(s);
  Tviewport keep = viewport;
  applytarget();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(s->w), static_cast<GLsizei>(s->h), GL_BGRA, GL_UNSIGNED_BYTE, Dest);
  if (!s->owner) {  // the window's rows run from the bottom
    std::vector<std::uint32_t> row(s->w);
    // Swaps rows from the outside in; with 5 rows, 0 and 4 and then 1 and 3 change places and row
    // 2 stays.
    for (std::uint32_t y = 0; y < s->h / 2; ++y) {
      std::uint32_t* a = Dest + static_cast<std::size_t>(y) * s->w;
      std::uint32_t* b = Dest + static_cast<std::size_t>(s->h - 1 - y) * s->w;
      std::swap_ranges(a, a + s->w, b);
    }
  }
  target = saved;
  viewport = keep;
  // GL is still bound to the surface just read, so the next draw must set up its own target again.
  boundfbo = ~0u;
  return glGetError() == GL_NO_ERROR;
}

// Blocks until GL has carried out everything sent so far.
void Tdevice::Wait() {
  if (makecurrent()) glFinish();
}

}  // namespace vm::d9
