// The one place where engine texts meet other encodings. Engine texts are
// bytes of a single-byte Windows code page (1252 unless VELLUMARK_CODEPAGE
// names one of 1250..1258); file-system paths, window titles and terminal
// output are UTF-8; the framework's fonts take UTF-16 code units.
#pragma once

#include <string>
#include <string_view>

namespace vm {

namespace codepagedata {
extern const char16_t upper[9][128];  // bytes 0x80..0xFF of 1250..1258
}

// The code page of the game's texts: VELLUMARK_CODEPAGE when it names one of
// 1250..1258, else 1252. Read once; tests may set it.
int enginecodepage();
void setenginecodepage(int codepage);

// The code point of byte b in the code page (1250..1258), or -1 when the
// code page leaves b undefined.
int codepagechar(int codepage, unsigned char b);
// The byte that stands for code point u in the code page, or -1 when the code
// page has no such character (no best-fit substitutes).
int codepagebyte(int codepage, char32_t u);

// Engine text <-> UTF-8, in the engine's code page. A byte the code page
// leaves undefined becomes the control code point of the same value, so the
// conversion is reversible; a character the code page lacks becomes "?".
std::string toutf8(std::string_view text);
std::string fromutf8(std::string_view utf8);
// Engine text -> UTF-16 code units, for the framework's fonts.
std::u16string toutf16(std::string_view text);

}  // namespace vm
