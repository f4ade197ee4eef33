// The Vulkan side of a device: instance, physical device choice, queue,
// command stream with its submissions, upload arena and deferred releases.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "gfx/d3d11/layer/d11_local.h"

namespace vm::d11 {

// The state is built on the first call and then shared by the whole process. Callers get a
// reference, so a change made through one call is seen by the next, also inside the validation
// callback, which receives no pointer to a device.
Tfakeadapter& fakeadapter() {
  static Tfakeadapter state;
  return state;
}

// Gives the size of one texel in bits, not bytes, because fmt_r1_unorm takes a single bit. A row
// of 256 fmt_r8g8_unorm texels is 256 * 16 / 8 = 512 bytes. A format outside the list gives 0, so
// a caller must test for that before dividing by the result.
int formatbits(format f) {
  switch (f) {
    case fmt_r32g32b32a32_float:
      return 128;
    case fmt_r16g16b16a16_float:
    case fmt_r16g16b16a16_unorm:
    case fmt_r32g32_float:
    // 32 bits of depth, 8 of stencil and 24 unused bits make 64.
    case fmt_d32_float_s8x24_uint:
      return 64;
    case fmt_r10g10b10a2_unorm:
    case fmt_r8g8b8a8_unorm:
    case fmt_r16g16_float:
    case fmt_r16g16_unorm:
    case fmt_d32_float:
    case fmt_r32_float:
    case fmt_d24_unorm_s8_uint:
    case fmt_b8g8r8a8_unorm:
    case fmt_b8g8r8x8_unorm:
      return 32;
    case fmt_r8g8_unorm:
    case fmt_r16_float:
    case fmt_d16_unorm:
    case fmt_r16_unorm:
    case fmt_r16_uint:
    case fmt_b5g6r5_unorm:
    case fmt_b5g5r5a1_unorm:
      return 16;
    case fmt_r8_unorm:
    case fmt_a8_unorm:
      return 8;
    case fmt_r1_unorm:
      return 1;
    default:
      return 0;
  }
}

// Starts from an undefined format with identity swizzle and colour aspect, and each case changes
// just what differs. A format without a case, such as fmt_r1_unorm, which formatbits does know,
// comes back as VK_FORMAT_UNDEFINED, and callers have to check for it.
Tvkformat vkformatof(format f) {
  const VkComponentMapping identity{VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                                    VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
  Tvkformat r{VK_FORMAT_UNDEFINED, identity, VK_IMAGE_ASPECT_COLOR_BIT};
  switch (f) {
    case fmt_r32g32b32a32_float: r.format = VK_FORMAT_R32G32B32A32_SFLOAT; break;
    case fmt_r16g16b16a16_float: r.format = VK_FORMAT_R16G16B16A16_SFLOAT; break;
    case fmt_r16g16b16a16_unorm: r.format = VK_FORMAT_R16G16B16A16_UNORM; break;
    case fmt_r32g32_float: r.format = VK_FORMAT_R32G32_SFLOAT; break;
    // The packed formats list their channels from the lowest bits, Vulkan's from the highest.
    case fmt_r10g10b10a2_unorm: r.format = VK_FORMAT_A2B10G10R10_UNORM_PACK32; break;
    case fmt_r8g8b8a8_unorm: r.format = VK_FORMAT_R8G8B8A8_UNORM; break;
    case fmt_r16g16_float: r.format = VK_FORMAT_R16G16_SFLOAT; break;
    case fmt_r16g16_unorm: r.format = VK_FORMAT_R16G16_UNORM; break;
    case fmt_r32_float: r.format = VK_FORMAT_R32_SFLOAT; break;
    case fmt_r8g8_unorm: r.format = VK_FORMAT_R8G8_UNORM; break;
    case fmt_r16_float: r.format = VK_FORMAT_R16_SFLOAT; break;
    case fmt_r16_unorm: r.format = VK_FORMAT_R16_UNORM; break;
    case fmt_r16_uint: r.format = VK_FORMAT_R16_UINT; break;
    case fmt_r8_unorm: r.format = VK_FORMAT_R8_UNORM; break;
    case fmt_a8_unorm:
      r.format = VK_FORMAT_R8_UNORM;
      // The single channel is stored as red and moved to alpha when the image is read: a stored
      // 128 samples as (0, 0, 0, 0.502). Vulkan demands identity swizzle on attachment views, so
      // this mapping can only serve views that are sampled.
      r.swizzle = {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO,
                   VK_COMPONENT_SWIZZLE_R};
      break;
    case fmt_b5g6r5_unorm: r.format = VK_FORMAT_R5G6B5_UNORM_PACK16; break;
    case fmt_b5g5r5a1_unorm: r.format = VK_FORMAT_A1R5G5B5_UNORM_PACK16; break;
    case fmt_b8g8r8a8_unorm: r.format = VK_FORMAT_B8G8R8A8_UNORM; break;
    case fmt_b8g8r8x8_unorm:
      r.format = VK_FORMAT_B8G8R8A8_UNORM;
      // The fourth byte of this format carries no meaning, so sampling returns 1 for alpha
      // whatever the memory holds.
      r.swizzle.a = VK_COMPONENT_SWIZZLE_ONE;
      break;
    case fmt_d32_float:
      r.format = VK_FORMAT_D32_SFLOAT;
      r.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
      break;
    case fmt_d32_float_s8x24_uint:
      r.format = VK_FORMAT_D32_SFLOAT_S8_UINT;
      // Both aspects are named because barriers, clears and views of a combined format have to say
      // which of the two parts they touch.
      r.aspect = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
      break;
    case fmt_d24_unorm_s8_uint:
      r.format = VK_FORMAT_D24_UNORM_S8_UINT;
      r.aspect = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
      break;
    case fmt_d16_unorm:
      r.format = VK_FORMAT_D16_UNORM;
      r.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
      break;
    default: break;
  }
  return r;
}

namespace {

VKAPI_ATTR VkBool32 VKAPI_CALL onvalidation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                            VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT* data,
                                            void*) {
  // The messenger also subscribes to warnings, but they end here; only errors reach the hook or
  // stderr.
  if (!(severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)) return VK_FALSE;
  const char* text = data && data->pMessage ? data->pMessage : "(no message)";
  if (fakeadapter().validationerror)
    fakeadapter().validationerror(text);
  else
    std::fprintf(stderr, "vulkan validation: %s\n", text);
  // VK_FALSE lets the Vulkan call that raised the message carry on. VK_TRUE would make it fail,
  // and is reserved for testing layers.
  return VK_FALSE;
}

bool hasextension(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const auto& e : list)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

}  // namespace

// The flag in the fake adapter wins over the environment. Otherwise the variable turns validation
// on unless it is unset, empty or exactly "0", so "1", "00" and even "false" all turn it on.
bool validationwanted() {
  if (fakeadapter().validation) return true;
  const char* v = std::getenv("VELLUMARK_VULKAN_VALIDATION");
  return v && *v && std::string_view(v) != "0";
}

// Lists what the loader offers first and asks only for names found there, since vkCreateInstance
// fails as a whole on one unknown extension or layer. Missing surface extensions or a missing
// validation layer therefore don't stop the instance from being made.
bool Tvk::makeinstance() {
  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
  std::vector<const char*> extensions;
  // The window systems SDL may make surfaces on.
  for (const char* name : {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface", "VK_KHR_xcb_surface",
                           "VK_KHR_wayland_surface"})
    if (hasextension(available, name)) extensions.push_back(name);
  const bool validate = validationwanted();
  validated = validate;
  std::vector<const char*> layers;
  if (validate) {
    std::uint32_t layercount = 0;
    vkEnumerateInstanceLayerProperties(&layercount, nullptr);
    std::vector<VkLayerProperties> layerlist(layercount);
    vkEnumerateInstanceLayerProperties(&layercount, layerlist.data());
    for (const auto& l : layerlist)
      if (std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0) layers.push_back("VK_LAYER_KHRONOS_validation");
    // A missing layer is reported through the same hook as a real validation error, so whoever
    // listens there notices that nothing is being checked. Creation still goes on without the
    // layer.
    if (layers.empty()) {
      std::fprintf(stderr, "vulkan validation: the layer is not installed\n");
      if (fakeadapter().validationerror) fakeadapter().validationerror("the validation layer is not installed");
    }
    if (hasextension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME))
      extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  auto app = vkinit<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "Vellumark";
  app.apiVersion = VK_API_VERSION_1_3;
  auto ici = vkinit<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  ici.pApplicationInfo = &app;
  ici.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  ici.ppEnabledExtensionNames = extensions.data();
  ici.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  ici.ppEnabledLayerNames = layers.data();
  auto mci = vkinit<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
  mci.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  mci.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
  mci.pfnUserCallback = onvalidation;
  const bool messages = validate && hasextension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  // A messenger can exist only while the instance does. Chaining its create info here also covers
  // messages raised inside vkCreateInstance and vkDestroyInstance.
  if (messages) ici.pNext = &mci;
  if (vkCreateInstance(&ici, nullptr, &instance) != VK_SUCCESS) {
    // A null handle makes the next start try again and keeps the destructor from destroying an
    // instance that was never made.
    instance = VK_NULL_HANDLE;
    return false;
  }
  if (messages) {
    // Extension functions have to be looked up through the instance. If the lookup gives null the
    // instance is still used, just without a messenger.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create) create(instance, &mci, nullptr, &messenger);
  }

  return true;
}

// Runs in a fixed order: instance, physical device, queue family, device, command pool, layouts,
// pipeline cache, first command buffer. Each step uses handles from those before it. A false
// return undoes nothing; what has been made stays in the members for the destructor to release.
bool Tvk::start(drivertype driver) {
  this->driver = driver;
  // An instance left by an attempt that found no device of its kind serves
  // the next attempt: making one loads and sets up every installed driver.
  if (instance == VK_NULL_HANDLE && !makeinstance()) return false;

  // Hardware: a GPU; the software rasterizer: the CPU device.
  std::uint32_t devicecount = 0;
  vkEnumeratePhysicalDevices(instance, &devicecount, nullptr);
  std::vector<VkPhysicalDevice> devices(devicecount);
  vkEnumeratePhysicalDevices(instance, &devicecount, devices.data());
  for (VkPhysicalDevice candidate : devices) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(candidate, &p);
    // Dynamic rendering and synchronization2 are enabled below as core features, which a device
    // must offer from Vulkan 1.3 on.
    if (p.apiVersion < VK_API_VERSION_1_3) continue;
    const bool cpu = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // The first comparison is true on a mismatch: driver_warp with a GPU, or another driver type
    // with a CPU device. The second half forgives only the CPU case, when the fake adapter lets
    // software pass as hardware; driver_warp never gets a GPU.
    if ((driver == driver_warp) != cpu && !(cpu && fakeadapter().softwareashardware)) continue;
    std::uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(candidate, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> ext(n);
    vkEnumerateDeviceExtensionProperties(candidate, nullptr, &n, ext.data());
    if (!hasextension(ext, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) continue;
    // The first device that passes every test is taken, in the order the loader lists them; there
    // is no ranking between several GPUs.
    physical = candidate;
    properties = p;
    swapchainsupport = hasextension(ext, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    linerasterization = hasextension(ext, VK_EXT_LINE_RASTERIZATION_EXTENSION_NAME);
    break;
  }
  if (physical == VK_NULL_HANDLE) return false;
  vkGetPhysicalDeviceMemoryProperties(physical, &memory);
  std::uint32_t familycount = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &familycount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familycount);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &familycount, families.data());
  // The count itself is one past the last valid index, so it stands for "none found" until the
  // loop replaces it.
  family = familycount;
  for (std::uint32_t i = 0; i < familycount; ++i)
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      family = i;
      break;
    }
  if (family == familycount) return false;

