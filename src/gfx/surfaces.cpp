// Pixel surfaces in main memory: the 32-bit system surface, the surface of
// any format with its mipmap chain, and the owning list of the latter.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/gfx_local.h"
#include "gfx/archives.h"
#include "core/convert.h"

namespace vm {

namespace {

// No surface reaches 2 GiB, so every byte offset fits an int.
constexpr std::int64_t MaxSurfaceBytes = (std::int64_t{1} << 31) - 1;

// Zero is allowed: a surface without pixels is valid and simply has no memory.
bool sidefits(int side) { return side >= 0 && side <= GfxMaxSurfaceSide; }

}  // namespace

// ---- TSystemSurface -------------------------------------------------------------------------
void TSystemSurface::Tfree::operator()(void* p) const { std::free(p); }

bool TSystemSurface::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  // The old pixels go before the new size is checked. A false result therefore leaves an empty 0
  // by 0 surface, and even a call with the current size clears the picture.
  FBits.reset();
  FWidth = FHeight = 0;
  const std::int64_t bytes = std::int64_t{AWidth} * AHeight * 4;
  if (!sidefits(AWidth) || !sidefits(AHeight) || bytes > MaxSurfaceBytes) return false;
  // With one side zero nothing is allocated and the call still succeeds, so FBits can be null
  // while the other side is positive.
  if (bytes > 0) {
    // calloc makes every pixel transparent black, and LoadFromArchive relies on this for rows its
    // record lacks. The memory must be released with free, which is what Tfree does.
    FBits.reset(static_cast<std::uint32_t*>(std::calloc(static_cast<std::size_t>(bytes), 1)));
    if (!FBits) return false;
  }
  FWidth = AWidth;
  FHeight = AHeight;
  return true;
}

std::uint32_t TSystemSurface::GetPixel(int x, int y) const {
  // Reads outside the surface give 0 instead of failing, so the filters below can ask for
  // neighbours without checking edges themselves.
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  return FBits[static_cast<std::size_t>(y) * FWidth + x];
}

void TSystemSurface::SetPixel(int x, int y, std::uint32_t Value) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  FBits[static_cast<std::size_t>(y) * FWidth + x] = Value;
}

std::uint32_t* TSystemSurface::GetScanline(int Index) const {
  // The test of FBits covers a surface that has rows but no width. The pointer is valid until the
  // next SetSize.
  if (Index < 0 || Index >= FHeight || !FBits) return nullptr;
  return FBits.get() + static_cast<std::size_t>(Index) * FWidth;
}

void TSystemSurface::CopyFrom(const TSystemSurface& Source) {
  if (&Source == this) return;
  // A buffer of equal size is reused. If SetSize fails, FBits is null and the copy below is
  // skipped, which leaves this surface empty.
  if (Source.FWidth != FWidth || Source.FHeight != FHeight) SetSize(Source.FWidth, Source.FHeight);
  if (FBits && Source.FBits)
    std::memcpy(FBits.get(), Source.FBits.get(), static_cast<std::size_t>(FWidth) * FHeight * 4);
}

void TSystemSurface::Clear(std::uint32_t Color) {
  if (FBits) std::fill_n(FBits.get(), static_cast<std::size_t>(FWidth) * FHeight, Color);
}

void TSystemSurface::ResetAlpha() {
  // Without pixel memory one side is zero, so n is 0 and the loop never touches the null pointer.
  const std::size_t n = static_cast<std::size_t>(FWidth) * FHeight;
  for (std::size_t i = 0; i < n; ++i) FBits[i] |= 0xFF000000u;
}

bool TSystemSurface::HasAlphaChannel() const {
  // A value above 0x00FFFFFF has a non-zero top byte, so a fully opaque pixel counts as alpha too.
  // Only a picture whose alpha is zero throughout gives false.
  const std::size_t n = static_cast<std::size_t>(FWidth) * FHeight;
  for (std::size_t i = 0; i < n; ++i)
    if (FBits[i] > 0x00FFFFFFu) return true;
  return false;
}

void TSystemSurface::Shrink2x(const TSystemSurface& Source) {
  // Resizing would destroy the pixels still to be read, so shrinking in place works from a copy.
  if (&Source == this) {
    TSystemSurface copy;
    copy.CopyFrom(*this);
    Shrink2x(copy);
    return;
  }
  // Halving rounds down and the last odd column or row is dropped: width 5 gives 2, made from
  // columns 0 to 3. A side of 1 gives an empty surface.
  const int w = Source.FWidth / 2, h = Source.FHeight / 2;
  if (w != FWidth || h != FHeight) SetSize(w, h);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x)
      SetPixel(x, y,
               AverageColors4(Source.GetPixel(2 * x, 2 * y), Source.GetPixel(2 * x + 1, 2 * y),
                              Source.GetPixel(2 * x, 2 * y + 1), Source.GetPixel(2 * x + 1, 2 * y + 1)));
}

