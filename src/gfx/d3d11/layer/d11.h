// A small Direct3D 11-like layer over Vulkan 1.3: the device and its
// immediate context, a factory with swap chains, buffers mapped with
// discard, 2D textures and their views, state objects, input layouts and
// shaders (SPIR-V). Only what the provider calls is here. Objects are shared
// references: whoever holds a view keeps its texture alive, and a replaced
// object is released when its last holder lets go.
//
// Conventions kept from the original model: normalised y points up and the
// first row of a target is its top (the viewport is flipped), pixel centres
// at half coordinates, texture row 0 at v = 0.
//
// Window thread only; nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vm::d11 {

using hresult = std::int32_t;
constexpr hresult s_ok = 0;
constexpr hresult s_false = 1;
constexpr hresult e_fail = static_cast<hresult>(0x80004005u);
constexpr hresult e_invalidarg = static_cast<hresult>(0x80070057u);
constexpr hresult e_outofmemory = static_cast<hresult>(0x8007000Eu);
constexpr hresult status_occluded = 0x087A0001;
constexpr hresult status_modechangeinprogress = 0x087A0008;
constexpr hresult error_invalidcall = static_cast<hresult>(0x887A0001u);
constexpr hresult error_unsupported = static_cast<hresult>(0x887A0004u);
constexpr hresult error_deviceremoved = static_cast<hresult>(0x887A0005u);
constexpr hresult error_devicehung = static_cast<hresult>(0x887A0006u);
constexpr hresult error_devicereset = static_cast<hresult>(0x887A0007u);
constexpr hresult error_driverinternalerror = static_cast<hresult>(0x887A0020u);
inline bool succeeded(hresult hr) { return hr >= 0; }

// Pixel formats by their published numbers.
enum format : std::uint32_t {
  fmt_unknown = 0,
  fmt_r32g32b32a32_float = 2,
  fmt_r16g16b16a16_float = 10,
  fmt_r16g16b16a16_unorm = 11,
  fmt_r32g32_float = 16,
  fmt_d32_float_s8x24_uint = 20,
  fmt_r10g10b10a2_unorm = 24,
  fmt_r8g8b8a8_unorm = 28,
  fmt_r16g16_float = 34,
  fmt_r16g16_unorm = 35,
  fmt_d32_float = 40,
  fmt_r32_float = 41,
  fmt_d24_unorm_s8_uint = 45,
  fmt_r8g8_unorm = 49,
  fmt_r16_float = 54,
  fmt_d16_unorm = 55,
  fmt_r16_unorm = 56,
  fmt_r16_uint = 57,
  fmt_r8_unorm = 61,
  fmt_a8_unorm = 65,
  fmt_r1_unorm = 66,
  fmt_b5g6r5_unorm = 85,
  fmt_b5g5r5a1_unorm = 86,
  fmt_b8g8r8a8_unorm = 87,
  fmt_b8g8r8x8_unorm = 88,
};
// Bits per pixel of a format by the published definitions; 0 when unknown.
int formatbits(format f);

// Format support bits.
enum : std::uint32_t {
  support_buffer = 0x1,
  support_texture2d = 0x20,
  support_mip = 0x1000,
  support_mipautogen = 0x2000,
  support_rendertarget = 0x4000,
  support_blendable = 0x8000,
  support_depthstencil = 0x10000,
  support_display = 0x80000,
};

enum drivertype : int { driver_unknown = 0, driver_hardware = 1, driver_warp = 5 };
enum featurelevel : std::uint32_t {
  level_9_1 = 0x9100,
  level_9_2 = 0x9200,
  level_9_3 = 0x9300,
  level_10_0 = 0xA000,
  level_10_1 = 0xA100,
  level_11_0 = 0xB000,
};

enum usage : int { usage_default = 0, usage_immutable = 1, usage_dynamic = 2, usage_staging = 3 };
enum : std::uint32_t {
  bind_vertexbuffer = 0x1,
  bind_indexbuffer = 0x2,
  bind_constantbuffer = 0x4,
  bind_shaderresource = 0x8,
  bind_rendertarget = 0x20,
  bind_depthstencil = 0x40,
};
constexpr std::uint32_t cpuaccess_write = 0x10000;
constexpr std::uint32_t misc_generatemips = 0x1;
enum mapkind : int { map_writediscard = 4 };

