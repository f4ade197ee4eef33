// Pixel formats: reading and writing pixels, row conversion, the closest
// format and format names.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/gfx.h"

namespace vm {
namespace {

TEST(GfxFormats, PixelsReadAsArgb) {
  struct Case {
    TGfxPixelFormat format;
    std::vector<std::uint8_t> bytes;  // little-endian pixel
    std::uint32_t argb;
  };
  // Narrow channels are widened to the full 8 bits: in A4L4 the byte 0xF3 has alpha F, read as FF,
  // and luminance 3, read as 33. In A5L3 the low three bits of 0xFB are 3, and 3 * 255 / 7 gives
  // 109, or 0x6D. A colour or alpha channel the format lacks reads as FF.
  const Case cases[] = {
      {apf_R5G6B5, {0xFF, 0xFF}, 0xFFFFFFFF},
      {apf_R5G6B5, {0x00, 0xF8}, 0xFFFF0000},
      {apf_A8, {0x80}, 0x80000000},
      {apf_L8, {0x40}, 0xFF404040},
      {apf_A8L8, {0x40, 0x80}, 0x80404040},
      {apf_A4L4, {0xF3}, 0xFF333333},
      {apf_L16, {0xCD, 0xAB}, 0xFFABABAB},
      {apf_A5L3, {0xFB}, 0xFF6D6D6D},
      {apf_R8G8B8, {0x33, 0x22, 0x11}, 0xFF112233},
      {apf_X8R8G8B8, {0x33, 0x22, 0x11, 0x00}, 0xFF112233},
      {apf_A8B8G8R8, {0x11, 0x22, 0x33, 0x44}, 0x44112233},
      {apf_X8B8G8R8, {0x11, 0x22, 0x33, 0x00}, 0xFF112233},
      {apf_A1R5G5B5, {0x00, 0x7C}, 0x00FF0000},
      {apf_A1R5G5B5, {0x00, 0xFC}, 0xFFFF0000},
      {apf_A2B10G10R10, {0xFF, 0x03, 0x00, 0xC0}, 0xFFFF0000},
      {apf_G16R16, {0xFF, 0xFF, 0x00, 0x00}, 0xFFFF00FF},                                // blue is absent
      {apf_A16B16G16R16, {0x00, 0x12, 0x00, 0x34, 0x00, 0x56, 0x00, 0x78}, 0x78123456},  // high bytes
      {apf_R16F, {0x00, 0x3C}, 0xFFFFFFFF},                                              // no layout: all absent
      {apf_A16B16G16R16F, {0, 0, 0, 0, 0, 0, 0, 0}, 0},                                  // beyond 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelToArgb(c.bytes.data(), c.format), c.argb) << "format " << int(c.format);
  }
}

TEST(GfxFormats, ArgbWritesExactlyThePixelsBytes) {
  struct Case {
    TGfxPixelFormat format;
    std::uint32_t argb;
    std::vector<std::uint8_t> bytes;  // what is written; the bytes after it stay 0xEE
  };
  // Channels are scaled down and truncated, not shifted: for R5G6B5, 0x80 gives 128 * 31 / 255 =
  // 15 in red and blue and 128 * 63 / 255 = 31 in green, which packs to 0x7BEF. Going up to 16
  // bits repeats the byte, so 0x01 becomes 0x0101. R16F still gets its two bytes, as zeros, while
  // the last two formats write nothing.
  const Case cases[] = {
      {apf_R8G8B8, 0xAA112233, {0x33, 0x22, 0x11}},
      {apf_X8R8G8B8, 0x80112233, {0x33, 0x22, 0x11, 0x80}},  // X keeps the source alpha
      {apf_X8B8G8R8, 0x80112233, {0x11, 0x22, 0x33, 0x00}},
      {apf_L8, 0xFFFFFFFF, {0xFF}},
      {apf_A8L8, 0x80FFFFFF, {0xFF, 0x80}},
      {apf_R5G6B5, 0xFF808080, {0xEF, 0x7B}},
      {apf_A4R4G4B4, 0xFFFF0000, {0x00, 0xFF}},
      {apf_A16B16G16R16, 0x80FF0001, {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x01, 0x80, 0x80}},
      {apf_R16F, 0xFFFFFFFF, {0x00, 0x00}},
      {apf_A32B32G32R32F, 0xFFFFFFFF, {}},
      {apf_Unknown, 0xFFFFFFFF, {}},
  };
  for (const Case& c : cases) {
    // Sixteen bytes hold even the widest format, 128 bits. Since the expected bytes are padded
    // with the same 0xEE, a single comparison checks the pixel and catches a write past its end.
    std::uint8_t buf[16];
    std::memset(buf, 0xEE, sizeof buf);
    ArgbToPixel(c.argb, buf, c.format);
    std::vector<std::uint8_t> expect = c.bytes;
    expect.resize(sizeof buf, 0xEE);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + sizeof buf), expect) << "format " << int(c.format);
  }
}

