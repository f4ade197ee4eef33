// Picture fixtures made at test time.
#include "gfx/imaging/picturefiles.h"

#include <Magick++.h>

#include <fstream>

namespace vm {

namespace {

Tpicture make(int w, int h, std::uint32_t (*pixel)(int, int)) {
  Tpicture p{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.argb.push_back(pixel(x, y));
  return p;
}

std::uint32_t quadrants(int x, int y) {
  if (x == y) return 0xFFFFFFFFu;
  const std::uint32_t c = y < 24 ? (x < 32 ? 0xFFE02018u : 0xFF3050D0u) : (x < 32 ? 0xFF102080u : 0xFFF0F000u);
  if (y >= 40) return (c & 0x00FFFFFFu) | static_cast<std::uint32_t>(x * 4) << 24;
  return c;
}

}  // namespace

Tpicture rgbapicture() { return make(64, 48, quadrants); }
Tpicture opaquepicture() {
  return make(64, 48, [](int x, int y) { return quadrants(x, y) | 0xFF000000u; });
}
Tpicture greypicture() {
  return make(64, 48, [](int x, int y) {
    const auto v = static_cast<std::uint32_t>((x * 4 + y) & 0xFF);
    return 0xFF000000u | v << 16 | v << 8 | v;
  });
}
Tpicture monopicture() {
  return make(64, 48, [](int x, int y) { return ((x / 4 + y / 4) % 2 != 0 || x == y) ? 0xFFFFFFFFu : 0xFF000000u; });
}
Tpicture palettepicture() {
  return make(64, 48, [](int x, int y) {
    static const std::uint32_t colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                             0xFFFFFFFFu, 0xFF000000u, 0xFF808000u};
    return colours[(x / 11 + y / 16) % 6];
  });
}

std::uint64_t checksum(const std::uint32_t* argb, std::size_t count) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < count; ++i) {
    h ^= argb[i];
    h *= 1099511628211ull;
  }
  return h;
}

std::string magickencode(const Tpicture& p, const std::string& coder,
                         const std::map<std::string, std::string>& options) {
  static const bool ready = [] {
    Magick::InitializeMagick(nullptr);
    return true;
  }();
  (void)ready;
  Magick::Image img;
  img.read(static_cast<std::size_t>(p.width), static_cast<std::size_t>(p.height), "BGRA", Magick::CharPixel,
           p.argb.data());
  for (const auto& [key, value] : options) {
    if (key == "quality")
      img.quality(static_cast<std::size_t>(std::stoi(value)));
    else if (key == "depth")
      img.depth(static_cast<std::size_t>(std::stoi(value)));
    else if (key == "type")
      img.type(value == "grey"      ? Magick::GrayscaleType
               : value == "palette" ? Magick::PaletteType
               : value == "bilevel" ? Magick::BilevelType
                                    : Magick::TrueColorType);
    else if (key == "opaque")
      img.alphaChannel(Magick::RemoveAlphaChannel);
    else {
      const auto colon = key.find(':');
      img.defineValue(key.substr(0, colon), key.substr(colon + 1), value);
    }
  }
  Magick::Blob blob;
  img.write(&blob, coder);
  return std::string(static_cast<const char*>(blob.data()), blob.length());
}

std::string tgaencode(const Tpicture& p, bool alpha, bool topdown) {
  std::string out(18, '\0');
  out[2] = 2;  // uncompressed true colour
  out[12] = static_cast<char>(p.width & 0xFF);
  out[13] = static_cast<char>(p.width >> 8);
  out[14] = static_cast<char>(p.height & 0xFF);
  out[15] = static_cast<char>(p.height >> 8);
  out[16] = static_cast<char>(alpha ? 32 : 24);
  out[17] = static_cast<char>((alpha ? 8 : 0) | (topdown ? 0x20 : 0));
  for (int row = 0; row < p.height; ++row) {
    const int y = topdown ? row : p.height - 1 - row;
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t c = p.at(x, y);
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>((c >> 8) & 0xFF);
      out += static_cast<char>((c >> 16) & 0xFF);
      if (alpha) out += static_cast<char>(c >> 24);
    }
  }
  return out;
}

void writebytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vm