struct texture2ddesc {
  std::uint32_t width = 0, height = 0, miplevels = 1, arraysize = 1;
  format fmt = fmt_unknown;
  std::uint32_t samplecount = 1, samplequality = 0;
  usage use = usage_default;
  std::uint32_t bindflags = 0, cpuaccess = 0, miscflags = 0;
};
struct bufferdesc {
  std::uint32_t bytewidth = 0;
  usage use = usage_default;
  std::uint32_t bindflags = 0, cpuaccess = 0;
};
struct subresourcedata {
  const void* data = nullptr;
  std::uint32_t rowpitch = 0;
};
struct mappedsubresource {
  void* data = nullptr;
  std::uint32_t rowpitch = 0;
};

enum blend : int {
  blend_zero = 1,
  blend_one = 2,
  blend_srccolor = 3,
  blend_invsrccolor = 4,
  blend_srcalpha = 5,
  blend_invsrcalpha = 6,
  blend_destalpha = 7,
  blend_invdestalpha = 8,
  blend_destcolor = 9,
  blend_invdestcolor = 10,
};
enum blendop : int { blendop_add = 1 };
struct rendertargetblenddesc {
  bool enable = false;
  blend src = blend_one, dest = blend_zero;
  blendop op = blendop_add;
  blend srcalpha = blend_one, destalpha = blend_zero;
  blendop opalpha = blendop_add;
  std::uint8_t writemask = 15;
};
struct blenddesc {
  bool alphatocoverage = false, independentblend = false;
  rendertargetblenddesc target0;
};
enum fillmode : int { fill_solid = 3 };
enum cullmode : int { cull_none = 1 };
struct rasterizerdesc {
  fillmode fill = fill_solid;
  cullmode cull = cull_none;
  bool depthclip = true, scissor = false, multisample = false, antialiasedline = false;
};
struct depthstencildesc {
  bool depth = false, depthwrite = false, stencil = false;
};
enum filter : int { filter_point = 0x0, filter_minmaglinear_mippoint = 0x14, filter_linear = 0x15 };
enum addressmode : int { address_wrap = 1 };
struct samplerdesc {
  filter filt = filter_linear;
  addressmode u = address_wrap, v = address_wrap, w = address_wrap;
  float miplodbias = 0;
  std::uint32_t maxanisotropy = 1;
  int comparison = 1;  // never
  float border[4] = {1, 1, 1, 1};
  float minlod = 0, maxlod = 0;
};
struct inputelementdesc {
  const char* semantic = "";
  std::uint32_t semanticindex = 0;
  format fmt = fmt_unknown;
  std::uint32_t slot = 0, offset = 0;
};
struct viewport {
  float x = 0, y = 0, width = 0, height = 0, mindepth = 0, maxdepth = 1;
};
struct rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
enum topology : int { topology_undefined = 0, topology_pointlist = 1, topology_linelist = 2, topology_trianglelist = 4 };
enum : std::uint32_t { clear_depth = 1, clear_stencil = 2 };

class Tdevice;
class Tcontext;

class Tresource {
 public:
  virtual ~Tresource() = default;
};
// The objects; their contents are the layer's own.
class Tbuffer : public Tresource {};
#define VM_D11_OBJECT(name)      \
  class name {                   \
   public:                       \
    virtual ~name() = default;   \
  };
VM_D11_OBJECT(Tshaderresourceview)
VM_D11_OBJECT(Trendertargetview)
VM_D11_OBJECT(Tdepthstencilview)
VM_D11_OBJECT(Tblendstate)
VM_D11_OBJECT(Trasterizerstate)
VM_D11_OBJECT(Tdepthstencilstate)
VM_D11_OBJECT(Tsamplerstate)
VM_D11_OBJECT(Tinputlayout)
VM_D11_OBJECT(Tvertexshader)
VM_D11_OBJECT(Tpixelshader)
#undef VM_D11_OBJECT

template <class T>
using ref = std::shared_ptr<T>;

class Ttexture2d : public Tresource {
 public:
  virtual const texture2ddesc& desc() const = 0;
};