TEST(GfxFormats, EightBitChannelsSurviveARoundTrip) {
  const std::uint32_t colours[] = {0x00000000, 0xFFFFFFFF, 0x80FF4001, 0x7F123456, 0x01FEDCBA};
  const TGfxPixelFormat exact[] = {apf_A8R8G8B8, apf_A8B8G8R8, apf_A16B16G16R16};
  const TGfxPixelFormat opaque[] = {apf_R8G8B8, apf_X8R8G8B8, apf_X8B8G8R8};
  for (std::uint32_t c : colours) {
    std::uint8_t buf[8] = {};
    for (TGfxPixelFormat f : exact) {
      ArgbToPixel(c, buf, f);
      EXPECT_EQ(PixelToArgb(buf, f), c) << int(f);
    }
    for (TGfxPixelFormat f : opaque) {
      ArgbToPixel(c, buf, f);
      // The source alpha cannot come back from these formats, so the expected value has it forced
      // to FF.
      EXPECT_EQ(PixelToArgb(buf, f), c | 0xFF000000) << int(f);
    }
  }
  for (int g : {0, 1, 64, 200, 255}) {
    // Red, green and blue are equal, as a luminance format stores one value for all three: 64
    // gives 0xFF404040. Alpha is full because L8 and L16 cannot carry it.
    const std::uint32_t grey = 0xFF000000u | (g << 16) | (g << 8) | g;
    std::uint8_t buf[4] = {};
    for (TGfxPixelFormat f : {apf_L8, apf_A8L8, apf_L16}) {
      ArgbToPixel(grey, buf, f);
      EXPECT_EQ(PixelToArgb(buf, f), grey) << int(f) << " grey " << g;
    }
  }
}

