// The picture-file bridge. Our own signature check picks the decoder, and
// only that decoder sees the file: PNG goes to libspng, JPEG to TurboJPEG,
// GIF to giflib, TIFF to libtiff, and BMP, PCX, the PNM family, DDS, PSD,
// MNG, JNG, PAM, PFM and XPM to Magick++ under the one coder their
// signature names. A file without a signature is tried as TGA last, by our
// own reader. The target is asked for rows only once the whole picture has
// decoded, so a failed load leaves it alone.
#include <cstring>

#include "core/convert.h"
#include "gfx/imaging/imaging_local.h"

namespace vm {

namespace imaging {

bool Tpixels::allocate(std::int64_t w, std::int64_t h, std::int64_t MaxPixels) {
  if (w < 1 || h < 1 || !sizeok(w, h, MaxPixels)) return false;
  bits.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(w * h)]);
  if (!bits) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace imaging

namespace {

using namespace imaging;

enum class Tdecoder { png, jpeg, gif, tiff, magick, tga };

struct Tsniffed {
  Tdecoder decoder = Tdecoder::tga;
  const char* coder = "";  // Magick++'s coder
};

bool startswith(std::string_view b, std::string_view magic) { return b.substr(0, magic.size()) == magic; }

Tsniffed sniff(std::string_view b) {
  auto u = [&](std::size_t i) { return i < b.size() ? u8(b, i) : 0u; };
  if (startswith(b, "\x89PNG\r\n\x1a\n")) return {Tdecoder::png};
  if (startswith(b, "\xFF\xD8\xFF")) return {Tdecoder::jpeg};
  if (startswith(b, "GIF87a") || startswith(b, "GIF89a")) return {Tdecoder::gif};
  if (startswith(b, std::string_view("II*\0", 4)) || startswith(b, std::string_view("MM\0*", 4)) ||
      startswith(b, std::string_view("II+\0", 4)) || startswith(b, std::string_view("MM\0+", 4)))
    return {Tdecoder::tiff};
  if (startswith(b, "BM")) return {Tdecoder::magick, "BMP"};
  if (u(0) == 0x0A && u(1) <= 5 && u(2) == 1) return {Tdecoder::magick, "PCX"};
  if (u(0) == 'P' && u(1) >= '1' && u(1) <= '6') return {Tdecoder::magick, "PNM"};
  if (startswith(b, "/* XPM */")) return {Tdecoder::magick, "XPM"};
  if (startswith(b, "P7")) return {Tdecoder::magick, "PAM"};
  if (startswith(b, "PF") || startswith(b, "Pf")) return {Tdecoder::magick, "PFM"};
  if (startswith(b, "DDS ")) return {Tdecoder::magick, "DDS"};
  if (startswith(b, "8BPS")) return {Tdecoder::magick, "PSD"};
  if (startswith(b, "\x8AMNG\r\n\x1a\n")) return {Tdecoder::magick, "MNG"};
  if (startswith(b, "\x8BJNG\r\n\x1a\n")) return {Tdecoder::magick, "JNG"};
  return {Tdecoder::tga};
}

// 32-bit BMPs whose fourth byte is padding hold zero there: a picture with
// no pixel above alpha 0 was never meant to be invisible.
void opaqueifblank(Tpixels& p) {
  const std::size_t n = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  for (std::size_t i = 0; i < n; ++i)
    if ((p.bits[i] >> 24) != 0) return;
  for (std::size_t i = 0; i < n; ++i) p.bits[i] |= 0xFF000000u;
}

bool decode(std::string_view b, std::int64_t maxpixels, Tpixels& out) {
  const Tsniffed s = sniff(b);
  switch (s.decoder) {
    case Tdecoder::png:
      return decodepng(b, maxpixels, out);
    case Tdecoder::jpeg:
      return decodejpeg(b, maxpixels, out);
    case Tdecoder::gif:
      return decodegif(b, maxpixels, out);
    case Tdecoder::tiff:
      return decodetiff(b, maxpixels, out);
    case Tdecoder::magick:
      if (!decodemagick(b, s.coder, maxpixels, out)) return false;
      if (std::string_view(s.coder) == "BMP") opaqueifblank(out);
      return true;
    case Tdecoder::tga:
      return decodetga(b, maxpixels, out);
  }
  return false;
}

// The decoded rows into the target, as A8R8G8B8.
bool deliver(const Tpixels& p, const TBitmapTarget& Target) {
  int pitch = 0;
  std::uint32_t* dest = Target(p.width, p.height, pitch);
  if (dest == nullptr) return false;
  for (int y = 0; y < p.height; ++y) {
    auto* d = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dest) + std::ptrdiff_t{y} * pitch);
    const std::uint32_t* s = p.row(y);
    if (!p.rgba) {
      std::memcpy(d, s, static_cast<std::size_t>(p.width) * 4);
      continue;
    }
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t v = s[x];  // bytes R, G, B, A: 0xAABBGGRR
      d[x] = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
    }
  }
  return true;
}

}  // namespace

TGfxImagingBitmap::TGfxImagingBitmap(std::int64_t MaxPixels) : FMaxPixels(std::min(MaxPixels, ImagingMaxPixels)) {
  Desc = "Imaging Library";
}

bool TGfxImagingBitmap::LoadInto(std::string_view /*Extension*/, std::string_view Bytes, const TBitmapTarget& Target) {
  if (Bytes.empty() || Bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  Tpixels p;
  return decode(Bytes, FMaxPixels, p) && deliver(p, Target);
}

bool TGfxImagingBitmap::SaveToStream(std::string_view Extension, std::string& Out, const TSystemSurface& Source) {
  const std::size_t dot = Extension.find('.');
  const std::string name = uppercase(dot == std::string_view::npos ? Extension : Extension.substr(dot + 1));
  bool known = false;
  for (std::string_view e : GfxPictureExtensions) known = known || sameic(e.substr(1), name);
  if (!known || Source.Width() < 1 || Source.Height() < 1) return false;
  return encodemagick(Source, name, Out);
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
