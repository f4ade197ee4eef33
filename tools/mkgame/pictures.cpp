// The pictures the builder draws itself (filled rectangles, glyph sheets, the
// hole disk) and the small PNG writer over zlib that stores them.
#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "mkgame/mkgame_local.h"

namespace vm::mkgame {

namespace {

// Draws simple pictures and glyph sheets into a pixel buffer and returns them as PNG bytes;
// nothing is written to disk here. Drawing calls clip to the canvas and replace pixels instead of
// blending them. The finished canvas goes through the PNG writer, which packs the rows with zlib
// and wraps them in chunks. Pixels hold red in the highest byte and alpha in the lowest, so one
// big-endian writer serves both the chunk numbers and the pixel data.
void put32be(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// The length counts the data alone, while the checksum covers type and data, hence the joined
// body. The type must have four characters; empty data is valid and gives length 0.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32be(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32be(out, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string pngbytes(int width, int height, const std::vector<std::uint32_t>& rgba) {
  if (width < 1 || height < 1 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    fail("a picture needs a positive size and one colour per pixel");
  }
  // Rows with filter type 0, each pixel R, G, B, A.
  std::string raw;
  // Each row takes one filter byte plus four bytes per pixel: a 2 x 2 picture needs 2 * (1 + 8) =
  // 18 bytes.
  raw.reserve(static_cast<std::size_t>(height) * (1 + 4 * static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    for (int x = 0; x < width; ++x) put32be(raw, rgba[static_cast<std::size_t>(y) * width + x]);
  }
  // The size is first the buffer's capacity, the worst case for this input; compress2 overwrites
  // it with the bytes used, so the string is cut only afterwards.
  uLongf packedsize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedsize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedsize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    fail("zlib could not compress a picture");
  }
  packed.resize(packedsize);

  std::string ihdr;
  put32be(ihdr, static_cast<std::uint32_t>(width));
  put32be(ihdr, static_cast<std::uint32_t>(height));
  // The brace list keeps the zero bytes, which would end a string built from a plain literal.
  ihdr += std::string{8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, no filter choice, no interlace

  // The signature holds no zero byte, so all eight bytes survive the conversion from a literal.
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

Tcanvas::Tcanvas(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0) {}

void Tcanvas::fill(int x, int y, int w, int h, std::uint32_t rgba) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // On a canvas 10 wide, x = -2 with w = 5 fills columns 0 to 2. A rectangle with no width left
  // gives a negative difference below, which is raised to 0.
  const int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
  for (int yy = y0; yy < y1; ++yy) {
    std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(yy) * width_ + x0, std::max(x1 - x0, 0), rgba);
  }
}

void Tcanvas::disk(std::uint32_t rgba) {
  const double cx = width_ / 2.0, cy = height_ / 2.0, r = std::min(width_, height_) / 2.0;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // Distances run from pixel centres, hence the 0.5. On a 256 x 256 canvas pixel (0, 127)
      // gives 16256.5, within 128 squared = 16384, and is painted; the corner pixel is not.
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= r * r) pixels_[static_cast<std::size_t>(y) * width_ + x] = rgba;
    }
  }
}

void Tcanvas::glyph(const Rglyph& g, int x, int y, int clipx, int clipy, int clipw, int cliph) {
  const int x0 = std::max({x, clipx, 0}), y0 = std::max({y, clipy, 0});
  const int x1 = std::min({x + g.width, clipx + clipw, width_}), y1 = std::min({y + g.rows, clipy + cliph, height_});
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) {
      // The index counts from the unclipped origin, so a cut glyph keeps its proper columns: drawn
      // at x = 10 but clipped from 12, it starts reading at column 2.
      const std::uint8_t a = g.alpha[static_cast<std::size_t>(yy - y) * g.width + (xx - x)];
      // Empty ink is skipped so that it cannot erase what is already drawn.
      if (a > 0) pixels_[static_cast<std::size_t>(yy) * width_ + xx] = 0xFFFFFF00u | a;
    }
  }
}

std::string Tcanvas::png() const { return pngbytes(width_, height_, pixels_); }

std::uint32_t namecolour(std::string_view name) {
  // FNV-1a, so that the same name keeps its colour from build to build.
  std::uint32_t h = 2166136261u;
  // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
  // change the colour between platforms.
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  // Seven bits plus 64 keep each channel within 64 to 191: a low byte of 0xC5 gives 69 + 64 = 133.
  const std::uint32_t r = 64 + (h & 0x7F), g = 64 + ((h >> 8) & 0x7F), b = 64 + ((h >> 16) & 0x7F);
  return (r << 24) | (g << 16) | (b << 8) | 0xFF;
}