TEST(GfxFormats, RowsConvertPixelByPixel) {
  // Channels at 0 or 255 survive 5 and 6 bits exactly. A middle value would not: 0x80 is stored as
  // 15 and read back as 0x7B.
  const std::uint32_t row[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  std::uint8_t packed[6] = {};
  ArgbToRow(row, packed, apf_R5G6B5, 3);
  std::uint32_t back[3] = {};
  RowToArgb(packed, back, apf_R5G6B5, 3);
  EXPECT_EQ(std::vector<std::uint32_t>(back, back + 3), std::vector<std::uint32_t>(row, row + 3));
  std::uint32_t untouched[1] = {0x12345678};
  RowToArgb(packed, untouched, apf_Unknown, 1);  // below 8 bits per pixel: nothing
  EXPECT_EQ(untouched[0], 0x12345678u);
}

TGfxFormatList listof(std::initializer_list<TGfxPixelFormat> formats) {
  TGfxFormatList l;
  for (TGfxPixelFormat f : formats) l.Insert(f);
  return l;
}

TEST(GfxFormats, ClosestFormatNeedsEveryColourChannel) {
  struct Case {
    const char* what;
    TGfxPixelFormat got, want;
  };
  // The first case lists the wanted format second, so taking the first entry that fits would fail.
  // For R5G6B5, X1R5G5B5 is off by one green bit, while the 8-bit formats are off by 3 + 2 + 3 =
  // 8. Plain FindClosestFormat finds no colour format for luminance; only FindClosestFormatEx
  // falls back to one.
  const Case cases[] = {
      {"same channels in the nearer order", FindClosestFormat(apf_A8R8G8B8, listof({apf_A8B8G8R8, apf_A8R8G8B8})),
       apf_A8R8G8B8},
      {"alpha missing", FindClosestFormat(apf_A8R8G8B8, listof({apf_X8R8G8B8})), apf_Unknown},
      {"X bits need nothing", FindClosestFormat(apf_X8R8G8B8, listof({apf_A8R8G8B8})), apf_A8R8G8B8},
      {"smallest bit error", FindClosestFormat(apf_R5G6B5, listof({apf_A8R8G8B8, apf_X8R8G8B8, apf_X1R5G5B5})),
       apf_X1R5G5B5},
      {"less waste", FindClosestFormat(apf_R8G8B8, listof({apf_A8R8G8B8, apf_X8R8G8B8, apf_R8G8B8})), apf_R8G8B8},
      {"float needs float", FindClosestFormat(apf_A16B16G16R16F, listof({apf_A16B16G16R16, apf_A32B32G32R32F})),
       apf_A32B32G32R32F},
      {"luminance without a fallback", FindClosestFormat(apf_L8, listof({apf_A8R8G8B8, apf_R8G8B8})), apf_Unknown},
      {"luminance falls back to colour", FindClosestFormatEx(apf_L8, listof({apf_A8R8G8B8, apf_R8G8B8})), apf_R8G8B8},
      {"A8L8 falls back to A8R8G8B8", FindClosestFormatEx(apf_A8L8, listof({apf_R5G6B5, apf_A8R8G8B8})), apf_A8R8G8B8},
      {"nothing asked", FindClosestFormat(apf_Unknown, listof({apf_A8R8G8B8})), apf_Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(GfxFormats, FormatListKeepsItsEntries) {
  TGfxFormatList l;
  l.InsertAll();
  EXPECT_EQ(l.Count(), GfxPixelFormatCount);
  // InsertAll includes apf_Unknown itself as entry 0. The two checks after it get the same value
  // for another reason: their index is out of range.
  EXPECT_EQ(l.GetFormat(0), apf_Unknown);
  EXPECT_EQ(l.GetFormat(-1), apf_Unknown);
  EXPECT_EQ(l.GetFormat(99), apf_Unknown);
  l.Remove(99);
  l.Remove(-1);
  EXPECT_EQ(l.Count(), GfxPixelFormatCount);
  // Include returns the index of an entry already present instead of adding a duplicate, so the
  // count stays the same.
  EXPECT_EQ(l.Include(apf_A8), l.IndexOf(apf_A8));
  EXPECT_EQ(l.Count(), GfxPixelFormatCount);
  // Sorting ranks without filtering: the format without channels ranks
  // first, as nothing of it differs; FindClosestFormat filters first.
  l.SortBestMatch(apf_X8R8G8B8);
  EXPECT_EQ(l.SortReqFormat, apf_X8R8G8B8);
  EXPECT_EQ(l.GetFormat(0), apf_Unknown);
  TGfxFormatList three = listof({apf_R5G6B5, apf_A8R8G8B8, apf_X8R8G8B8});
  three.SortBestMatch(apf_X8R8G8B8);
  EXPECT_EQ(three.GetFormat(0), apf_X8R8G8B8);  // fewer colour channels than A8R8G8B8
  // R5G6B5 falls 3 + 2 + 3 = 8 colour bits short of the request and ranks last.
  EXPECT_EQ(three.GetFormat(2), apf_R5G6B5);
}

TEST(GfxFormats, NamesParseWithoutRegardToCaseOrPrefix) {
  struct Case {
    const char* name;
    TGfxPixelFormat want;
  };
  // The prefixes are optional and case is ignored, but APF_ must come before D3DFMT_ or COLOR_.
  // What is left has to match a whole name, so one extra letter as in A8R8G8B8X gives apf_Unknown.
  const Case cases[] = {
      {"A8R8G8B8", apf_A8R8G8B8},
      {"d3dfmt_x8r8g8b8", apf_X8R8G8B8},
      {"APF_D3DFMT_R5G6B5", apf_R5G6B5},
      {"apf_color_l8", apf_L8},
      {"Color_A32B32G32R32F", apf_A32B32G32R32F},
      {"D3DFMT_APF_A8", apf_Unknown},  // prefixes only in their order
      {"", apf_Unknown},
      {"A8R8G8B8X", apf_Unknown},
      {"unknown", apf_Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePixelFormat(c.name), c.want) << c.name;
  EXPECT_EQ(PixelFormatBits(apf_A32B32G32R32F), 128);
  // A value outside the known formats must give 0 bits.
  EXPECT_EQ(PixelFormatBits(static_cast<TGfxPixelFormat>(200)), 0);
}

}  // namespace
}  // namespace vm
