// The picture-file bridge: decodes the nineteen picture formats by their
// content into 32-bit surfaces (SDL2_image for the common formats, Magick++
// restricted to the rest) and encodes surfaces through Magick++.
#pragma once

#include "gfx/gfx.h"

namespace vm {

class TGfxImagingBitmap : public TGfxCustomBitmap {
 public:
  TGfxImagingBitmap();
  bool LoadInto(std::string_view Extension, std::string_view Bytes, const TBitmapTarget& Target) override;
  bool SaveToStream(std::string_view Extension, std::string& Out, const TSystemSurface& Source) override;
};

// Makes the bridge and registers it for the picture extensions (start-up),
// and unregisters them in reverse order and frees it (shutdown).
void RegisterImagingBitmap();
void UnregisterImagingBitmap();

// Picture sizes the bridge refuses before decoding: a side above
// GfxMaxSurfaceSide or more pixels than this (256 MiB as A8R8G8B8; a
// 16384 x 4096 panorama still loads).
constexpr std::int64_t ImagingMaxPixels = std::int64_t{1} << 26;

}  // namespace vm