  const float priority = 1.0f;
  auto qci = vkinit<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  qci.queueFamilyIndex = family;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  std::vector<const char*> deviceextensions{VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  if (swapchainsupport) deviceextensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  // Aliased lines of the original model light the pixels a diamond-exit
  // rule picks, which Bresenham lines reproduce.
  auto lines = vkinit<VkPhysicalDeviceLineRasterizationFeaturesEXT>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT);
  if (linerasterization) {
    auto features = vkinit<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = &lines;
    vkGetPhysicalDeviceFeatures2(physical, &features);
    // Having the extension doesn't mean this line mode is supported, so the flag is narrowed to
    // what the feature query reported.
    linerasterization = lines.bresenhamLines == VK_TRUE;
    // The query filled in every line feature the device has. Starting again from an empty
    // structure enables just the one that is needed and also drops the rest from the device
    // request.
    lines = vkinit<VkPhysicalDeviceLineRasterizationFeaturesEXT>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT);
    lines.bresenhamLines = VK_TRUE;
  }
  if (linerasterization) deviceextensions.push_back(VK_EXT_LINE_RASTERIZATION_EXTENSION_NAME);
  auto v13 = vkinit<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  v13.dynamicRendering = VK_TRUE;
  v13.synchronization2 = VK_TRUE;
  auto dci = vkinit<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  dci.pNext = &v13;
  // Chained only when the extension is enabled too, because a feature structure of an extension
  // that isn't enabled is not valid in the device request.
  if (linerasterization) v13.pNext = &lines;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = static_cast<std::uint32_t>(deviceextensions.size());
  dci.ppEnabledExtensionNames = deviceextensions.data();
  if (vkCreateDevice(physical, &dci, nullptr, &device) != VK_SUCCESS) return false;
  vkGetDeviceQueue(device, family, 0, &queue);
  pushdescriptors =
      reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(device, "vkCmdPushDescriptorSetKHR"));
  if (!pushdescriptors) return false;

  auto pci = vkinit<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  // Lets collect reset one finished command buffer while others from the same pool are still
  // recording or in flight.
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = family;
  if (vkCreateCommandPool(device, &pci, nullptr, &pool) != VK_SUCCESS) return false;

  // Slot 0 of the pixel shader's textures and samplers; two constant
  // buffers for each shader stage.
  VkDescriptorSetLayoutBinding bindings[6]{};
  for (std::uint32_t i = 0; i < 6; ++i) {
    bindings[i].binding = i;
    bindings[i].descriptorCount = 1;
  }
  bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  bindings[0].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  bindings[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
  bindings[1].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  for (int i = 2; i < 6; ++i) {
    bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    // Bindings 2 and 3 are the vertex stage's buffers, 4 and 5 the pixel stage's. Shaders and the
    // code that pushes descriptors have to use the same numbers.
    bindings[i].stageFlags = i < 4 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
  }
  auto sci = vkinit<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  // Descriptors for this layout are written straight into the command buffer, so no descriptor
  // pool or sets have to be kept alive until the GPU is done.
  sci.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  sci.bindingCount = 6;
  sci.pBindings = bindings;
  if (vkCreateDescriptorSetLayout(device, &sci, nullptr, &setlayout) != VK_SUCCESS) return false;
  auto lci = vkinit<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  lci.setLayoutCount = 1;
  lci.pSetLayouts = &setlayout;
  if (vkCreatePipelineLayout(device, &lci, nullptr, &pipelinelayout) != VK_SUCCESS) return false;
  auto cci = vkinit<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
  if (vkCreatePipelineCache(device, &cci, nullptr, &pipelinecache) != VK_SUCCESS) return false;
  // Leaves a command buffer open, so recording can begin as soon as start returns true.
  return begincommands();
}

