// The picture-file bridge over SDL2_image and Magick++. The content picks the
// decoder: PNG, JPEG, GIF, BMP, PCX and the PNM family go to SDL2_image from
// memory; DDS, PSD, MNG, JNG, PAM, PFM, XPM and TIFF (whose alpha SDL2_image
// premultiplies) go to Magick++ under the one coder their signature names,
// with resource limits; a file without a signature is tried as TGA last.
// Sizes are read from the headers first, so no picture larger than a
// surface may hold is ever allocated by a decoder.
#include "gfx/imaging/imaging.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <Magick++.h>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/convert.h"

namespace vm {

namespace {

enum class Tdecoder { sdl, magick, tga };

struct Tsniffed {
  Tdecoder decoder = Tdecoder::tga;
  const char* coder = "";  // the Magick++ coder (also the fallback of SDL's formats)
};

bool startswith(std::string_view b, std::string_view magic) { return b.substr(0, magic.size()) == magic; }

Tsniffed sniff(std::string_view b) {
  auto u = [&](std::size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u; };
  if (startswith(b, "\x89PNG\r\n\x1a\n")) return {Tdecoder::sdl, "PNG"};
  if (startswith(b, "\xFF\xD8\xFF")) return {Tdecoder::sdl, "JPEG"};
  if (startswith(b, "GIF87a") || startswith(b, "GIF89a")) return {Tdecoder::sdl, "GIF"};
  if (startswith(b, "BM")) return {Tdecoder::sdl, "BMP"};
  if (u(0) == 0x0A && u(1) <= 5 && u(2) == 1) return {Tdecoder::sdl, "PCX"};
  if (u(0) == 'P' && u(1) >= '1' && u(1) <= '6') return {Tdecoder::sdl, "PNM"};
  // SDL2_image's XPM reader crashes on malformed files; Magick++ reads them all.
  if (startswith(b, "/* XPM */")) return {Tdecoder::magick, "XPM"};
  if (startswith(b, "P7")) return {Tdecoder::magick, "PAM"};
  if (startswith(b, "PF") || startswith(b, "Pf")) return {Tdecoder::magick, "PFM"};
  if (startswith(b, "DDS ")) return {Tdecoder::magick, "DDS"};
  if (startswith(b, "8BPS")) return {Tdecoder::magick, "PSD"};
  if (startswith(b, "\x8AMNG\r\n\x1a\n")) return {Tdecoder::magick, "MNG"};
  if (startswith(b, "\x8BJNG\r\n\x1a\n")) return {Tdecoder::magick, "JNG"};
  if (startswith(b, std::string_view("II*\0", 4)) || startswith(b, std::string_view("MM\0*", 4)) ||
      startswith(b, std::string_view("II+\0", 4)) || startswith(b, std::string_view("MM\0+", 4)))
    return {Tdecoder::magick, "TIFF"};
  return {Tdecoder::tga, "TGA"};
}

// ---------------------------------------------------------------------------
// Picture sizes from the headers of the formats SDL2_image decodes

bool sizeok(std::int64_t w, std::int64_t h) {
  return w >= 0 && h >= 0 && w <= GfxMaxSurfaceSide && h <= GfxMaxSurfaceSide && w * h <= ImagingMaxPixels;
}

std::uint32_t be32(std::string_view b, std::size_t i) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 2])) << 8 | static_cast<unsigned char>(b[i + 3]);
}
unsigned be16(std::string_view b, std::size_t i) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[i])) << 8 | static_cast<unsigned char>(b[i + 1]);
}
unsigned le16(std::string_view b, std::size_t i) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[i + 1])) << 8 | static_cast<unsigned char>(b[i]);
}
std::int32_t le32s(std::string_view b, std::size_t i) {
  return static_cast<std::int32_t>(le16(b, i) | static_cast<std::uint32_t>(le16(b, i + 2)) << 16);
}

bool jpegsizeok(std::string_view b) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[i]) != 0xFF) return true;  // the decoder reports the damage
    const unsigned marker = static_cast<unsigned char>(b[i + 1]);
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += 2;
      continue;
    }
    const unsigned len = be16(b, i + 2);
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof && i + 9 <= b.size()) return sizeok(be16(b, i + 7), be16(b, i + 5));
    if (marker == 0xDA || marker == 0xD9) return true;
    i += 2 + len;
  }
  return true;
}

// The logical screen and the image SDL2_image decodes: the first image
// descriptor, found the way its reader finds it (extensions skipped, any
// other byte passed over).
bool gifsizeok(std::string_view b) {
  if (b.size() < 13) return true;
  if (!sizeok(le16(b, 6), le16(b, 8))) return false;
  std::size_t i = 13;
  if (static_cast<unsigned char>(b[10]) & 0x80) i += 3u << ((static_cast<unsigned char>(b[10]) & 7) + 1);
  while (i < b.size()) {
    const char c = b[i];
    if (c == ';') return true;
    if (c == ',') return i + 9 > b.size() || sizeok(le16(b, i + 5), le16(b, i + 7));
    if (c == '!') {
      i += 2;  // an extension: skip its sub-blocks
      while (i < b.size() && b[i] != 0) i += 1 + static_cast<unsigned char>(b[i]);
    }
    ++i;
  }
  return true;
}

