// Fuzz target: the picture bridge. Any bytes decode to a surface within the
// size limits, or fail and leave the surface as it was. The bridge here
// refuses pictures above a million pixels: the limit is the same check at
// any size, and small surfaces keep the run fast under the sanitizers.
#include "fuzzing.h"
#include "gfx/imaging/imaging.h"

using namespace vm;

namespace {
constexpr std::int64_t FuzzMaxPixels = std::int64_t{1} << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TGfxImagingBitmap bridge(FuzzMaxPixels);
  TSystemSurface surface;
  surface.SetSize(3, 2);
  const bool ok = bridge.LoadFromStream(".png", std::string_view(reinterpret_cast<const char*>(data), size), surface);
  if (!ok) {
    fuzz::check(surface.Width() == 3 && surface.Height() == 2);
    return 0;
  }
  fuzz::check(surface.Width() >= 1 && surface.Height() >= 1);
  fuzz::check(surface.Width() <= GfxMaxSurfaceSide && surface.Height() <= GfxMaxSurfaceSide);
  fuzz::check(static_cast<std::int64_t>(surface.Width()) * surface.Height() <= FuzzMaxPixels);
  return 0;
}