class Tdevice {
 public:
  virtual ~Tdevice() = default;
  virtual hresult checkformatsupport(format f, std::uint32_t& support) = 0;
  virtual hresult checkmultisamplequalitylevels(format f, std::uint32_t count, std::uint32_t& levels) = 0;
  virtual hresult createbuffer(const bufferdesc& desc, ref<Tbuffer>& out) = 0;
  // Initial data per level (nullptr: none; a default texture then holds 0).
  virtual hresult createtexture2d(const texture2ddesc& desc, const subresourcedata* initial, ref<Ttexture2d>& out) = 0;
  virtual hresult createshaderresourceview(const ref<Ttexture2d>& texture, ref<Tshaderresourceview>& out) = 0;
  virtual hresult createrendertargetview(const ref<Ttexture2d>& texture, ref<Trendertargetview>& out) = 0;
  virtual hresult createdepthstencilview(const ref<Ttexture2d>& texture, ref<Tdepthstencilview>& out) = 0;
  virtual hresult createblendstate(const blenddesc& desc, ref<Tblendstate>& out) = 0;
  virtual hresult createrasterizerstate(const rasterizerdesc& desc, ref<Trasterizerstate>& out) = 0;
  virtual hresult createdepthstencilstate(const depthstencildesc& desc, ref<Tdepthstencilstate>& out) = 0;
  virtual hresult createsamplerstate(const samplerdesc& desc, ref<Tsamplerstate>& out) = 0;
  // Code is SPIR-V, entry point "main".
  virtual hresult createvertexshader(const void* code, std::size_t length, ref<Tvertexshader>& out) = 0;
  virtual hresult createpixelshader(const void* code, std::size_t length, ref<Tpixelshader>& out) = 0;
  // Elements bind to the vertex shader's inputs by their order (location 0, 1, ...).
  virtual hresult createinputlayout(const inputelementdesc* elements, std::uint32_t count, const void* vscode,
                                    std::size_t vslength, ref<Tinputlayout>& out) = 0;
  virtual featurelevel obtainedlevel() const = 0;
  virtual drivertype driver() const = 0;
  // The physical device's name (for diagnostics).
  virtual std::string adaptername() const = 0;
};

class Tcontext {
 public:
  virtual ~Tcontext() = default;
  virtual void omsetblendstate(const ref<Tblendstate>& state, const float factor[4], std::uint32_t samplemask) = 0;
  virtual void omgetrendertargets(ref<Trendertargetview>& target, ref<Tdepthstencilview>& depth) = 0;
  virtual void omsetrendertargets(const ref<Trendertargetview>& target, const ref<Tdepthstencilview>& depth) = 0;
  virtual void omsetdepthstencilstate(const ref<Tdepthstencilstate>& state, std::uint32_t stencilref) = 0;
  virtual void rssetviewports(const viewport& vp) = 0;
  virtual void rssetstate(const ref<Trasterizerstate>& state) = 0;
  virtual void rssetscissorrects(const rect& r) = 0;
  virtual void clearrendertargetview(const ref<Trendertargetview>& view, const float color[4]) = 0;
  // The part of the view inside area (ClearView of the later model); the
  // rest keeps its pixels.
  virtual void clearview(const ref<Trendertargetview>& view, const float color[4], const rect& area) = 0;
  virtual void cleardepthstencilview(const ref<Tdepthstencilview>& view, std::uint32_t flags, float depth,
                                     std::uint8_t stencil) = 0;
  virtual void clearstate() = 0;
  virtual hresult map(const ref<Tresource>& resource, mapkind kind, mappedsubresource& out) = 0;
  virtual void unmap(const ref<Tresource>& resource) = 0;
  virtual void iasetinputlayout(const ref<Tinputlayout>& layout) = 0;
  virtual void iasetvertexbuffers(const ref<Tbuffer>& buffer, std::uint32_t stride, std::uint32_t offset) = 0;
  virtual void iasetindexbuffer(const ref<Tbuffer>& buffer, format fmt, std::uint32_t offset) = 0;
  virtual void iasetprimitivetopology(topology t) = 0;
  virtual void vssetshader(const ref<Tvertexshader>& shader) = 0;
  virtual void pssetshader(const ref<Tpixelshader>& shader) = 0;
  virtual void vssetconstantbuffers(std::uint32_t slot, const ref<Tbuffer>& buffer) = 0;
  virtual void pssetconstantbuffers(std::uint32_t slot, const ref<Tbuffer>& buffer) = 0;
  virtual void pssetshaderresources(std::uint32_t slot, const ref<Tshaderresourceview>& view) = 0;
  virtual void pssetsamplers(std::uint32_t slot, const ref<Tsamplerstate>& sampler) = 0;
  virtual void draw(std::uint32_t vertexcount, std::uint32_t first) = 0;
  virtual void drawindexed(std::uint32_t indexcount, std::uint32_t firstindex, std::int32_t basevertex) = 0;
  virtual void generatemips(const ref<Tshaderresourceview>& view) = 0;
  // Beyond the model, for tests and benchmarks: reads level 0 of a texture of
  // a four-byte format into A8R8G8B8 rows from the top; waits for the GPU.
  virtual bool readback(const ref<Ttexture2d>& texture, std::vector<std::uint32_t>& pixels) = 0;
  // Waits until every command given so far has finished.
  virtual void finish() = 0;
};

