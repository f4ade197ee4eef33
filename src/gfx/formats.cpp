// Pixel formats: their tables (bits, channel layout, channel description),
// the closest-match search, the name parser and the converters to and from
// the working format A8R8G8B8.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx_local.h"
#include "state/convert.h"

namespace vm {

namespace {

// ---- tables -------------------------------------------------------------------
// Bit position and count of a channel inside the little-endian pixel value;
// count 0 means the channel is absent.
struct Tfield {
  std::uint8_t pos = 0, bits = 0;
};
// A luminance channel has no field here, so the L formats and the float formats leave fields empty
// that their names mention. The converters below handle the L formats in cases of their own
// instead of reading these fields.
struct Tlayout {
  const char* name;  // without the "apf_" prefix
  int bpp;
  Tfield r, g, b, a;
};

constexpr Tfield no{};
constexpr Tfield f(int pos, int bits) {
  return Tfield{static_cast<std::uint8_t>(pos), static_cast<std::uint8_t>(bits)};
}

// Indexed directly by TGfxPixelFormat, so the rows must stay in the order of the enum, as must
// those of descs. For example, R5G6B5 is value 4 and its red f(11, 5) covers bits 11 to 15.
constexpr Tlayout layouts[GfxPixelFormatCount] = {
    {"UNKNOWN", 0, no, no, no, no},
    {"R8G8B8", 24, f(16, 8), f(8, 8), f(0, 8), no},
    {"A8R8G8B8", 32, f(16, 8), f(8, 8), f(0, 8), f(24, 8)},
    {"X8R8G8B8", 32, f(16, 8), f(8, 8), f(0, 8), no},
    {"R5G6B5", 16, f(11, 5), f(5, 6), f(0, 5), no},
    {"X1R5G5B5", 16, f(10, 5), f(5, 5), f(0, 5), no},
    {"A1R5G5B5", 16, f(10, 5), f(5, 5), f(0, 5), f(15, 1)},
    {"A4R4G4B4", 16, f(8, 4), f(4, 4), f(0, 4), f(12, 4)},
    {"R3G3B2", 8, f(5, 3), f(2, 3), f(0, 2), no},
    {"A8", 8, no, no, no, f(0, 8)},
    {"A8R3G3B2", 16, f(5, 3), f(2, 3), f(0, 2), f(8, 8)},
    {"X4R4G4B4", 16, f(8, 4), f(4, 4), f(0, 4), no},
    {"A2B10G10R10", 32, f(0, 10), f(10, 10), f(20, 10), f(30, 2)},
    {"G16R16", 32, f(0, 16), f(16, 16), no, no},
    {"A2R10G10B10", 32, f(20, 10), f(10, 10), f(0, 10), f(30, 2)},
    {"A16B16G16R16", 64, f(0, 16), f(16, 16), f(32, 16), f(48, 16)},
    {"L8", 8, no, no, no, no},
    {"A8L8", 16, no, no, no, f(8, 8)},
    {"A4L4", 8, no, no, no, f(4, 4)},
    {"L16", 16, no, no, no, no},
    {"R16F", 16, no, no, no, no},
    {"G16R16F", 32, no, no, no, no},
    {"A16B16G16R16F", 64, no, no, no, no},
    {"R32F", 32, no, no, no, no},
    {"G32R32F", 64, no, no, no, no},
    {"A32B32G32R32F", 128, no, no, no, no},
    {"A8B8G8R8", 32, f(0, 8), f(8, 8), f(16, 8), f(24, 8)},
    {"X8B8G8R8", 32, f(0, 8), f(8, 8), f(16, 8), no},
    {"A5L3", 8, no, no, no, f(3, 5)},
    {"A2R2G2B2", 8, f(4, 2), f(2, 2), f(0, 2), f(6, 2)},
    {"A5R9G9B9", 32, f(18, 9), f(9, 9), f(0, 9), f(27, 5)},
};

// The channel description that ranks formats by likeness.
enum Tkind : std::uint8_t { kR, kG, kB, kA, kL, kX };
struct Tchannel {
  Tkind kind;
  bool isfloat;
  std::uint8_t bits;
};
// Only the first count entries of ch are meaningful. No kind appears twice in one description,
// which lets findkind stop at the first hit.
struct Tdesc {
  int count;
  Tchannel ch[4];
};
constexpr Tchannel c(Tkind k, int bits, bool fl = false) { return Tchannel{k, fl, static_cast<std::uint8_t>(bits)}; }

// Channels in the order of the description (most significant first).
const Tdesc descs[GfxPixelFormatCount] = {
    {0, {}},
    {3, {c(kR, 8), c(kG, 8), c(kB, 8)}},
    {4, {c(kA, 8), c(kR, 8), c(kG, 8), c(kB, 8)}},
    {4, {c(kX, 8), c(kR, 8), c(kG, 8), c(kB, 8)}},
    {3, {c(kR, 5), c(kG, 6), c(kB, 5)}},
    {4, {c(kX, 1), c(kR, 5), c(kG, 5), c(kB, 5)}},
    {4, {c(kA, 1), c(kR, 5), c(kG, 5), c(kB, 5)}},
    {4, {c(kA, 4), c(kR, 4), c(kG, 4), c(kB, 4)}},
    {3, {c(kR, 3), c(kG, 3), c(kB, 2)}},
    {1, {c(kA, 8)}},
    {4, {c(kA, 8), c(kR, 3), c(kG, 3), c(kB, 2)}},
    {4, {c(kX, 4), c(kR, 4), c(kG, 4), c(kB, 4)}},
    {4, {c(kA, 2), c(kB, 10), c(kG, 10), c(kR, 10)}},
    {2, {c(kG, 16), c(kR, 16)}},
    {4, {c(kA, 2), c(kR, 10), c(kG, 10), c(kB, 10)}},
    {4, {c(kA, 16), c(kB, 16), c(kG, 16), c(kR, 16)}},
    {1, {c(kL, 8)}},
    {2, {c(kA, 8), c(kL, 8)}},
    {2, {c(kA, 4), c(kL, 4)}},
    {1, {c(kL, 16)}},
    {1, {c(kR, 16, true)}},
    {2, {c(kG, 16, true), c(kR, 16, true)}},
    {4, {c(kA, 16, true), c(kB, 16, true), c(kG, 16, true), c(kR, 16, true)}},
    {1, {c(kR, 32, true)}},
    {2, {c(kG, 32, true), c(kR, 32, true)}},
    {4, {c(kA, 32, true), c(kB, 32, true), c(kG, 32, true), c(kR, 32, true)}},
    {4, {c(kA, 8), c(kB, 8), c(kG, 8), c(kR, 8)}},
    {4, {c(kX, 8), c(kB, 8), c(kG, 8), c(kR, 8)}},
    {2, {c(kA, 5), c(kL, 3)}},
    {4, {c(kA, 2), c(kR, 2), c(kG, 2), c(kB, 2)}},
    {4, {c(kA, 5), c(kR, 9), c(kG, 9), c(kB, 9)}},
};

bool validformat(int fmt) { return fmt >= 0 && fmt < GfxPixelFormatCount; }
// An out-of-range value falls back to entry 0, whose count of 0 makes the loops over channels do
// nothing.
const Tdesc& descof(TGfxPixelFormat fmt) { return descs[validformat(fmt) ? fmt : 0]; }
// Alpha and luminance count as colour here; only the padding kind kX does not.
bool colourbearing(Tkind k) { return k != kX; }

// Position of a kind in a description; -1 when absent.
int findkind(const Tdesc& d, Tkind k) {
  for (int i = 0; i < d.count; ++i)
    if (d.ch[i].kind == k) return i;
  return -1;
}

// ---- likeness -------------------------------------------------------------------
struct Tmeasures {
  // The declaration order is the ranking order: the defaulted comparison looks at biterror first
  // and reaches a later field only when all earlier ones are equal. Moving a field changes which
  // format wins. Smaller is better in each of them.
  int biterror = 0, waste = 0, order = 0, channels = 0, depth = 0;
  auto operator<=>(const Tmeasures&) const = default;
};

// Walks the candidate's channels only, so a requested channel that the candidate lacks costs
// nothing here; FindClosestFormat therefore filters with compatible before it sorts. Example:
// A8R8G8B8 for R5G6B5 gives biterror 9 + 4 + 9 = 22, waste 8 for the alpha, order 0, channels 4
// and depth 32 - 16 = 16.
Tmeasures measure(TGfxPixelFormat cand, TGfxPixelFormat req) {
  const Tdesc& dc = descof(cand);
  const Tdesc& dr = descof(req);
  Tmeasures m;
  double ordersum = 0;
  for (int i = 0; i < dc.count; ++i) {
    const Tchannel& ch = dc.ch[i];
    if (colourbearing(ch.kind)) ++m.channels;
    // Padding is never looked up in the request, so its bits count as waste even when the request
    // has padding too.
    const int j = colourbearing(ch.kind) ? findkind(dr, ch.kind) : -1;
    if (j < 0) {
      m.waste += ch.bits;
      continue;
    }
    const int diff = ch.bits - dr.ch[j].bits;
    // Squaring makes too few and too many bits equally bad, and one large difference worse than
    // several small ones.
    m.biterror += diff * diff;
    // Positions are counted from the least significant channel, so an extra leading alpha or
    // padding does not shift the others. A8B8G8R8 for A8R8G8B8 has red and blue two places off: 4
    // + 4 = 8, whose root of about 2.83 goes to roundint.
    const int d = (dc.count - 1 - i) - (dr.count - 1 - j);
    ordersum += d * d;
  }
  m.order = roundint(std::sqrt(ordersum));
  m.depth = std::abs(PixelFormatBits(cand) - PixelFormatBits(req));
  return m;
}

// F has colour channels, and each of them occurs in C with the same data type.
bool compatible(TGfxPixelFormat cand, TGfxPixelFormat req) {
  const Tdesc& dc = descof(cand);
  const Tdesc& dr = descof(req);
  bool any = false;
  for (int j = 0; j < dr.count; ++j) {
    // Requested padding need not exist in the candidate: R8G8B8 is acceptable for X8R8G8B8.
    if (!colourbearing(dr.ch[j].kind)) continue;
    any = true;
    const int i = findkind(dc, dr.ch[j].kind);
    if (i < 0 || dc.ch[i].isfloat != dr.ch[j].isfloat) return false;
  }
  // Stays false for a request without colour channels, such as apf_Unknown, so nothing matches it.
  return any;
}

// ---- conversion helpers ---------------------------------------------------------
std::uint64_t readle(const void* p, int bytes) {
  // Zeroed so that bytes beyond the pixel read as 0. The caller must keep bytes within 8, and
  // memcpy lets the pixel lie at any alignment.
  std::uint8_t b[8] = {};
  std::memcpy(b, p, static_cast<std::size_t>(bytes));
  std::uint64_t v = 0;
  // Starts at the last byte, the most significant one, so the result does not depend on the host's
  // byte order: bytes 34 12 (hex) give 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

// Bits above the requested bytes are dropped, which is how ArgbToPixel loses the alpha of a 24-bit
// pixel. At most 8 bytes fit the buffer.
void writele(void* p, std::uint64_t v, int bytes) {
  std::uint8_t b[8];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  std::memcpy(p, b, static_cast<std::size_t>(bytes));
}

std::uint32_t grey(int alpha, int l) { return makeargb(alpha, l, l, l); }

// Luminance of a colour, 0..1.
float luminance(std::uint32_t c) {
  // The weights add up to 1, so white gives 1 and a grey gives its own level divided by 255.
  return static_cast<float>((blueof(c) * 0.11 + greenof(c) * 0.59 + redof(c) * 0.3) / 255.0);
}

// The field must be present: with 0 bits the mask is 0 and the division fails, so callers test
// first. The scaling maps the full field value to 255 and truncates otherwise; 16 in a 5-bit field
// gives 16 * 255 / 31 = 131.
std::uint32_t readchannel(std::uint32_t v, Tfield fld) {
  const std::uint32_t mask = (1u << fld.bits) - 1;
  return ((v >> fld.pos) & mask) * 255 / mask;
}

// Scales 0..255 down to the field and truncates: 128 into 5 bits gives 128 * 31 / 255 = 15, which
// is then shifted into place. An absent field adds no bits, so results can be combined with OR.
std::uint32_t writechannel(int value8, Tfield fld) {
  if (fld.bits == 0) return 0;
  const std::uint32_t mask = (1u << fld.bits) - 1;
  return (static_cast<std::uint32_t>(value8) * mask / 255) << fld.pos;
}

}  // namespace

// ---- queries ------------------------------------------------------------------------
int PixelFormatBits(TGfxPixelFormat Format) { return validformat(Format) ? layouts[Format].bpp : 0; }

TGfxPixelFormat ParsePixelFormat(std::string_view Name) {
  std::string s = uppercase(Name);
  // Each prefix is tried once, in this order. "apf_d3dfmt_r5g6b5" is reduced to "R5G6B5", but with
  // the two prefixes swapped "APF_" would remain and no name would match.
  for (std::string_view prefix : {"APF_", "D3DFMT_", "COLOR_"}) {
    if (s.starts_with(prefix)) s.erase(0, prefix.size());
  }
  // Starts after entry 0, because the text "UNKNOWN" ends in apf_Unknown anyway.
  for (int i = 1; i < GfxPixelFormatCount; ++i)
    if (s == layouts[i].name) return static_cast<TGfxPixelFormat>(i);
  return apf_Unknown;
}

// ---- conversion -----------------------------------------------------------------------
std::uint32_t PixelToArgb(const void* Source, TGfxPixelFormat Format) {
  // Taken before the size check, which would reject 64 bits. Each channel is a little-endian
  // 16-bit value, so the odd offsets hold the high bytes.
  if (Format == apf_A16B16G16R16) {
    const auto* p = static_cast<const std::uint8_t*>(Source);
    return makeargb(p[7], p[1], p[3], p[5]);
  }
  const int bpp = PixelFormatBits(Format);
  if (bpp < 8 || bpp > 32) return 0;
  const auto v = static_cast<std::uint32_t>(readle(Source, bpp / 8));
  switch (Format) {
    case apf_R8G8B8:
    case apf_X8R8G8B8:
      // Three bytes leave the top byte 0 and an X8 byte may hold anything, so alpha is forced to
      // opaque.
      return v | 0xFF000000u;
    case apf_A8R8G8B8:
      return v;
    case apf_A8:
      // An alpha-only pixel becomes black with that alpha.
      return v << 24;
    case apf_L8:
      return grey(255, static_cast<int>(v));
    case apf_A8L8:
      return grey(static_cast<int>(v >> 8), static_cast<int>(v & 0xFF));
    case apf_A4L4:
      // Both nibbles are widened so that 15 becomes 255; the upper one is alpha.
      return grey(static_cast<int>((v >> 4) * 255 / 15), static_cast<int>((v & 15) * 255 / 15));
    case apf_L16:
      return grey(255, static_cast<int>(v >> 8));
    case apf_A8B8G8R8:
      return SwapRedBlue(v);
    case apf_X8B8G8R8:
      return SwapRedBlue(v) | 0xFF000000u;
    case apf_A5L3:
      return grey(static_cast<int>((v >> 3) * 255 / 31), static_cast<int>((v & 7) * 255 / 7));
    default: {
      const Tlayout& l = layouts[Format];
      // A missing channel reads as 255: R5G6B5 comes out opaque, and G16R16 gets full blue. The
      // test also keeps empty fields away from readchannel.
      auto chan = [&](Tfield fld) { return fld.bits == 0 ? 255u : readchannel(v, fld); };
      return (chan(l.a) << 24) | (chan(l.r) << 16) | (chan(l.g) << 8) | chan(l.b);
    }
  }
}

void ArgbToPixel(std::uint32_t Color, void* Dest, TGfxPixelFormat Format) {
  if (Format == apf_A16B16G16R16) {
    // 65535 / 255 is exactly 257, so a byte is repeated in both halves: 0x80 becomes 0x8080.
    // PixelToArgb, which takes the high byte, thus returns the same colour.
    auto wide = [](int c8) { return static_cast<std::uint64_t>(c8) * 65535 / 255; };
    writele(
        Dest,
        wide(redof(Color)) | (wide(greenof(Color)) << 16) | (wide(blueof(Color)) << 32) | (wide(alphaof(Color)) << 48),
        8);
    return;
  }
  const int bpp = PixelFormatBits(Format);
  if (bpp < 8 || bpp > 32) return;
  std::uint32_t v = 0;
  switch (Format) {
    // One value serves all three: R8G8B8 stores only its low three bytes, and X8R8G8B8 carries the
    // colour's alpha in its padding byte.
    case apf_R8G8B8:
    case apf_A8R8G8B8:
    case apf_X8R8G8B8:
      v = Color;
      break;
    case apf_A8:
      v = static_cast<std::uint32_t>(alphaof(Color));
      break;
    case apf_L8:
      v = static_cast<std::uint32_t>(roundint(luminance(Color) * 255.0));
      break;
    case apf_A8L8:
      v = static_cast<std::uint32_t>(roundint(luminance(Color) * 255.0)) | (Color >> 24 << 8);
      break;
    case apf_A4L4:
      // Luminance is scaled to 0..15, while alpha simply keeps its top four bits. A5L3 below works
      // the same way with 0..7 and five bits.
      v = static_cast<std::uint32_t>(roundint(luminance(Color) * 15.0)) | ((Color >> 28) << 4);
      break;
    case apf_L16:
      v = static_cast<std::uint32_t>(roundint(luminance(Color) * 65535.0));
      break;
    case apf_A8B8G8R8:
      v = SwapRedBlue(Color);
      break;
    case apf_X8B8G8R8:
      v = SwapRedBlue(Color) & 0x00FFFFFFu;
      break;
    case apf_A5L3:
      v = static_cast<std::uint32_t>(roundint(luminance(Color) * 7.0)) | ((Color >> 27) << 3);
      break;
    default: {
      const Tlayout& l = layouts[Format];
      // The fields of a format do not overlap, and bits that belong to none stay 0.
      v = writechannel(redof(Color), l.r) | writechannel(greenof(Color), l.g) | writechannel(blueof(Color), l.b) |
          writechannel(alphaof(Color), l.a);
    }
  }
  writele(Dest, v, bpp / 8);
}

void RowToArgb(const void* Source, std::uint32_t* Dest, TGfxPixelFormat Format, int Count) {
  const int bytes = PixelFormatBits(Format) / 8;
  // Stops apf_Unknown, whose pixel size of 0 would never advance the source pointer.
  if (bytes < 1) return;
  const auto* s = static_cast<const std::uint8_t*>(Source);
  if (Format == apf_A8R8G8B8) {
    // A negative Count would turn into a huge size_t; the loop below needs no such check. As this
    // is memcpy, the two rows must not overlap.
    if (Count > 0) std::memcpy(Dest, s, static_cast<std::size_t>(Count) * 4);
    return;
  }
  // Steps over tightly packed source pixels. For formats above 32 bits that PixelToArgb does not
  // convert, Dest is filled with 0.
  for (int i = 0; i < Count; ++i, s += bytes) Dest[i] = PixelToArgb(s, Format);
}

void ArgbToRow(const std::uint32_t* Source, void* Dest, TGfxPixelFormat Format, int Count) {
  const int bytes = PixelFormatBits(Format) / 8;
  if (bytes < 1) return;
  auto* d = static_cast<std::uint8_t*>(Dest);
  if (Format == apf_A8R8G8B8) {
    if (Count > 0) std::memcpy(d, Source, static_cast<std::size_t>(Count) * 4);
    return;
  }
  // Formats that ArgbToPixel does not write leave their part of Dest as it was, though the pointer
  // still advances.
  for (int i = 0; i < Count; ++i, d += bytes) ArgbToPixel(Source[i], d, Format);
}

// ---- format lists ------------------------------------------------------------------------
int TGfxFormatList::Insert(TGfxPixelFormat AFormat) {
  // Duplicates are accepted; Include is the way to avoid them.
  Items.push_back(AFormat);
  return Count() - 1;
}

int TGfxFormatList::IndexOf(TGfxPixelFormat AFormat) const {
  const auto it = std::find(Items.begin(), Items.end(), AFormat);
  return it == Items.end() ? -1 : static_cast<int>(it - Items.begin());
}

int TGfxFormatList::Include(TGfxPixelFormat AFormat) {
  const int i = IndexOf(AFormat);
  return i >= 0 ? i : Insert(AFormat);
}

void TGfxFormatList::Remove(int Index) {
  // Later entries move down by one, so indexes held by a caller change.
  if (Index >= 0 && Index < Count()) Items.erase(Items.begin() + Index);
}

void TGfxFormatList::Clear() { Items.clear(); }

void TGfxFormatList::InsertAll() {
  Clear();
  for (int i = 0; i < GfxPixelFormatCount; ++i) Insert(static_cast<TGfxPixelFormat>(i));
}

TGfxPixelFormat TGfxFormatList::GetFormat(int Index) const {
  return (Index >= 0 && Index < Count()) ? Items[static_cast<std::size_t>(Index)] : apf_Unknown;
}

void TGfxFormatList::SortBestMatch(TGfxPixelFormat AFormat) {
  // Only records the request; the comparison uses the captured AFormat.
  SortReqFormat = AFormat;
  // The stable sort leaves entries with equal measures in their earlier order. Nothing is filtered
  // out, so formats lacking a requested channel stay in the list and may rank high.
  std::stable_sort(Items.begin(), Items.end(), [AFormat](TGfxPixelFormat a, TGfxPixelFormat b) {
    return measure(a, AFormat) < measure(b, AFormat);
  });
}

TGfxPixelFormat FindClosestFormat(TGfxPixelFormat Format, const TGfxFormatList& List) {
  // Sorting a separate list leaves List untouched. For R8G8B8 with A8R8G8B8 and X8R8G8B8 on offer,
  // both have biterror 0, waste 8 and order 0; X8R8G8B8 wins with 3 channels against 4.
  TGfxFormatList candidates;
  for (int i = 0; i < List.Count(); ++i)
    if (compatible(List.GetFormat(i), Format)) candidates.Insert(List.GetFormat(i));
  if (candidates.Count() == 0) return apf_Unknown;
  candidates.SortBestMatch(Format);
  return candidates.GetFormat(0);
}

TGfxPixelFormat FindClosestFormatEx(TGfxPixelFormat Format, const TGfxFormatList& List) {
  const TGfxPixelFormat found = FindClosestFormat(Format, List);
  if (found != apf_Unknown) return found;
  // Reached only when List offers nothing with the requested channels. The three luminance formats
  // then retry with an RGB format that has alpha where they do; L16 and A5L3 have no such
  // substitute and return apf_Unknown.
  switch (Format) {
    case apf_L8:
      return FindClosestFormat(apf_R8G8B8, List);
    case apf_A8L8:
      return FindClosestFormat(apf_A8R8G8B8, List);
    case apf_A4L4:
      return FindClosestFormat(apf_A4R4G4B4, List);
    default:
      return found;
  }
}

}  // namespace vm
