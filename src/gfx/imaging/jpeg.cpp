// JPEG through TurboJPEG, from memory. Grey and colour pictures decode
// straight to A8R8G8B8; CMYK and YCCK ones decode to CMYK and are turned
// into RGB here. Damage the decoder can paper over (a picture cut short)
// still loads; progressive pictures with an absurd number of scans fail.
#include <turbojpeg.h>

#include <cstring>

#include "gfx/imaging/imaging_local.h"

namespace vm::imaging {

namespace {

struct Ttjfree {
  void operator()(void* h) const { tjDestroy(h); }
};

// Whether the APP14 "Adobe" segment precedes the first scan: Adobe's
// writers store CMYK inverted (0 is full ink) and say so with it.
bool adobemarker(std::string_view b) {
  std::size_t i = 2;
  while (i + 4 <= b.size() && u8(b, i) == 0xFF) {
    const unsigned marker = u8(b, i + 1);
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;
    const unsigned len = be16(b, i + 2);
    if (marker == 0xEE && len >= 7 && i + 9 <= b.size() && b.substr(i + 4, 5) == "Adobe") return true;
    i += 2 + len;
  }
  return false;
}

unsigned mul255(unsigned a, unsigned b) {
  const unsigned t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// Bytes C, M, Y, K in place into A8R8G8B8, naively (no colour profile).
void cmyktoargb(Tpixels& p, bool inverted) {
  const std::size_t n = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  auto* bytes = reinterpret_cast<std::uint8_t*>(p.bits.get());
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* q = bytes + i * 4;
    unsigned c = q[0], m = q[1], y = q[2], k = q[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p.bits[i] = 0xFF000000u | mul255(c, k) << 16 | mul255(m, k) << 8 | mul255(y, k);
  }
}

}  // namespace

bool decodejpeg(std::string_view Bytes, std::int64_t MaxPixels, Tpixels& Out) {
  std::unique_ptr<void, Ttjfree> handle(tjInitDecompress());
  if (!handle) return false;
  auto* data = reinterpret_cast<const unsigned char*>(Bytes.data());
  const auto size = static_cast<unsigned long>(Bytes.size());
  int w = 0, h = 0, subsamp = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), data, size, &w, &h, &subsamp, &colourspace) != 0) return false;
  if (!Out.allocate(w, h, MaxPixels)) return false;
  const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
  const int format = cmyk ? TJPF_CMYK : TJPF_BGRA;
  auto* dest = reinterpret_cast<unsigned char*>(Out.bits.get());
  const auto run = [&](int flags) { return tjDecompress2(handle.get(), data, size, dest, w, w * 4, h, format, flags); };
  if (run(TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0) {
    // Damaged: decoded again past the damage. An error after a warning
    // still reads as a warning, so rows it never reached are blank rather
    // than whatever the memory held.
    if (tjGetErrorCode(handle.get()) != TJERR_WARNING) return false;
    std::memset(dest, 0, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    if (run(TJFLAG_LIMITSCANS) != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING) return false;
  }
  if (cmyk) cmyktoargb(Out, adobemarker(Bytes));
  return true;
}

}  // namespace vm::imaging
