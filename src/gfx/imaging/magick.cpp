// Magick++ for the formats without a library of their own here: only the
// coder the signature named reads the file, only its first frame, under
// resource limits; pictures in other colour spaces (CMYK, grey) are turned
// into sRGB before their pixels are exported. Saving goes through it too.
#include <Magick++.h>

#include <cstring>
#include <mutex>

#include "gfx/imaging/imaging_local.h"

namespace vm::imaging {

namespace {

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

}  // namespace

bool decodemagick(std::string_view Bytes, const char* Coder, std::int64_t MaxPixels, Tpixels& Out) {
  setupmagick();
  try {
    Magick::Image img;
    img.quiet(true);
    img.subImage(0);
    img.subRange(1);
    img.read(Magick::Blob(Bytes.data(), Bytes.size()), Magick::Geometry(), Coder);
    const std::size_t w = img.columns(), h = img.rows();
    if (!Out.allocate(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), MaxPixels)) return false;
    const Magick::ColorspaceType space = img.colorSpace();
    if (space != Magick::sRGBColorspace && space != Magick::RGBColorspace) img.colorSpace(Magick::sRGBColorspace);
    // Eight bits per channel, clamped: float and 16-bit pictures keep their
    // look instead of reading blank.
    img.write(0, 0, w, h, "BGRA", Magick::CharPixel, Out.bits.get());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool encodemagick(const TSystemSurface& Source, const std::string& Coder, std::string& Out) {
  setupmagick();
  try {
    Magick::Image img;
    img.quiet(true);
    img.read(static_cast<std::size_t>(Source.Width()), static_cast<std::size_t>(Source.Height()), "BGRA",
             Magick::CharPixel, Source.Bits());
    // Rows go out from the top; said so, the TGA coder flags them that way.
    img.orientation(Magick::TopLeftOrientation);
    Magick::Blob blob;
    img.write(&blob, Coder);
    Out.append(static_cast<const char*>(blob.data()), blob.length());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vm::imaging