// Stops the GPU first, then releases children before parents: objects of the device, the device,
// the messenger, the instance. Commands recorded but not submitted are never run.
Tvk::~Tvk() {
  if (device != VK_NULL_HANDLE) {
    endrendering = nullptr;  // the commands are abandoned
    clearimage = VK_NULL_HANDLE;
    vkDeviceWaitIdle(device);
    // Lets collect run releases stamped with the current serial, although that submission never
    // happens. While collect retires submissions it sets completed back to their serials: with
    // serial 9 and 7 and 8 in flight, it ends at 8 and entries stamped 9 stay. The loop after it
    // runs those.
    completed = serial;
    collect(false);
    for (auto& g : graveyard) g.second();
    graveyard.clear();
    // Anything collect left in flight is folded into the ordinary lists, so that the loops below
    // destroy each buffer and semaphore in one place.
    for (auto& s : inflight) {
      vkDestroyFence(device, s.fence, nullptr);
      for (auto& c : s.chunks) chunks.push_back(c);
      for (VkSemaphore x : s.semaphores) freesemaphores.push_back(x);
    }
    inflight.clear();
    // Chunks are still mapped here; freeing the memory ends the mapping as well.
    for (auto* list : {&chunks, &freechunks})
      for (auto& c : *list) {
        vkDestroyBuffer(device, c.buffer, nullptr);
        vkFreeMemory(device, c.memory, nullptr);
      }
    for (VkFence f : freefences) vkDestroyFence(device, f, nullptr);
    for (VkSemaphore s : freesemaphores) vkDestroySemaphore(device, s, nullptr);
    for (auto& p : pipelines) vkDestroyPipeline(device, p.second, nullptr);
    if (pipelinecache) vkDestroyPipelineCache(device, pipelinecache, nullptr);
    if (pipelinelayout) vkDestroyPipelineLayout(device, pipelinelayout, nullptr);
    if (setlayout) vkDestroyDescriptorSetLayout(device, setlayout, nullptr);
    // Destroying the pool frees all its command buffers, so neither the open one nor those in
    // freecommands need a call of their own.
    if (pool) vkDestroyCommandPool(device, pool, nullptr);
    vkDestroyDevice(device, nullptr);
  }
  if (messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance, messenger, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// Takes the first memory type that the resource permits and that has at least the wanted flags.
// With memoryTypeBits 0b0110, type 0 is skipped and types 1 and 2 are tried in turn. If an
// allocation fails, for instance because a heap is full, the search goes on; null means no type
// worked. The caller owns the memory.
VkDeviceMemory Tvk::allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags flags) {
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if (!(req.memoryTypeBits & (1u << i)) || (memory.memoryTypes[i].propertyFlags & flags) != flags) continue;
    auto ai = vkinit<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = i;
    VkDeviceMemory m = VK_NULL_HANDLE;
    if (vkAllocateMemory(device, &ai, nullptr, &m) == VK_SUCCESS) return m;
  }
  return VK_NULL_HANDLE;
}