void TSystemSurface::StretchBi(const TSystemSurface& Source, int x, int y, int AWidth, int AHeight, int SrcX, int SrcY,
                               int SrcWidth, int SrcHeight) {
  // 64-bit fixed point: a source side above 32767 cannot overflow the step,
  // an empty destination divides nothing, and writes outside are dropped.
  if (AWidth < 1 || AHeight < 1) return;
  // Steps are in 1/65536 of a source pixel. Four source pixels over two give 3 * 65536 / 2 =
  // 98304, so the samples lie at 0 and 1.5. Using SrcWidth - 1 keeps the right neighbour of the
  // last sample inside the source rectangle when it is at least two pixels wide.
  const std::int64_t stepx = ((std::int64_t{SrcWidth} - 1) * 65536) / AWidth;
  const std::int64_t stepy = ((std::int64_t{SrcHeight} - 1) * 65536) / AHeight;
  std::int64_t v = std::int64_t{SrcY} * 65536;
  for (int r = 0; r < AHeight; ++r) {
    std::int64_t u = std::int64_t{SrcX} * 65536;
    const std::int64_t dy = std::int64_t{y} + r;
    for (int c = 0; c < AWidth; ++c) {
      const std::int64_t dx = std::int64_t{x} + c;
      if (dx >= 0 && dx < FWidth && dy >= 0 && dy < FHeight) {
        // The upper part is the pixel index and the lower 16 bits are cut to a weight of 0 to 255:
        // u = 98304 gives sx 1 and fx 128.
        const int sx = static_cast<int>(u >> 16), sy = static_cast<int>(v >> 16);
        const int fx = static_cast<int>((u & 0xFFFF) >> 8), fy = static_cast<int>((v & 0xFFFF) >> 8);
        const std::uint32_t top = BlendColors(Source.GetPixel(sx, sy), Source.GetPixel(sx + 1, sy), fx);
        const std::uint32_t bottom = BlendColors(Source.GetPixel(sx, sy + 1), Source.GetPixel(sx + 1, sy + 1), fx);
        SetPixel(static_cast<int>(dx), static_cast<int>(dy), BlendColors(top, bottom, fy));
      }
      // The source position advances for clipped pixels too, so the visible part looks the same as
      // it would on a larger destination.
      u += stepx;
    }
    v += stepy;
  }
}

std::uint32_t TSystemSurface::BiPixel(int x, int y, int xDelta, int yDelta) const {
  const int x1 = std::min(x + 1, FWidth), y1 = std::min(y + 1, FHeight);
  const std::uint32_t top = BlendColors(GetPixel(x, y), GetPixel(x1, y), xDelta);
  const std::uint32_t bottom = BlendColors(GetPixel(x, y1), GetPixel(x1, y1), xDelta);
  return BlendColors(top, bottom, yDelta);
}

void TSystemSurface::CopyRect(const TPoint2px& DestPos, const TSystemSurface& Source, const TRect& SrcRect) {
  // Taken in 64 bits, so extreme coordinates cannot overflow here or in the sums with DestPos
  // below.
  const std::int64_t w = std::int64_t{SrcRect.right} - SrcRect.left;
  const std::int64_t h = std::int64_t{SrcRect.bottom} - SrcRect.top;
  // The rectangle is copied whole or not at all; nothing is clipped. Ten columns placed at x 95 of
  // a surface 100 wide reach 105, so the call does nothing.
  if (SrcRect.left < 0 || SrcRect.left > Source.FWidth || SrcRect.top < 0 || SrcRect.top > Source.FHeight) return;
  if (SrcRect.right > Source.FWidth || SrcRect.bottom > Source.FHeight) return;
  if (DestPos.x < 0 || DestPos.y < 0 || DestPos.x + w > FWidth || DestPos.y + h > FHeight) return;
  if (h <= 0 || w <= 0) return;
  for (int i = 0; i < h; ++i)
    std::memmove(GetScanline(DestPos.y + i) + DestPos.x, Source.GetScanline(SrcRect.top + i) + SrcRect.left,
                 static_cast<std::size_t>(w) * 4);
}

