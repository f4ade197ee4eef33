// The factory and its swap chains. The back buffer is an image of the
// chain's own that the device draws into; a present copies it into the
// window's surface, or only finishes the frame when the window has none.
#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>

#include "gfx/d3d11/layer/d11_local.h"

namespace vm::d11 {

namespace {

class Tswapchainimpl final : public Tswapchain {
 public:
  Tswapchainimpl(std::shared_ptr<Tvk> v, const swapchaindesc& d) : vk(std::move(v)), desc(d) {}
  ~Tswapchainimpl() override {
    // The order matters: the GPU must be done with the images, and Vulkan wants a surface
    // destroyed after its swap chain and before its instance, which vk keeps alive.
    vk->waitidle();
    destroyswapchain();
    if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(vk->instance, surface, nullptr);
  }

  std::shared_ptr<Tvk> vk;
  swapchaindesc desc;
  ref<Timage> backbuffer;
  // Null means that there is nothing to show on: present then finishes frames without a swap
  // chain.
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  std::vector<VkImage> images;
  std::vector<VkSemaphore> presented;  // per image: its copy is done
  // The size the swap chain was made with. present sets it to zero to force a rebuild, which works
  // because makeswapchain turns back on a window without area before it compares sizes.
  VkExtent2D extent{};
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  bool removed = false;

  bool makebackbuffer() {
    auto image = std::make_shared<Timage>();
    image->vk = vk;
    image->d.width = desc.width;
    image->d.height = desc.height;
    image->d.fmt = desc.fmt;
    image->d.samplecount = desc.samplecount;
    image->d.samplequality = desc.samplequality;
    image->d.bindflags = bind_rendertarget;
    if (!makeimage(*vk, *image)) return false;
    vk->outsiderendering();
    imagebarrier(*vk, image->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    // Replaced after the step that can fail, so a failed resize keeps the old buffer.
    backbuffer = image;
    return true;
  }

  void destroyswapchain() {
    // A present's wait on its semaphore has no fence: only an idle queue
    // says it is over.
    if (!presented.empty()) vkQueueWaitIdle(vk->queue);
    for (VkSemaphore s : presented) vkDestroySemaphore(vk->device, s, nullptr);
    presented.clear();
    images.clear();
    if (swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(vk->device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
  }

  // The window's swap chain at the window's present size; false while it
  // has no area.
  bool makeswapchain(std::uint32_t syncinterval) {
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vk->physical, surface, &caps) != VK_SUCCESS) return false;
    VkExtent2D want = caps.currentExtent;
    // This width is Vulkan's sign that the surface takes its size from the swap chain, so the back
    // buffer's size is used.
    if (want.width == 0xFFFFFFFFu) want = {desc.width, desc.height};
    if (want.width == 0 || want.height == 0) return false;
    const VkPresentModeKHR wanted = syncinterval ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    // An unchanged size and a fitting mode keep the chain. At a sync interval of 0 either mode
    // other than FIFO fits: a chain made as MAILBOX stays although wanted says IMMEDIATE.
    if (swapchain != VK_NULL_HANDLE && want.width == extent.width && want.height == extent.height &&
        (mode == wanted || (wanted != VK_PRESENT_MODE_FIFO_KHR && mode != VK_PRESENT_MODE_FIFO_KHR)))
      return true;
    vk->waitidle();
    std::uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(vk->physical, surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(vk->physical, surface, &n, formats.data());
    if (formats.empty()) return false;
    VkSurfaceFormatKHR chosen = formats[0];
    for (const auto& f : formats)
      if (f.format == VK_FORMAT_B8G8R8A8_UNORM) chosen = f;
    vkGetPhysicalDeviceSurfacePresentModesKHR(vk->physical, surface, &n, nullptr);
    std::vector<VkPresentModeKHR> modes(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(vk->physical, surface, &n, modes.data());
    // FIFO is the one mode that Vulkan guarantees, so it is the fallback. In the loop the last
    // match wins, so IMMEDIATE is taken over MAILBOX when both are offered.
    mode = VK_PRESENT_MODE_FIFO_KHR;
    if (!syncinterval)
      for (VkPresentModeKHR m : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR})
        if (std::find(modes.begin(), modes.end(), m) != modes.end()) mode = m;
    auto sci = vkinit<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    sci.surface = surface;
    // Asks for two images or more within the surface's limits, where a maximum of 0 means no
    // limit. A minimum of 1 gives 2 with a maximum of 0, but 1 with a maximum of 1.
    sci.minImageCount = std::max(caps.minImageCount, 2u);
    if (caps.maxImageCount) sci.minImageCount = std::min(sci.minImageCount, caps.maxImageCount);
    sci.imageFormat = chosen.format;
    sci.imageColorSpace = chosen.colorSpace;
    sci.imageExtent = want;
    sci.imageArrayLayers = 1;
    sci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    sci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    sci.preTransform = caps.currentTransform;
    // Opaque if offered, else the lowest supported bit: x & -x keeps just that one, so 12 gives 4.
    sci.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                             ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                             : static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha &
                                                                       -caps.supportedCompositeAlpha);
    sci.presentMode = mode;
    sci.clipped = VK_TRUE;
    sci.oldSwapchain = swapchain;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    const VkResult r = vkCreateSwapchainKHR(vk->device, &sci, nullptr, &made);
    // The old chain goes after the call that took it as oldSwapchain, and also when that call
    // failed, since Vulkan retires it either way. A failure thus leaves no chain, and the next
    // present tries again.
    destroyswapchain();
    if (r != VK_SUCCESS) return false;
    swapchain = made;
    extent = want;
    // The driver may make more images than were asked for, so both arrays follow its count.
    vkGetSwapchainImagesKHR(vk->device, swapchain, &n, nullptr);
    images.resize(n);
    vkGetSwapchainImagesKHR(vk->device, swapchain, &n, images.data());
    presented.resize(n);
    for (auto& s : presented) s = vk->semaphore();
    return true;
  }

  hresult getdesc(swapchaindesc& out) override {
    out = desc;
    return s_ok;
  }
  hresult getbuffer(ref<Ttexture2d>& out) override {
    if (!backbuffer) return error_invalidcall;
    out = backbuffer;
    return s_ok;
  }
  // The back buffer alone changes here; the window's chain follows the window's size at the next
  // present, and the blit scales between the two. The buffer count is ignored, fmt_unknown keeps
  // the format, and a caller still holding the old buffer keeps that image.
  hresult resizebuffers(std::uint32_t, std::uint32_t width, std::uint32_t height, format fmt) override {
    if (width == 0 || height == 0) return e_invalidarg;
    vk->outsiderendering();
    const swapchaindesc old = desc;
    desc.width = width;
    desc.height = height;
    if (fmt != fmt_unknown) desc.fmt = fmt;
    if (!makebackbuffer()) {
      desc = old;
      return e_fail;
    }
    return s_ok;
  }

  bool occluded() const {
    auto* window = reinterpret_cast<SDL_Window*>(desc.window);
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED);
  }

