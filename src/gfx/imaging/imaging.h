// The picture-file bridge: decodes the nineteen picture formats by their
// content into 32-bit surfaces, each format by its own decoder (libspng,
// TurboJPEG, giflib, libtiff, our TGA reader, and Magick++ restricted to one
// coder for the rest), and encodes surfaces through Magick++.
#pragma once

#include "gfx/gfx.h"

namespace vm {

// Picture sizes the bridge refuses before decoding: a side above
// GfxMaxSurfaceSide or more pixels than this (256 MiB as A8R8G8B8; a
// 16384 x 4096 panorama still loads).
constexpr std::int64_t ImagingMaxPixels = std::int64_t{1} << 26;

class TGfxImagingBitmap : public TGfxCustomBitmap {
 public:
  // MaxPixels below ImagingMaxPixels refuses smaller pictures too (a fuzz
  // target keeps its allocations small with it).
  explicit TGfxImagingBitmap(std::int64_t MaxPixels = ImagingMaxPixels);
  bool LoadInto(std::string_view Extension, std::string_view Bytes, const TBitmapTarget& Target) override;
  bool SaveToStream(std::string_view Extension, std::string& Out, const TSystemSurface& Source) override;

 private:
  std::int64_t FMaxPixels;
};

// Makes the bridge and registers it for the picture extensions (start-up),
// and unregisters them in reverse order and frees it (shutdown).
void RegisterImagingBitmap();
void UnregisterImagingBitmap();

}  // namespace vm
