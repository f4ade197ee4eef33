// Framework images made in memory for the renderers' tests and benchmarks:
// one texture whose pixels a function of (x, y) gives, called row by row,
// and its entry in the state's image table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gfx/gfx.h"
#include "state/globals.h"
#include "state/lookups.h"

namespace vm {

// The image named name; it has no texture when the framework could not make one.
template <class Pixel>
std::unique_ptr<TGfxImage> memoryimage(const std::string& name, int width, int height, Pixel pixel) {
  auto img = std::make_unique<TGfxImage>();
  img->Name = name;
  TGfxLockableTexture* texture = img->InsertTexture(width, height);
  if (texture == nullptr) return img;
  void* bits = nullptr;
  int pitch = 0;
  texture->Lock(TRect{0, 0, width, height}, bits, pitch);
  if (bits != nullptr) {
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(bits) + y * pitch);
      for (int x = 0; x < width; ++x) row[x] = pixel(x, y);
    }
    texture->Unlock();
  }
  return img;
}

// The framework image id put into a free slot of the image table under key,
// as the game's pictures are; the slot.
inline int registerimage(int id, const std::string& key, int width, int height) {
  const int slot = freeimageslot();
  Rimg& r = g.imagetable[slot];
  r.id = id;
  r.name = key;
  r.width = width;
  r.height = height;
  return slot;
}

}  // namespace vm
