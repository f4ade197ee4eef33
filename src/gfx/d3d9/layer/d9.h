// A small Direct3D 9-like layer of our own, on the OpenGL compatibility
// profile: only what the Direct3D 9 provider calls. Objects are reference
// counted (Tref holds one reference); results are codes as the provider
// expects them. Pre-transformed vertices use pixel centres on whole
// coordinates; an unbound texture reads as opaque white; the viewport is the
// clip. There is no depth or stencil test (the provider turns both off):
// depth-stencil surfaces are objects that can be made, set and cleared, but
// they hold nothing, since nothing could ever read them. What the adapter
// offers (formats, multisampling, the extended interfaces) and the faults it
// reports are set in fakeadapter(), so that the provider's searches and its
// lost-device paths can be driven by tests.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace vm::d9 {

using hresult = std::int32_t;
constexpr hresult s_ok = 0;
constexpr hresult status_occluded = 0x08760868;  // success: the window cannot be seen
constexpr hresult e_fail = static_cast<hresult>(0x80004005u);
constexpr hresult error_invalidcall = static_cast<hresult>(0x8876086Cu);
constexpr hresult error_notavailable = static_cast<hresult>(0x8876086Au);
constexpr hresult error_devicelost = static_cast<hresult>(0x88760868u);
constexpr hresult error_devicenotreset = static_cast<hresult>(0x88760869u);
constexpr hresult error_driverinternalerror = static_cast<hresult>(0x88760827u);
constexpr hresult error_devicehung = static_cast<hresult>(0x88760874u);
inline bool succeeded(hresult r) { return r >= 0; }

// Formats by their numbers.
enum format : std::uint32_t {
  fmt_unknown = 0,
  fmt_r8g8b8 = 20,
  fmt_a8r8g8b8 = 21,
  fmt_x8r8g8b8 = 22,
  fmt_r5g6b5 = 23,
  fmt_x1r5g5b5 = 24,
  fmt_a1r5g5b5 = 25,
  fmt_a4r4g4b4 = 26,
  fmt_r3g3b2 = 27,
  fmt_a8 = 28,
  fmt_a8r3g3b2 = 29,
  fmt_x4r4g4b4 = 30,
  fmt_a2b10g10r10 = 31,
  fmt_a8b8g8r8 = 32,
  fmt_x8b8g8r8 = 33,
  fmt_g16r16 = 34,
  fmt_a2r10g10b10 = 35,
  fmt_a16b16g16r16 = 36,
  fmt_l8 = 50,
  fmt_a8l8 = 51,
  fmt_a4l4 = 52,
  fmt_d32 = 71,
  fmt_d15s1 = 73,
  fmt_d24s8 = 75,
  fmt_d24x8 = 77,
  fmt_d24x4s4 = 79,
  fmt_d16 = 80,
  fmt_l16 = 81,
  fmt_index16 = 101,
  fmt_r16f = 111,
  fmt_g16r16f = 112,
  fmt_a16b16g16r16f = 113,
  fmt_r32f = 114,
  fmt_g32r32f = 115,
  fmt_a32b32g32r32f = 116,
};

// Usages, pools, resource kinds.
constexpr std::uint32_t usage_rendertarget = 0x1, usage_depthstencil = 0x2, usage_writeonly = 0x8,
                        usage_dynamic = 0x200, usage_autogenmipmap = 0x400;
enum pool : std::uint32_t { pool_default = 0, pool_managed = 1, pool_systemmem = 2, pool_scratch = 3 };
enum resourcetype : std::uint32_t { rtype_surface = 1, rtype_texture = 3 };
constexpr std::uint32_t lock_discard = 0x2000;
constexpr std::uint32_t clear_target = 1, clear_zbuffer = 2, clear_stencil = 4;
constexpr std::uint32_t create_fpupreserve = 0x2, create_softwarevp = 0x20, create_hardwarevp = 0x40,
                        create_nowindowchanges = 0x800;
constexpr std::uint32_t sdkversion = 0x80000020;
constexpr std::uint32_t fvf_xyzrhw = 0x4, fvf_diffuse = 0x40, fvf_tex1 = 0x100;
constexpr std::uint32_t swap_discard = 1;
constexpr std::uint32_t presentflag_discarddepth = 0x2;
constexpr std::uint32_t interval_default = 0, interval_one = 1, interval_immediate = 0x80000000u;
enum primitive : std::uint32_t { prim_points = 1, prim_lines = 2, prim_triangles = 4 };

