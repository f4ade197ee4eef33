// The code pages: bytes to characters and back, engine texts through UTF-8.
#include "core/codepage.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

TEST(Codepage, MapsBytesBothWays) {
  EXPECT_EQ(codepagechar(1251, 0xC6), 0x0416);
  EXPECT_EQ(codepagebyte(1251, 0x0416), 0xC6);
  EXPECT_EQ(codepagebyte(1250, 0x0141), 0xA3);
  EXPECT_EQ(codepagebyte(1252, 0x20AC), 0x80);
  EXPECT_EQ(codepagebyte(1251, 0x20AC), 0x88);
  EXPECT_EQ(codepagechar(1252, 0x81), -1);
  EXPECT_EQ(codepagebyte(1250, 0x0416), -1);
  EXPECT_EQ(codepagebyte(1252, 'A'), 'A');
}

TEST(Codepage, EngineTextsRoundTripThroughUtf8) {
  setenginecodepage(1252);
  const std::string text = "caf\xE9 \x80 \x81 \xA6";
  EXPECT_EQ(toutf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(fromutf8(toutf8(text)), text);
  EXPECT_EQ(fromutf8("\xD0\x96"), "?");  // Cyrillic Zhe is not in 1252
  EXPECT_EQ(toutf16("\x80"), u"\u20AC");
}

}  // namespace
}  // namespace vm
