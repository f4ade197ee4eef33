// The device: format queries and the creation of every object.
#include <algorithm>
#include <cstring>

#include "gfx/d3d11/layer/d11_local.h"
#include "gfx/d3d11/layer/d11context.h"

namespace vm::d11 {

// ---- releases, after the GPU is done with the object ---------------------------------------
Timage::~Timage() {
  if (!vk) return;  // a scratch description whose handles were taken over
  if (vk->clearimage == image) vk->clearimage = VK_NULL_HANDLE;  // nothing will see it
  VkDevice dev = vk->device;
  // The handles are copied into the closure because the image object is gone by the time it runs.
  // The view goes before the image it looks into, and each image before the memory bound to it.
  vk->retire([dev, i = image, m = memory, r = resolved, rm = resolvedmemory, rv = resolvedview] {
    if (rv) vkDestroyImageView(dev, rv, nullptr);
    if (r) vkDestroyImage(dev, r, nullptr);
    if (rm) vkFreeMemory(dev, rm, nullptr);
    if (i) vkDestroyImage(dev, i, nullptr);
    if (m) vkFreeMemory(dev, m, nullptr);
  });
}
template <class T>
void retireview(const std::shared_ptr<Tvk>& vk, VkImageView view) {
  VkDevice dev = vk->device;
  if (view) vk->retire([dev, view] { vkDestroyImageView(dev, view, nullptr); });
}
Tsrv::~Tsrv() { retireview<Tsrv>(vk, view); }
Trtv::~Trtv() { retireview<Trtv>(vk, view); }
Tdsv::~Tdsv() { retireview<Tdsv>(vk, view); }
Tsampler::~Tsampler() {
  VkDevice dev = vk->device;
  vk->retire([dev, s = sampler] { vkDestroySampler(dev, s, nullptr); });
}
Tshader::~Tshader() {
  VkDevice dev = vk->device;
  vk->retire([dev, m = module] { vkDestroyShaderModule(dev, m, nullptr); });
}

// Records a full wait between the commands before it and those after it, with a layout change for
// all mip levels of layer 0. Passing UNDEFINED as from lets the old content be lost, so it suits
// new images. It must be recorded outside rendering.
void imagebarrier(Tvk& vk, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to) {
  auto b = vkinit<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
  b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, 1};
  auto di = vkinit<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
  di.imageMemoryBarrierCount = 1;
  di.pImageMemoryBarriers = &b;
  vkCmdPipelineBarrier2(vk.commands, &di);
}

