// Fuzz target: the picture bridge. Any bytes decode to a surface within the
// size limits, or fail and leave the surface as it was.
#include "fuzzing.h"
#include "gfx/imaging/imaging.h"

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TGfxImagingBitmap bridge;
  TSystemSurface surface;
  surface.SetSize(3, 2);
  const bool ok = bridge.LoadFromStream(".png", std::string_view(reinterpret_cast<const char*>(data), size), surface);
  if (!ok) {
    fuzz::check(surface.Width() == 3 && surface.Height() == 2);
    return 0;
  }
  fuzz::check(surface.Width() <= GfxMaxSurfaceSide && surface.Height() <= GfxMaxSurfaceSide);
  fuzz::check(static_cast<std::int64_t>(surface.Width()) * surface.Height() <= ImagingMaxPixels);
  return 0;
}
