// The byte that selects a character's glyph in a game's bitmap font, whose
// cells are laid out in the Windows code page named by the font's charset.
#pragma once

#include <cstdint>
#include <string_view>

namespace vm {

// The glyph byte of one UTF-16 code unit in the font's code page; 32 (a
// space) when the code page cannot show the character or the charset name
// is unknown. Names are compared exactly.
std::uint8_t charsetbyte(std::string_view charset, char16_t code);

}  // namespace vm
