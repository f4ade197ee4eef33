// What the builder draws and synthesises for real-looking games: fonts from
// a typeface, pictures from SVG drawings, tunes and noises; and the cursor's
// click point as the loader reads it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

#include "core/files.h"
#include "mkgame/mkgame.h"
#include "support/tempdir.h"
#include "tools/folderprobe.h"

namespace vm::mkgame {
namespace {

using namespace probe;

const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The typeface's own advance of a character at a pixel size, unhinted.
double freetypeadvance(char32_t c, int pixelsize) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  double advance = -1;
  if (FT_Init_FreeType(&library) == 0) {
    if (FT_New_Face(library, dejavu.c_str(), 0, &face) == 0) {
      if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelsize)) == 0 &&
          FT_Load_Char(face, c, FT_LOAD_NO_HINTING) == 0) {
        advance = face->glyph->linearHoriAdvance / 65536.0;
      }
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
  }
  return advance;
}

std::vector<std::string> textlines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p < text.size()) {
    const auto e = text.find("\r\n", p);
    out.push_back(text.substr(p, e - p));
    p = e == std::string::npos ? text.size() : e + 2;
  }
  return out;
}

// The ink of a rectangle of a picture: its alpha values and the rows it
// reaches down to.
struct Rink {
  int partial = 0, full = 0, outside = 0;  // outside: ink beyond the given cut
  int bottom = -1;                         // last row with ink, from the rectangle's top
  bool white = true;
};
Rink ink(const Rdecoded& p, int x, int y, int w, int h, int cutx = 0, int cutw = 1 << 20) {
  Rink r;
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      const std::uint32_t px = p.at(static_cast<std::uint32_t>(xx), static_cast<std::uint32_t>(yy));
      const std::uint32_t a = px & 0xFF;
      if (a == 0) continue;
      r.partial += a < 255;
      r.full += a == 255;
      r.white = r.white && (px >> 8) == 0xFFFFFF;
      r.bottom = yy - y;
      if (xx < x + cutx || xx >= x + cutx + cutw) ++r.outside;
    }
  }
  return r;
}

class MkgameTypeface : public ::testing::Test {
 protected:
  void SetUp() override {
    writegame(parsedescription(Tjson::parse(R"j({
      "fonts": [ { "typeface": ")j" + dejavu.string() + R"j(", "pixelsize": 24 },
                 { "typeface": ")j" + dejavu.string() + R"j(", "pixelsize": 24, "patheight": 40, "widths": { "65": 30 } } ],
      "systemfont": { "typeface": ")j" + dejavu.string() + R"j(", "pixelsize": 14 }
    })j")),
              dir.path());
    const fs::path nested = dir.path() / "font.001";
    writefilebytes(nested, member(data() / "fonts.dat", "font.001"));
    fontdata = textlines(member(nested, "fontdata.001"));
    sheets = {decodepng(member(nested, "font1.pn1")), decodepng(member(nested, "font1.pn2"))};
  }
  fs::path data() const { return dir.path() / "data"; }
  int field(int line) const { return std::stoi(fontdata.at(static_cast<std::size_t>(line - 1))); }
  // The width of byte b, and the width the engine cuts from its cell.
  int advance(int b) const { return field(6 + b - 32); }
  int cut(int b) const {
    const std::string& l = fontdata.at(static_cast<std::size_t>(5 + b - 32));
    const auto semi = l.find(';');
    return semi == std::string::npos ? std::stoi(l) : std::stoi(l.substr(semi + 1));
  }
  // The ink of byte b's cell, counted against the rectangle the engine cuts.
  Rink cell(int b) const {
    const int patwidth = field(2), patheight = field(3), rowcount = field(4), per = rowcount * field(5);
    const int q = (b - 32) % per;
    return ink(sheets.at(static_cast<std::size_t>((b - 32) / per)), q % rowcount * patwidth, q / rowcount * patheight,
               patwidth, patheight, 1, cut(b));
  }

  Ttempdir dir;
  std::vector<std::string> fontdata;
  std::vector<Rdecoded> sheets;
};

