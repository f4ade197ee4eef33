// TIFF through libtiff, from memory: the first directory through its RGBA
// interface, which turns every photometric kind it knows (grey, palette,
// RGB, CMYK, YCbCr, CIE Lab) into RGB. Unassociated alpha is declared
// associated before reading, so libtiff hands it over as stored instead of
// multiplying it into the colours. Each allocation of libtiff is capped.
#include <tiffio.h>

#include <cstring>

#include "gfx/imaging/imaging_local.h"

namespace vm::imaging {

namespace {

struct Tmemory {
  std::string_view bytes;
  toff_t at = 0;
};

tmsize_t readtiff(thandle_t h, void* dest, tmsize_t n) {
  auto* m = static_cast<Tmemory*>(h);
  if (n <= 0 || m->at >= m->bytes.size()) return 0;
  const std::size_t count = std::min(static_cast<std::size_t>(n), static_cast<std::size_t>(m->bytes.size() - m->at));
  std::memcpy(dest, m->bytes.data() + m->at, count);
  m->at += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t writetiff(thandle_t, void*, tmsize_t) { return 0; }
toff_t seektiff(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<Tmemory*>(h);
  const toff_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
  m->at = base + offset;  // past the end reads nothing
  return m->at;
}
int closetiff(thandle_t) { return 0; }
toff_t sizetiff(thandle_t h) { return static_cast<Tmemory*>(h)->bytes.size(); }
int maptiff(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<Tmemory*>(h);
  *base = const_cast<char*>(m->bytes.data());  // read-only: opened with "r"
  *size = m->bytes.size();
  return 1;
}
void unmaptiff(thandle_t, void*, toff_t) {}
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Ttiffclose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct Toptionsfree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct Trgbaend {
  void operator()(TIFFRGBAImage* i) const { TIFFRGBAImageEnd(i); }
};

// Unassociated alpha declared associated, so that it is copied unchanged.
void keepalpha(TIFF* t) {
  std::uint16_t count = 0;
  std::uint16_t* kinds = nullptr;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0 || count > 16 ||
      kinds[0] != EXTRASAMPLE_UNASSALPHA)
    return;
  std::uint16_t changed[16];
  std::memcpy(changed, kinds, count * sizeof(std::uint16_t));
  changed[0] = EXTRASAMPLE_ASSOCALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, count, changed);
}

}  // namespace

bool decodetiff(std::string_view Bytes, std::int64_t MaxPixels, Tpixels& Out) {
  std::unique_ptr<TIFFOpenOptions, Toptionsfree> options(TIFFOpenOptionsAlloc());
  if (!options) return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{256} << 20);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
  Tmemory memory{Bytes};
  std::unique_ptr<TIFF, Ttiffclose> tiff(TIFFClientOpenExt("picture", "r", &memory, readtiff, writetiff, seektiff,
                                                           closetiff, sizetiff, maptiff, unmaptiff, options.get()));
  if (!tiff) return false;
  std::uint32_t w = 0, h = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h) != 1)
    return false;
  if (!sizeok(w, h, MaxPixels)) return false;
  keepalpha(tiff.get());
  char message[1024] = "";
  if (TIFFRGBAImageOK(tiff.get(), message) != 1) return false;
  TIFFRGBAImage image{};
  if (TIFFRGBAImageBegin(&image, tiff.get(), 1, message) != 1) return false;
  std::unique_ptr<TIFFRGBAImage, Trgbaend> end(&image);
  image.req_orientation = ORIENTATION_TOPLEFT;
  if (!Out.allocate(w, h, MaxPixels)) return false;
  if (TIFFRGBAImageGet(&image, Out.bits.get(), w, h) != 1) return false;
  Out.rgba = true;  // libtiff's packing: R in the low byte
  return true;
}

}  // namespace vm::imaging