  hresult present(std::uint32_t syncinterval, std::uint32_t flags) override {
    Tfakeadapter& inj = fakeadapter();
    // An injected result comes before all else. A positive count runs down, so 2 fails two
    // presents and lets the third through, while a negative one lasts. The three device errors
    // also set removed, which fails later presents for good.
    if (inj.presentresultcount != 0 && inj.presentresult != s_ok) {
      if (inj.presentresultcount > 0) --inj.presentresultcount;
      if (inj.presentresult == error_deviceremoved || inj.presentresult == error_devicehung ||
          inj.presentresult == error_devicereset)
        removed = true;
      return inj.presentresult;
    }
    if (removed || vk->lost) return error_deviceremoved;
    if (occluded()) {
      // The frame's commands still go out while the window is minimised, so that they don't pile
      // up; a test present submits nothing.
      if (!(flags & present_test)) vk->submit(false);
      return status_occluded;
    }
    if (flags & present_test) return s_ok;
    resolveimage(*vk, *backbuffer);
    if (surface == VK_NULL_HANDLE || !makeswapchain(syncinterval)) {
      // No surface (or none of any size now): the frame is finished all the same.
      return vk->submit(false) ? s_ok : error_deviceremoved;
    }
    vk->outsiderendering();
    VkSemaphore acquired = vk->semaphore();
    std::uint32_t index = 0;
    VkResult r = vkAcquireNextImageKHR(vk->device, swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &index);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
      // The zero size makes the next present rebuild the chain. No image was acquired, so nothing
      // will signal the semaphore, and it can go back to the pool; the frame is submitted without
      // being shown.
      extent = {};
      vk->freesemaphores.push_back(acquired);
      return vk->submit(false) ? s_ok : error_deviceremoved;
    }
    if (r == VK_ERROR_DEVICE_LOST) return error_deviceremoved;
    // A suboptimal image has still been acquired, so it is drawn to and presented like any other.
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
      vk->freesemaphores.push_back(acquired);
      return vk->submit(false) ? s_ok : error_deviceremoved;
    }
    VkImage target = images[index];
    auto transition = [&](VkImageLayout from, VkImageLayout to) {
      auto b = vkinit<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
      b.srcStageMask = b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
      b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
      b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
      b.oldLayout = from;
      b.newLayout = to;
      b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.image = target;
      b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      auto di = vkinit<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
      di.imageMemoryBarrierCount = 1;
      di.pImageMemoryBarriers = &b;
      vkCmdPipelineBarrier2(vk->commands, &di);
    };
    transition(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    blitimage(*vk, backbuffer->d.samplecount > 1 ? backbuffer->resolved : backbuffer->image,
              static_cast<int>(desc.width), static_cast<int>(desc.height), target, static_cast<int>(extent.width),
              static_cast<int>(extent.height));
    transition(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    // The blit waits for the acquired image and then signals that image's own semaphore, on which
    // the present below waits before it shows the result.
    if (!vk->submit(false, acquired, presented[index])) return error_deviceremoved;
    auto pi = vkinit<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &presented[index];
    pi.swapchainCount = 1;
    pi.pSwapchains = &swapchain;
    pi.pImageIndices = &index;
    r = vkQueuePresentKHR(vk->queue, &pi);
    if (r == VK_ERROR_DEVICE_LOST) {
      vk->lost = true;
      return error_deviceremoved;
    }
    // The next present rebuilds the chain for the window as it is then; the caller sees success in
    // both cases.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) extent = {};
    return s_ok;
  }
};

class Tfactoryimpl final : public Tfactory {
 public:
  explicit Tfactoryimpl(std::shared_ptr<Tvk> v) : vk(std::move(v)) {}
  std::shared_ptr<Tvk> vk;

