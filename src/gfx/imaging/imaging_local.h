// What the bridge's decoders share: the decoded picture, the size rule and
// byte readers. Each decoder checks the size its header claims before it
// allocates, and fails rather than guess.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gfx/imaging/imaging.h"

namespace vm::imaging {

// A side within GfxMaxSurfaceSide and at most MaxPixels pixels; zero passes
// (a decoder refuses an empty picture itself).
inline bool sizeok(std::int64_t w, std::int64_t h, std::int64_t MaxPixels) {
  return w >= 0 && h >= 0 && w <= GfxMaxSurfaceSide && h <= GfxMaxSurfaceSide && w * h <= MaxPixels;
}

// A decoded picture, rows from the top, Width pixels apart. Its memory is
// left uninitialised: every decoder writes every pixel.
struct Tpixels {
  int width = 0, height = 0;
  bool rgba = false;  // bytes R, G, B, A in memory rather than A8R8G8B8
  std::unique_ptr<std::uint32_t[]> bits;

  // False (and nothing allocated) for an empty picture or one past the limits.
  bool allocate(std::int64_t w, std::int64_t h, std::int64_t MaxPixels);
  std::uint32_t* row(int y) const { return bits.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
};

inline unsigned u8(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
inline unsigned le16(std::string_view b, std::size_t i) { return u8(b, i) | u8(b, i + 1) << 8; }
inline unsigned be16(std::string_view b, std::size_t i) { return u8(b, i) << 8 | u8(b, i + 1); }

// The decoders, one per format family. Each fails on anything it cannot
// read completely.
bool decodepng(std::string_view Bytes, std::int64_t MaxPixels, Tpixels& Out);
bool decodejpeg(std::string_view Bytes, std::int64_t MaxPixels, Tpixels& Out);
bool decodegif(std::string_view Bytes, std::int64_t MaxPixels, Tpixels& Out);
bool decodetiff(std::string_view Bytes, std::int64_t MaxPixels, Tpixels& Out);
bool decodetga(std::string_view Bytes, std::int64_t MaxPixels, Tpixels& Out);
// Magick++ under the one coder named, never its own guess.
bool decodemagick(std::string_view Bytes, const char* Coder, std::int64_t MaxPixels, Tpixels& Out);
bool encodemagick(const TSystemSurface& Source, const std::string& Coder, std::string& Out);

}  // namespace vm::imaging
