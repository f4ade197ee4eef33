// Picture fixtures made at test time.
#include "gfx/imaging/picturefiles.h"

#include <Magick++.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "gfx/gfx.h"

namespace vm {

namespace {

// Makes test pictures from pixel formulas and turns them into file bytes, so no binary fixtures
// are needed. Pictures are filled row by row from the top as 0xAARRGGBB values. One encoder goes
// through ImageMagick; the TGA, PNG and GIF ones assemble their bytes by hand, which gives exact
// control over layout, bit depth and palette. The comparison and checksum helpers then judge
// decoded pixels, and writebytes puts encoded data on disk.
Tpicture make(int w, int h, std::uint32_t (*pixel)(int, int)) {
  Tpicture p{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.argb.push_back(pixel(x, y));
  return p;
}

// Four coloured quarters with a white diagonal, so a flip or a swapped axis shows. From row 40
// down, alpha rises with x from 0 to 63 * 4 = 252. The diagonal is decided first and stays opaque
// there: (40, 40) is solid white, while (41, 40) has alpha 164.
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
    // The ramp wraps at 256: in the last column, row 3 gives 255 and row 4 gives 0.
    const auto v = static_cast<std::uint32_t>((x * 4 + y) & 0xFF);
    return 0xFF000000u | v << 16 | v << 8 | v;
  });
}
Tpicture monopicture() {
  // On the diagonal x / 4 + y / 4 is even, which would be black, so the white line cuts through
  // the black squares and breaks the board's symmetry.
  return make(64, 48, [](int x, int y) { return ((x / 4 + y / 4) % 2 != 0 || x == y) ? 0xFFFFFFFFu : 0xFF000000u; });
}
Tpicture palettepicture() {
  return make(64, 48, [](int x, int y) {
    static const std::uint32_t colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                             0xFFFFFFFFu, 0xFF000000u, 0xFF808000u};
    // Six columns, the last only 9 pixels wide, move on by one colour in each 16-row band.
    return colours[(x / 11 + y / 16) % 6];
  });
}

// Largest difference in one channel, alpha included. Differing sizes give -1, so a caller checking
// only an upper bound must rule out negative results too.
int maxdiff(const TSystemSurface& s, const Tpicture& p) {
  if (s.Width() != p.width || s.Height() != p.height) return -1;
  int worst = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((s.GetPixel(x, y) >> shift) & 0xFF) -
                                         static_cast<int>((p.at(x, y) >> shift) & 0xFF)));
  return worst;
}

// Mixes in whole 32-bit pixels rather than bytes, so the result doesn't depend on the host's byte
// order. Pixel order matters, and the product wraps at 64 bits.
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
  // The library must be initialised before the first Image is made; the static does it once, on
  // the first call.
  static const bool ready = [] {
    Magick::InitializeMagick(nullptr);
    return true;
  }();
  (void)ready;
  Magick::Image img;
  // A 0xAARRGGBB value lies in memory as B, G, R, A on a little-endian machine, which this channel
  // order relies on.
  img.read(static_cast<std::size_t>(p.width), static_cast<std::size_t>(p.height), "BGRA", Magick::CharPixel,
           p.argb.data());
  // The map hands the options over in key order, not in the order the caller wrote them, so
  // "depth" is applied before "type".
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
    else if (key == "interlace")
      img.interlaceType(Magick::PlaneInterlace);
    else if (key == "cmyk")
      img.colorSpace(Magick::CMYKColorspace);
    else if (key == "opaque")
      img.alphaChannel(Magick::RemoveAlphaChannel);
    else {
      // Other keys are coder settings written as "coder:name", split at the first colon.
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
  // The low bits give the number of alpha bits and 0x20 marks the first stored row as the top one.
  out[17] = static_cast<char>((alpha ? 8 : 0) | (topdown ? 0x20 : 0));
  for (int row = 0; row < p.height; ++row) {
    // Without the top-down flag the last row is stored first: for a height of 48, row 0 takes y =
    // 47.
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

std::string be16(unsigned v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }

namespace {

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

std::string pngchunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, while the checksum covers type and data.
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A zlib stream of stored blocks.
std::string storedzlib(const std::string& raw) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // Runs at least once, so empty input still gets a final block of length 0.
  do {
    // A stored block has a 16-bit length: 70000 bytes become a block of 65535 and a final one of
    // 4465.
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    out += static_cast<char>(at + n == raw.size() ? 1 : 0);
    out += le16(static_cast<unsigned>(n)) + le16(static_cast<unsigned>(~n & 0xFFFF));
    out += raw.substr(at, n);
    at += n;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  return out + be32(b << 16 | a);
}

}  // namespace

// The rows must already be packed for the given depth and colour type; their lengths are not
// checked against the width. Extra chunks go between IHDR and IDAT, where a palette has to be.
std::string pngencode(int width, int height, int depth, int colourtype, const std::vector<std::string>& rows,
                      const std::vector<std::pair<std::string, std::string>>& chunks) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr = be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height));
  ihdr += {static_cast<char>(depth), static_cast<char>(colourtype), 0, 0, 0};
  out += pngchunk("IHDR", ihdr);
  for (const auto& [type, data] : chunks) out += pngchunk(type, data);
  std::string raw;
  // Each row is preceded by filter type 0, meaning its bytes are stored as they are.
  for (const std::string& row : rows) raw += '\0' + row;
  return out + pngchunk("IDAT", storedzlib(raw)) + pngchunk("IEND", "");
}

std::string gifencode(int width, int height, const std::vector<std::uint8_t>& indices,
                      const std::vector<std::uint32_t>& palette) {
  std::string out = "GIF89a" + le16(static_cast<unsigned>(width)) + le16(static_cast<unsigned>(height));
  out += {static_cast<char>(0xF7), 0, 0};
  for (int i = 0; i < 256; ++i) {
    // The header announces 256 colours, so a shorter palette is filled up with black.
    const std::uint32_t c = i < static_cast<int>(palette.size()) ? palette[static_cast<std::size_t>(i)] : 0;
    out += {static_cast<char>(c >> 16 & 0xFF), static_cast<char>(c >> 8 & 0xFF), static_cast<char>(c & 0xFF)};
  }
  out += ",";
  out += le16(0) + le16(0) + le16(static_cast<unsigned>(width)) + le16(static_cast<unsigned>(height));
  out += '\0';
  out += '\x08';
  // A clear code before every index keeps the codes 9 bits wide.
  std::string data;
  std::uint32_t bits = 0;
  int count = 0;
  const auto put = [&](unsigned code) {
    // Codes are packed from the lowest bit up. Code 256 then 5: the first emits 0x00 and leaves
    // one bit set, the second makes 5 << 1 | 1 and emits 0x0B, leaving two bits for the next code.
    bits |= code << count;
    count += 9;
    while (count >= 8) data += static_cast<char>(bits & 0xFF), bits >>= 8, count -= 8;
  };
  for (std::uint8_t index : indices) put(256), put(index);
  put(257);
  if (count > 0) data += static_cast<char>(bits & 0xFF);
  // Image data is split into sub-blocks whose length must fit one byte.
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out += static_cast<char>(n);
    out += data.substr(at, n);
  }
  // The explicit length keeps the leading zero, which ends the sub-blocks; the semicolon ends the
  // file.
  return out + std::string("\0;", 2);
}

void writebytes(const std::filesystem::path& file, const std::string& bytes) {
  // Binary mode prevents newline translation, which would damage encoded data on Windows. The
  // stream closes on return, so the file can be read straight afterwards.
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vm
