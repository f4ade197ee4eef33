// The immediate context: bound state, and draws recorded into dynamic
// rendering scopes that stay open while the output stays the same.
#include <algorithm>
#include <cstring>

#include "gfx/d3d11/layer/d11context.h"

namespace vm::d11 {

namespace {

// Holds what is bound and turns each draw into Vulkan commands on the stream it shares through vk.
// The setters only store references and values; nothing is recorded until draw or drawindexed
// calls prepare, which checks the state, opens a scope on the output, finds a pipeline and binds
// the inputs. Copies, blits and other commands that may not run inside a scope call
// vk->outsiderendering() first, which closes the scope and records a waiting clear. The scope
// fields mirror vk->endrendering, and the command buffer fields are valid just while commandserial
// equals vk->serial.
class Tcontextimpl final : public Tcontext {
 public:
  explicit Tcontextimpl(std::shared_ptr<Tvk> v) : vk(std::move(v)) {}
  ~Tcontextimpl() override {
    // The closure in vk->endrendering captures this context, and vk is shared and can live longer,
    // so an open scope has to be ended here. Otherwise a later call of the closure would write to
    // a destroyed object.
    if (vk->endrendering || vk->clearimage) vk->outsiderendering();
  }

  std::shared_ptr<Tvk> vk;
  ref<Tblend> blendstate;
  ref<Trtv> rtv;
  ref<Tdsv> dsv;
  ref<Traster> raster;
  // A zero-sized viewport is the unset state: prepare drops draws while width or height is not
  // above zero.
  viewport vp{};
  rect scissor{};
  ref<Tlayout> layout;
  ref<Tbufferimpl> vertexbuffer, indexbuffer;
  std::uint32_t stride = 0, vertexoffset = 0, indexoffset = 0;
  topology topo = topology_undefined;
  ref<Tshader> vs, ps;
  ref<Tbufferimpl> vsconstants[2], psconstants[2];
  ref<Tsrv> srv;
  ref<Tsampler> sampler;
  // These two stand in when nothing is bound in slot 0, so prepare has a valid image and sampler
  // to push for every draw. makecontext fills them in, and clearstate leaves them alone.
  ref<Tsampler> fallbacksampler;
  ref<Tsrv> fallbackview;

  // What the open scope and the current command buffer have.
  Trtv* scopertv = nullptr;
  Tdsv* scopedsv = nullptr;
  // The serial of the command buffer that boundpipeline and the dynamic state were recorded into.
  // It starts at 0 while vk's serial starts at 1, so the first draw binds everything.
  std::uint64_t commandserial = 0;
  VkPipeline boundpipeline = VK_NULL_HANDLE;
  // Set when the viewport or scissor has to be recorded again before the next draw; prepare resets
  // it.
  bool dynamicdirty = true;

  // The blend factor and sample mask are not used. A null state leaves blendstate empty, for which
  // pipeline() writes all channels without blending.
  void omsetblendstate(const ref<Tblendstate>& state, const float*, std::uint32_t) override {
    blendstate = std::dynamic_pointer_cast<Tblend>(state);
  }
  void omgetrendertargets(ref<Trendertargetview>& target, ref<Tdepthstencilview>& depth) override {
    target = rtv;
    depth = dsv;
  }
  // An open scope is not closed here. The next draw compares its output with the scope's, so
  // binding another target and then the first one again without drawing in between costs no new
  // scope.
  void omsetrendertargets(const ref<Trendertargetview>& target, const ref<Tdepthstencilview>& depth) override {
    rtv = std::dynamic_pointer_cast<Trtv>(target);
    dsv = std::dynamic_pointer_cast<Tdsv>(depth);
  }
  void omsetdepthstencilstate(const ref<Tdepthstencilstate>&, std::uint32_t) override {}
  void rssetviewports(const viewport& v) override {
    vp = v;
    dynamicdirty = true;
  }
  void rssetstate(const ref<Trasterizerstate>& state) override {
    raster = std::dynamic_pointer_cast<Traster>(state);
    dynamicdirty = true;
  }
  void rssetscissorrects(const rect& r) override {
    scissor = r;
    dynamicdirty = true;
  }

