// The window a provider draws into, made as the program makes its own
// (platform/window), for the provider tests and the benchmarks.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"
#include "platform/window.h"

namespace vm {

// A window of providerid's kind (hidden unless asked), 0 when none can be
// made. On a video driver without Vulkan (SDL's offscreen one) the
// Direct3D 11 window is plain and its device draws into images of its own.
// End with destroywindow, and SDL's video with dx11releaseidle and endvideo.
inline std::uintptr_t providerwindow(std::uint32_t providerid, const char* title, int width, int height,
                                     bool hidden = true) {
  if (!videoavailable()) return 0;
  Rwindowspec spec;
  spec.title = title;
  spec.width = width;
  spec.height = height;
  spec.hidden = hidden;
  if (providerid != ProviderIdDirect3D11) return glsetwindowattributes() ? createwindow(spec) : 0;
  spec.kind = Twindowkind::vulkan;
  if (const std::uintptr_t window = createwindow(spec)) return window;
  spec.kind = Twindowkind::plain;
  return createwindow(spec);
}

}  // namespace vm
