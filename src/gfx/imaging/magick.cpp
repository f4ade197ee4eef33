// Magick++ for the formats without a library of their own here: only the
// coder the signature named reads the file, only its first frame, under
// resource limits; pictures in other colour spaces (CMYK, grey) are turned
// into sRGB before their pixels are exported. Saving goes through it too.
#include <Magick++.h>

#include <atomic>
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

// Magick's pixel cache held to the caller's limit before it is allocated:
// past the area limit the cache would go to disk, which is allowed none.
void limitarea(std::int64_t MaxPixels) {
  static std::atomic<std::int64_t> current{ImagingMaxPixels};
  if (current.exchange(MaxPixels) != MaxPixels)
    Magick::ResourceLimits::area(static_cast<MagickCore::MagickSizeType>(MaxPixels));
}

}  // namespace

namespace {

struct Tinfofree {
  void operator()(MagickCore::ImageInfo* i) const { MagickCore::DestroyImageInfo(i); }
};
struct Texceptionfree {
  void operator()(MagickCore::ExceptionInfo* e) const { MagickCore::DestroyExceptionInfo(e); }
};
struct Timagefree {
  void operator()(MagickCore::Image* i) const { MagickCore::DestroyImageList(i); }
};

}  // namespace

// Through MagickCore rather than Magick++'s image class, which makes and
// throws away an empty picture and its drawing options on every read.
bool decodemagick(std::string_view Bytes, const char* Coder, std::int64_t MaxPixels, Tpixels& Out) {
  using namespace MagickCore;
  setupmagick();
  limitarea(MaxPixels);
  std::unique_ptr<ExceptionInfo, Texceptionfree> exception(AcquireExceptionInfo());
  std::unique_ptr<ImageInfo, Tinfofree> info(AcquireImageInfo());
  if (!exception || !info) return false;
  // "CODER:" names the coder and forbids a guess from the content.
  FormatLocaleString(info->filename, MaxTextExtent, "%s:", Coder);
  info->scene = 0;
  info->number_scenes = 1;
  info->subimage = 0;
  info->subrange = 1;
  std::unique_ptr<Image, Timagefree> image(BlobToImage(info.get(), Bytes.data(), Bytes.size(), exception.get()));
  if (!image || exception->severity >= ErrorException) return false;
  Image* img = image.get();
  if (!Out.allocate(static_cast<std::int64_t>(img->columns), static_cast<std::int64_t>(img->rows), MaxPixels))
    return false;
  // Pictures without alpha leave its channel unset in the pixel cache, and
  // the export would read whatever that memory held.
  if (img->matte == MagickFalse && SetImageOpacity(img, OpaqueOpacity) == MagickFalse) return false;
  if (img->colorspace != sRGBColorspace && img->colorspace != RGBColorspace &&
      TransformImageColorspace(img, sRGBColorspace) == MagickFalse)
    return false;
  // Eight bits per channel, clamped: float and 16-bit pictures keep their
  // look instead of reading blank.
  return ExportImagePixels(img, 0, 0, img->columns, img->rows, "BGRA", CharPixel, Out.bits.get(),
                           exception.get()) != MagickFalse;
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