bool TSystemSurface::LoadFromArchive(std::string_view Key, TGfxArchive& Archive) {
  std::string bytes;
  {
    // The scope spans just the read and has ended before the record is decoded.
    TAuthScope auth(this, &Archive);
    if (!Archive.ReadRecord(Key, bytes)) return false;
  }
  // The image record's header: format, pattern fields (skipped), page
  // width, height and count.
  constexpr std::size_t header = 19;
  // Up to the call of SetSize a failure leaves the old picture in place; if SetSize itself fails,
  // the surface is empty.
  if (bytes.size() < header) return false;
  auto u16at = [&bytes](std::size_t at) {
    // Low byte first: 0x00 0x01 reads as 256. The casts matter because plain char may be signed,
    // and a byte from 0x80 up would otherwise become negative.
    return static_cast<int>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  const int stored = static_cast<unsigned char>(bytes[0]);
  // Checked before the cast, so that no value outside the known formats becomes a TGfxPixelFormat.
  if (stored >= GfxPixelFormatCount) return false;
  const auto format = static_cast<TGfxPixelFormat>(stored);
  const int bits = PixelFormatBits(format);
  // Rows of partial bytes have no place in a row of whole pixels.
  if (bits < 8 || bits % 8 != 0) return false;
  const int w = u16at(13), h = u16at(15), pages = u16at(17);
  // The pages are stacked downwards into one tall picture: four pages 64 high make 256 rows. Two
  // 16-bit values can multiply beyond an int, hence 64 bits.
  const std::int64_t height = std::int64_t{h} * pages;
  if (height > GfxMaxSurfaceSide || !SetSize(w, static_cast<int>(height))) return false;
  const std::size_t rowbytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) / 8;
  std::size_t pos = header;
  // Stops at the first row that is not complete. Missing rows stay zero and the load still
  // succeeds. The subtraction cannot wrap, since pos moves only over bytes known to be present.
  for (int y = 0; y < FHeight && bytes.size() - pos >= rowbytes; ++y, pos += rowbytes) {
    if (format == apf_A8R8G8B8 || format == apf_X8R8G8B8)
      std::memcpy(GetScanline(y), bytes.data() + pos, rowbytes);
    else
      RowToArgb(bytes.data() + pos, GetScanline(y), format, w);
  }
  // The fourth byte of this format is not alpha, so it is set to opaque. This covers every row, so
  // rows missing from the record turn opaque black.
  if (format == apf_X8R8G8B8) ResetAlpha();
  return true;
}

// ---- TPixelSurface --------------------------------------------------------------------------
void TPixelSurface::Tfree::operator()(void* p) const { std::free(p); }

// The mipmap list is made with the surface, so the mipmap methods use FMipMaps without testing it.
// It starts empty, which keeps the nesting of surfaces and lists from running on.
TPixelSurface::TPixelSurface(std::string AName)
    : FMipMaps(std::make_unique<TPixelSurfaces>()), FName(std::move(AName)) {}

TPixelSurface::~TPixelSurface() = default;

bool TPixelSurface::SetSize(int AWidth, int AHeight, TGfxPixelFormat APixelFormat, int ABytesPerPixel) {
  FPixelFormat = APixelFormat;
  FBytesPerPixel = std::max(ABytesPerPixel, 0);
  // An unknown format is accepted only with a pixel size, as raw storage without colour meaning.
  // Without one the surface becomes A8R8G8B8.
  if (FPixelFormat == apf_Unknown && FBytesPerPixel < 1) FPixelFormat = apf_A8R8G8B8;
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);

  std::int64_t pitch = 0, bytes = 0;
  if (FPixelFormat != apf_Unknown) {
    const int bits = PixelFormatBits(FPixelFormat);
    // For a known format the size follows from the format, and the caller's ABytesPerPixel is
    // ignored.
    FBytesPerPixel = bits / 8;
    pitch = std::int64_t{bits} * AWidth / 8;
    bytes = std::int64_t{bits} * AWidth * AHeight / 8;
  } else {
    pitch = std::int64_t{AWidth} * FBytesPerPixel;
    bytes = pitch * AHeight;
  }
  // From here a failure leaves the surface empty, but the new format and pixel size are already
  // set.
  FBits.reset();
  FWidth = FHeight = FPitch = 0;
  if (!sidefits(AWidth) || !sidefits(AHeight) || pitch > MaxSurfaceBytes || bytes > MaxSurfaceBytes) return false;
  if (bytes > 0) {
    FBits.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1)));
    if (!FBits) return false;
  }
  FWidth = AWidth;
  FHeight = AHeight;
  FPitch = static_cast<int>(pitch);
  return true;
}

