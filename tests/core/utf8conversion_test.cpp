// Character-set bytes through the named code pages.
#include "core/utf8conversion.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

// Looks up UTF-16 codes in a charset given by name and compares the byte that comes back. The
// first test takes letters and special cases, the second the symbols and the line feed that the
// charsets share. A character or charset without a mapping gives 32, a space.
TEST(Charsetbyte, MapsThroughTheNamedCodePage) {
  // The westerneurope rows show the low byte being kept: 0x20AC gives 0xAC and 0x0141 gives 0x41.
  // Names are case-sensitive, so "Cyrillic" counts as unknown.
  struct Case {
    const char* charset;
    char16_t code;
    int byte;
  } cases[] = {
      {"cyrillic", 0x0416, 0xC6},   {"easteurope", 0x0141, 0xA3},    {"greek", 0x03A9, 0xD9},
      {"turkish", 0x011E, 0xD0},    {"westerneurope", 0x20AC, 0xAC}, {"westerneurope", 0x0141, 0x41},
      {"cyrillic", 0x20AC, 0x88},   {"easteurope", 0x0416, 32},      {"japanese", 0x00E9, 32},
      {"japanese", 'A', 'A'},       {"Cyrillic", 'A', 32},           {"", 'A', 32},
      {"hebrew", 0x05D0, 0xE0},     {"arabic", 0x0627, 0xC7},        {"baltic", 0x0160, 0xD0},
      {"vietnamese", 0x20AB, 0xFE},
  };
  for (const auto& c : cases) EXPECT_EQ(charsetbyte(c.charset, c.code), c.byte) << c.charset << " " << int(c.code);
}

TEST(Charsetbyte, EuroAndTrademarkInEveryCodePageRow) {
  // The list leaves out cyrillic, whose euro is 0x88, and westerneurope, which has no euro mapping
  // of its own.
  for (const char* cs : {"easteurope", "greek", "turkish", "hebrew", "arabic", "baltic", "vietnamese"}) {
    EXPECT_EQ(charsetbyte(cs, 0x20AC), 0x80) << cs;
    EXPECT_EQ(charsetbyte(cs, 0x2122), 0x99) << cs;
    EXPECT_EQ(charsetbyte(cs, 10), 10) << cs;
  }
  EXPECT_EQ(charsetbyte("cyrillic", 0x2122), 0x99);
  EXPECT_EQ(charsetbyte("westerneurope", 10), 10);
  EXPECT_EQ(charsetbyte("japanese", 10), 10);
  EXPECT_EQ(charsetbyte("unknown", 10), 32);
}

}  // namespace
}  // namespace vm
