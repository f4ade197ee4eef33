// Files that each decoder must get right or refuse, made here byte by byte
// or by Magick++: damage anywhere in a PNG or GIF returns failure promptly
// and safely, later GIF images are held to the size limits, a signature
// decides the decoder alone, and colour keys, CMYK and planar palettes give
// the pixels the file means.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "gfx/gfx.h"
#include "gfx/imaging/imaging.h"
#include "gfx/imaging/picturefiles.h"

namespace vm {
namespace {

bool load(std::string_view bytes, TSystemSurface& s) {
  TGfxImagingBitmap bridge;
  return bridge.LoadFromStream(".png", bytes, s);
}

std::string rgb16(unsigned r, unsigned g, unsigned b) { return be16(r) + be16(g) + be16(b); }

// An RGB picture of 16 x 4 with an ancillary chunk before its data.
std::string smallpng() {
  std::vector<std::string> rows;
  for (int y = 0; y < 4; ++y) {
    std::string row;
    for (int x = 0; x < 16; ++x) row += {static_cast<char>(x * 16), static_cast<char>(y * 64), '\x40'};
    rows.push_back(row);
  }
  return pngencode(16, 4, 8, 2, rows, {{"tEXt", std::string("Comment\0made by a test", 22)}});
}

TEST(PictureDecoders, PngCutShortOrWithOverlongChunksFails) {
  const std::string png = smallpng();
  TSystemSurface s;
  ASSERT_TRUE(load(png, s));
  const std::size_t dataend = png.find("IEND") - 8;  // the image data's last byte, before its CRC
  for (std::size_t cut = 1; cut < dataend; ++cut) EXPECT_FALSE(load(png.substr(0, cut), s)) << "cut at " << cut;
  // The text chunk's length running past the end, or off by a few bytes.
  const std::size_t text = png.find("tEXt") - 4;
  for (std::uint32_t length : {0x7FFFFFFFu, 0x00FFFFFFu, 0x1000u, 26u, 18u}) {
    std::string damaged = png;
    damaged.replace(text, 4, be32(length));
    EXPECT_FALSE(load(damaged, s)) << length;
    EXPECT_FALSE(load(damaged.substr(0, text + 40), s)) << length;
  }
  EXPECT_EQ(s.Width(), 16);
}

// Grey keys at 4, 8 and 16 bits and a 16-bit RGB key: the key's pixels turn
// transparent with their colour kept, compared at the file's full depth.
TEST(PictureDecoders, PngColourKeysMakeTransparencyAtEveryDepth) {
  struct Tcase {
    const char* name;
    int depth, colourtype;
    std::function<std::string(int x, int y)> sample;  // one pixel's bytes (grey 4-bit: its value)
    std::string key;
    std::function<std::uint32_t(int x, int y)> argb;
  };
  const auto grey16 = [](int x, int y) { return static_cast<unsigned>(x * 0x2345 + y); };
  const auto red16 = [](int x, int y) { return x == 7 && y == 1 ? 0x01AAu : static_cast<unsigned>(x * 0x2000 + y); };
  const auto green16 = [](int x, int y) { return x == 7 && y == 1 ? 0x00BBu : static_cast<unsigned>(0x8000 - x * 0x1000); };
  const auto blue16 = [](int x, int y) { return x == 7 && y == 1 ? 0x05CCu : static_cast<unsigned>(y * 0x4000 + x); };
  const Tcase cases[] = {
      {"grey 4", 4, 0, [](int x, int y) { return std::string(1, static_cast<char>(x + 8 * y)); }, be16(5),
       [](int x, int y) {
         const auto v = static_cast<std::uint32_t>((x + 8 * y) * 17);
         return (x + 8 * y == 5 ? 0u : 0xFF000000u) | v * 0x010101u;
       }},
      {"grey 8", 8, 0, [](int x, int y) { return std::string(1, static_cast<char>(x * 30 + y)); }, be16(60),
       [](int x, int y) {
         const auto v = static_cast<std::uint32_t>(x * 30 + y);
         return (v == 60 ? 0u : 0xFF000000u) | v * 0x010101u;
       }},
      {"grey 16", 16, 0, [&](int x, int y) { return be16(grey16(x, y)); }, be16(grey16(3, 1)),
       [&](int x, int y) {
         return (x == 3 && y == 1 ? 0u : 0xFF000000u) | (grey16(x, y) >> 8) * 0x010101u;
       }},
      {"rgb 16", 16, 2, [&](int x, int y) { return rgb16(red16(x, y), green16(x, y), blue16(x, y)); },
       rgb16(red16(5, 1), green16(5, 1), blue16(5, 1)),
       [&](int x, int y) {
         return (x == 5 && y == 1 ? 0u : 0xFF000000u) | (red16(x, y) >> 8) << 16 | (green16(x, y) >> 8) << 8 |
                blue16(x, y) >> 8;
       }},
  };
  for (const Tcase& c : cases) {
    SCOPED_TRACE(c.name);
    Tpicture want{8, 2, {}};
    std::vector<std::string> rows;
    for (int y = 0; y < 2; ++y) {
      std::string row;
      for (int x = 0; x < 8; ++x) {
        want.argb.push_back(c.argb(x, y));
        if (c.depth == 4 && x % 2 == 1)
          row.back() = static_cast<char>(row.back() << 4 | c.sample(x, y)[0]);
        else
          row += c.sample(x, y);
      }
      rows.push_back(row);
    }
    TSystemSurface s;
    ASSERT_TRUE(load(pngencode(8, 2, c.depth, c.colourtype, rows, {{"tRNS", c.key}}), s));
    EXPECT_EQ(maxdiff(s, want), 0);
  }
}

std::vector<std::uint32_t> gifpalette() { return {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu}; }

// A second image of 2 x 2 (or of the size given) after the picture's first.
std::string twoimagegif(unsigned width, unsigned height) {
  std::string gif = gifencode(3, 2, {0, 1, 2, 3, 2, 1}, gifpalette());
  std::string second = gifencode(2, 2, {3, 3, 3, 3}, gifpalette());
  second = second.substr(13 + 768);  // its image block alone
  second.replace(5, 4, le16(width) + le16(height));
  return gif.substr(0, gif.size() - 1) + second;
}

TEST(PictureDecoders, GifShowsItsFirstImageAndChecksEveryImagesSize) {
  TSystemSurface s;
  ASSERT_TRUE(load(twoimagegif(2, 2), s));
  EXPECT_EQ(maxdiff(s, Tpicture{3, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u}}),
            0);
  // The transparent index of a graphic control block before the image.
  std::string keyed = gifencode(3, 2, {0, 1, 2, 3, 2, 1}, gifpalette());
  keyed.insert(13 + 768, std::string("!\xF9\x04\x01\x00\x00\x02\x00", 8));
  ASSERT_TRUE(load(keyed, s));
  EXPECT_EQ(s.GetPixel(2, 0), 0x000000FFu);
  EXPECT_EQ(s.GetPixel(0, 0), 0xFFFF0000u);
  for (unsigned side : {16385u, 65535u}) {
    TSystemSurface untouched;
    EXPECT_FALSE(load(twoimagegif(side, side), untouched)) << side;
    EXPECT_FALSE(load(twoimagegif(side, 1), untouched)) << side;
    EXPECT_EQ(untouched.Width(), 0);
  }
}

// Codes past the table, impossible code sizes and noise in the LZW data of
// a one-image GIF: each load returns, and a picture that loads has its size.
TEST(PictureDecoders, GifWithDamagedLzwDataFailsSafely) {
  const std::string gif = gifencode(16, 16, std::vector<std::uint8_t>(256, 1), gifpalette());
  const std::size_t codesize = 13 + 768 + 10, data = codesize + 2;
  std::vector<std::string> damaged;
  for (char fill : {'\xFF', '\x55', '\xAA', '\x00'}) {
    std::string g = gif;
    for (std::size_t i = data; i < data + 200; ++i) g[i] = fill;
    damaged.push_back(g);
  }
  for (char size : {'\0', '\1', '\x09', '\x0C', '\xFF'}) {
    std::string g = gif;
    g[codesize] = size;
    damaged.push_back(g);
  }
  std::uint32_t seed = 7;
  for (int n = 0; n < 64; ++n) {
    std::string g = gif;
    for (int k = 0; k < 1 + n % 8; ++k) {
      seed = seed * 1664525u + 1013904223u;
      g[data + (seed >> 8) % 250] = static_cast<char>(seed >> 24);
    }
    damaged.push_back(g);
  }
  for (const std::string& g : damaged) {
    TSystemSurface s;
    if (load(g, s)) {
      EXPECT_EQ(s.Width() * s.Height(), 256);
    }
  }
}

TEST(PictureDecoders, SignatureAloneDecidesTheDecoder) {
  const std::string svg =
      "<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg' width='40000' height='40000'>"
      "<rect width='40000' height='40000' fill='red'/></svg>";
  const std::string png = smallpng();
  TSystemSurface s;
  for (const std::string& bytes : {"\xFF\xD8\xFF\xE0" + svg, "\xFF\xD8\xFF" + png, "GIF89a" + png.substr(8),
                                   "II*" + std::string(1, '\0') + svg, "BM" + svg, "8BPS" + svg, svg})
    EXPECT_FALSE(load(bytes, s)) << bytes.substr(0, 4);
  EXPECT_EQ(s.Width(), 0);
}

// CMYK files come out in the colours they were made from, not as raw inks.
TEST(PictureDecoders, CmykPicturesAreConvertedToRgb) {
  const Tpicture p = opaquepicture();
  const struct {
    const char* coder;
    std::map<std::string, std::string> options;
    int tolerance;
  } cases[] = {
      {"JPEG", {{"cmyk", ""}, {"quality", "100"}, {"jpeg:sampling-factor", "1x1"}}, 8},
      {"TIFF", {{"cmyk", ""}}, 1},
      {"PSD", {{"cmyk", ""}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coder);
    TSystemSurface s;
    ASSERT_TRUE(load(magickencode(p, c.coder, c.options), s));
    EXPECT_LE(maxdiff(s, p), c.tolerance);
  }
}

// A photo cut short still shows (its missing rows filled), as it did; a
// progressive one decodes too; one cut inside its header does not.
TEST(PictureDecoders, JpegCutShortLoadsWhatItHas) {
  const Tpicture p = opaquepicture();
  const std::string jpeg = magickencode(p, "JPEG", {{"quality", "100"}, {"jpeg:sampling-factor", "1x1"}});
  const std::string progressive = magickencode(p, "JPEG", {{"quality", "100"}, {"interlace", "plane"}});
  TSystemSurface s;
  ASSERT_TRUE(load(progressive, s));
  EXPECT_LE(maxdiff(s, p), 8);
  ASSERT_TRUE(load(jpeg.substr(0, jpeg.size() * 3 / 4), s));
  EXPECT_EQ(s.Width(), p.width);
  EXPECT_LE(std::abs(static_cast<int>(s.GetPixel(0, 0) & 0xFF) - static_cast<int>(p.at(0, 0) & 0xFF)), 6);
  EXPECT_FALSE(load(jpeg.substr(0, 100), s));
}

// Sixteen colours in four planes of one bit, 13 pixels wide: each row's
// last byte holds 5 pixels and 3 bits of padding per plane.
TEST(PictureDecoders, PlanarSixteenColourPcxOfOddWidth) {
  const int width = 13, height = 3, bytesperline = 2;
  std::uint32_t colours[16];
  for (unsigned i = 0; i < 16; ++i) colours[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 8) << 8 | (i * 5);
  std::string pcx = {'\x0A', '\x05', '\x01', '\x01'};
  pcx += le16(0) + le16(0) + le16(width - 1) + le16(height - 1) + le16(72) + le16(72);
  for (std::uint32_t c : colours)
    pcx += {static_cast<char>(c >> 16 & 0xFF), static_cast<char>(c >> 8 & 0xFF), static_cast<char>(c & 0xFF)};
  pcx += '\0';
  pcx += '\x04';
  pcx += le16(bytesperline) + le16(1);
  pcx.resize(128, '\0');
  Tpicture want{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) want.argb.push_back(colours[(x * 7 + y * 3) % 16]);
    for (int plane = 0; plane < 4; ++plane)
      for (int byte = 0; byte < bytesperline; ++byte) {
        unsigned v = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const int x = byte * 8 + bit;
          const unsigned index = x < width ? static_cast<unsigned>((x * 7 + y * 3) % 16) : 15u;  // padding set
          v |= ((index >> plane) & 1) << (7 - bit);
        }
        if (v >= 0xC0) pcx += '\xC1';  // a run of one
        pcx += static_cast<char>(v);
      }
  }
  TSystemSurface s;
  ASSERT_TRUE(load(pcx, s));
  EXPECT_EQ(maxdiff(s, want), 0);
}

