// The provider's shared state, its format tables and searches, and the
// blend-state helpers.
#include <algorithm>

#include "gfx/d3d11/d3d11_local.h"

namespace vm {

// Holds the one state object through which the provider's parts share the device, context,
// viewport and current draw target, created at the first call. Around it, the code translates
// pixel formats between the framework and the platform and picks formats, depth buffers and sample
// counts by asking the device what it supports. Without a device these searches give the unknown
// format or a single sample. The blend helpers create states on the device and set them on the
// context.
TDX11State& dx11() {
  static TDX11State state;
  return state;
}

namespace {

struct Tformatentry {
  TGfxPixelFormat framework;
  d11::format platform;
  // False where the mapping runs one way: apf_L8 becomes fmt_r8_unorm, but dx11backformat answers
  // apf_Unknown for that format.
  bool back;
};
// Each format stands once in its column, so the lookups can stop at the first match. A format must
// be listed here for searchformat to offer it.
constexpr Tformatentry formattable[] = {
    {apf_A8R8G8B8, d11::fmt_b8g8r8a8_unorm, true},
    {apf_X8R8G8B8, d11::fmt_b8g8r8x8_unorm, true},
    {apf_R5G6B5, d11::fmt_b5g6r5_unorm, true},
    {apf_A1R5G5B5, d11::fmt_b5g5r5a1_unorm, true},
    {apf_A8, d11::fmt_a8_unorm, true},
    {apf_A2B10G10R10, d11::fmt_r10g10b10a2_unorm, true},
    {apf_G16R16, d11::fmt_r16g16_unorm, true},
    {apf_A16B16G16R16, d11::fmt_r16g16b16a16_unorm, true},
    {apf_L8, d11::fmt_r8_unorm, false},
    {apf_A8L8, d11::fmt_r8g8_unorm, false},
    {apf_L16, d11::fmt_r16_unorm, false},
    {apf_R16F, d11::fmt_r16_float, true},
    {apf_G16R16F, d11::fmt_r16g16_float, true},
    {apf_A16B16G16R16F, d11::fmt_r16g16b16a16_float, true},
    {apf_R32F, d11::fmt_r32_float, true},
    {apf_G32R32F, d11::fmt_r32g32_float, true},
    {apf_A32B32G32R32F, d11::fmt_r32g32b32a32_float, true},
    {apf_A8B8G8R8, d11::fmt_r8g8b8a8_unorm, true},
};

// The closest of the mapped formats whose support has every bit of Needed.
TGfxPixelFormat searchformat(TGfxPixelFormat requested, std::uint32_t needed) {
  auto& s = dx11();
  if (!s.device) return apf_Unknown;
  TGfxFormatList list;
  for (const auto& e : formattable) {
    std::uint32_t support = 0;
    Tdx11fpu fpu;
    // All needed bits must be present, not just some: for 0x4020 a support of 0x5020 passes, while
    // 0x0020 fails. A failed query leaves the format out.
    if (d11::succeeded(s.device->checkformatsupport(e.platform, support)) && (support & needed) == needed)
      list.Insert(e.framework);
  }
  return FindClosestFormatEx(requested, list);
}

}  // namespace

d11::format dx11format(TGfxPixelFormat Format) {
  for (const auto& e : formattable)
    if (e.framework == Format) return e.platform;
  return d11::fmt_unknown;
}

TGfxPixelFormat dx11backformat(d11::format Format) {
  for (const auto& e : formattable)
    if (e.platform == Format) return e.back ? e.framework : apf_Unknown;
  return apf_Unknown;
}

int dx11formatbits(d11::format Format) { return d11::formatbits(Format); }

TGfxPixelFormat dx11textureformat(TGfxPixelFormat Requested, bool Mipmapped) {
  return searchformat(Requested, d11::support_texture2d | (Mipmapped ? d11::support_mip : 0u));
}

// Mipmapped targets also need automatic generation, because UpdateMipmaps has the context fill
// their lower levels.
TGfxPixelFormat dx11rendertargetformat(TGfxPixelFormat Requested, bool Mipmapped) {
  return searchformat(Requested, d11::support_texture2d | d11::support_rendertarget |
                                     (Mipmapped ? d11::support_mip | d11::support_mipautogen : 0u));
}

TGfxPixelFormat dx11displayformat(TGfxPixelFormat Requested) {
  return searchformat(Requested, d11::support_display | d11::support_buffer | d11::support_rendertarget);
}

// Returns the first format in order of preference that works both as a texture and as a depth
// buffer. The depth-stencil list ends with two formats without stencil, so a caller that needs
// stencil must check what it got.
d11::format dx11depthformat(TDepthStencilType Type) {
  static constexpr d11::format depthonly[] = {d11::fmt_d32_float, d11::fmt_d32_float_s8x24_uint,
                                              d11::fmt_d24_unorm_s8_uint, d11::fmt_d16_unorm};
  static constexpr d11::format depthstencil[] = {d11::fmt_d32_float_s8x24_uint, d11::fmt_d24_unorm_s8_uint,
                                                 d11::fmt_d32_float, d11::fmt_d16_unorm};
  auto& s = dx11();
  if (!s.device || Type == dstNone) return d11::fmt_unknown;
  const d11::format* list = Type == dstDepthOnly ? depthonly : depthstencil;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t support = 0;
    Tdx11fpu fpu;
    if (d11::succeeded(s.device->checkformatsupport(list[i], support)) &&
        (support & (d11::support_texture2d | d11::support_depthstencil)) ==
            (d11::support_texture2d | d11::support_depthstencil))
      return list[i];
  }
  return d11::fmt_unknown;
}