// Cuts a slice from the last chunk, or from a recycled or new one when it doesn't fit. The caller
// writes through the returned pointer. A slice belongs to the commands now being recorded: after
// submit its chunk travels with that submission and is later handed out again from offset 0, so
// slices must not be kept beyond it. Failure returns an empty slice.
Tslice Tvk::upload(VkDeviceSize size, VkDeviceSize alignment) {
  if (alignment < 16) alignment = 16;
  // Rounds the used size up to the alignment before adding the request. With 100 bytes used and
  // alignment 256, (100 + 255) / 256 = 1, so the slice starts at 256. Line up any change here with
  // the offset computed at the end, or a slice could run past the chunk.
  auto fits = [&](Tchunk& c) { return ((c.used + alignment - 1) / alignment) * alignment + size <= c.size; };
  // A chunk that is too full stays in the list, because recorded commands may refer to it; its
  // remaining space goes unused until it is recycled.
  if (chunks.empty() || !fits(chunks.back())) {
    Tchunk chunk;
    for (std::size_t i = 0; i < freechunks.size(); ++i)
      if (freechunks[i].size >= size) {
        chunk = freechunks[i];
        freechunks.erase(freechunks.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    if (chunk.buffer == VK_NULL_HANDLE) {
      constexpr VkDeviceSize chunksize = 4u << 20;
      // Small requests share a chunk of 4 MiB (4,194,304 bytes); a larger one, say 10 MiB, gets a
      // chunk of exactly its own size.
      chunk.size = size > chunksize ? size : chunksize;
      auto bci = vkinit<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
      bci.size = chunk.size;
      bci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                  VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                  VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
      if (vkCreateBuffer(device, &bci, nullptr, &chunk.buffer) != VK_SUCCESS) return {};
      VkMemoryRequirements req;
      vkGetBufferMemoryRequirements(device, chunk.buffer, &req);
      // Coherent memory makes writes through the mapping visible to the GPU without a flush, so
      // the chunk can stay mapped for its whole life.
      chunk.memory = allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
      void* data = nullptr;
      if (chunk.memory == VK_NULL_HANDLE || vkBindBufferMemory(device, chunk.buffer, chunk.memory, 0) != VK_SUCCESS ||
          vkMapMemory(device, chunk.memory, 0, VK_WHOLE_SIZE, 0, &data) != VK_SUCCESS) {
        vkDestroyBuffer(device, chunk.buffer, nullptr);
        if (chunk.memory) vkFreeMemory(device, chunk.memory, nullptr);
        return {};
      }
      chunk.data = static_cast<std::uint8_t*>(data);
    }
    chunk.used = 0;
    chunks.push_back(chunk);
  }
  Tchunk& c = chunks.back();
  const VkDeviceSize offset = ((c.used + alignment - 1) / alignment) * alignment;
  c.used = offset + size;
  // Counts requested bytes without alignment padding since the last submission; submit sets it
  // back to zero.
  recordedbytes += size;
  return {c.buffer, offset, c.data + offset};
}

// Must run before recording anything that Vulkan forbids inside a render pass, such as copies,
// image clears or the end of the command buffer. It closes open rendering first and then records a
// clear that is still pending. With neither outstanding it does nothing.
void Tvk::outsiderendering() {
  if (endrendering) {
    // The callback is taken out of the member before it runs, so a nested call to this method
    // finds nothing to end and doesn't call it twice.
    auto end = std::move(endrendering);
    endrendering = nullptr;
    end();
    barrier();
  }
  if (clearimage != VK_NULL_HANDLE) {
    // Covers the colour aspect of mip level 0 and array layer 0 only. The image has to be in the
    // general layout at this point.
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(commands, clearimage, VK_IMAGE_LAYOUT_GENERAL, &clearcolor, 1, &range);
    clearimage = VK_NULL_HANDLE;
    barrier();
  }
}

// Makes all earlier writes visible to everything that follows, for every resource at once, at the
// price of letting no work overlap. It changes no image layouts. Reads are absent from the source
// mask because waiting for the stages is enough to order a write after a read.
void Tvk::barrier() {
  auto mb = vkinit<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
  mb.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  mb.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  mb.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  mb.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  auto di = vkinit<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
  di.memoryBarrierCount = 1;
  di.pMemoryBarriers = &mb;
  vkCmdPipelineBarrier2(commands, &di);
}

// Reuses a command buffer that collect has reset, or allocates one, and opens it for a single
// submission. On false, commands can't be recorded into.
bool Tvk::begincommands() {
  if (!freecommands.empty()) {
    commands = freecommands.back();
    freecommands.pop_back();
  } else {
    auto ai = vkinit<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(device, &ai, &commands) != VK_SUCCESS) return false;
  }
  auto bi = vkinit<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  return vkBeginCommandBuffer(commands, &bi) == VK_SUCCESS;
}

// Semaphores on the free list come from finished submissions that waited on them; the wait left
// them unsignalled, so they can be signalled again at once.
VkSemaphore Tvk::semaphore() {
  if (!freesemaphores.empty()) {
    VkSemaphore s = freesemaphores.back();
    freesemaphores.pop_back();
    return s;
  }
  auto sci = vkinit<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
  VkSemaphore s = VK_NULL_HANDLE;
  vkCreateSemaphore(device, &sci, nullptr, &s);
  return s;
}

// Closes the current commands, hands them to the queue and opens a new buffer, so callers can go
// on recording after true. A non-null waitfor passes to this object, which recycles it once the
// submission is done; signal stays the caller's. False means the device is lost and stays so.
bool Tvk::submit(bool wait, VkSemaphore waitfor, VkSemaphore signal) {
  outsiderendering();
  if (lost) return false;
  vkEndCommandBuffer(commands);
  Tsubmission s;
  s.commands = commands;
  s.serial = serial;
  // The GPU reads these chunks until the fence signals, so they leave the arena now and return
  // through collect. The next upload starts with another chunk.
  s.chunks = std::move(chunks);
  chunks.clear();
  if (!freefences.empty()) {
    s.fence = freefences.back();
    freefences.pop_back();
  } else {
    auto fci = vkinit<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    vkCreateFence(device, &fci, nullptr, &s.fence);
  }
  if (waitfor != VK_NULL_HANDLE) s.semaphores.push_back(waitfor);
  const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  auto si = vkinit<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  si.commandBufferCount = 1;
  si.pCommandBuffers = &commands;
  if (waitfor != VK_NULL_HANDLE) {
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &waitfor;
    si.pWaitDstStageMask = &stage;
  }
  if (signal != VK_NULL_HANDLE) {
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &signal;
  }
  const VkResult r = vkQueueSubmit(queue, 1, &si, s.fence);
  inflight.push_back(std::move(s));
  // From here on, retire stamps objects with the number of the new command buffer.
  ++serial;
  recordedbytes = 0;
  if (r == VK_ERROR_DEVICE_LOST) lost = true;
  if (lost || !begincommands()) {
    lost = true;
    return false;
  }
  // At most two submissions in flight, or all of them finished when asked.
  while (!inflight.empty() && (wait || inflight.size() > 2)) collect(true);
  // Picks up whatever else has finished, without waiting. Above, a third submission blocks until
  // the oldest is done: with 5 and 6 in flight, submitting 7 waits for 5.
  collect(false);
  return !lost;
}

// Walks submissions from the oldest, gives their fence, command buffer, chunks and semaphores back
// to the free lists, and then runs the releases that have come due. With waitoldest it first
// blocks, without a time limit, until the oldest one ends.
void Tvk::collect(bool waitoldest) {
  if (waitoldest && !inflight.empty()) {
    if (vkWaitForFences(device, 1, &inflight.front().fence, VK_TRUE, UINT64_MAX) == VK_ERROR_DEVICE_LOST) lost = true;
  }
  while (!inflight.empty()) {
    Tsubmission& s = inflight.front();
    const VkResult r = vkGetFenceStatus(device, s.fence);
    if (r == VK_ERROR_DEVICE_LOST) lost = true;
    // Stops at the first unfinished submission, which keeps completed rising in order. After a
    // device loss all of them count as finished, as no fence can be relied on to signal any more.
    if (r != VK_SUCCESS && !lost) break;
    // A fence must be unsignalled when it goes to vkQueueSubmit again.
    vkResetFences(device, 1, &s.fence);
    freefences.push_back(s.fence);
    vkResetCommandBuffer(s.commands, 0);
    freecommands.push_back(s.commands);
    for (auto& c : s.chunks) freechunks.push_back(c);
    for (VkSemaphore x : s.semaphores) freesemaphores.push_back(x);
    completed = s.serial;
    inflight.pop_front();
  }
  // Releases run while the list is being walked, so a release function must not call retire, which
  // adds to that same list.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < graveyard.size(); ++i) {
    if (graveyard[i].first <= completed)
      graveyard[i].second();
    else
      graveyard[kept++] = std::move(graveyard[i]);
  }
  graveyard.resize(kept);
}

// Waits for submitted work only. Commands still being recorded are not sent; submit with wait set
// does both.
void Tvk::waitidle() {
  while (!inflight.empty()) collect(true);
}

// Puts off a release until the GPU can no longer use the object. The stamp is the serial of the
// commands being recorded, as they may already refer to it: something retired during 7 is kept
// while completed is 6 and released once 7 has finished. That happens in a later collect or in the
// destructor.
void Tvk::retire(std::function<void()> release) {
  graveyard.emplace_back(serial, std::move(release));
}

}  // namespace vm::d11
