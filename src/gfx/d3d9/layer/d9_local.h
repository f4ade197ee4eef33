// Insides of the layer, shared by its files. It draws with OpenGL's
// fixed-function pipeline: one compatibility context per device, made on its
// focus window (other windows of the same kind borrow it), textures and
// framebuffer objects for render targets, buffer objects for vertices and
// indices.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gfx/d3d9/layer/d9.h"

namespace vm::d9 {

inline SDL_Window* windowof(std::uintptr_t handle) { return reinterpret_cast<SDL_Window*>(handle); }

inline bool contains(const std::vector<format>& list, format f) {
  return std::find(list.begin(), list.end(), f) != list.end();
}

}  // namespace vm::d9