std::uint8_t* TPixelSurface::GetScanline(int Index) const {
  if (Index < 0 || Index >= FHeight || !FBits) return nullptr;
  return FBits.get() + static_cast<std::size_t>(Index) * FPitch;
}

std::uint8_t* TPixelSurface::GetPixelPtr(int x, int y) const {
  // Null here is what makes GetPixel return 0 and SetPixel do nothing outside the picture.
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight || !FBits) return nullptr;
  const std::size_t column = FPixelFormat != apf_Unknown
                                 ? static_cast<std::size_t>(x) * PixelFormatBits(FPixelFormat) / 8
                                 : static_cast<std::size_t>(x) * FBytesPerPixel;
  return FBits.get() + static_cast<std::size_t>(y) * FPitch + column;
}

std::uint32_t TPixelSurface::GetPixel(int x, int y) const {
  const std::uint8_t* p = GetPixelPtr(x, y);
  // Raw pixels of unknown format cannot be read as a colour and give 0; SetPixel likewise ignores
  // them.
  return (p != nullptr && FPixelFormat != apf_Unknown) ? PixelToArgb(p, FPixelFormat) : 0;
}

void TPixelSurface::SetPixel(int x, int y, std::uint32_t Value) {
  std::uint8_t* p = GetPixelPtr(x, y);
  if (p != nullptr && FPixelFormat != apf_Unknown) ArgbToPixel(Value, p, FPixelFormat);
}

bool TPixelSurface::ConvertPixelFormat(TGfxPixelFormat NewFormat) {
  // Each false return comes before a member is changed, so a failed conversion leaves the picture
  // as it was. Levels in FMipMaps are not converted with it.
  if (FPixelFormat == apf_Unknown || NewFormat == apf_Unknown) return false;
  const int newbits = PixelFormatBits(NewFormat);
  const std::int64_t count = std::int64_t{FWidth} * FHeight;
  // An empty surface has nothing to convert and just takes over the new format.
  if (count > 0) {
    // For example, 640 by 480 pixels at 16 bits are 307200 * 16 / 8 = 614400 bytes.
    const std::int64_t bytes = count * newbits / 8;
    if (bytes > MaxSurfaceBytes) return false;
    std::unique_ptr<std::uint8_t[], Tfree> converted(
        static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(std::max<std::int64_t>(bytes, 1)), 1)));
    if (!converted) return false;
    const int n = static_cast<int>(count);
    if (FPixelFormat == apf_A8R8G8B8) {
      // Rows of whole-byte pixels follow each other without padding, so the picture can be
      // converted as a single row of n pixels.
      ArgbToRow(reinterpret_cast<const std::uint32_t*>(FBits.get()), converted.get(), NewFormat, n);
    } else if (NewFormat == apf_A8R8G8B8) {
      RowToArgb(FBits.get(), reinterpret_cast<std::uint32_t*>(converted.get()), FPixelFormat, n);
    } else {
      // Neither side is A8R8G8B8, so the pixels pass through a temporary copy in that format at
      // four bytes each.
      std::vector<std::uint32_t> argb(static_cast<std::size_t>(n));
      RowToArgb(FBits.get(), argb.data(), FPixelFormat, n);
      ArgbToRow(argb.data(), converted.get(), NewFormat, n);
    }
    FBits = std::move(converted);
  }
  FPixelFormat = NewFormat;
  FBytesPerPixel = newbits / 8;
  FPitch = static_cast<int>(std::int64_t{newbits} * FWidth / 8);
  return true;
}

void TPixelSurface::CopyFrom(const TPixelSurface& Source) {
  if (&Source == this) return;
  if (Source.FPixelFormat != FPixelFormat || Source.FWidth != FWidth || Source.FHeight != FHeight ||
      Source.FBytesPerPixel != FBytesPerPixel)
    SetSize(Source.FWidth, Source.FHeight, Source.FPixelFormat, Source.FBytesPerPixel);
  // Only pixels are copied; the name and the mipmaps of Source stay behind. After a failed SetSize
  // FBits is null and nothing is copied.
  if (FBits && Source.FBits && FPitch == Source.FPitch)
    std::memcpy(FBits.get(), Source.FBits.get(), static_cast<std::size_t>(FHeight) * FPitch);
}