// The header numbers of a PNM file: width, then height.
bool pnmsizeok(std::string_view b) {
  std::size_t i = 2;
  std::int64_t v[2] = {0, 0};
  for (auto& n : v) {
    for (;;) {
      while (i < b.size() && std::strchr(" \t\r\n", b[i]) != nullptr && b[i] != 0) ++i;
      if (i < b.size() && b[i] == '#') {
        while (i < b.size() && b[i] != '\n') ++i;
        continue;
      }
      break;
    }
    int digits = 0;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9' && digits < 12) {
      n = n * 10 + (b[i++] - '0');
      ++digits;
    }
  }
  return sizeok(v[0], v[1]);
}

bool headersizeok(std::string_view b, const Tsniffed& s) {
  const std::string_view coder = s.coder;
  if (coder == "PNG") return b.size() < 24 || sizeok(be32(b, 16), be32(b, 20));
  if (coder == "JPEG") return jpegsizeok(b);
  if (coder == "GIF") return gifsizeok(b);
  if (coder == "BMP") {
    if (b.size() < 26) return true;
    const std::int64_t h = le32s(b, 22);
    return le16(b, 14) == 12 ? sizeok(le16(b, 18), le16(b, 20)) : sizeok(le32s(b, 18), h < 0 ? -h : h);
  }
  if (coder == "PCX") {
    if (b.size() < 12) return true;
    return sizeok(static_cast<std::int64_t>(le16(b, 8)) - le16(b, 4) + 1,
                  static_cast<std::int64_t>(le16(b, 10)) - le16(b, 6) + 1);
  }
  if (coder == "PNM") return pnmsizeok(b);
  if (coder == "TGA") return b.size() < 18 || sizeok(le16(b, 12), le16(b, 14));
  return true;  // Magick++ has its resource limits
}

// ---------------------------------------------------------------------------
// Decoders

struct Tsdlsurface {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Psurface = std::unique_ptr<SDL_Surface, Tsdlsurface>;

// Rows of the layouts SDL2_image gives most pictures, as A8R8G8B8.
void rowtoargb(const std::uint8_t* src, std::uint32_t* dest, int width, std::uint32_t format) {
  switch (format) {
    case SDL_PIXELFORMAT_ARGB8888:
      std::memcpy(dest, src, static_cast<std::size_t>(width) * 4);
      break;
    case SDL_PIXELFORMAT_RGB888:  // X8R8G8B8
      for (int x = 0; x < width; ++x) {
        std::uint32_t p;
        std::memcpy(&p, src + x * 4, 4);
        dest[x] = p | 0xFF000000u;
      }
      break;
    case SDL_PIXELFORMAT_ABGR8888:  // bytes R, G, B, A
      for (int x = 0; x < width; ++x) {
        std::uint32_t p;
        std::memcpy(&p, src + x * 4, 4);
        dest[x] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
      }
      break;
    case SDL_PIXELFORMAT_RGB24:  // bytes R, G, B
      for (int x = 0; x < width; ++x, src += 3)
        dest[x] = 0xFF000000u | std::uint32_t{src[0]} << 16 | std::uint32_t{src[1]} << 8 | src[2];
      break;
    default:  // BGR24: bytes B, G, R
      for (int x = 0; x < width; ++x, src += 3)
        dest[x] = 0xFF000000u | std::uint32_t{src[2]} << 16 | std::uint32_t{src[1]} << 8 | src[0];
      break;
  }
}

// SDL's surface into the target. Other layouts, palettes and colour keys
// (which become alpha 0) go through SDL's conversion first, so nothing can
// fail once the target has given its rows.
bool fromsdl(SDL_Surface* s, const TBitmapTarget& Target) {
  if (s == nullptr || s->w < 1 || s->h < 1 || !sizeok(s->w, s->h)) return false;
  const std::uint32_t f = s->format->format;
  Psurface converted;
  if (SDL_HasColorKey(s) ||
      (f != SDL_PIXELFORMAT_ARGB8888 && f != SDL_PIXELFORMAT_RGB888 && f != SDL_PIXELFORMAT_ABGR8888 &&
       f != SDL_PIXELFORMAT_RGB24 && f != SDL_PIXELFORMAT_BGR24)) {
    converted.reset(SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0));
    if (!converted) return false;
    s = converted.get();
  }
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
  int pitch = 0;
  std::uint32_t* dest = Target(s->w, s->h, pitch);
  if (dest != nullptr)
    for (int y = 0; y < s->h; ++y)
      rowtoargb(static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch,
                reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dest) +
                                                 static_cast<std::ptrdiff_t>(y) * pitch),
                s->w, s->format->format);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  return dest != nullptr;
}

