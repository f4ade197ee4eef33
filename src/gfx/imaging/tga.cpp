// TGA by our own reader: the format has no signature, so the header is
// checked strictly (known image type, colour map and depth that agree, the
// pixels all present) before a file without any other signature counts as
// one. Types 1, 2, 3 and their run-length forms 9, 10, 11; 8-bit indices
// into 15/16/24/32-bit maps, 15/16/24/32-bit colour, 8-bit grey (16 with
// alpha); rows bottom-up unless the descriptor says top-down.
#include <algorithm>
#include <iterator>

#include "gfx/imaging/imaging_local.h"

namespace vm::imaging {

namespace {

struct Theader {
  unsigned idlength, maptype, type, mapfirst, maplength, mapdepth, width, height, depth, descriptor;
};

Theader header(std::string_view b) {
  return {u8(b, 0),  u8(b, 1),  u8(b, 2),  le16(b, 3), le16(b, 5),
          u8(b, 7),  le16(b, 12), le16(b, 14), u8(b, 16), u8(b, 17)};
}

// One stored colour of the given depth as A8R8G8B8.
std::uint32_t colour(const unsigned char* p, unsigned depth, bool alpha16) {
  switch (depth) {
    case 8:
      return 0xFF000000u | p[0] * 0x010101u;
    case 15:
    case 16: {
      const unsigned v = p[0] | p[1] << 8;
      const auto five = [](unsigned c) { return (c << 3) | (c >> 2); };
      const std::uint32_t a = (!alpha16 || (v & 0x8000) != 0) ? 0xFF000000u : 0;
      return a | five(v >> 10 & 31) << 16 | five(v >> 5 & 31) << 8 | five(v & 31);
    }
    case 24:
      return 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    default:
      return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  }
}

}  // namespace

bool decodetga(std::string_view b, std::int64_t MaxPixels, Tpixels& Out) {
  if (b.size() < 18) return false;
  const Theader h = header(b);
  const unsigned kind = h.type & 7;  // 1 mapped, 2 colour, 3 grey; +8 run-length
  if ((h.type & ~8u) < 1 || (h.type & ~8u) > 3 || h.maptype > 1 || (h.descriptor & 0xC0) != 0) return false;
  const bool mapped = kind == 1;
  if (mapped != (h.maptype == 1)) return false;
  if (mapped && (h.depth != 8 || (h.mapdepth != 15 && h.mapdepth != 16 && h.mapdepth != 24 && h.mapdepth != 32)))
    return false;
  if (kind == 2 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32) return false;
  if (kind == 3 && h.depth != 8 && h.depth != 16) return false;
  const unsigned alphabits = h.descriptor & 15;
  // A grey pixel of 16 bits is grey then alpha.
  const auto greyalpha = [](const unsigned char* p) { return std::uint32_t{p[1]} << 24 | p[0] * 0x010101u; };

  std::size_t at = 18 + h.idlength;
  std::uint32_t map[256];
  std::fill(std::begin(map), std::end(map), 0xFF000000u);  // indices the map lacks: opaque black
  if (h.maptype == 1) {
    const std::size_t entry = (h.mapdepth + 7) / 8;
    if (at + std::size_t{h.maplength} * entry > b.size()) return false;
    for (unsigned i = 0; i < h.maplength; ++i) {
      const unsigned index = h.mapfirst + i;
      if (index < 256)
        map[index] = colour(reinterpret_cast<const unsigned char*>(b.data()) + at + i * entry, h.mapdepth,
                            h.mapdepth == 16 && alphabits > 0);
    }
    at += std::size_t{h.maplength} * entry;
  }
  // The pixels must be there before any memory is given to them: all of
  // them uncompressed, and at least one packet per 128 run-length encoded,
  // so a short file never allocates for the size its header claims.
  const std::size_t size = (h.depth + 7) / 8;
  const std::size_t total = std::size_t{h.width} * h.height;
  const std::size_t least = h.type < 8 ? total * size : (total + 127) / 128 * (1 + size);
  if (at > b.size() || b.size() - at < least) return false;
  if (!Out.allocate(h.width, h.height, MaxPixels)) return false;

  const auto* data = reinterpret_cast<const unsigned char*>(b.data());
  auto pixel = [&](const unsigned char* p) -> std::uint32_t {
    if (mapped) return map[p[0]];
    if (kind == 3) return h.depth == 16 ? greyalpha(p) : colour(p, 8, false);
    return colour(p, h.depth, h.depth == 16 && alphabits > 0);
  };
  // Pixels in file order; placed by the descriptor's origin bits.
  const bool topdown = (h.descriptor & 0x20) != 0, mirrored = (h.descriptor & 0x10) != 0;
  const auto place = [&](std::size_t i, std::uint32_t argb) {
    const int y = static_cast<int>(i / static_cast<std::size_t>(Out.width));
    const int x = static_cast<int>(i % static_cast<std::size_t>(Out.width));
    Out.row(topdown ? y : Out.height - 1 - y)[mirrored ? Out.width - 1 - x : x] = argb;
  };
  if (h.type < 8) {
    for (std::size_t i = 0; i < total; ++i) place(i, pixel(data + at + i * size));
    return true;
  }
  std::size_t i = 0;
  while (i < total) {
    if (at >= b.size()) return false;
    const unsigned packet = data[at++];
    const std::size_t count = std::min<std::size_t>((packet & 0x7F) + 1, total - i);
    if ((packet & 0x80) != 0) {
      if (at + size > b.size()) return false;
      const std::uint32_t argb = pixel(data + at);
      at += size;
      for (std::size_t n = 0; n < count; ++n) place(i++, argb);
    } else {
      if (at + count * size > b.size()) return false;
      for (std::size_t n = 0; n < count; ++n, at += size) place(i++, pixel(data + at));
    }
  }
  return true;
}

}  // namespace vm::imaging
