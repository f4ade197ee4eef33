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
#include "loader/loader_fixture.h"
#include "mkgame/mkgame.h"
#include "support/tempdir.h"
#include "tools/folderprobe.h"

namespace vm::mkgame {
namespace {

using namespace probe;

// Judges generated media by measurement: glyph ink in decoded sheets, pixels of drawn SVGs, zero
// crossings and loudness of samples, and the cursor record after loading. The typeface fixture
// builds a folder for each of its tests and keeps the first font's metrics lines and sheets, which
// its helpers combine to find a glyph's cell. FreeType, called directly, supplies the reference
// advances, so the typeface must be installed at this path. Sound tests work on bytes in memory,
// while the cursor test goes through the loader's global state.
const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The typeface's own advance of a character at a pixel size, unhinted.
double freetypeadvance(char32_t c, int pixelsize) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Stays -1 if any FreeType step fails, which then shows up as a mismatch in the comparisons that
  // use it.
  double advance = -1;
  if (FT_Init_FreeType(&library) == 0) {
    if (FT_New_Face(library, dejavu.c_str(), 0, &face) == 0) {
      if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelsize)) == 0 &&
          FT_Load_Char(face, c, FT_LOAD_NO_HINTING) == 0) {
        // linearHoriAdvance is a 16.16 fixed-point number, so 65536 units make one pixel.
        advance = face->glyph->linearHoriAdvance / 65536.0;
      }
      // The face is released before the library that owns it, and only where opening it succeeded.
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
  }
  return advance;
}

// Splits at CRLF. A final CRLF adds no empty line, but an empty line in the middle is kept:
// "a\r\n\r\nb" gives "a", "" and "b".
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
// The rectangle must lie inside the picture, since at does not check its arguments. cutx is
// counted from the rectangle's left edge; the default cut is so wide that nothing to its right
// counts as outside.
Rink ink(const Rdecoded& p, int x, int y, int w, int h, int cutx = 0, int cutw = 1 << 20) {
  Rink r;
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      const std::uint32_t px = p.at(static_cast<std::uint32_t>(xx), static_cast<std::uint32_t>(yy));
      const std::uint32_t a = px & 0xFF;
      // Fully transparent pixels are skipped before the colour check, so their colour cannot clear
      // white.
      if (a == 0) continue;
      r.partial += a < 255;
      r.full += a == 255;
      r.white = r.white && (px >> 8) == 0xFFFFFF;
      // Rows are visited from top to bottom, so the last assignment leaves the lowest row with
      // ink; without ink it stays -1.
      r.bottom = yy - y;
      if (xx < x + cutx || xx >= x + cutx + cutw) ++r.outside;
    }
  }
  return r;
}

