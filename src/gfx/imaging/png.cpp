// PNG through libspng, from memory. Its reader stops at the end of the data
// whatever a chunk length claims, applies tRNS keys of every colour type at
// full depth before reducing 16-bit samples, and checks the size in IHDR
// against our limits before the picture is allocated.
#include <spng.h>

#include "gfx/imaging/imaging_local.h"

namespace vm::imaging {

namespace {
struct Tspngfree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
}  // namespace

bool decodepng(std::string_view Bytes, std::int64_t MaxPixels, Tpixels& Out) {
  std::unique_ptr<spng_ctx, Tspngfree> ctx(spng_ctx_new(0));
  if (!ctx) return false;
  spng_ctx* c = ctx.get();
  // Text, profiles and unknown chunks are not kept; a damaged ancillary
  // chunk is dropped as other readers do, a damaged critical one fails.
  if (spng_set_png_buffer(c, Bytes.data(), Bytes.size()) != 0 ||
      spng_set_image_limits(c, GfxMaxSurfaceSide, GfxMaxSurfaceSide) != 0 ||
      spng_set_chunk_limits(c, std::size_t{1} << 24, std::size_t{1} << 26) != 0 ||
      spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_DISCARD) != 0)
    return false;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(c, &ihdr) != 0) return false;
  if (!Out.allocate(ihdr.width, ihdr.height, MaxPixels)) return false;
  std::size_t size = 0;
  const std::size_t want = static_cast<std::size_t>(Out.width) * static_cast<std::size_t>(Out.height) * 4;
  if (spng_decoded_image_size(c, SPNG_FMT_RGBA8, &size) != 0 || size != want) return false;
  if (spng_decode_image(c, Out.bits.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return false;
  Out.rgba = true;
  return true;
}

}  // namespace vm::imaging
