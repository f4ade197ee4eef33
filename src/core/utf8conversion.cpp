// Code-page mapping for the glyphs of bitmap fonts.
#include "core/utf8conversion.h"

#include "core/codepage.h"

namespace vm {

namespace {

// Turns a UTF-16 code unit into a font's glyph byte: two charsets follow a fixed rule, the others
// go through a name-to-code-page table and codepagebyte, with 32 as the fallback.
struct Charsetpage {
  std::string_view name;
  int codepage;
};

constexpr Charsetpage pages[] = {
    {"easteurope", 1250}, {"cyrillic", 1251}, {"greek", 1253},  {"turkish", 1254},
    {"hebrew", 1255},     {"arabic", 1256},   {"baltic", 1257}, {"vietnamese", 1258},
};

}  // namespace

std::uint8_t charsetbyte(std::string_view charset, char16_t code) {
  if (charset == "westerneurope") return static_cast<std::uint8_t>(code & 0xFF);
  // 0x41 stays 65, while 0x3042 has no cell and gives 32.
  if (charset == "japanese") return code < 128 ? static_cast<std::uint8_t>(code) : 32;
  for (const auto& p : pages) {
    if (charset == p.name) {
      const int b = codepagebyte(p.codepage, code);
      return b < 0 ? 32 : static_cast<std::uint8_t>(b);
    }
  }
  return 32;
}

}  // namespace vm