// Our TGA reader over the kinds other writers make: run-length packets
// that cross rows, colour maps, grey, 16-bit colour, right-to-left rows.
TEST(PictureDecoders, TgaKindsDecodeToTheirPictures) {
  const auto file = [](const Tpicture& p, int type, int depth, int descriptor, const std::string& map,
                       const std::function<std::string(std::uint32_t)>& pixel) {
    std::string out = {0, static_cast<char>(map.empty() ? 0 : 1), static_cast<char>(type)};
    out += le16(0) + le16(static_cast<unsigned>(map.size() / 3)) + std::string(1, map.empty() ? '\0' : '\x18');
    out += le16(0) + le16(0) + le16(static_cast<unsigned>(p.width)) + le16(static_cast<unsigned>(p.height));
    out += {static_cast<char>(depth), static_cast<char>(descriptor)};
    out += map;
    // Top-down rows; right to left when the descriptor says so.
    std::vector<std::string> pixels;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) pixels.push_back(pixel(p.at((descriptor & 0x10) ? p.width - 1 - x : x, y)));
    if (type < 8) {
      for (const std::string& px : pixels) out += px;
      return out;
    }
    for (std::size_t i = 0; i < pixels.size();) {
      std::size_t run = 1;
      while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
      out += static_cast<char>(0x80 | (run - 1));
      out += pixels[i];
      i += run;
    }
    return out;
  };
  const auto bgr = [](std::uint32_t c) {
    return std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF), static_cast<char>(c >> 16 & 0xFF)};
  };
  const Tpicture colour = opaquepicture(), grey = greypicture(), pal = palettepicture();
  std::string map;
  std::vector<std::uint32_t> entries;
  for (std::uint32_t c : pal.argb)
    if (std::find(entries.begin(), entries.end(), c) == entries.end()) entries.push_back(c), map += bgr(c);
  const auto index = [&](std::uint32_t c) {
    return std::string(1, static_cast<char>(std::find(entries.begin(), entries.end(), c) - entries.begin()));
  };
  // 16-bit: five bits a channel, the top bit opaque.
  Tpicture five = colour;
  for (std::uint32_t& c : five.argb) {
    const auto f = [&](int shift) { const std::uint32_t v = c >> (shift + 3) & 31; return (v << 3 | v >> 2) << shift; };
    c = 0xFF000000u | f(16) | f(8) | f(0);
  }
  const auto word = [](std::uint32_t c) {
    return le16(0x8000u | (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31));
  };
  const struct {
    const char* name;
    const Tpicture& picture;
    std::string bytes;
  } cases[] = {
      {"run-length colour", colour, file(colour, 10, 24, 0x20, "", bgr)},
      {"run-length mapped", pal, file(pal, 9, 8, 0x20, map, index)},
      {"mapped, right to left", pal, file(pal, 1, 8, 0x30, map, index)},
      {"grey", grey, file(grey, 3, 8, 0x20, "", [](std::uint32_t c) { return std::string(1, static_cast<char>(c & 0xFF)); })},
      {"16-bit", five, file(five, 2, 16, 0x21, "", word)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSystemSurface s;
    ASSERT_TRUE(load(c.bytes, s));
    EXPECT_EQ(maxdiff(s, c.picture), 0);
    EXPECT_FALSE(load(c.bytes.substr(0, c.bytes.size() - 1), s));  // pixels missing
  }
}

// A 32-bit BMP whose fourth bytes are all zero is opaque, as its writers mean.
TEST(PictureDecoders, BmpWithEmptyFourthBytesIsOpaque) {
  const Tpicture p = opaquepicture();
  std::string bmp = "BM" + std::string(12, '\0');
  const auto le32 = [](std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  bmp.replace(2, 4, le32(54 + 64 * 48 * 4));
  bmp.replace(10, 4, le32(54));
  bmp += le32(40) + le32(64) + le32(48) + le16(1) + le16(32) + le32(0) + le32(64 * 48 * 4) + le32(2835) + le32(2835) +
         le32(0) + le32(0);
  for (int y = 47; y >= 0; --y)
    for (int x = 0; x < 64; ++x) bmp += le32(p.at(x, y) & 0x00FFFFFFu);
  TSystemSurface s;
  ASSERT_TRUE(load(bmp, s));
  EXPECT_EQ(maxdiff(s, p), 0);
}

}  // namespace
}  // namespace vm