  hresult createswapchain(const ref<Tdevice>& device, const swapchaindesc& desc, ref<Tswapchain>& out) override {
    // The device must stand on the same Tvk as the factory, because the chain makes its images
    // there and records into its commands.
    if (vkof(device) != vk || desc.width == 0 || desc.height == 0 || desc.window == 0 || desc.buffercount == 0)
      return e_invalidarg;
    auto chain = std::make_shared<Tswapchainimpl>(vk, desc);
    if (!chain->makebackbuffer()) return e_invalidarg;
    auto* window = reinterpret_cast<SDL_Window*>(desc.window);
    // A surface needs all three conditions. Without them, or when the queue family can't present
    // to it, the chain is still returned with a null surface, and present just submits the frames.
    if (vk->swapchainsupport && SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN)) {
      if (!SDL_Vulkan_CreateSurface(window, vk->instance, &chain->surface)) chain->surface = VK_NULL_HANDLE;
      VkBool32 presentable = VK_FALSE;
      if (chain->surface != VK_NULL_HANDLE)
        vkGetPhysicalDeviceSurfaceSupportKHR(vk->physical, vk->family, chain->surface, &presentable);
      if (chain->surface != VK_NULL_HANDLE && !presentable) {
        vkDestroySurfaceKHR(vk->instance, chain->surface, nullptr);
        chain->surface = VK_NULL_HANDLE;
      }
    }
    out = chain;
    return s_ok;
  }
  hresult makewindowassociation(std::uintptr_t window, std::uint32_t) override {
    // Nothing to associate: the window's keys stay with the program.
    return window ? s_ok : e_invalidarg;
  }
};

}  // namespace

hresult getfactory(const ref<Tdevice>& device, ref<Tfactory>& out) {
  auto vk = vkof(device);
  if (!vk) return e_invalidarg;
  // A factory holds nothing but the shared vk, so a new one for each call serves as well as a kept
  // one.
  out = std::make_shared<Tfactoryimpl>(vk);
  return s_ok;
}

}  // namespace vm::d11