// Render states and their values.
enum renderstate : std::uint32_t {
  rs_zenable = 7, rs_fillmode = 8, rs_srcblend = 19, rs_destblend = 20, rs_cullmode = 22, rs_alpharef = 24,
  rs_alphafunc = 25, rs_alphablendenable = 27, rs_fogenable = 28, rs_alphatestenable = 15, rs_lighting = 137,
  rs_antialiasedlineenable = 176, rs_separatealphablendenable = 206, rs_srcblendalpha = 207, rs_destblendalpha = 208,
  rs_count = 256
};
enum blend : std::uint32_t {
  blend_zero = 1, blend_one = 2, blend_srccolor = 3, blend_invsrccolor = 4, blend_srcalpha = 5, blend_invsrcalpha = 6,
  blend_destalpha = 7, blend_invdestalpha = 8, blend_destcolor = 9, blend_invdestcolor = 10
};
constexpr std::uint32_t cull_none = 1, fill_solid = 3;
enum cmp : std::uint32_t {
  cmp_never = 1,
  cmp_less,
  cmp_equal,
  cmp_lessequal,
  cmp_greater,
  cmp_notequal,
  cmp_greaterequal,
  cmp_always
};
// Texture-stage states and their values.
enum stagestate : std::uint32_t {
  tss_colorop = 1,
  tss_colorarg1 = 2,
  tss_colorarg2 = 3,
  tss_alphaop = 4,
  tss_alphaarg1 = 5,
  tss_alphaarg2 = 6,
  tss_count = 33
};
constexpr std::uint32_t top_disable = 1, top_selectarg1 = 2, top_selectarg2 = 3, top_modulate = 4;
constexpr std::uint32_t ta_diffuse = 0, ta_current = 1, ta_texture = 2;
// Sampler states and filters.
enum samplerstate : std::uint32_t { samp_magfilter = 5, samp_minfilter = 6, samp_mipfilter = 7, samp_count = 14 };
constexpr std::uint32_t texf_none = 0, texf_point = 1, texf_linear = 2;
constexpr int stagecount = 2;

struct displaymode {
  std::uint32_t Size = 24;
  std::uint32_t Width = 0, Height = 0, RefreshRate = 0;
  format Format = fmt_unknown;
  std::uint32_t ScanLineOrdering = 0;
};

struct presentparameters {
  std::uint32_t BackBufferWidth = 0, BackBufferHeight = 0;
  format BackBufferFormat = fmt_unknown;
  std::uint32_t BackBufferCount = 0;
  std::uint32_t MultiSampleType = 0, MultiSampleQuality = 0;
  std::uint32_t SwapEffect = 0;
  std::uintptr_t hDeviceWindow = 0;  // the SDL_Window*; 0 makes an offscreen chain
  bool Windowed = false;
  bool EnableAutoDepthStencil = false;
  format AutoDepthStencilFormat = fmt_unknown;
  std::uint32_t Flags = 0;
  std::uint32_t FullScreenRefreshRate = 0;
  std::uint32_t PresentationInterval = 0;
};

struct caps {
  std::uint32_t MaxVertexIndex = 0;
  std::uint32_t MaxTextureWidth = 0, MaxTextureHeight = 0;
};

struct viewport {
  std::uint32_t X = 0, Y = 0, Width = 0, Height = 0;
  float MinZ = 0, MaxZ = 1;
};

struct lockedrect {
  int Pitch = 0;
  void* pBits = nullptr;
};

struct rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The fake adapter: what it offers and the faults it reports.
struct Tfakeadapter {
  bool extended = true;          // the extended interfaces (the 9Ex creator) are offered
  bool createfails = false;      // no Direct3D object at all
  bool hardwarevpfails = false;  // hardware vertex processing is refused
  bool devicefails = false;      // no device either way
  std::uint32_t maxvertexindex = 0xFFFFFF;
  format displayformat = fmt_x8r8g8b8;
  // Formats that may be back buffers, textures (any usage but render target
  // and depth), render targets, and depth-stencil surfaces.
  std::vector<format> backbuffer{fmt_a8r8g8b8, fmt_x8r8g8b8, fmt_r5g6b5, fmt_x1r5g5b5, fmt_a1r5g5b5};
  std::vector<format> texture{fmt_a8r8g8b8, fmt_x8r8g8b8, fmt_r5g6b5, fmt_a1r5g5b5, fmt_x1r5g5b5,
                               fmt_a4r4g4b4, fmt_a8,       fmt_l8,     fmt_a8l8};
  std::vector<format> rendertarget{fmt_a8r8g8b8, fmt_x8r8g8b8};
  std::vector<format> depth{fmt_d24s8, fmt_d24x8, fmt_d16};
  // Multisample counts (2..16) and their quality levels.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> multisamples;
  // Faults: what the cooperative-level test and the device-state check
  // report (s_ok: nothing wrong), and resets that fail.
  hresult cooperativelevel = s_ok;
  hresult devicestate = s_ok;
  int resetfailures = 0;
  // Calls a test may want to see: multisample counts asked for, resets.
  std::vector<std::uint32_t> multisamplesasked;
  int resets = 0;
};
Tfakeadapter& fakeadapter();

