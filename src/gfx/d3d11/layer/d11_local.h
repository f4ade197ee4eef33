// Insides of the layer: the Vulkan device with its command stream, the
// upload arena and the deferred release of objects the GPU may still use.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "gfx/d3d11/layer/d11.h"

namespace vm::d11 {

// A Vulkan structure with its type set and every other member zero.
template <class T>
T vkinit(VkStructureType type) {
  T value{};
  value.sType = type;
  return value;
}

struct Tvk;

// A slice of host-visible memory for one submission.
struct Tslice {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  std::uint8_t* data = nullptr;
};

struct Tchunk {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::uint8_t* data = nullptr;
  VkDeviceSize size = 0, used = 0;
};

struct Tsubmission {
  VkFence fence = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  std::uint64_t serial = 0;
  std::vector<Tchunk> chunks;
  std::vector<VkSemaphore> semaphores;  // free again once finished
};

struct Tvkformat {
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkComponentMapping swizzle{};
  VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
};
Tvkformat vkformatof(format f);

// The process side of one created device: Vulkan objects and the command
// stream of the immediate context.
struct Tvk {
  ~Tvk();
  // The instance (when there is none yet), then a device of the kind. After
  // a false result with no device made, the instance may start again for
  // another kind.
  bool start(drivertype driver);
  bool makeinstance();

  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memory{};
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  bool swapchainsupport = false;
  bool linerasterization = false;  // Bresenham lines
  drivertype driver = driver_unknown;
  bool validated = false;  // made with the validation layer
  bool lost = false;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkDescriptorSetLayout setlayout = VK_NULL_HANDLE;
  VkPipelineLayout pipelinelayout = VK_NULL_HANDLE;
  VkPipelineCache pipelinecache = VK_NULL_HANDLE;
  PFN_vkCmdPushDescriptorSetKHR pushdescriptors = nullptr;
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, int, VkFormat, int, VkFormat,
                      std::uint32_t>,
           VkPipeline>
      pipelines;

  // The command stream: commands being recorded, and those submitted.
  VkCommandBuffer commands = VK_NULL_HANDLE;
  std::uint64_t serial = 1;     // of the commands being recorded
  std::uint64_t completed = 0;  // every submission up to this one has finished
  std::deque<Tsubmission> inflight;
  std::vector<VkCommandBuffer> freecommands;
  std::vector<VkFence> freefences;
  std::vector<VkSemaphore> freesemaphores;
  std::vector<Tchunk> chunks, freechunks;  // of the recording, and free ones
  VkDeviceSize recordedbytes = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> graveyard;
  std::function<void()> endrendering;  // set while a rendering scope is open
  // A clear of a whole image's level 0 not recorded yet: the next rendering
  // scope on the image makes it its load, which costs least; any other
  // command records it first. Dropped with the image.
  VkImage clearimage = VK_NULL_HANDLE;
  VkClearColorValue clearcolor{};

  std::uint64_t nextid = 1;
  std::uint64_t newid() { return nextid++; }

  // Memory of the wanted properties; VK_NULL_HANDLE on failure.
  VkDeviceMemory allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags flags);
  Tslice upload(VkDeviceSize size, VkDeviceSize alignment);
  // Ends the open rendering scope, if any, and records the clear waiting,
  // if any, before a command outside a scope.
  void outsiderendering();
  // Every earlier command's writes visible to every later command.
  void barrier();
  // Submits the recorded commands and begins new ones; waits for them when
  // asked. False when the device is lost.
  bool submit(bool wait, VkSemaphore waitfor = VK_NULL_HANDLE, VkSemaphore signal = VK_NULL_HANDLE);
  // Frees what finished submissions held; with wait, waits for the oldest first.
  void collect(bool waitoldest);
  void waitidle();
  void retire(std::function<void()> release);  // after the commands recorded so far finish
  VkSemaphore semaphore();
  bool begincommands();
};

// ---- the objects -----------------------------------------------------------------------
struct Timage : Ttexture2d {
  ~Timage() override;
  const texture2ddesc& desc() const override { return d; }
  std::shared_ptr<Tvk> vk;
  texture2ddesc d;
  Tvkformat vf;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::uint64_t id = 0;
  // A multisampled image is read through a single-sampled copy, resolved
  // after each change.
  VkImage resolved = VK_NULL_HANDLE;
  VkDeviceMemory resolvedmemory = VK_NULL_HANDLE;
  VkImageView resolvedview = VK_NULL_HANDLE;
  std::uint64_t written = 0, resolvedat = 0;  // change counters
  Tslice mapped{};                              // of a dynamic texture between map and unmap
  std::uint32_t mappitch = 0;
};

struct Tsrv : Tshaderresourceview {
  ~Tsrv() override;
  std::shared_ptr<Tvk> vk;
  std::shared_ptr<Timage> image;
  VkImageView view = VK_NULL_HANDLE;
};
struct Trtv : Trendertargetview {
  ~Trtv() override;
  std::shared_ptr<Tvk> vk;
  std::shared_ptr<Timage> image;
  VkImageView view = VK_NULL_HANDLE;
};
struct Tdsv : Tdepthstencilview {
  ~Tdsv() override;
  std::shared_ptr<Tvk> vk;
  std::shared_ptr<Timage> image;
  VkImageView view = VK_NULL_HANDLE;
};
struct Tbufferimpl : Tbuffer {
  bufferdesc d;
  Tslice current{};  // the memory of the last discard
};
struct Tblend : Tblendstate {
  std::uint64_t id = 0;
  VkPipelineColorBlendAttachmentState state{};
};
struct Traster : Trasterizerstate {
  std::uint64_t id = 0;
  rasterizerdesc d;
};
struct Tdepthstate : Tdepthstencilstate {
  depthstencildesc d;
};
struct Tsampler : Tsamplerstate {
  ~Tsampler() override;
  std::shared_ptr<Tvk> vk;
  VkSampler sampler = VK_NULL_HANDLE;
};
struct Tshader : Tvertexshader, Tpixelshader {
  ~Tshader() override;
  std::shared_ptr<Tvk> vk;
  std::uint64_t id = 0;
  VkShaderModule module = VK_NULL_HANDLE;
};
struct Tlayout : Tinputlayout {
  std::uint64_t id = 0;
  std::vector<VkVertexInputAttributeDescription> attributes;
};

// Creates the image of a description (no contents yet); false on failure.
bool makeimage(Tvk& vk, Timage& image, VkImageUsageFlags extra = 0);
// Records a barrier that takes every level of an image from one layout to
// another (a new image: from undefined to the general layout every command
// here uses).
void imagebarrier(Tvk& vk, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to);
// The single-sampled copy of a multisampled image brought up to date (outside rendering).
void resolveimage(Tvk& vk, Timage& image);
// Copies level 0 of an image into a new single-sampled image of the given
// size and format by a blit (the swap chain's present).
void blitimage(Tvk& vk, VkImage source, int width, int height, VkImage dest, int destwidth, int destheight);

std::shared_ptr<Tvk> vkof(const ref<Tdevice>& device);
bool validationwanted();
// Readback of an image's level 0 into A8R8G8B8 rows.
bool readimage(Tvk& vk, Timage& image, std::vector<std::uint32_t>& pixels);

}  // namespace vm::d11