std::string picturepng(const Rpicturedesc& picture, int width, int height, std::string_view name) {
  // Width and height fall back separately, so a description may fix just one of them.
  const int w = picture.width > 0 ? picture.width : width;
  const int h = picture.height > 0 ? picture.height : height;
  if (picture.svg) return svgpng(*picture.svg, w, h, "picture " + std::string(name));
  Tcanvas canvas(w, h);
  const int b = picture.border;
  // A width of 16 with border 2 leaves a fill 12 wide; a border of half the size or more leaves
  // the picture transparent.
  canvas.fill(b, b, w - 2 * b, h - 2 * b, picture.rgba ? picture.rgba : namecolour(name));
  return canvas.png();
}

namespace {

// A sheet's glyphs from the typeface: the pen of every cell on one baseline,
// far enough right of the cut's first column that no ink starts before it.
void typefaceglyphs(Tcanvas& canvas, const Rfontdesc& font, int sheet) {
  const Rtypefaceglyphs t = rasterise(*font.typeface);
  const int per = font.rowcount * font.colcount;
  for (int q = 0; q < per; ++q) {
    // Sheets count from 1: with 16 x 8 cells, sheet 2 starts at byte 160 and its loop stops after
    // byte 255, at q = 95.
    const int b = 32 + (sheet - 1) * per + q;
    if (b > 255) break;
    const Rglyph& g = t.glyphs[static_cast<std::size_t>(b - 32)];
    const int cx = (q % font.rowcount) * font.patwidth, cy = (q / font.rowcount) * font.patheight;
    // The pad makes room for ink left of the pen: with pad 2 and left -2 the ink starts at cx + 1,
    // the first column cut. With ascent 12, a top of 9 puts it 3 rows down.
    canvas.glyph(g, cx + 1 + t.pad + g.left, cy + t.ascent - g.top, cx, cy, font.patwidth, font.patheight);
  }
}

}  // namespace

std::string glyphsheet(const Rfontdesc& font, int sheet) {
  // Glyph q of a sheet sits in cell (q mod rowcount, q div rowcount); the
  // renderer cuts it from one pixel right of the cell's left edge.
  const int per = font.rowcount * font.colcount;
  Tcanvas canvas(font.rowcount * font.patwidth, font.colcount * font.patheight);
  if (font.typeface) {
    typefaceglyphs(canvas, font, sheet);
    return canvas.png();
  }
  for (int q = 0; q < per; ++q) {
    const int b = 32 + (sheet - 1) * per + q;
    if (b > 255) break;
    const int w = font.widths2[b - 32] >= 0 ? font.widths2[b - 32] : font.widths[b - 32];
    if (b == 32) continue;  // the blank stays transparent
    const int x = (q % font.rowcount) * font.patwidth + 1, y = (q / font.rowcount) * font.patheight;
    // The bar leaves a blank column on each side of the cut: width 10 is cut from columns 1 to 10
    // and painted in 2 to 9. Widths of 2 or less paint nothing.
    canvas.fill(x + 1, y + font.patheight / 4, w - 2, font.patheight / 2, 0xFFFFFFFF);
  }
  return canvas.png();
}

std::string systemfontpng(const Rgamedesc& game) {
  if (game.systemfont) {
    const Rtypefaceglyphs t = rasterise(*game.systemfont);
    const Rsystemcells cells = systemcells(t);
    // 16 x 14 cells are exactly the 224 bytes from 32 to 255.
    Tcanvas canvas(16 * cells.width, 14 * cells.height);
    for (int b = 32; b <= 255; ++b) {
      const int x = (b - 32) % 16 * cells.width, y = (b - 32) / 16 * cells.height;
      canvas.glyph(t.glyphs[static_cast<std::size_t>(b - 32)], x, y, x, y, cells.width, cells.height);
    }
    return canvas.png();
  }
  Tcanvas canvas(16 * sysw, 14 * sysh);
  for (int code = 33; code <= 255; ++code) {
    // Codes 127 to 160 keep their cells but stay transparent, so later codes do not move.
    if (code > 126 && code < 161) continue;
    const int cell = code - 32;
    // Code 65 is cell 33, column 1 of row 2, so its bar starts at x = 9, y = 26.
    canvas.fill((cell % 16) * sysw + 1, (cell / 16) * sysh + 2, systemglyphwidth(code) - 1, sysh - 4, 0xFFFFFFFF);
  }
  return canvas.png();
}

std::string holepng() {
  Tcanvas canvas(256, 256);
  canvas.disk(0xFFFFFFFF);
  return canvas.png();
}

}  // namespace vm::mkgame