bool decodesdl(std::string_view b, const char* type, const TBitmapTarget& Target) {
  SDL_RWops* rw = SDL_RWFromConstMem(b.data(), static_cast<int>(b.size()));
  if (rw == nullptr) return false;
  Psurface s(type == nullptr ? IMG_Load_RW(rw, 1) : IMG_LoadTyped_RW(rw, 1, type));
  return s != nullptr && fromsdl(s.get(), Target);
}

void setupmagick() {
  static std::once_flag once;
  std::call_once(once, [] {
    Magick::InitializeMagick(nullptr);
    Magick::ResourceLimits::width(GfxMaxSurfaceSide);
    Magick::ResourceLimits::height(GfxMaxSurfaceSide);
    Magick::ResourceLimits::area(static_cast<MagickCore::MagickSizeType>(ImagingMaxPixels));
    Magick::ResourceLimits::memory(std::uint64_t{2} << 30);
    Magick::ResourceLimits::map(std::uint64_t{2} << 30);
    Magick::ResourceLimits::disk(0);
    Magick::ResourceLimits::listLength(64);
  });
}

// Only the coder named: Magick++ is never asked to guess.
bool decodemagick(std::string_view b, const char* coder, const TBitmapTarget& Target) {
  setupmagick();
  try {
    Magick::Image img;
    img.quiet(true);
    img.read(Magick::Blob(b.data(), b.size()), Magick::Geometry(), coder);
    const std::size_t w = img.columns(), h = img.rows();
    if (w < 1 || h < 1 || !sizeok(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h))) return false;
    // Eight bits per channel, clamped: float and 16-bit pictures keep their
    // look instead of reading blank.
    TSystemSurface pixels;
    if (!pixels.SetSize(static_cast<int>(w), static_cast<int>(h))) return false;
    img.write(0, 0, w, h, "BGRA", Magick::CharPixel, pixels.Bits());
    int pitch = 0;
    std::uint32_t* dest = Target(pixels.Width(), pixels.Height(), pitch);
    if (dest == nullptr) return false;
    for (int y = 0; y < pixels.Height(); ++y)
      std::memcpy(reinterpret_cast<std::uint8_t*>(dest) + static_cast<std::ptrdiff_t>(y) * pitch, pixels.GetScanline(y),
                  static_cast<std::size_t>(pixels.Pitch()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TGfxImagingBitmap::TGfxImagingBitmap() { Desc = "Imaging Library"; }

bool TGfxImagingBitmap::LoadInto(std::string_view /*Extension*/, std::string_view Bytes, const TBitmapTarget& Target) {
  if (Bytes.empty() || Bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const Tsniffed s = sniff(Bytes);
  if (!headersizeok(Bytes, s)) return false;
  switch (s.decoder) {
    case Tdecoder::sdl:
      // What SDL2_image refuses (4-plane PCX, for one) goes
      // to the coder of the same signature.
      return decodesdl(Bytes, nullptr, Target) || decodemagick(Bytes, s.coder, Target);
    case Tdecoder::magick:
      return decodemagick(Bytes, s.coder, Target);
    case Tdecoder::tga:
      return decodesdl(Bytes, "TGA", Target);
  }
  return false;
}

bool TGfxImagingBitmap::SaveToStream(std::string_view Extension, std::string& Out, const TSystemSurface& Source) {
  const std::size_t dot = Extension.find('.');
  const std::string name = uppercase(dot == std::string_view::npos ? Extension : Extension.substr(dot + 1));
  bool known = false;
  for (std::string_view e : GfxPictureExtensions) known = known || sameic(e.substr(1), name);
  if (!known || Source.Width() < 1 || Source.Height() < 1) return false;
  setupmagick();
  try {
    Magick::Image img;
    img.quiet(true);
    img.read(static_cast<std::size_t>(Source.Width()), static_cast<std::size_t>(Source.Height()), "BGRA",
             Magick::CharPixel, Source.Bits());
    // Rows go out from the top; said so, the TGA coder flags them that way.
    img.orientation(Magick::TopLeftOrientation);
    Magick::Blob blob;
    img.write(&blob, name);
    Out.append(static_cast<const char*>(blob.data()), blob.length());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {
std::unique_ptr<TGfxImagingBitmap>& bridge() {
  static std::unique_ptr<TGfxImagingBitmap> b;
  return b;
}
}  // namespace

void RegisterImagingBitmap() {
  if (bridge()) return;
  bridge() = std::make_unique<TGfxImagingBitmap>();
  for (std::string_view e : GfxPictureExtensions) GfxBitmapManager().RegisterExt(e, bridge().get());
}

void UnregisterImagingBitmap() {
  if (!bridge()) return;
  for (auto it = GfxPictureExtensions.rbegin(); it != GfxPictureExtensions.rend(); ++it)
    GfxBitmapManager().UnregisterExt(*it);
  bridge().reset();
}

}  // namespace vm