TEST_F(MkgameTypeface, GameFontGlyphsAreAntialiasedWithTheTypefacesAdvances) {
  ASSERT_EQ(fontdata.size(), 229u);
  const Rink a = cell('A');
  EXPECT_GT(a.partial, 0);  // antialiased edges
  EXPECT_GT(a.full, 0);
  EXPECT_TRUE(a.white);
  for (const char c : {'A', 'i', 'W', 'm', '1'}) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_NEAR(advance(c), freetypeadvance(static_cast<unsigned char>(c), 24), 1.0);
  }
  EXPECT_LT(advance('i'), advance('W'));
  // The cell holds the tallest and the deepest glyph; bytes beyond ASCII
  // are the code page's characters (0xC4 is "A" with diaeresis in 1252).
  EXPECT_GE(field(3), 24);
  EXPECT_NEAR(advance(0xC4), freetypeadvance(U'\u00C4', 24), 1.0);
  EXPECT_GT(cell(0xC4).full, 0);
}

TEST_F(MkgameTypeface, EveryGlyphSitsOnOneBaselineInsideWhatTheEngineCuts) {
  for (int b = 33; b <= 255; ++b) EXPECT_EQ(cell(b).outside, 0) << "byte " << b;
  const int baseline = cell('x').bottom;
  ASSERT_GT(baseline, 0);
  for (const char c : {'H', 'a', 'z', '1'}) EXPECT_EQ(cell(c).bottom, baseline) << c;
  for (const char c : {'g', 'p', 'y'}) EXPECT_GT(cell(c).bottom, baseline) << c;
}

TEST_F(MkgameTypeface, ExplicitKeysWinOverTheTypeface) {
  const fs::path nested = dir.path() / "font.002";
  writefilebytes(nested, member(data() / "fonts.dat", "font.002"));
  const auto lines = textlines(member(nested, "fontdata.002"));
  EXPECT_EQ(lines.at(2), "40");                 // patheight
  EXPECT_EQ(lines.at(1), fontdata.at(1));       // patwidth from the typeface
  EXPECT_EQ(lines.at(5 + 65 - 32).substr(0, 3), "30;");  // "A": the advance given, the drawn width kept
  EXPECT_EQ(lines.at(5 + 66 - 32), fontdata.at(5 + 66 - 32));
}

TEST_F(MkgameTypeface, SystemFontItemsCarryTheTypefacesGlyphsByCodeUnit) {
  const std::string xml = readfilebytes(data() / "font.xml");
  const Rdecoded png = decodepng(readfilebytes(data() / "font.png"));
  const std::regex item(
      R"re(<item (ascii|ucode)="(\d+)" top="(-?\d+)" x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" )re"
      R"re(leading="(-?\d+)" trailing="(-?\d+)"/>)re");
  struct Ritem {
    int top, x, y, width, height, leading, trailing;
  };
  std::map<int, Ritem> items;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    items[std::stoi(m[2])] = {std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]),
                              std::stoi(m[7]), std::stoi(m[8]), std::stoi(m[9])};
  }
  // Byte 0x80 of code page 1252 reaches the font as U+20AC.
  ASSERT_TRUE(items.count(0x20AC));
  EXPECT_NE(xml.find("ucode=\"8364\""), std::string::npos);
  ASSERT_TRUE(items.count('A') && items.count('x') && items.count('g') && items.count(' '));
  const Ritem& a = items['A'];
  const Rink ai = ink(png, a.x, a.y, a.width, a.height);
  EXPECT_GT(ai.partial, 0);
  EXPECT_TRUE(ai.white);
  // The font adds -1 after each glyph: the advance is the typeface's.
  for (const int c : {'A', 'i', 'W', ' '}) {
    const Ritem& i = items[c];
    EXPECT_NEAR(i.leading + i.width + i.trailing - 1, freetypeadvance(static_cast<char32_t>(c), 14), 1.0) << c;
  }
  EXPECT_EQ(items['A'].top + items['A'].height, items['x'].top + items['x'].height);
  EXPECT_GT(items['g'].top + items['g'].height, items['x'].top + items['x'].height);
}

TEST(MkgameTypefaceErrors, AMissingTypefaceOrABadSizeIsRefusedWithItsPath) {
  for (const auto& [json, path] : std::vector<std::pair<std::string, std::string>>{
           {R"({"fonts": [{"typeface": "no/such.ttf"}]})", "description.fonts[0].typeface"},
           {R"({"fonts": [{"typeface": ")" + dejavu.string() + R"(", "pixelsize": 1}]})", "description.fonts[0].pixelsize"},
           {R"({"fonts": [{"pixelsize": 12}]})", "description.fonts[0].pixelsize"},
           {R"({"systemfont": {"pixelsize": 12}})", "description.systemfont"}}) {
    SCOPED_TRACE(json);
    try {
      parsedescription(Tjson::parse(json));
      ADD_FAILURE() << "accepted";
    } catch (const TEngineError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vm::mkgame
