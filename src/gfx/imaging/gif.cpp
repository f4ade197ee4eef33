// GIF through giflib, from memory. Only the first image is shown, at its
// own size, its transparent index (from the graphic control block before
// it) as alpha 0. Every image's size is checked first, by a walk over the
// file's blocks, so no later image can claim more than a surface may hold.
#include <gif_lib.h>

#include <cstring>

#include "gfx/imaging/imaging_local.h"

namespace vm::imaging {

namespace {

// Past a run of sub-blocks (each a length byte, then that many bytes; a
// zero length ends the run); npos when the data ends first.
std::size_t skipsubblocks(std::string_view b, std::size_t i) {
  while (i < b.size()) {
    const unsigned n = u8(b, i);
    if (n == 0) return i + 1;
    i += 1 + n;
  }
  return std::string_view::npos;
}

// The logical screen and every image descriptor within the limits. The
// walk stops where the block structure ends; giflib judges the rest.
bool allsizesok(std::string_view b, std::int64_t maxpixels) {
  if (b.size() < 13) return true;
  if (!sizeok(le16(b, 6), le16(b, 8), maxpixels)) return false;
  std::size_t i = 13;
  if (u8(b, 10) & 0x80) i += 3u << ((u8(b, 10) & 7) + 1);
  while (i < b.size()) {
    const char c = b[i];
    if (c == ',') {
      if (i + 10 > b.size()) return true;
      if (!sizeok(le16(b, i + 5), le16(b, i + 7), maxpixels)) return false;
      const unsigned flags = u8(b, i + 9);
      i += 10;
      if (flags & 0x80) i += 3u << ((flags & 7) + 1);
      i = skipsubblocks(b, i + 1);  // past the LZW code size and the data
    } else if (c == '!') {
      i = skipsubblocks(b, i + 2);
    } else {
      return true;
    }
  }
  return true;
}

struct Treader {
  std::string_view bytes;
  std::size_t at = 0;
};

int readgif(GifFileType* gif, GifByteType* dest, int n) {
  auto* r = static_cast<Treader*>(gif->UserData);
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(n, 0)), r->bytes.size() - r->at);
  std::memcpy(dest, r->bytes.data() + r->at, count);
  r->at += count;
  return static_cast<int>(count);
}

struct Tgifclose {
  void operator()(GifFileType* g) const {
    int error = 0;
    DGifCloseFile(g, &error);
  }
};

// The palette as A8R8G8B8 over all 256 indices: an index past the map is
// opaque black; a file without any map reads its indices as grey levels.
void palette(const ColorMapObject* map, int transparent, std::uint32_t (&argb)[256]) {
  for (int i = 0; i < 256; ++i) {
    if (map == nullptr)
      argb[i] = 0xFF000000u | static_cast<std::uint32_t>(i) * 0x010101u;
    else if (i < map->ColorCount)
      argb[i] = 0xFF000000u | std::uint32_t{map->Colors[i].Red} << 16 | std::uint32_t{map->Colors[i].Green} << 8 |
                map->Colors[i].Blue;
    else
      argb[i] = 0xFF000000u;
  }
  if (transparent >= 0) argb[transparent] &= 0x00FFFFFFu;
}

// The rows of the first image in file order, interlaced or not.
bool readrows(GifFileType* gif, int transparent, Tpixels& out) {
  std::uint32_t argb[256];
  palette(gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap, transparent, argb);
  std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[static_cast<std::size_t>(out.width)]);
  if (!line) return false;
  static constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  const int passes = gif->Image.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = passes == 1 ? 0 : start[pass]; y < out.height; y += passes == 1 ? 1 : step[pass]) {
      if (DGifGetLine(gif, line.get(), out.width) != GIF_OK) return false;
      std::uint32_t* row = out.row(y);
      for (int x = 0; x < out.width; ++x) row[x] = argb[line[x]];
    }
  return true;
}

}  // namespace

bool decodegif(std::string_view Bytes, std::int64_t MaxPixels, Tpixels& Out) {
  if (!allsizesok(Bytes, MaxPixels)) return false;
  Treader reader{Bytes};
  int error = 0;
  std::unique_ptr<GifFileType, Tgifclose> gif(DGifOpen(&reader, readgif, &error));
  if (!gif) return false;
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return false;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
        transparent = (block[1] & 1) != 0 ? block[4] : -1;
      while (block != nullptr)
        if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return false;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) != GIF_OK) return false;
      return Out.allocate(gif->Image.Width, gif->Image.Height, MaxPixels) && readrows(gif.get(), transparent, Out);
    } else {
      return false;  // the end, or no record at all, before any image
    }
  }
}

}  // namespace vm::imaging