namespace {

// The levels count from the top one. The swizzle is for sampled views alone, because Vulkan wants
// the identity mapping on a view used as an attachment. A failure comes back as a null handle.
VkImageView makeview(Tvk& vk, VkImage image, const Tvkformat& vf, std::uint32_t levels, bool swizzled) {
  auto vci = vkinit<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  vci.image = image;
  vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vci.format = vf.format;
  if (swizzled) vci.components = vf.swizzle;
  vci.subresourceRange = {vf.aspect, 0, levels, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (vkCreateImageView(vk.device, &vci, nullptr, &view) != VK_SUCCESS) return VK_NULL_HANDLE;
  return view;
}

// A view of a texture made for that use (bind): over all its levels, swizzled
// to its format, for sampling; over its top level for a target.
template <class View, class Out>
hresult viewof(const std::shared_ptr<Tvk>& vk, const ref<Ttexture2d>& texture, std::uint32_t bind, bool sampled,
               ref<Out>& out) {
  auto image = std::dynamic_pointer_cast<Timage>(texture);
  if (!image || !(image->d.bindflags & bind)) return e_invalidarg;
  auto view = std::make_shared<View>();
  // Set before the view is made: if makeview fails, the destructor runs on return and reads vk.
  view->vk = vk;
  view->image = image;
  view->view = makeview(*vk, image->image, image->vf, sampled ? image->d.miplevels : 1, sampled);
  if (!view->view) return e_fail;
  out = view;
  return s_ok;
}

// Counts the halvings of the longer side down to 1: 640 by 480 goes 640, 320, 160, 80, 40, 20, 10,
// 5, 2, 1 and gives 10 levels.
std::uint32_t fullchain(std::uint32_t w, std::uint32_t h) {
  std::uint32_t levels = 1;
  for (std::uint32_t s = std::max(w, h); s > 1; s >>= 1) ++levels;
  return levels;
}

// A value outside the listed cases falls through to ONE rather than failing, so a new factor needs
// its own case here.
VkBlendFactor vkblend(blend b) {
  switch (b) {
    case blend_zero: return VK_BLEND_FACTOR_ZERO;
    case blend_one: return VK_BLEND_FACTOR_ONE;
    case blend_srccolor: return VK_BLEND_FACTOR_SRC_COLOR;
    case blend_invsrccolor: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case blend_srcalpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case blend_invsrcalpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case blend_destalpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case blend_invdestalpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case blend_destcolor: return VK_BLEND_FACTOR_DST_COLOR;
    case blend_invdestcolor: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
  }
  return VK_BLEND_FACTOR_ONE;
}

// The Vulkan side of the last device released, kept for the next device of
// the same kind: making an instance and a device again costs far more than
// the rest of a start, and the pipelines made so far stay.
std::shared_ptr<Tvk>& idlevk() {
  static std::shared_ptr<Tvk> kept;
  return kept;
}

// The instance of the last start that found no device of its kind (a
// computer without a GPU asked for hardware first), for the next start of
// another kind.
std::shared_ptr<Tvk>& spareinstance() {
  static std::shared_ptr<Tvk> kept;
  return kept;
}

// Shares vk with the factory and with the images, views, samplers and shaders it makes, so the
// Vulkan side can outlive this object. The create calls set out as their last step before s_ok, so
// a failed one leaves it untouched.
class Tdeviceimpl final : public Tdevice {
 public:
  Tdeviceimpl(std::shared_ptr<Tvk> v, featurelevel l, drivertype t) : vk(std::move(v)), level(l), type(t) {}
  ~Tdeviceimpl() override {
    // The whole Vulkan side goes to the idle slot for the next createdevice, replacing what was
    // kept there. After a device loss it is of no further use and goes with its last owner.
    if (!vk->lost) idlevk() = vk;
  }
  std::shared_ptr<Tvk> vk;
  featurelevel level;
  drivertype type;

  // A fake adapter's answer comes first, and then the real one is not asked. Otherwise Vulkan's
  // optimal tiling features are turned into support bits; a format with none of them gives e_fail,
  // not s_ok with 0.
  hresult checkformatsupport(format f, std::uint32_t& support) override {
    support = 0;
    if (fakeadapter().formatsupport) {
      support = fakeadapter().formatsupport(f);
      return support ? s_ok : e_fail;
    }
    const Tvkformat vf = vkformatof(f);
    if (vf.format == VK_FORMAT_UNDEFINED) return e_fail;
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(vk->physical, vf.format, &p);
    const VkFormatFeatureFlags t = p.optimalTilingFeatures;
    if (vf.aspect != VK_IMAGE_ASPECT_COLOR_BIT) {
      if (t & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) support |= support_texture2d | support_depthstencil;
    } else {
      if (t & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) support |= support_texture2d | support_mip;
      if (t & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) support |= support_rendertarget;
      if (t & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) support |= support_blendable;
      // Filling a mip chain by linear blits needs all four features together, hence the comparison
      // with the whole mask: a plain nonzero test would pass on any one of them.
      const VkFormatFeatureFlags autogen = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT |
                                           VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                           VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
      if ((t & autogen) == autogen) support |= support_mipautogen;
      if (p.bufferFeatures != 0) support |= support_buffer;
      // The formats a swap chain shows.
      if ((f == fmt_b8g8r8a8_unorm || f == fmt_r8g8b8a8_unorm || f == fmt_r10g10b10a2_unorm ||
           f == fmt_r16g16b16a16_float) &&
          (t & VK_FORMAT_FEATURE_BLIT_SRC_BIT))
        support |= support_display;
    }
    return support ? s_ok : e_fail;
  }

  hresult checkmultisamplequalitylevels(format f, std::uint32_t count, std::uint32_t& levels) override {
    levels = 0;
    fakeadapter().multisamplequeries.push_back(count);
    // A count outside 1 to 64 is an error, while one that is merely unsupported is s_ok with 0
    // levels. Without a fake answer, 128 gives e_invalidarg, 6 gives 0 because 6 & 5 is 4, and 4
    // goes on because 4 & 3 is 0.
    if (count == 0 || count > 64) return e_invalidarg;
    if (fakeadapter().multisample) {
      levels = fakeadapter().multisample(f, count) ? 1 : 0;
      return s_ok;
    }
    if (count & (count - 1)) return s_ok;  // counts are powers of two
    const Tvkformat vf = vkformatof(f);
    if (vf.format == VK_FORMAT_UNDEFINED) return e_invalidarg;
    VkImageFormatProperties p;
    const VkImageUsageFlags use = vf.aspect == VK_IMAGE_ASPECT_COLOR_BIT ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT
                                                                         : VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (vkGetPhysicalDeviceImageFormatProperties(vk->physical, vf.format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                                                 use, 0, &p) != VK_SUCCESS)
      return s_ok;
    // Vulkan's sample count flags equal the counts they stand for, so a count of 4 tests the bit
    // for 4 samples directly.
    if (p.sampleCounts & count) levels = 1;
    return s_ok;
  }

  hresult createbuffer(const bufferdesc& desc, ref<Tbuffer>& out) override {
    // Buffers are rewritten whole through a discarding map.
    if (desc.use != usage_dynamic || !(desc.cpuaccess & cpuaccess_write) || desc.bytewidth == 0) return e_invalidarg;
    auto b = std::make_shared<Tbufferimpl>();
    b->d = desc;
    out = b;
    return s_ok;
  }

  hresult createtexture2d(const texture2ddesc& desc, const subresourcedata* initial, ref<Ttexture2d>& out) override {
    auto image = std::make_shared<Timage>();
    image->vk = vk;
    image->d = desc;
    // The real count replaces the 0 in the stored description, because makeimage, the upload loop
    // and the sampled views take it from there.
    if (image->d.miplevels == 0) image->d.miplevels = fullchain(desc.width, desc.height);
    // On failure the Timage destructor retires whatever handles were made, which works because vk
    // was set above.
    if (!makeimage(*vk, *image)) return e_invalidarg;
    Tvk& v = *vk;
    v.outsiderendering();
    imagebarrier(v, image->image, image->vf.aspect, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    const int bytes = formatbits(desc.fmt) / 8;
    if (initial) {
      std::uint32_t w = desc.width, h = desc.height;
      // The caller's array must hold an entry for every level, also when it asked for 0 levels and
      // got the full chain: 640 by 480 then needs 10 entries.
      for (std::uint32_t level = 0; level < image->d.miplevels; ++level) {
        const std::uint32_t row = w * static_cast<std::uint32_t>(bytes);
        Tslice s = v.upload(static_cast<VkDeviceSize>(row) * h, 16);
        if (!s.data) return e_outofmemory;
        // Rows are packed without gaps in the slice, while the source may pad them. With 5 pixels
        // of 4 bytes and a rowpitch of 32, y = 2 copies 20 bytes from offset 64 to offset 40. The
        // zero bufferRowLength in the copy below tells Vulkan that the rows are tight.
        for (std::uint32_t y = 0; y < h; ++y)
          std::memcpy(s.data + static_cast<std::size_t>(y) * row,
                      static_cast<const std::uint8_t*>(initial[level].data) +
                          static_cast<std::size_t>(y) * initial[level].rowpitch,
                      row);
        VkBufferImageCopy c{};
        c.bufferOffset = s.offset;
        c.imageSubresource = {image->vf.aspect, level, 0, 1};
        c.imageExtent = {w, h, 1};
        vkCmdCopyBufferToImage(v.commands, s.buffer, image->image, VK_IMAGE_LAYOUT_GENERAL, 1, &c);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
      }
    } else if (image->vf.aspect == VK_IMAGE_ASPECT_COLOR_BIT) {
      // New image memory has undefined content, so a colour texture without data starts as zeros
      // on all its levels.
      const VkClearColorValue zero{};
      const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, 1};
      vkCmdClearColorImage(v.commands, image->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &all);
    }  // depth is never read (see the context's depth clear)
    v.barrier();
    out = image;
    return s_ok;
  }

  hresult createshaderresourceview(const ref<Ttexture2d>& texture, ref<Tshaderresourceview>& out) override {
    return viewof<Tsrv>(vk, texture, bind_shaderresource, true, out);
  }

  hresult createrendertargetview(const ref<Ttexture2d>& texture, ref<Trendertargetview>& out) override {
    return viewof<Trtv>(vk, texture, bind_rendertarget, false, out);
  }

  hresult createdepthstencilview(const ref<Ttexture2d>& texture, ref<Tdepthstencilview>& out) override {
    return viewof<Tdsv>(vk, texture, bind_depthstencil, false, out);
  }

  hresult createblendstate(const blenddesc& desc, ref<Tblendstate>& out) override {
    auto b = std::make_shared<Tblend>();
    b->id = vk->newid();
    const rendertargetblenddesc& t = desc.target0;
    b->state.blendEnable = t.enable ? VK_TRUE : VK_FALSE;
    b->state.srcColorBlendFactor = vkblend(t.src);
    b->state.dstColorBlendFactor = vkblend(t.dest);
    b->state.colorBlendOp = VK_BLEND_OP_ADD;
    b->state.srcAlphaBlendFactor = vkblend(t.srcalpha);
    b->state.dstAlphaBlendFactor = vkblend(t.destalpha);
    b->state.alphaBlendOp = VK_BLEND_OP_ADD;
    // The low four bits go over unchanged, so red, green, blue and alpha must sit in bits 0 to 3.
    b->state.colorWriteMask = t.writemask & 15u;
    out = b;
    return s_ok;
  }

  hresult createrasterizerstate(const rasterizerdesc& desc, ref<Trasterizerstate>& out) override {
    auto r = std::make_shared<Traster>();
    r->id = vk->newid();
    r->d = desc;
    out = r;
    return s_ok;
  }

  hresult createdepthstencilstate(const depthstencildesc& desc, ref<Tdepthstencilstate>& out) override {
    // Only the state with every test off is drawn with.
    if (desc.depth || desc.stencil) return e_invalidarg;
    auto d = std::make_shared<Tdepthstate>();
    d->d = desc;
    out = d;
    return s_ok;
  }

  hresult createsamplerstate(const samplerdesc& desc, ref<Tsamplerstate>& out) override {
    auto sci = vkinit<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    // Two settings come out of this: filter_linear is linear within and between levels,
    // filter_minmaglinear_mippoint is linear within a level but picks the nearest one, and other
    // filters are nearest in both.
    const bool linear = desc.filt == filter_linear || desc.filt == filter_minmaglinear_mippoint;
    sci.magFilter = sci.minFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    sci.mipmapMode = desc.filt == filter_linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sci.addressModeU = sci.addressModeV = sci.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sci.mipLodBias = desc.miplodbias;
    sci.maxAnisotropy = 1;
    // Keeps maxLod from falling below minLod, as Vulkan demands. A minlod of -2 becomes 0, and a
    // maxlod of -1 then becomes 0 too; a maxlod over 1000, such as the largest float, means no
    // upper limit.
    sci.minLod = std::max(desc.minlod, 0.0f);
    sci.maxLod = desc.maxlod > 1000.0f ? VK_LOD_CLAMP_NONE : std::max(desc.maxlod, sci.minLod);
    sci.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    auto s = std::make_shared<Tsampler>();
    s->vk = vk;
    if (vkCreateSampler(vk->device, &sci, nullptr, &s->sampler) != VK_SUCCESS) return e_fail;
    out = s;
    return s_ok;
  }

  std::shared_ptr<Tshader> shader(const void* code, std::size_t length) {
    // SPIR-V is a stream of 32-bit words, so a length of 10 can't be a module, and code must be
    // aligned for such words. Both callers turn a null result into e_invalidarg, also when Vulkan
    // refuses the module.
    if (!code || length == 0 || length % 4 != 0) return nullptr;
    auto mci = vkinit<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    mci.codeSize = length;
    mci.pCode = static_cast<const std::uint32_t*>(code);
    auto s = std::make_shared<Tshader>();
    s->vk = vk;
    s->id = vk->newid();
    if (vkCreateShaderModule(vk->device, &mci, nullptr, &s->module) != VK_SUCCESS) return nullptr;
    return s;
  }
  hresult createvertexshader(const void* code, std::size_t length, ref<Tvertexshader>& out) override {
    auto s = shader(code, length);
    if (!s) return e_invalidarg;
    out = s;
    return s_ok;
  }
  hresult createpixelshader(const void* code, std::size_t length, ref<Tpixelshader>& out) override {
    auto s = shader(code, length);
    if (!s) return e_invalidarg;
    out = s;
    return s_ok;
  }

  hresult createinputlayout(const inputelementdesc* elements, std::uint32_t count, const void* vscode,
                            std::size_t vslength, ref<Tinputlayout>& out) override {
    if (!elements || count == 0 || !vscode || vslength == 0) return e_invalidarg;
    auto l = std::make_shared<Tlayout>();
    l->id = vk->newid();
    for (std::uint32_t i = 0; i < count; ++i) {
      const Tvkformat vf = vkformatof(elements[i].fmt);
      if (vf.format == VK_FORMAT_UNDEFINED || elements[i].slot != 0) return e_invalidarg;
      // The element's place in the array becomes its shader location, so elements must be listed
      // in the order of the vertex shader's input locations. They all read from binding 0, which
      // is why other slots are refused.
      l->attributes.push_back({i, 0, vf.format, elements[i].offset});
    }
    out = l;
    return s_ok;
  }

  featurelevel obtainedlevel() const override { return level; }
  drivertype driver() const override { return type; }
  std::string adaptername() const override { return vk->properties.deviceName; }
};

}  // namespace

// Works from image.d, which the caller fills first, miplevels included. On false the image may
// already hold handles, which the caller or the Timage destructor must release. On true its
// content is undefined, and the caller still has to move it out of the UNDEFINED layout.
bool makeimage(Tvk& vk, Timage& image, VkImageUsageFlags extra) {
  image.vf = vkformatof(image.d.fmt);
  image.id = vk.newid();
  if (image.vf.format == VK_FORMAT_UNDEFINED || image.d.width == 0 || image.d.height == 0 || image.d.arraysize != 1)
    return false;
  auto ici = vkinit<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  ici.imageType = VK_IMAGE_TYPE_2D;
  ici.format = image.vf.format;
  ici.extent = {image.d.width, image.d.height, 1};
  ici.mipLevels = image.d.miplevels;
  ici.arrayLayers = 1;
  ici.samples = static_cast<VkSampleCountFlagBits>(image.d.samplecount ? image.d.samplecount : 1);
  ici.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Transfer both ways is asked for whatever the bind flags are, since uploads, clears, resolves,
  // blits and readbacks work on images made here.
  ici.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | extra;
  if (image.d.bindflags & bind_shaderresource) ici.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (image.d.bindflags & bind_rendertarget) ici.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (image.d.bindflags & bind_depthstencil) ici.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageFormatProperties limits;
  // Asks about this exact mix of format and usage, so a size, level count or sample count beyond
  // the device is refused here instead of breaking the rules of vkCreateImage.
  if (vkGetPhysicalDeviceImageFormatProperties(vk.physical, ici.format, ici.imageType, ici.tiling, ici.usage, 0,
                                               &limits) != VK_SUCCESS ||
      !(limits.sampleCounts & ici.samples) || ici.mipLevels > limits.maxMipLevels ||
      ici.extent.width > limits.maxExtent.width || ici.extent.height > limits.maxExtent.height)
    return false;
  if (vkCreateImage(vk.device, &ici, nullptr, &image.image) != VK_SUCCESS) {
    image.image = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(vk.device, image.image, &req);
  // Memory local to the device is preferred; if there is none to be had, the second try drops that
  // wish.
  image.memory = vk.allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!image.memory) image.memory = vk.allocate(req, 0);
  return image.memory && vkBindImageMemory(vk.device, image.image, image.memory, 0) == VK_SUCCESS;
}

void resolveimage(Tvk& vk, Timage& image) {
  // These two fields work as stamps: equal means that the resolved copy is up to date. Code that
  // draws into a multisampled image must therefore change written, or the old copy is used again.
  if (image.d.samplecount <= 1 || image.resolvedat == image.written) return;
  vk.outsiderendering();
  if (!image.resolved) {
    Timage single;
    // Without vk the scratch object's destructor does nothing, so its handles are released by hand
    // on failure or handed to image on success.
    single.vk = nullptr;
    single.d = image.d;
    single.d.samplecount = 1;
    single.d.bindflags = bind_shaderresource;
    if (!makeimage(vk, single)) {
      if (single.image) vkDestroyImage(vk.device, single.image, nullptr);
      if (single.memory) vkFreeMemory(vk.device, single.memory, nullptr);
      single.image = VK_NULL_HANDLE;
      single.memory = VK_NULL_HANDLE;
      return;
    }
    image.resolved = single.image;
    image.resolvedmemory = single.memory;
    single.image = VK_NULL_HANDLE;
    single.memory = VK_NULL_HANDLE;
    image.resolvedview = makeview(vk, image.resolved, image.vf, 1, true);
    // Needed once, right after the copy is made; later resolves find it in GENERAL already.
    imagebarrier(vk, image.resolved, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
  }
  VkImageResolve r{};
  r.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  r.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  r.extent = {image.d.width, image.d.height, 1};
  vkCmdResolveImage(vk.commands, image.image, VK_IMAGE_LAYOUT_GENERAL, image.resolved, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
  vk.barrier();
  image.resolvedat = image.written;
}

// Fetches the top level into system memory, resolved first if multisampled, because Vulkan copies
// to a buffer from single-sample images alone. On success pixels holds w * h values without row
// gaps; on false it is untouched.
bool readimage(Tvk& vk, Timage& image, std::vector<std::uint32_t>& pixels) {
  const format f = image.d.fmt;
  if (f != fmt_b8g8r8a8_unorm && f != fmt_b8g8r8x8_unorm && f != fmt_r8g8b8a8_unorm) return false;
  resolveimage(vk, image);
  vk.outsiderendering();
  const std::uint32_t w = image.d.width, h = image.d.height;
  Tslice s = vk.upload(static_cast<VkDeviceSize>(w) * h * 4, 16);
  if (!s.data) return false;
  VkBufferImageCopy c{};
  c.bufferOffset = s.offset;
  c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.imageExtent = {w, h, 1};
  vkCmdCopyImageToBuffer(vk.commands, image.d.samplecount > 1 ? image.resolved : image.image, VK_IMAGE_LAYOUT_GENERAL,
                         s.buffer, 1, &c);
  vk.barrier();
  // The memcpy below needs the GPU's copy finished, so this submit has to wait. The commands
  // recorded before the copy go out with it.
  if (!vk.submit(true)) return false;
  pixels.resize(static_cast<std::size_t>(w) * h);
  std::memcpy(pixels.data(), s.data, pixels.size() * 4);
  // The result has blue in the low byte, then green, red and alpha. Opaque red in the rgba format
  // reads as 0xFF0000FF and becomes 0xFFFF0000 by swapping the lowest and third bytes; the x8
  // format has no alpha, so it is made opaque.
  for (auto& p : pixels) {
    if (f == fmt_r8g8b8a8_unorm) p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    if (f == fmt_b8g8r8x8_unorm) p |= 0xFF000000u;
  }
  return true;
}

// Scales the given area of source, from its top left corner, onto dest. The caller must have
// source in GENERAL and dest in TRANSFER_DST_OPTIMAL, both with one sample, and be outside
// rendering.
void blitimage(Tvk& vk, VkImage source, int width, int height, VkImage dest, int destwidth, int destheight) {
  VkImageBlit b{};
  b.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  b.srcOffsets[1] = {width, height, 1};
  b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  b.dstOffsets[1] = {destwidth, destheight, 1};
  vkCmdBlitImage(vk.commands, source, VK_IMAGE_LAYOUT_GENERAL, dest, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b,
                 VK_FILTER_NEAREST);
}

// Empties both slots; a Tvk that a live device, chain or resource still shares lasts until they
// let go.
void releaseidle() {
  idlevk() = nullptr;
  spareinstance() = nullptr;
}

std::shared_ptr<Tvk> vkof(const ref<Tdevice>& device) {
  // A null device or one of another class gives null, which getfactory and createswapchain turn
  // into e_invalidarg.
  auto* d = dynamic_cast<Tdeviceimpl*>(device.get());
  return d ? d->vk : nullptr;
}

hresult createdevice(drivertype driver, const featurelevel* levels, std::uint32_t levelcount, ref<Tdevice>& device,
                     featurelevel& obtained, ref<Tcontext>& context) {
  if (!levels || levelcount == 0) return e_invalidarg;
  if ((driver == driver_hardware && fakeadapter().failhardware) || (driver == driver_warp && fakeadapter().failwarp))
    return e_fail;
  if (driver != driver_hardware && driver != driver_warp) return e_invalidarg;
  featurelevel level = level_9_1;
  bool found = false;
  // The first entry not above maxlevel wins, in the caller's order, so a caller that wants the
  // best level must list the highest first.
  for (std::uint32_t i = 0; i < levelcount && !found; ++i)
    if (levels[i] <= fakeadapter().maxlevel) {
      level = levels[i];
      found = true;
    }
  if (!found) return e_invalidarg;
  // The slot is emptied before its content is judged, so a kept Tvk has one taker. It is reused if
  // it is not lost, has the same driver type and is validated as now wanted; otherwise the spare
  // instance is tried before a new Tvk is made.
  std::shared_ptr<Tvk> vk = idlevk();
  idlevk() = nullptr;
  if (!vk || vk->lost || vk->driver != driver || vk->validated != validationwanted()) {
    vk = std::move(spareinstance());
    spareinstance() = nullptr;
    if (!vk || vk->validated != validationwanted()) vk = std::make_shared<Tvk>();
    if (!vk->start(driver)) {
      // An instance without a physical device means that no device of this kind was found, so it
      // is kept for the next call, such as one for driver_warp after driver_hardware failed.
      if (vk->instance != VK_NULL_HANDLE && vk->physical == VK_NULL_HANDLE) spareinstance() = std::move(vk);
      return e_fail;
    }
  }
  auto dev = std::make_shared<Tdeviceimpl>(vk, level, driver);
  // If no context can be made, dev goes out of scope and its destructor puts vk back into the idle
  // slot unless it is lost. The three results are set after the last step that can fail.
  auto ctx = makecontext(vk);
  if (!ctx) return e_fail;
  obtained = level;
  device = dev;
  context = ctx;
  return s_ok;
}

}  // namespace vm::d11