class Tobject {
 public:
  Tobject() = default;
  virtual ~Tobject() = default;
  Tobject(const Tobject&) = delete;
  Tobject& operator=(const Tobject&) = delete;
  std::uint32_t addref() { return ++refs; }
  std::uint32_t release() {
    std::uint32_t left = --refs;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::uint32_t refs = 1;
};

// Holds one reference.
template <class T>
class Tref {
 public:
  Tref() = default;
  Tref(std::nullptr_t) {}
  Tref(const Tref& o) : p(o.p) {
    if (p) p->addref();
  }
  Tref(Tref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  ~Tref() { clear(); }
  Tref& operator=(Tref o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  // Takes over a reference already counted (what a creating call hands out).
  static Tref adopt(T* q) {
    Tref r;
    r.p = q;
    return r;
  }
  void clear() {
    if (p) std::exchange(p, nullptr)->release();
  }
  T* get() const { return p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
  T** out() {
    clear();
    return &p;
  }

 private:
  T* p = nullptr;
};

class Tdevice;
class Ttexture;

// An object of a device: it lets go of its GL objects when the device goes
// first (whoever still holds it keeps a husk that draws nothing).
class Tresource : public Tobject {
 public:
  explicit Tresource(Tdevice* d);
  ~Tresource() override;
  virtual void dropgl() {}
  Tdevice* device = nullptr;
};

// A picture the device can draw into, or a depth-stencil surface.
class Tsurface : public Tresource {
 public:
  std::uint32_t width() const { return w; }
  std::uint32_t height() const { return h; }

 private:
  friend class Tdevice;
  friend class Ttexture;
  friend class Tswapchain;
  using Tresource::Tresource;
  ~Tsurface() override;
  void dropgl() override;
  std::uint32_t w = 0, h = 0;
  format fmt = fmt_unknown;
  Ttexture* owner = nullptr;     // level 0 of this texture (holds a reference)
  std::uintptr_t window = 0;     // the back buffer of this window
  bool isdepth = false;  // a depth-stencil surface
  bool depthdiscard = false;
};

class Ttexture : public Tresource {
 public:
  std::uint32_t getlevelcount() const { return levels; }
  hresult lockrect(std::uint32_t Level, lockedrect* Locked, const rect* Rect, std::uint32_t Flags);
  hresult unlockrect(std::uint32_t Level);
  hresult getsurfacelevel(std::uint32_t Level, Tsurface** Surface);
  void generatemipsublevels();

 private:
  friend class Tdevice;
  friend class Tsurface;
  using Tresource::Tresource;
  ~Ttexture() override;
  void dropgl() override;
  void upload();
  void usemips(bool wanted);  // makes the chain current when a mipmapping filter reads it
  std::uint32_t framebuffer();
  std::uint32_t w = 0, h = 0, levels = 1, usage = 0;
  format fmt = fmt_unknown;
  pool memorypool = pool_default;
  std::uint32_t name = 0, fbo = 0;
  std::vector<std::uint8_t> memory;  // the CPU copy, in the texture's format
  int pitch = 0;
  bool locked = false;
  bool mipsstale = false;
  // A render target remembers the part drawn since its last whole clear
  // (pixels, right and bottom exclusive): while cleanoutside, every texel
  // outside it holds clearcolor. A second clear to that colour then clears
  // only that part, and texel copies from a target cleared transparent
  // touch only the pixels of that part (the alpha test drops the rest).
  bool cleanoutside = false;
  std::uint32_t clearcolor = 0;
  rect drawn;
  void include(const rect& r);
  // Filters last given to GL, to skip repeating them.
  int glmin = -1, glmag = -1;
};

class Tvertexbuffer : public Tresource {
 public:
  hresult lock(std::uint32_t Offset, std::uint32_t Size, void** Data, std::uint32_t Flags);
  hresult unlock();

 private:
  friend class Tdevice;
  using Tresource::Tresource;
  ~Tvertexbuffer() override;
  void dropgl() override;
  std::vector<std::uint8_t> memory;
  std::uint32_t name = 0, dirtyfrom = 0, dirtyto = 0;
  std::uint32_t fvf = 0;
};

class Tindexbuffer : public Tresource {
 public:
  hresult lock(std::uint32_t Offset, std::uint32_t Size, void** Data, std::uint32_t Flags);
  hresult unlock();

 private:
  friend class Tdevice;
  using Tresource::Tresource;
  ~Tindexbuffer() override;
  void dropgl() override;
  std::vector<std::uint8_t> memory;
  std::uint32_t name = 0, dirtyfrom = 0, dirtyto = 0;
};

class Tswapchain : public Tresource {
 public:
  hresult getbackbuffer(std::uint32_t Index, std::uint32_t Type, Tsurface** BackBuffer);
  hresult present(const rect* Source, const rect* Dest, std::uintptr_t Window, const void* Region,
                  std::uint32_t Flags);

 private:
  friend class Tdevice;
  using Tresource::Tresource;
  ~Tswapchain() override;
  presentparameters params;
  Tref<Ttexture> offscreen;  // the back buffer of a chain without a window
  std::uintptr_t window = 0;
};

class Tdirect3d : public Tobject {
 public:
  bool isextended() const { return extended; }  // answers the extended interface
  hresult getadapterdisplaymode(std::uint32_t Adapter, displaymode* Mode);
  hresult getadapterdisplaymodeex(std::uint32_t Adapter, displaymode* Mode, void* Rotation);
  hresult checkdevicetype(std::uint32_t Adapter, std::uint32_t DevType, format DisplayFormat, format BackBufferFormat,
                          bool Windowed);
  hresult checkdeviceformat(std::uint32_t Adapter, std::uint32_t DevType, format AdapterFormat, std::uint32_t Usage,
                            resourcetype RType, format CheckFormat);
  hresult checkdevicemultisampletype(std::uint32_t Adapter, std::uint32_t DevType, format SurfaceFormat, bool Windowed,
                                     std::uint32_t MultiSampleType, std::uint32_t* QualityLevels);
  hresult createdevice(std::uint32_t Adapter, std::uint32_t DevType, std::uintptr_t FocusWindow,
                       std::uint32_t BehaviorFlags, presentparameters* Params, Tdevice** Device);
  hresult createdeviceex(std::uint32_t Adapter, std::uint32_t DevType, std::uintptr_t FocusWindow,
                         std::uint32_t BehaviorFlags, presentparameters* Params, displaymode* FullScreenMode,
                         Tdevice** Device);

 private:
  friend Tdirect3d* direct3dcreate9(std::uint32_t);
  friend Tdirect3d* direct3dcreate9ex(std::uint32_t);
  hresult makedevice(std::uintptr_t window, std::uint32_t flags, presentparameters* params, bool ex, Tdevice** out);
  bool extended = false;
};
constexpr std::uint32_t devtypehal = 1;
constexpr std::uint32_t backbuffermono = 0;

Tdirect3d* direct3dcreate9(std::uint32_t SdkVersion);
Tdirect3d* direct3dcreate9ex(std::uint32_t SdkVersion);  // nullptr when the adapter lacks it

class Tdevice : public Tobject {
 public:
  bool isextended() const { return extended; }
  hresult getdevicecaps(caps* Caps);
  hresult TestCooperativeLevel();
  hresult checkdevicestate(std::uintptr_t Window);
  hresult reset(presentparameters* Params);
  hresult resetex(presentparameters* Params, displaymode* FullScreenMode);
  hresult createadditionalswapchain(presentparameters* Params, Tswapchain** Chain);
  hresult createdepthstencilsurface(std::uint32_t Width, std::uint32_t Height, format Format,
                                    std::uint32_t MultiSample, std::uint32_t Quality, bool Discard,
                                    Tsurface** Surface, void* SharedHandle);
  hresult createtexture(std::uint32_t Width, std::uint32_t Height, std::uint32_t Levels, std::uint32_t Usage,
                        format Format, pool Pool, Ttexture** Texture, void* SharedHandle);
  hresult createvertexbuffer(std::uint32_t Length, std::uint32_t Usage, std::uint32_t FVF, pool Pool,
                             Tvertexbuffer** Buffer, void* SharedHandle);
  hresult createindexbuffer(std::uint32_t Length, std::uint32_t Usage, format Format, pool Pool,
                            Tindexbuffer** Buffer, void* SharedHandle);
  hresult updatetexture(Ttexture* Source, Ttexture* Dest);
  hresult getrendertarget(std::uint32_t Index, Tsurface** Surface);
  hresult setrendertarget(std::uint32_t Index, Tsurface* Surface);
  hresult getdepthstencilsurface(Tsurface** Surface);
  hresult setdepthstencilsurface(Tsurface* Surface);
  hresult clear(std::uint32_t Count, const void* Rects, std::uint32_t Flags, std::uint32_t Color, float Z,
                std::uint32_t Stencil);
  hresult setviewport(const viewport* Viewport);
  hresult getviewport(viewport* Viewport);
  hresult beginscene();
  hresult endscene();
  hresult present(const rect* Source, const rect* Dest, std::uintptr_t Window, const void* Region);
  hresult presentex(const rect* Source, const rect* Dest, std::uintptr_t Window, const void* Region,
                    std::uint32_t Flags);
  hresult setpixelshader(void* Shader);
  hresult setvertexshader(void* Shader);
  hresult setfvf(std::uint32_t FVF);
  hresult setrenderstate(renderstate State, std::uint32_t Value);
  hresult getrenderstate(renderstate State, std::uint32_t* Value);
  hresult settexturestagestate(std::uint32_t Stage, stagestate Type, std::uint32_t Value);
  hresult gettexturestagestate(std::uint32_t Stage, stagestate Type, std::uint32_t* Value);
  hresult setsamplerstate(std::uint32_t Sampler, samplerstate Type, std::uint32_t Value);
  hresult getsamplerstate(std::uint32_t Sampler, samplerstate Type, std::uint32_t* Value);
  hresult settexture(std::uint32_t Stage, Ttexture* Texture);
  hresult setstreamsource(std::uint32_t Stream, Tvertexbuffer* Buffer, std::uint32_t Offset, std::uint32_t Stride);
  hresult setindices(Tindexbuffer* Buffer);
  hresult drawprimitive(primitive Type, std::uint32_t StartVertex, std::uint32_t Count);
  hresult drawindexedprimitive(primitive Type, int BaseVertex, std::uint32_t MinIndex, std::uint32_t NumVertices,
                               std::uint32_t StartIndex, std::uint32_t Count);

  // Diagnostics: reads a render-target surface (or the current back buffer)
  // as A8R8G8B8 rows from the top; waits until drawing has finished.
  bool readsurface(Tsurface* Surface, std::uint32_t* Dest);
  void wait();

 private:
  friend class Tdirect3d;
  friend class Ttexture;
  friend class Tswapchain;
  friend class Tsurface;
  friend class Tresource;
  friend class Tvertexbuffer;
  friend class Tindexbuffer;
  ~Tdevice() override;
  std::vector<Tresource*> resources;
  bool makecurrent();
  void applytarget();
  void applystates(bool textured, std::uint32_t first, std::uint32_t count, bool indexed, int basevertex);
  // What the batch of triangles asks of its texture: whether any of them
  // shrinks it (only then are its smaller levels read), and whether every
  // one copies texels one to one onto pixel centres.
  void measure(Ttexture* tex, std::uint32_t first, std::uint32_t count, int basevertex, bool& minifies,
               bool& copies, bool& onemove, double& du, double& dv) const;
  void setscissor(const rect& r);  // in the target's pixels from the top
  void recorddrawn(primitive type, std::uint32_t first, std::uint32_t count, bool indexed, int basevertex);
  void draw(primitive type, std::uint32_t first, std::uint32_t count, bool indexed, int basevertex);
  hresult resetwith(presentparameters* params);
  bool extended = false;
  void* context = nullptr;  // the SDL_GLContext
  std::uintptr_t focuswindow = 0;
  presentparameters params;
  Tref<Tsurface> backbuffer, autodepth, target, depth;
  Tref<Ttexture> textures[stagecount];
  Tref<Tvertexbuffer> stream;
  Tref<Tindexbuffer> indices;
  std::uint32_t stride = 0;
  viewport currentviewport;
  std::array<std::uint32_t, rs_count> renderstates{};
  std::array<std::array<std::uint32_t, tss_count>, stagecount> stagestates{};
  std::array<std::uint32_t, samp_count> samplerstates{};
  bool inscene = false;
  bool lost = false;
  // What GL was last given, to skip repeating it.
  std::uint32_t boundfbo = ~0u;
  bool targetflipped = false;
  std::uint32_t glblend[4] = {};
  int glblendon = -1, glalphatest = -1, gltexturing = -1;
  std::uint32_t glalpharef = ~0u, glalphafunc = ~0u;
  std::uint32_t gltexture = 0;
  std::uint64_t glcombine = ~0ull;
  std::uint32_t glvertexbuffer = 0;
  int projw = -1, projh = -1;
  viewport glscissor{~0u, ~0u, ~0u, ~0u, 0, 0};
};

}  // namespace vm::d9