void TPixelSurface::Clear(std::uint32_t Color) {
  if (!FBits) return;
  if (FPixelFormat == apf_Unknown) {
    // Raw storage is filled with the low byte of Color alone: 0x11223344 fills every byte with
    // 0x44.
    std::memset(FBits.get(), static_cast<int>(Color & 0xFF), static_cast<std::size_t>(FHeight) * FPitch);
    return;
  }
  const int bytes = PixelFormatBits(FPixelFormat) / 8;
  if (bytes < 1) return;
  std::uint8_t pixel[16] = {};
  // The colour is converted once and its bytes are then repeated. Formats below one byte per pixel
  // were left unchanged above.
  ArgbToPixel(Color, pixel, FPixelFormat);
  const std::size_t count = static_cast<std::size_t>(FWidth) * FHeight;
  std::uint8_t* p = FBits.get();
  for (std::size_t i = 0; i < count; ++i, p += bytes) std::memcpy(p, pixel, static_cast<std::size_t>(bytes));
}

void TPixelSurface::ResetAlpha() {
  if (!FBits || FPixelFormat == apf_Unknown) return;
  // Where alpha is stored depends on the format, so each pixel is read as A8R8G8B8 and written
  // back.
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) SetPixel(x, y, GetPixel(x, y) | 0xFF000000u);
}

bool TPixelSurface::HasAlphaChannel() const {
  if (!FBits || FPixelFormat == apf_Unknown) return false;
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x)
      if (GetPixel(x, y) > 0x00FFFFFFu) return true;
  return false;
}

bool TPixelSurface::Shrink2xFrom(const TPixelSurface& Source) {
  // A side of 1 is refused here, whereas the system surface's Shrink2x would become empty.
  if (Source.FPixelFormat == apf_Unknown || Source.FWidth <= 1 || Source.FHeight <= 1) return false;
  if (&Source == this) {
    TPixelSurface copy;
    copy.CopyFrom(*this);
    return Shrink2xFrom(copy);
  }
  const int w = Source.FWidth / 2, h = Source.FHeight / 2;
  // The pixel size can be 0 because the format is known by now and SetSize derives it.
  if (w != FWidth || h != FHeight || Source.FPixelFormat != FPixelFormat) SetSize(w, h, Source.FPixelFormat, 0);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x)
      SetPixel(x, y,
               AverageColors4(Source.GetPixel(2 * x, 2 * y), Source.GetPixel(2 * x + 1, 2 * y),
                              Source.GetPixel(2 * x, 2 * y + 1), Source.GetPixel(2 * x + 1, 2 * y + 1)));
  return true;
}

void TPixelSurface::GenerateMipMaps() {
  FMipMaps->RemoveAll();
  const TPixelSurface* level = this;
  // Ends once either side is 1: 16 by 4 gives levels of 8 by 2 and 4 by 1. If a level cannot be
  // allocated its sides are 0, which ends the loop as well.
  while (level->FWidth > 1 && level->FHeight > 1 && level->FPixelFormat != apf_Unknown) {
    // The list holds pointers to surfaces, so next and level stay valid when it grows. Each level
    // is averaged from the one before it, not from the full picture.
    TPixelSurface* next = FMipMaps->Items(FMipMaps->Add(""));
    next->Shrink2xFrom(*level);
    level = next;
  }
}

void TPixelSurface::RemoveMipMaps() { FMipMaps->RemoveAll(); }

// ---- TPixelSurfaces -------------------------------------------------------------------------
int TPixelSurfaces::Add(const std::string& AName) {
  Data.push_back(std::make_unique<TPixelSurface>(AName));
  return Count() - 1;
}

void TPixelSurfaces::Remove(int Index) {
  // The surface is destroyed, so pointers to it from Items become invalid, and later surfaces move
  // down by one index. An index out of range is ignored.
  if (Index >= 0 && Index < Count()) Data.erase(Data.begin() + Index);
}

void TPixelSurfaces::RemoveAll() {
  while (!Data.empty()) Data.pop_back();
}

int TPixelSurfaces::IndexOf(std::string_view AName) const {
  // The first match wins. Mipmap levels are all added with an empty name, so they can be told
  // apart only by index.
  for (int i = 0; i < Count(); ++i)
    if (sameic(Data[static_cast<std::size_t>(i)]->Name(), AName)) return i;
  return -1;
}

TPixelSurface* TPixelSurfaces::Items(int Index) const {
  // The list keeps ownership; callers must not delete the surface.
  return (Index >= 0 && Index < Count()) ? Data[static_cast<std::size_t>(Index)].get() : nullptr;
}

}  // namespace vm