hresult createdevice(drivertype driver, const featurelevel* levels, std::uint32_t levelcount, ref<Tdevice>& device,
                     featurelevel& obtained, ref<Tcontext>& context);
// The Vulkan instance and device of the last released device are kept for
// the next one; this lets them go (at the end of the program's video).
void releaseidle();

// The swap chain's description as the model has it.
struct swapchaindesc {
  std::uint32_t width = 0, height = 0;
  format fmt = fmt_unknown;
  std::uint32_t samplecount = 1, samplequality = 0;
  std::uint32_t buffercount = 1;
  std::uintptr_t window = 0;  // the SDL_Window*
  bool windowed = true;
};
constexpr std::uint32_t present_test = 0x1;
constexpr std::uint32_t mwa_nowindowchanges = 0x1, mwa_noaltenter = 0x2;

class Tswapchain {
 public:
  virtual ~Tswapchain() = default;
  virtual hresult getdesc(swapchaindesc& out) = 0;
  virtual hresult getbuffer(ref<Ttexture2d>& out) = 0;
  virtual hresult resizebuffers(std::uint32_t count, std::uint32_t width, std::uint32_t height, format fmt) = 0;
  virtual hresult present(std::uint32_t syncinterval, std::uint32_t flags) = 0;
};

// The adapter's factory, reached from the device.
class Tfactory {
 public:
  virtual ~Tfactory() = default;
  // A window made with the Vulkan flag gets a presentable surface; any other
  // (or a video driver without Vulkan) presents into images of its own.
  virtual hresult createswapchain(const ref<Tdevice>& device, const swapchaindesc& desc, ref<Tswapchain>& out) = 0;
  virtual hresult makewindowassociation(std::uintptr_t window, std::uint32_t flags) = 0;
};
// The device's adapter, then the adapter's factory.
hresult getfactory(const ref<Tdevice>& device, ref<Tfactory>& out);

// ---- the fake adapter, for tests ---------------------------------------------------------
struct Tfakeadapter {
  bool failhardware = false;               // hardware device creation fails
  bool failwarp = false;                   // software device creation fails too
  bool softwareashardware = false;         // the hardware path takes the CPU device when there is no GPU
  featurelevel maxlevel = level_11_0;      // the highest level a device offers
  hresult presentresult = s_ok;            // returned by every present (and test present) when not s_ok
  int presentresultcount = 0;              // how many presents return it (-1: all)
  // Replaces the support bits of every format query when set.
  std::function<std::uint32_t(format)> formatsupport;
  // Multisample counts that have quality levels when set (else the device's).
  std::function<bool(format, std::uint32_t)> multisample;
  // Every multisample query is appended here.
  std::vector<std::uint32_t> multisamplequeries;
  bool validation = false;  // the Vulkan validation layer on the next created instance
  std::function<void(const char*)> validationerror;  // called with each validation error
};
Tfakeadapter& fakeadapter();

// The SPIR-V words of the canvas shaders built with the program.
struct Tshadercode {
  const std::uint32_t* words;
  std::size_t bytes;
};
Tshadercode vertexshadercode();
Tshadercode solidshadercode();
Tshadercode texturedshadercode();
Tshadercode achromaticshadercode();

}  // namespace vm::d11