class MkgameTypeface : public ::testing::Test {
 protected:
  // The first font takes everything from the typeface, and the second overrides two values so that
  // it can be compared with the first. Only the first is unpacked here; the test that needs the
  // second extracts it itself.
  void SetUp() override {
    writegame(parsedescription(Tjson::parse(R"j({
      "fonts": [ { "typeface": ")j" + dejavu.string() +
                                            R"j(", "pixelsize": 24 },
                 { "typeface": ")j" + dejavu.string() +
                                            R"j(", "pixelsize": 24, "patheight": 40, "widths": { "65": 30 } } ],
      "systemfont": { "typeface": ")j" + dejavu.string() +
                                            R"j(", "pixelsize": 14 }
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
  // A record is either one number, used for both widths, or "advance;cut". From "30;17" this takes
  // 17, while advance gets 30 because stoi stops at the semicolon. The index 5 + b - 32 is
  // zero-based and so names the same line as advance's 6 + b - 32.
  int cut(int b) const {
    const std::string& l = fontdata.at(static_cast<std::size_t>(5 + b - 32));
    const auto semi = l.find(';');
    return semi == std::string::npos ? std::stoi(l) : std::stoi(l.substr(semi + 1));
  }
  // The ink of byte b's cell, counted against the rectangle the engine cuts.
  Rink cell(int b) const {
    // rowcount is the number of cells in a row, so per is the number of glyphs on a sheet.
    const int patwidth = field(2), patheight = field(3), rowcount = field(4), per = rowcount * field(5);
    // With 16 cells a row and 8 rows, byte 0xC4 is glyph 164: sheet 1, q = 36, hence column 4 of
    // row 2.
    const int q = (b - 32) % per;
    // The cut starts one pixel in from the cell's left edge, so ink in the cell's first column
    // counts as outside.
    return ink(sheets.at(static_cast<std::size_t>((b - 32) / per)), q % rowcount * patwidth, q / rowcount * patheight,
               patwidth, patheight, 1, cut(b));
  }

  // Constructed before SetUp runs and removed with the fixture, so the tests do not see each
  // other's files.
  Ttempdir dir;
  std::vector<std::string> fontdata;
  std::vector<Rdecoded> sheets;
};

TEST_F(MkgameTypeface, GameFontGlyphsAreAntialiasedWithTheTypefacesAdvances) {
  // Five header lines and one record for each of the 224 bytes from 32 to 255.
  ASSERT_EQ(fontdata.size(), 229u);
  const Rink a = cell('A');
  EXPECT_GT(a.partial, 0);  // antialiased edges
  EXPECT_GT(a.full, 0);
  EXPECT_TRUE(a.white);
  for (const char c : {'A', 'i', 'W', 'm', '1'}) {
    SCOPED_TRACE(std::string(1, c));
    // Stored advances are whole pixels and FreeType's are fractional, hence the tolerance of one.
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
  // Starts at 33 to leave out the space. A glyph that spills over its cut would lose those pixels
  // when the engine copies it.
  for (int b = 33; b <= 255; ++b) EXPECT_EQ(cell(b).outside, 0) << "byte " << b;
  const int baseline = cell('x').bottom;
  // A bottom of -1 would mean that "x" has no ink, and the comparisons below would then say
  // nothing.
  ASSERT_GT(baseline, 0);
  for (const char c : {'H', 'a', 'z', '1'}) EXPECT_EQ(cell(c).bottom, baseline) << c;
  // Letters with descenders must reach below the baseline, which shows that glyphs are not simply
  // aligned at their lowest pixel.
  for (const char c : {'g', 'p', 'y'}) EXPECT_GT(cell(c).bottom, baseline) << c;
}

TEST_F(MkgameTypeface, ExplicitKeysWinOverTheTypeface) {
  const fs::path nested = dir.path() / "font.002";
  writefilebytes(nested, member(data() / "fonts.dat", "font.002"));
  const auto lines = textlines(member(nested, "fontdata.002"));
  // Indexes into lines are zero-based, so 2 is the third line of the file.
  EXPECT_EQ(lines.at(2), "40");                          // patheight
  EXPECT_EQ(lines.at(1), fontdata.at(1));                // patwidth from the typeface
  EXPECT_EQ(lines.at(5 + 65 - 32).substr(0, 3), "30;");  // "A": the advance given, the drawn width kept
  // "B" has no width of its own in the description, so its whole record must match that of the
  // first font.
  EXPECT_EQ(lines.at(5 + 66 - 32), fontdata.at(5 + 66 - 32));
}

TEST_F(MkgameTypeface, SystemFontItemsCarryTheTypefacesGlyphsByCodeUnit) {
  const std::string xml = readfilebytes(data() / "font.xml");
  const Rdecoded png = decodepng(readfilebytes(data() / "font.png"));
  // The attributes must come in exactly this order. An item written differently is passed over
  // without an error, which is why the presence of several items is asserted below.
  const std::regex item(
      R"re(<item (ascii|ucode)="(\d+)" top="(-?\d+)" x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" )re"
      R"re(leading="(-?\d+)" trailing="(-?\d+)"/>)re");
  struct Ritem {
    int top, x, y, width, height, leading, trailing;
  };
  // Keyed by the character code, whether it came from an ascii or a ucode attribute.
  std::map<int, Ritem> items;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    items[std::stoi(m[2])] = {std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]),
                              std::stoi(m[7]), std::stoi(m[8]), std::stoi(m[9])};
  }
  // Byte 0x80 of code page 1252 reaches the font as U+20AC.
  ASSERT_TRUE(items.count(0x20AC));
  // 8364 is 0x20AC in decimal; this also requires the ucode attribute for it.
  EXPECT_NE(xml.find("ucode=\"8364\""), std::string::npos);
  // Checked first, because operator[] on the map would insert an item of zeros for a code that is
  // not there.
  ASSERT_TRUE(items.count('A') && items.count('x') && items.count('g') && items.count(' '));
  const Ritem& a = items['A'];
  const Rink ai = ink(png, a.x, a.y, a.width, a.height);
  EXPECT_GT(ai.partial, 0);
  EXPECT_TRUE(ai.white);
  // The font adds -1 after each glyph: the advance is the typeface's.
  for (const int c : {'A', 'i', 'W', ' '}) {
    const Ritem& i = items[c];
    // A leading of 1, a width of 8 and a trailing of 1 make an advance of 1 + 8 + 1 - 1 = 9.
    EXPECT_NEAR(i.leading + i.width + i.trailing - 1, freetypeadvance(static_cast<char32_t>(c), 14), 1.0) << c;
  }
  // top + height is the glyph's lower edge: equal for "A" and "x", which stand on the baseline,
  // and greater for "g".
  EXPECT_EQ(items['A'].top + items['A'].height, items['x'].top + items['x'].height);
  EXPECT_GT(items['g'].top + items['g'].height, items['x'].top + items['x'].height);
}

TEST(MkgameTypefaceErrors, AMissingTypefaceOrABadSizeIsRefusedWithItsPath) {
  // The cases are a typeface file that does not exist, a pixel size that is too small, and a pixel
  // size given without a typeface for a game font and for the system font.
  for (const auto& [json, path] : std::vector<std::pair<std::string, std::string>>{
           {R"({"fonts": [{"typeface": "no/such.ttf"}]})", "description.fonts[0].typeface"},
           {R"({"fonts": [{"typeface": ")" + dejavu.string() + R"(", "pixelsize": 1}]})",
            "description.fonts[0].pixelsize"},
           {R"({"fonts": [{"pixelsize": 12}]})", "description.fonts[0].pixelsize"},
           {R"({"systemfont": {"pixelsize": 12}})", "description.systemfont"}}) {
    SCOPED_TRACE(json);
    try {
      parsedescription(Tjson::parse(json));
      // Reached only if parsing did not throw; without it an accepted description would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const TEngineError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

// ---- SVG pictures ------------------------------------------------------------------

TEST(MkgameSvg, ColoursAndAlphaLandWhereTheDrawingPutsThem) {
  Ttempdir dir;
  // Red on the left half, half-transparent blue in the bottom right corner,
  // nothing elsewhere.
  writefilebytes(dir.path() / "door.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">
  <rect x="0" y="0" width="20" height="20" fill="#ff0000"/>
  <rect x="30" y="10" width="10" height="10" fill="#0000ff" fill-opacity="0.5"/>
</svg>)");
  writefilebytes(dir.path() / "bad.svg", "<svg");
  // The description goes into a file beside the drawings, since its "svg" entries are plain file
  // names that are found from there.
  const fs::path json = dir.path() / "game.json";
  writefilebytes(json, R"j({
    "objects": [ { "name": "door", "width": 80, "height": 40 } ],
    "pools": { "images": { "badge": "badge.png" } },
    "media": { "pictures": { "door": { "svg": "door.svg" }, "badge": { "svg": "door.svg" },
                             "title": { "svg": "door.svg", "size": [20, 10] } },
               "loading": "title" }
  })j");
  writegame(parsedescriptionfile(json), dir.path() / "game");
  const fs::path gfx = dir.path() / "game" / "data" / "gfx.dat";

  const Rdecoded door = decodepng(member(gfx, "door.png"));  // drawn at the object's size
  // ASSERT, because the sample points below lie outside a smaller picture.
  ASSERT_EQ(std::make_pair(door.width, door.height), std::make_pair(80u, 40u));
  EXPECT_EQ(door.at(5, 5), 0xFF0000FFu);
  // The 40 x 20 drawing is doubled to 80 x 40, so red covers x below 40, and blue starts at x =
  // 60, y = 20.
  EXPECT_EQ(door.at(35, 35), 0xFF0000FFu);
  EXPECT_EQ(door.at(45, 5), 0u);
  // Above the blue corner, where the drawing leaves the picture transparent.
  EXPECT_EQ(door.at(75, 5), 0u);
  const std::uint32_t blue = door.at(70, 30);
  EXPECT_EQ(blue >> 8, 0x0000FFu);  // straight colour, not premultiplied
  // Half of 255 is 127.5; the tolerance allows for rounding in the renderer.
  EXPECT_NEAR(blue & 0xFF, 128, 2);

  const Rdecoded badge = decodepng(member(gfx, "badge.png"));  // named by nothing: its own size
  EXPECT_EQ(std::make_pair(badge.width, badge.height), std::make_pair(40u, 20u));
  const Rdecoded loading = decodepng(readfilebytes(dir.path() / "game" / "data" / "loading.png"));
  EXPECT_EQ(std::make_pair(loading.width, loading.height), std::make_pair(20u, 10u));
  // At 20 x 10 the drawing is halved, and red covers x below 10.
  EXPECT_EQ(loading.at(2, 5), 0xFF0000FFu);

  writefilebytes(
      json, R"j({ "objects": [ { "name": "door" } ], "media": { "pictures": { "door": { "svg": "bad.svg" } } } })j");
  try {
    writegame(parsedescriptionfile(json), dir.path() / "game");
    ADD_FAILURE() << "a broken SVG was drawn";
  } catch (const TEngineError& e) {
    // The message must name the picture concerned, so that a broken drawing can be found in a
    // large description.
    EXPECT_NE(std::string(e.what()).find("picture door"), std::string::npos) << e.what();
  }
}

// ---- sounds ------------------------------------------------------------------------

std::vector<int> samplesof(const std::string& wav) {
  std::vector<int> out;
  // Samples start after the 44-byte header, and a single odd byte at the end is ignored.
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
    // The low byte comes first. The cast to 16 bits restores the sign: FF FF becomes -1, not
    // 65535.
    out.push_back(
        static_cast<std::int16_t>(static_cast<unsigned char>(wav[i]) | static_cast<unsigned char>(wav[i + 1]) << 8));
  }
  return out;
}

// Counts sign changes in [from, to). Zeros are skipped, so 5, 0, -3 is one crossing and silence
// gives none; a full wave contributes two.
int crossings(const std::vector<int>& s, std::size_t from, std::size_t to) {
  int n = 0, last = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (s[i] == 0) continue;
    const int sign = s[i] > 0 ? 1 : -1;
    n += last != 0 && sign != last;
    last = sign;
  }
  return n;
}

// The range must not be empty, as the sum is divided by its length. Summing in double avoids
// overflow: three squares of 32767 already exceed an int.
double rms(const std::vector<int>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Wraps the JSON in a whole description so that the builder's own parser checks it; a bad sound
// therefore throws here, before anything is synthesised.
Rsounddesc sound(const std::string& json) {
  return parsedescription(Tjson::parse(R"j({ "media": { "sounds": { "s": )j" + json + "} } }")).soundfiles.at("s");
}

TEST(MkgameSounds, NotesHaveTheirPitchAndStartAndEndAtSilence) {
  for (const char* wave : {"sine", "triangle", "square"}) {
    SCOPED_TRACE(wave);
    const auto s = samplesof(soundbytes(sound(std::string(R"({ "rate": 8000, "wave": ")") + wave +
                                              R"(", "notes": [[440, 250], [0, 50], [880, 250]] })")));
    ASSERT_EQ(s.size(), 4400u);  // 250 + 50 + 250 ms at 8000 Hz
    // 440 Hz for a quarter of a second is 110 waves, hence 220 crossings; the second note at 880
    // Hz gives 440.
    EXPECT_NEAR(crossings(s, 0, 2000), 2 * 440 / 4, 3);
    EXPECT_NEAR(crossings(s, 2400, 4400), 2 * 880 / 4, 3);
    // The rest is 400 samples long, and an rms of exactly 0 means that each of them is 0.
    EXPECT_EQ(rms(s, 2000, 2400), 0.0);  // the rest
    // Each note starts and ends at 0 and rises over its first milliseconds.
    for (const std::size_t edge : {std::size_t{0}, std::size_t{1999}, std::size_t{2400}, std::size_t{4399}}) {
      EXPECT_EQ(s[edge], 0) << edge;
    }
    const int peak = *std::max_element(s.begin(), s.end());
    EXPECT_NEAR(peak, 0.5 * 32767, 0.05 * 32767);  // the default volume
    // Eight samples are one millisecond at this rate. Even the square wave must still be below a
    // quarter of its peak there, so a jump straight to full level fails.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_LT(std::abs(s[i]), peak / 4) << i;
  }
}

TEST(MkgameSounds, NoiseDecaysToSilenceAndPlainTonesStayAsTheyWere) {
  const auto step =
      samplesof(soundbytes(sound(R"({ "rate": 22050, "wave": "noise", "volume": 0.8, "notes": [[3000, 80]] })")));
  // 80 ms at 22050 samples a second.
  ASSERT_EQ(step.size(), 1764u);
  const std::size_t q = step.size() / 4;
  EXPECT_GT(rms(step, 0, q), 0.1 * 32767);
  // Compares the last quarter with the first: the loudness must have fallen to less than a fifth.
  EXPECT_LT(rms(step, 3 * q, 4 * q), rms(step, 0, q) / 5);
  EXPECT_EQ(step.front(), 0);
  EXPECT_EQ(step.back(), 0);
  // Synthesising the same noise twice must give the same bytes, so the noise may not depend on a
  // changing seed.
  EXPECT_EQ(soundbytes(sound(R"({ "rate": 22050, "wave": "noise", "notes": [[3000, 80]] })")),
            soundbytes(sound(R"({ "rate": 22050, "wave": "noise", "notes": [[3000, 80]] })")));

  // With neither a wave nor notes, soundbytes has to match the plain tone of wavbytes exactly.
  EXPECT_EQ(soundbytes(sound(R"({ "ms": 120, "hz": 330, "rate": 11025 })")), wavbytes(120, 330, 11025));
  const auto loud = samplesof(soundbytes(sound(R"({ "ms": 100, "hz": 330, "volume": 1.0 })")));
  EXPECT_GT(*std::max_element(loud.begin(), loud.end()), 0.95 * 32767);
  // An unknown wave, a volume out of range, a note without its length and an empty list of notes.
  for (const char* bad :
       {R"({ "wave": "saw" })", R"({ "volume": 2 })", R"({ "notes": [[440]] })", R"({ "notes": [] })"}) {
    EXPECT_THROW(sound(bad), TEngineError) << bad;
  }
}

// ---- cursors -----------------------------------------------------------------------

TEST(MkgameCursors, TheClickPointReachesTheLoadersCursorRecord) {
  const Rgamedesc d = parsedescription(Tjson::parse(R"j({
    "commands": { "look": "Look at" },
    "cursors": [ { "picture": "arrow", "click": [5, 9] },
                 { "frames": ["eye1", "eye2"], "command": 3, "click": [16, 31] },
                 { "picture": "hand" } ]
  })j"));
  // The loader fills the global g, so it is brought to a fresh state for this description before
  // readelements runs.
  loadertest::freshstate(d);
  Tloadcontext c;
  loadertest::readelements(d, c);
  // The records count from 1 in the order of the description, so the arrow is entry 1.
  EXPECT_EQ(g.mousedata.clickpoint[1].x, 5);
  EXPECT_EQ(g.mousedata.clickpoint[1].y, 9);
  EXPECT_EQ(g.mousedata.clickpoint[2].x, 16);
  EXPECT_EQ(g.mousedata.clickpoint[2].y, 31);
  EXPECT_EQ(g.mousedata.clickpoint[3].x, 0);  // no click point: the corner
  EXPECT_EQ(g.mousedata.commands[2], 3);
  // The number of frames listed for the second cursor.
  EXPECT_EQ(g.mousedata.ani_count[2], 2);
  // g outlives this test, so it is cleared for whatever runs next. The checks above are all
  // EXPECT, so a failed one does not skip this.
  resetglobals();
}

}  // namespace
}  // namespace vm::mkgame
