// The Direct3D 11 tests' validation layer and their line of the provider table.
#include "gfx/d3d11/d3d11fixture.h"

#include <dlfcn.h>

#include "gfx/d3d11/layer/d11.h"

namespace vm {

void dx11validate() {
  // The Vulkan loader unloads the driver and the layers with each instance
  // (and SDL the OpenGL driver of the comparisons with its video);
  // LeakSanitizer would then find their own allocations unreachable at
  // exit. Loaded here once and never unloaded, they stay reachable.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so",
                              "libVkLayer_MESA_device_select.so", "libvulkan_intel.so", "libvulkan_intel_hasvk.so",
                              "libvulkan_radeon.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
    dlopen(library, RTLD_NOW | RTLD_NODELETE);
  d11::fakeadapter().validation = true;
  d11::fakeadapter().validationerror = [](const char* message) { ADD_FAILURE() << "Vulkan validation: " << message; };
}

const Tgfxprovider& dx11provider() { return *findgfxprovider("d3d11"); }

void Tdx11fixture::SetUpTestSuite() {
  dx11validate();
  useprovider(dx11provider());
}

}  // namespace vm