// Finds the highest count not above Wanted that has quality levels. With Wanted 6 on a device
// offering 2 and 4, it tries 6, 5 and 4 and stops with Count 4. Wanted below 2 skips the loop and
// keeps 1 and 0.
void dx11bestmultisampling(d11::format Format, int Wanted, std::uint32_t& Count, std::uint32_t& Quality) {
  Count = 1;
  Quality = 0;
  auto& s = dx11();
  if (!s.device) return;
  for (int n = std::min(Wanted, 32); n >= 2; --n) {
    std::uint32_t levels = 0;
    Tdx11fpu fpu;
    if (d11::succeeded(s.device->checkmultisamplequalitylevels(Format, static_cast<std::uint32_t>(n), levels)) &&
        levels > 0) {
      Count = static_cast<std::uint32_t>(n);
      // Quality levels count from 0, so the highest valid one is levels - 1.
      Quality = levels - 1;
      return;
    }
  }
}

// The caller's factors apply to colour only. Alpha becomes source alpha squared plus the target's
// alpha: 0.5 drawn over 0.5 gives 0.25 + 0.5 = 0.75.
d11::ref<d11::Tblendstate> dx11basicblend(d11::blend Source, d11::blend Dest) {
  return dx11separateblend(Source, Dest, d11::blend_srcalpha, d11::blend_one);
}

// Returns null without a device or when creation fails; dx11setblendstate ignores a null state, so
// the blending set earlier stays in force.
d11::ref<d11::Tblendstate> dx11separateblend(d11::blend Source, d11::blend Dest, d11::blend SourceAlpha,
                                             d11::blend DestAlpha) {
  auto& s = dx11();
  if (!s.device) return nullptr;
  d11::blenddesc desc;
  desc.alphatocoverage = false;
  desc.independentblend = false;
  desc.target0.enable = true;
  desc.target0.src = Source;
  desc.target0.dest = Dest;
  desc.target0.op = d11::blendop_add;
  desc.target0.srcalpha = SourceAlpha;
  desc.target0.destalpha = DestAlpha;
  desc.target0.opalpha = d11::blendop_add;
  desc.target0.writemask = 15;
  d11::ref<d11::Tblendstate> state;
  Tdx11fpu fpu;
  if (!d11::succeeded(s.device->createblendstate(desc, state))) return nullptr;
  return state;
}

void dx11setblendstate(const d11::ref<d11::Tblendstate>& State) {
  auto& s = dx11();
  if (!State || !s.context) return;
  static constexpr float factor[4] = {1, 1, 1, 1};
  Tdx11fpu fpu;
  // The mask lets every sample through.
  s.context->omsetblendstate(State, factor, 0xFFFFFFFFu);
}

}  // namespace vm