  // Either clears inside the open scope or leaves the clear waiting in vk, where beginscopeon can
  // turn it into the load of the next scope. The image counts as changed in both cases, which the
  // resolved copy of a multisampled image depends on.
  void clearrendertargetview(const ref<Trendertargetview>& view, const float color[4]) override {
    auto v = std::dynamic_pointer_cast<Trtv>(view);
    if (!v) return;
    VkClearColorValue value{};
    std::memcpy(value.float32, color, sizeof value.float32);
    ++v->image->written;
    // The comparison is by view, so clearing the same image through another view takes the path
    // below and closes the scope.
    if (vk->endrendering && scopertv == v.get()) {
      // Drawn into already: cleared in the scope.
      VkClearAttachment a{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
      a.clearValue.color = value;
      VkClearRect r{{{0, 0}, {v->image->d.width, v->image->d.height}}, 0, 1};
      vkCmdClearAttachments(vk->commands, 1, &a, 1, &r);
      return;
    }
    // There is room for one waiting clear. This call records an earlier one before it is
    // overwritten, and it ends the open scope, so a clear does not start waiting while a scope is
    // open.
    vk->outsiderendering();
    vk->clearimage = v->image->image;
    vk->clearcolor = value;
  }

  // Clears a part of the view. The area is cut to the image, an empty one does nothing, and one
  // that covers the whole image goes to clearrendertargetview, where it may become a cheap load.
  void clearview(const ref<Trendertargetview>& view, const float color[4], const rect& area) override {
    auto v = std::dynamic_pointer_cast<Trtv>(view);
    if (!v) return;
    const int w = static_cast<int>(v->image->d.width), h = static_cast<int>(v->image->d.height);
    const int l = std::clamp(area.left, 0, w), t = std::clamp(area.top, 0, h);
    // The lower bound is the clamped left or top edge, so a reversed area becomes empty and not
    // negative. On a width of 640, left 50 and right 20 give l = 50 and r = 50, and the next line
    // returns.
    const int r = std::clamp(area.right, l, w), b = std::clamp(area.bottom, t, h);
    if (r == l || b == t) return;
    if (l == 0 && t == 0 && r == w && b == h) {
      clearrendertargetview(view, color);
      return;
    }
    // Inside a scope on the view: the bound output's, or one of its own.
    const bool bound = v == rtv;
    // For the bound view the scope is the one draws use, depth view included, so it can stay open
    // for them. Another view gets a scope without depth.
    if (!(bound ? beginscope() : beginscopeon(v.get(), nullptr))) return;
    ++v->image->written;
    VkClearAttachment a{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    std::memcpy(a.clearValue.color.float32, color, sizeof a.clearValue.color.float32);
    const VkClearRect cr{{{l, t}, {static_cast<std::uint32_t>(r - l), static_cast<std::uint32_t>(b - t)}}, 0, 1};
    vkCmdClearAttachments(vk->commands, 1, &a, 1, &cr);
    // The next draw goes to the bound output and needs another scope anyway. Ending this one also
    // resets scopertv, a plain pointer to a view that the context holds no reference to.
    if (!bound) vk->outsiderendering();
  }

  // Depth and stencil are never read: the only depth-stencil state is the
  // one with every test off, and a depth texture can be neither sampled nor
  // read back. So their clears and their attachment to the draws are left
  // out, and the memory behind them is never touched.
  void cleardepthstencilview(const ref<Tdepthstencilview>&, std::uint32_t, float, std::uint8_t) override {}

  // Drops every binding, so the context no longer keeps those objects alive, and ends the open
  // scope. A clear still waiting is recorded, not lost.
  void clearstate() override {
    blendstate = nullptr;
    rtv = nullptr;
    dsv = nullptr;
    raster = nullptr;
    vp = {};
    scissor = {};
    layout = nullptr;
    vertexbuffer = indexbuffer = nullptr;
    stride = vertexoffset = indexoffset = 0;
    topo = topology_undefined;
    vs = ps = nullptr;
    for (auto& c : vsconstants) c = nullptr;
    for (auto& c : psconstants) c = nullptr;
    srv = nullptr;
    sampler = nullptr;
    vk->outsiderendering();
    dynamicdirty = true;
  }

  // Only discarding maps are served. Each one takes fresh upload memory, so draws recorded earlier
  // go on reading the old slice and nothing has to wait for the GPU. On failure out stays zeroed.
  hresult map(const ref<Tresource>& resource, mapkind kind, mappedsubresource& out) override {
    out = {};
    if (kind != map_writediscard || vk->lost) return e_invalidarg;
    if (auto b = std::dynamic_pointer_cast<Tbufferimpl>(resource)) {
      // The slice may be bound as a uniform buffer, whose offset must be a multiple of a device
      // limit. Vulkan allows that limit to be at most 256, so this alignment suits every device.
      Tslice s = vk->upload(b->d.bytewidth, 256);
      if (!s.data) return e_outofmemory;
      // From here on draws use the new slice. A buffer needs no work in unmap, since prepare binds
      // this memory directly.
      b->current = s;
      out.data = s.data;
      out.rowpitch = b->d.bytewidth;
      return s_ok;
    }
    auto image = std::dynamic_pointer_cast<Timage>(resource);
    // A texture must be dynamic and not mapped already: a second map before unmap would lose the
    // slice that is still to be copied.
    if (!image || image->d.use != usage_dynamic || image->mapped.data) return e_invalidarg;
    // Rows are packed without padding, so a texture 100 texels wide at 32 bits has a pitch of 400.
    // unmap relies on this.
    const std::uint32_t pitch = image->d.width * static_cast<std::uint32_t>(formatbits(image->d.fmt) / 8);
    Tslice s = vk->upload(static_cast<VkDeviceSize>(pitch) * image->d.height, 16);
    if (!s.data) return e_outofmemory;
    image->mapped = s;
    image->mappitch = pitch;
    out.data = s.data;
    out.rowpitch = pitch;
    return s_ok;
  }

  // Records the copy from the mapped slice into level 0 of the image. For buffers, and for
  // textures that are not mapped, it does nothing.
  void unmap(const ref<Tresource>& resource) override {
    auto image = std::dynamic_pointer_cast<Timage>(resource);
    if (!image || !image->mapped.data) return;
    vk->outsiderendering();
    // bufferRowLength and bufferImageHeight stay zero, which tells Vulkan that the rows are
    // tightly packed, as map laid them out.
    VkBufferImageCopy c{};
    c.bufferOffset = image->mapped.offset;
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {image->d.width, image->d.height, 1};
    vkCmdCopyBufferToImage(vk->commands, image->mapped.buffer, image->image, VK_IMAGE_LAYOUT_GENERAL, 1, &c);
    // Makes the copied texels visible to later draws that sample the image.
    vk->barrier();
    // Clearing data marks the texture as unmapped, so map accepts it again.
    image->mapped = {};
  }

  void iasetinputlayout(const ref<Tinputlayout>& l) override { layout = std::dynamic_pointer_cast<Tlayout>(l); }
  void iasetvertexbuffers(const ref<Tbuffer>& buffer, std::uint32_t s, std::uint32_t offset) override {
    vertexbuffer = std::dynamic_pointer_cast<Tbufferimpl>(buffer);
    stride = s;
    vertexoffset = offset;
  }
  // The format is not kept: prepare binds the indices as 16-bit ones. The offset is in bytes and
  // is added to that of the buffer's current slice.
  void iasetindexbuffer(const ref<Tbuffer>& buffer, format, std::uint32_t offset) override {
    indexbuffer = std::dynamic_pointer_cast<Tbufferimpl>(buffer);
    indexoffset = offset;
  }
  void iasetprimitivetopology(topology t) override { topo = t; }
  void vssetshader(const ref<Tvertexshader>& s) override { vs = std::dynamic_pointer_cast<Tshader>(s); }
  void pssetshader(const ref<Tpixelshader>& s) override { ps = std::dynamic_pointer_cast<Tshader>(s); }
  // There are two slots per stage, matching the four uniform buffer bindings prepare fills; higher
  // slots are ignored.
  void vssetconstantbuffers(std::uint32_t slot, const ref<Tbuffer>& b) override {
    if (slot < 2) vsconstants[slot] = std::dynamic_pointer_cast<Tbufferimpl>(b);
  }
  void pssetconstantbuffers(std::uint32_t slot, const ref<Tbuffer>& b) override {
    if (slot < 2) psconstants[slot] = std::dynamic_pointer_cast<Tbufferimpl>(b);
  }
  void pssetshaderresources(std::uint32_t slot, const ref<Tshaderresourceview>& view) override {
    if (slot == 0) srv = std::dynamic_pointer_cast<Tsrv>(view);
  }
  void pssetsamplers(std::uint32_t slot, const ref<Tsamplerstate>& s) override {
    if (slot == 0) sampler = std::dynamic_pointer_cast<Tsampler>(s);
  }

  void draw(std::uint32_t vertexcount, std::uint32_t first) override {
    if (vertexcount == 0 || !prepare(false)) return;
    vkCmdDraw(vk->commands, vertexcount, 1, first, 0);
  }
  void drawindexed(std::uint32_t indexcount, std::uint32_t firstindex, std::int32_t basevertex) override {
    if (indexcount == 0 || !prepare(true)) return;
    vkCmdDrawIndexed(vk->commands, indexcount, 1, firstindex, basevertex, 0);
  }

  // Fills each level from the one above it by a blit. Views of images with a single level or with
  // several samples are ignored.
  void generatemips(const ref<Tshaderresourceview>& view) override {
    auto v = std::dynamic_pointer_cast<Tsrv>(view);
    if (!v || v->image->d.miplevels < 2 || v->image->d.samplecount > 1) return;
    Timage& image = *v->image;
    // Blits are not allowed inside a rendering scope, and a clear waiting on this image must reach
    // level 0 before it is read.
    vk->outsiderendering();
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(vk->physical, image.vf.format, &p);
    // A linear blit is valid only if the format supports linear filtering; other formats fall back
    // to nearest.
    const VkFilter filter =
        (p.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    std::int32_t w = static_cast<std::int32_t>(image.d.width), h = static_cast<std::int32_t>(image.d.height);
    for (std::uint32_t level = 1; level < image.d.miplevels; ++level) {
      // Sizes halve, rounding down, and stop at 1: an 8x2 image gives 4x1, 2x1 and 1x1.
      const std::int32_t nw = std::max(1, w / 2), nh = std::max(1, h / 2);
      VkImageBlit b{};
      b.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, 1};
      b.srcOffsets[1] = {w, h, 1};
      b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
      b.dstOffsets[1] = {nw, nh, 1};
      vkCmdBlitImage(vk->commands, image.image, VK_IMAGE_LAYOUT_GENERAL, image.image, VK_IMAGE_LAYOUT_GENERAL, 1, &b,
                     filter);
      // The level just written is the source of the next blit, so its writes must be visible
      // before that one runs.
      vk->barrier();
      w = nw;
      h = nh;
    }
  }

  bool readback(const ref<Ttexture2d>& texture, std::vector<std::uint32_t>& pixels) override {
    auto image = std::dynamic_pointer_cast<Timage>(texture);
    return image && readimage(*vk, *image, pixels);
  }

  void finish() override {
    vk->submit(true);
  }

  // Opens a rendering scope on the bound output unless one is open on it.
  bool beginscope() { return rtv && beginscopeon(rtv.get(), dsv.get()); }

  // Makes sure a scope on this output is open, reusing one with the same pair of views. False
  // means that nothing may be drawn: the device is lost, or the depth view differs from the target
  // in size or sample count. The depth view takes part in these comparisons but is not attached.
  bool beginscopeon(Trtv* target, Tdsv* depth) {
    if (vk->lost) return false;
    if (vk->endrendering && scopertv == target && scopedsv == depth) return true;
    const Timage& image = *target->image;
    if (depth && (depth->image->d.width != image.d.width || depth->image->d.height != image.d.height ||
                  depth->image->d.samplecount != image.d.samplecount))
      return false;
    auto color = vkinit<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    color.imageView = target->view;
    color.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    // This must come before outsiderendering, which would record the waiting clear as a command of
    // its own. Taking it over here and emptying clearimage leaves that call nothing to record for
    // this image.
    if (vk->clearimage == image.image && !vk->endrendering) {
      // The scope covers the whole image: its load is the clear.
      color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
      color.clearValue.color = vk->clearcolor;
      vk->clearimage = VK_NULL_HANDLE;
    }
    // Ends a scope on another output, or records a clear that waits for another image.
    vk->outsiderendering();
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    auto ri = vkinit<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    ri.renderArea = {{0, 0}, {image.d.width, image.d.height}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &color;
    vkCmdBeginRendering(vk->commands, &ri);
    scopertv = target;
    scopedsv = depth;
    // One change is counted for the whole scope; later draws that find it open do not count again.
    ++target->image->written;
    // vk calls this through outsiderendering, so the scope can be ended by code that does not know
    // this context. Resetting both pointers keeps the reuse test above from matching a scope that
    // has ended.
    vk->endrendering = [this] {
      vkCmdEndRendering(vk->commands);
      scopertv = nullptr;
      scopedsv = nullptr;
    };
    return true;
  }

  // Looks up the pipeline for the bound state, or builds it and keeps it in vk. Needs rtv, vs, ps
  // and layout to be set, which prepare checks first.
  VkPipeline pipeline() {
    const Timage& target = *rtv->image;
    const VkFormat depthformat = VK_FORMAT_UNDEFINED;  // never attached (see cleardepthstencilview)
    const int topoclass = topo;
    // Everything bound that the pipeline is built from has to be in this key, or a draw could get
    // a pipeline made for other state. Viewport and scissor are dynamic and stay out. Without a
    // blend state the id is 0, which newid never hands out first, as it counts from 1.
    auto key = std::make_tuple(vs->id, ps->id, layout->id, blendstate ? blendstate->id : 0, topoclass,
                               target.vf.format, static_cast<int>(target.d.samplecount), depthformat, stride);
    auto found = vk->pipelines.find(key);
    if (found != vk->pipelines.end()) return found->second;

    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs->module;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = ps->module;
    stages[1].pName = "main";
    VkVertexInputBindingDescription binding{0, stride, VK_VERTEX_INPUT_RATE_VERTEX};
    auto vi = vkinit<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(layout->attributes.size());
    vi.pVertexAttributeDescriptions = layout->attributes.data();
    auto ia = vkinit<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    ia.topology = topo == topology_pointlist  ? VK_PRIMITIVE_TOPOLOGY_POINT_LIST
                  : topo == topology_linelist ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST
                                              : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    auto vps = vkinit<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    vps.viewportCount = 1;
    vps.scissorCount = 1;
    auto rs = vkinit<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_CLOCKWISE;
    rs.lineWidth = 1.0f;
    auto line = vkinit<VkPipelineRasterizationLineStateCreateInfoEXT>(
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_LINE_STATE_CREATE_INFO_EXT);
    line.lineRasterizationMode = VK_LINE_RASTERIZATION_MODE_BRESENHAM_EXT;
    // Bresenham lines are asked for only where the device offers them, and only for line lists on
    // single-sampled targets. Other pipelines keep the default line mode.
    if (vk->linerasterization && topo == topology_linelist && target.d.samplecount == 1) rs.pNext = &line;
    auto ms = vkinit<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    ms.rasterizationSamples = static_cast<VkSampleCountFlagBits>(target.d.samplecount);
    // All members stay zero, so the depth and stencil tests and depth writes are off.
    auto ds = vkinit<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    VkPipelineColorBlendAttachmentState attachment{};
    // Used without a blend state: 15 is the four channel bits 1, 2, 4 and 8 together, so red,
    // green, blue and alpha are all written.
    attachment.colorWriteMask = 15;
    if (blendstate) attachment = blendstate->state;
    auto cb = vkinit<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    cb.attachmentCount = 1;
    cb.pAttachments = &attachment;
    const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    auto dyn = vkinit<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dyn.dynamicStateCount = 2;
    dyn.pDynamicStates = dynamics;
    const VkFormat colorformat = target.vf.format;
    // With dynamic rendering there is no render pass object, so the pipeline has to name the
    // attachment format itself, and it must match the scope's.
    auto rci = vkinit<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rci.colorAttachmentCount = 1;
    rci.pColorAttachmentFormats = &colorformat;
    auto gci = vkinit<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    gci.pNext = &rci;
    gci.stageCount = 2;
    gci.pStages = stages;
    gci.pVertexInputState = &vi;
    gci.pInputAssemblyState = &ia;
    gci.pViewportState = &vps;
    gci.pRasterizationState = &rs;
    gci.pMultisampleState = &ms;
    gci.pDepthStencilState = &ds;
    gci.pColorBlendState = &cb;
    gci.pDynamicState = &dyn;
    gci.layout = vk->pipelinelayout;
    VkPipeline p = VK_NULL_HANDLE;
    // A failure is not put in the cache, so the next draw with this state tries again.
    if (vkCreateGraphicsPipelines(vk->device, vk->pipelinecache, 1, &gci, nullptr, &p) != VK_SUCCESS) return p;
    vk->pipelines.emplace(key, p);
    return p;
  }

  // Brings the command buffer to the point where a draw can be recorded. False means the draw is
  // dropped without an error: something is missing, the viewport is empty, or the scope or
  // pipeline could not be made.
  bool prepare(bool indexed) {
    // A buffer object alone is not enough: it must also have memory in current, which map sets.
    if (!rtv || !vs || !ps || !layout || !vertexbuffer || !vertexbuffer->current.buffer) return false;
    if (indexed && (!indexbuffer || !indexbuffer->current.buffer)) return false;
    if (topo == topology_undefined || vp.width <= 0 || vp.height <= 0) return false;
    // A multisampled texture is read through its resolved copy.
    if (srv && srv->image->d.samplecount > 1) resolveimage(*vk, *srv->image);
    if (!beginscope()) return false;
    const VkPipeline p = pipeline();
    if (!p) return false;
    // A new command buffer inherits no state from the one before, so the pipeline, viewport and
    // scissor must all be recorded again.
    if (commandserial != vk->serial) {
      commandserial = vk->serial;
      boundpipeline = VK_NULL_HANDLE;
      dynamicdirty = true;
    }
    if (p != boundpipeline) {
      vkCmdBindPipeline(vk->commands, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
      boundpipeline = p;
    }
    if (dynamicdirty) {
      // Normalised y points up: the viewport is turned upside down.
      const VkViewport v{vp.x, vp.y + vp.height, vp.width, -vp.height, vp.mindepth, vp.maxdepth};
      vkCmdSetViewport(vk->commands, 0, 1, &v);
      const int w = static_cast<int>(rtv->image->d.width), h = static_cast<int>(rtv->image->d.height);
      int l = 0, t = 0, r = w, b = h;
      if (raster && raster->d.scissor) {
        // The right and bottom edges are clamped from the left and top ones upwards, so the
        // unsigned sizes below cannot wrap round.
        l = std::clamp(scissor.left, 0, w);
        t = std::clamp(scissor.top, 0, h);
        r = std::clamp(scissor.right, l, w);
        b = std::clamp(scissor.bottom, t, h);
      }
      const VkRect2D s{{l, t}, {static_cast<std::uint32_t>(r - l), static_cast<std::uint32_t>(b - t)}};
      vkCmdSetScissor(vk->commands, 0, 1, &s);
      dynamicdirty = false;
    }
    // Slot 0's texture and sampler, and the constant buffers.
    VkDescriptorImageInfo image{};
    const Tsrv* view = srv ? srv.get() : fallbackview.get();
    // The shader binding is for a single-sampled image, so a multisampled one is read through the
    // copy that was resolved above.
    image.imageView = view->image->d.samplecount > 1 ? view->image->resolvedview : view->view;
    image.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    VkDescriptorImageInfo samp{};
    samp.sampler = sampler ? sampler->sampler : fallbacksampler->sampler;
    // Room for the image, the sampler and four constant buffers. The arrays they point into must
    // live until the push below.
    VkWriteDescriptorSet writes[6]{};
    VkDescriptorBufferInfo buffers[4]{};
    std::uint32_t count = 0;
    writes[count] = vkinit<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[count].dstBinding = 0;
    writes[count].descriptorCount = 1;
    writes[count].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    writes[count++].pImageInfo = &image;
    writes[count] = vkinit<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[count].dstBinding = 1;
    writes[count].descriptorCount = 1;
    writes[count].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    writes[count++].pImageInfo = &samp;
    for (int i = 0; i < 4; ++i) {
      // Bindings 2 and 3 are the vertex shader's slots, 4 and 5 the pixel shader's: psconstants[1]
      // is i = 3 and goes to binding 5. Empty slots are skipped, so count can be less than 6.
      const ref<Tbufferimpl>& b = i < 2 ? vsconstants[i] : psconstants[i - 2];
      if (!b || !b->current.buffer) continue;
      buffers[i] = {b->current.buffer, b->current.offset, b->d.bytewidth};
      writes[count] = vkinit<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      writes[count].dstBinding = static_cast<std::uint32_t>(2 + i);
      writes[count].descriptorCount = 1;
      writes[count].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      writes[count++].pBufferInfo = &buffers[i];
    }
    // Pushed for every draw, because a map since the last one may have moved a constant buffer to
    // another slice. The vertex and index buffers are bound again below for the same reason.
    vk->pushdescriptors(vk->commands, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->pipelinelayout, 0, count, writes);
    const VkDeviceSize vo = vertexbuffer->current.offset + vertexoffset;
    vkCmdBindVertexBuffers(vk->commands, 0, 1, &vertexbuffer->current.buffer, &vo);
    if (indexed)
      vkCmdBindIndexBuffer(vk->commands, indexbuffer->current.buffer, indexbuffer->current.offset + indexoffset,
                           VK_INDEX_TYPE_UINT16);
    return true;
  }
};

}  // namespace

ref<Tcontext> makecontext(const std::shared_ptr<Tvk>& vk) {
  auto c = std::make_shared<Tcontextimpl>(vk);
  // Reads of an unbound texture slot see zeros, as on the original model.
  texture2ddesc d;
  d.width = d.height = 1;
  d.fmt = fmt_r8g8b8a8_unorm;
  d.bindflags = bind_shaderresource;
  auto image = std::make_shared<Timage>();
  image->vk = vk;
  image->d = d;
  if (!makeimage(*vk, *image)) return nullptr;
  // The image has to leave the undefined layout before the clear, which, like the descriptor in
  // prepare, names the general layout.
  imagebarrier(*vk, image->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
  const VkClearColorValue zero{};
  const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(vk->commands, image->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &all);
  // Without this the first draw could sample the texel before the clear has written it.
  vk->barrier();
  auto view = std::make_shared<Tsrv>();
  view->vk = vk;
  view->image = image;
  auto vci = vkinit<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  vci.image = image->image;
  vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vci.format = image->vf.format;
  vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (vkCreateImageView(vk->device, &vci, nullptr, &view->view) != VK_SUCCESS) return nullptr;
  c->fallbackview = view;
  auto sampler = std::make_shared<Tsampler>();
  sampler->vk = vk;
  // The zero members mean nearest filtering, repeated addressing and a largest level of 0. This
  // sampler also serves a bound texture that comes without a sampler, which is then read from its
  // first level only.
  auto sci = vkinit<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  sci.maxAnisotropy = 1;
  if (vkCreateSampler(vk->device, &sci, nullptr, &sampler->sampler) != VK_SUCCESS) return nullptr;
  c->fallbacksampler = sampler;
  return c;
}

}  // namespace vm::d11
