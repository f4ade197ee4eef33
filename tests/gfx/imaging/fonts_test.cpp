// Bitmap fonts: the font description, kerning, colour tags, measuring, and
// text drawn into a render target on the OpenGL provider.
#include <gtest/gtest.h>

#include "gfx/imaging/picturefixture.h"
#include "gfx/imaging/picturefiles.h"
#include "support/tempdir.h"

namespace vm {
namespace {

constexpr char description[] =
    "<font width='8' height='10'>"
    "<item ascii='65' top='1' x='0' y='0' width='4' height='6' leading='1' trailing='2'/>"
    "<item ascii='300' ucode='1025' x='4' width='3' height='6'/>"  // ascii out of range: ucode counts
    "<item ascii='66' ucode='67' x='8' width='5' height='6'/>"     // ascii in range: ucode ignored
    "<item ucode='70000' x='1' width='1' height='1'/>"             // no such code unit
    "<glyph ascii='68' width='1' height='1'/>"                     // not an item
    "</font>";

TEST(FontDescription, BothGlyphFormsAndTheRootSize) {
  TGfxFont font(nullptr);
  const auto root = ReadXMLText(description);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(font.ParseXML(*root));
  EXPECT_EQ(font.FontSize, TPoint2px(8, 10));
  const TFontEntry& a = font.Entry(65);
  EXPECT_EQ((std::array{a.top, a.x, a.y, a.width, a.height, a.leading, a.trailing}), (std::array{1, 0, 0, 4, 6, 1, 2}));
  EXPECT_EQ(font.Entry(0x401).x, 4);
  EXPECT_EQ(font.Entry(300).width, 0);
  EXPECT_EQ(font.Entry(66).x, 8);
  EXPECT_EQ(font.Entry(67).width, 0);
  EXPECT_EQ(font.Entry(68).width, 0);
  EXPECT_FALSE(font.ParseLink("no such font.xml"));
}

TEST(FontMeasure, WidthWithAndWithoutKerningAndHeight) {
  TGfxFont font(nullptr);
  ASSERT_TRUE(font.ParseXML(*ReadXMLText(description)));
  // One A: leading 1 + width 4 + trailing 2, the kerning of -1 after the
  // last glyph taken back.
  EXPECT_FLOAT_EQ(font.TextWidth("A"), 7);
  EXPECT_FLOAT_EQ(font.TextWidth("AA"), 13);
  EXPECT_FLOAT_EQ(font.TextWidth(""), 0);
  EXPECT_FLOAT_EQ(font.TextWidth("  "), 10);        // absent glyphs advance by the whitespace
  EXPECT_FLOAT_EQ(font.TextWidth("<red>A</>"), 7);  // tags are not measured
  EXPECT_FLOAT_EQ(font.TextWidth("a<b"), 15);       // an unclosed "<" is a character
  font.Kernings.Spec(65, 65, -3);
  EXPECT_FLOAT_EQ(font.TextWidth("AA"), 10);
  font.Scale = 2;
  EXPECT_FLOAT_EQ(font.TextWidth("AA"), 23);  // the kerning shift is not scaled
  EXPECT_FLOAT_EQ(font.TextHeight("anything"), 20);
  EXPECT_EQ(font.TexHeight(""), 20);
  font.FontSize.y = 0;
  EXPECT_FLOAT_EQ(font.TextHeight("A"), 0);
}

TEST(FontMeasure, KerningPairsAndSavedStates) {
  TFontLetterGroups k;
  k.Spec(65, 86, -200);
  k.Spec(300, 65, 3);
  k.Spec(300, 65, 4);
  k.Spec(-1, 65, 9);
  EXPECT_EQ(k.GetShift(65, 86), -128);
  EXPECT_EQ(k.GetShift(300, 65), 4);
  EXPECT_EQ(k.GetShift(65, 300), 0);
  EXPECT_EQ(k.GetShift(-1, 65), 0);
  TPointList pairs;
  pairs.Insert(1, 2, 50);
  pairs.Insert(1000, 2, -1000);
  k.CopyFrom(pairs);
  EXPECT_EQ(k.GetShift(1, 2), 50);
  EXPECT_EQ(k.GetShift(1000, 2), -128);

  TGfxFont font(nullptr);
  for (int i = 0; i < 17; ++i) {
    font.Scale = static_cast<float>(i);
    font.SaveState();
  }
  font.Scale = 99;
  font.RestoreState();  // the seventeenth save was not stored
  EXPECT_FLOAT_EQ(font.Scale, 99);
  for (int i = 15; i >= 0; --i) {
    font.RestoreState();
    EXPECT_FLOAT_EQ(font.Scale, static_cast<float>(i));
  }
}

// Drawing: a font image whose glyph A is a white 4 x 6 block at (0, 0) and
// B a white 4 x 6 block at (4, 0), described without leading or trailing.
class FontDrawing : public Tpicturefixture {
 protected:
  void SetUp() override {
    Tglfixture::SetUp();
    Tpicture p{16, 8, std::vector<std::uint32_t>(16 * 8, 0)};
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) p.argb[static_cast<std::size_t>(y * 16 + x)] = 0xFFFFFFFFu;
    writebytes(dir.path() / "font.png", magickencode(p, "PNG32"));
    writebytes(dir.path() / "font.xml",
               "<font width='4' height='6'><item ascii='65' width='4' height='6'/>"
               "<item ascii='66' x='4' width='4' height='6'/></font>");
    GfxProgramFolder() = dir.path();
    fonts.Images = &images;
    fonts.Canvas = &canvas();
    ASSERT_GE(images.AddFromFile(dir.path() / "font.png", "systemfont", false), 0);
    index = fonts.Insert("\\font.xml", "systemfont");
    ASSERT_EQ(index, 0);
    fonts.Items(index)->Kerning = 0;
    canvas().SetAntialias(false);
  }
  void TearDown() override { GfxProgramFolder().clear(); }

  // The colour of each of the first Count glyph cells of a line drawn at
  // (8, 8), sampled at the cell's middle; 0 for black.
  std::vector<std::uint32_t> cells(const std::function<void(TGfxFont&)>& draw, int count) {
    auto target = Tglfixture::target(64, 32);
    TSystemSurface out;
    drawto(
        *target, 0xFF000000u, [&](TGfxCanvas&) { draw(*fonts.Items(index)); }, out);
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < count; ++i) colours.push_back(out.GetPixel(8 + i * 4 + 2, 8 + 3) & 0x00FFFFFFu);
    EXPECT_EQ(out.GetPixel(8, 7) & 0x00FFFFFFu, 0u) << "nothing above the line";
    EXPECT_EQ(out.GetPixel(8, 14) & 0x00FFFFFFu, 0u) << "nothing below the glyphs";
    return colours;
  }

  Ttempdir dir;
  TGfxImages images;
  TGfxFonts fonts;
  int index = -1;
};

TEST_F(FontDrawing, TagsSwitchColoursAndUnknownOrUnclosedOnesDoNot) {
  const TColor2 red{0xFFFF0000u, 0xFFFF0000u};
  fonts.InsertTag("green", TColor2{0xFF00FF00u, 0xFF00FF00u}, 0);
  using V = std::vector<std::uint32_t>;
  const std::uint32_t R = 0xFF0000, G = 0x00FF00;
  struct {
    const char* text;
    V expected;
  } cases[] = {
      {"ABA", V{R, R, R, 0}},
      {"A<GREEN>B</>A", V{R, G, R, 0}},
      {"A<blue>B</>A", V{R, R, 0, 0}},  // unknown tag swallowed; its "/" pops the call's own style
      {"A</>BA", V{R, 0, 0, 0}},        // nothing left to draw with, yet each glyph advances
  };
  for (const auto& c : cases)
    EXPECT_EQ(cells([&](TGfxFont& f) { f.TextOut(MakePoint2(8, 8), c.text, red, 1); }, 4), c.expected) << c.text;
  // The width of the unknown-tag text is the width of its letters; after
  // "</>" the letters advance by the whitespace (5), so nothing lands at 4.
  auto& font = *fonts.Items(index);
  font.Whitespace = 4;
  EXPECT_EQ(cells([&](TGfxFont& f) { f.TextOut(MakePoint2(8, 8), "A<B", red, 1); }, 3), (V{R, 0, R}));
}

TEST_F(FontDrawing, ColoursRunFromTopToBottomWithAlpha) {
  auto target = Tglfixture::target(64, 32);
  TSystemSurface out;
  fonts.Items(index)->Scale = 2;
  drawto(
      *target, 0xFF000000u,
      [&](TGfxCanvas&) {
        fonts.Items(index)->TextOut(MakePoint2(8, 8), "A", TColor2{0xFFFFFFFFu, 0xFF000000u}, 0.5f);
        fonts.Items(index)->FontSize.y = 0;  // no line height: the top colour throughout
        fonts.Items(index)->TextOut(MakePoint2(24, 8), "A", TColor2{0xFFFFFFFFu, 0xFF000000u}, 1);
      },
      out);
  const int top = static_cast<int>(out.GetPixel(10, 8) & 0xFF), bottom = static_cast<int>(out.GetPixel(10, 19) & 0xFF);
  EXPECT_NEAR(top, 122, 2);                   // white shading to black over 12 rows, at half alpha over black
  EXPECT_LT(bottom, top - 60);                // darker towards the bottom
  EXPECT_EQ(out.GetPixel(16, 8) & 0xFF, 0u);  // 8 pixels wide at scale 2
  EXPECT_EQ(out.GetPixel(26, 19) & 0x00FFFFFFu, 0x00FFFFFFu);
}

TEST_F(FontDrawing, ParagraphsWrapAndIndent) {
  auto draw = [&](const char* text, float width, TSystemSurface& out) {
    auto target = Tglfixture::target(64, 40);
    drawto(
        *target, 0xFF000000u,
        [&](TGfxCanvas&) {
          fonts.Items(index)->TextRect(MakePoint2(8, 8), MakePoint2(width, 100), MakePoint2(2, 3), text,
                                       TColor2{0xFFFF0000u, 0xFFFF0000u}, 1);
        },
        out);
  };
  auto lit = [](const TSystemSurface& s, int x, int y) { return (s.GetPixel(x, y) & 0x00FFFFFFu) != 0; };
  // Two short words: one unjustified line at the paragraph's indent.
  TSystemSurface line, two, wide;
  draw("A B", 40, line);
  EXPECT_TRUE(lit(line, 10, 8) && lit(line, 13, 13) && lit(line, 19, 8) && lit(line, 22, 13));
  EXPECT_FALSE(lit(line, 9, 8) || lit(line, 16, 8) || lit(line, 23, 8) || lit(line, 10, 14));
  // A line feed: B on the next line (6 high + line space 2), indented, 3 lower.
  draw("A\nB", 40, two);
  EXPECT_TRUE(lit(two, 10, 8) && lit(two, 10, 19) && lit(two, 13, 24));
  EXPECT_FALSE(lit(two, 19, 8) || lit(two, 10, 18) || lit(two, 10, 25));
  // A word wider than the room ends the text.
  draw("AB AB", 8, wide);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_FALSE(lit(wide, x, y)) << x << "," << y;
}

TEST_F(FontDrawing, CustomOutAndRectanglesFollowTheGlyphs) {
  auto& font = *fonts.Items(index);
  std::vector<TRect> dest;
  font.CustomOut(
      MakePoint2(8, 8), "A B", TColor2{0xFFFFFFFFu, 0xFFFFFFFFu}, 1,
      [&](TGfxFont&, TGfxImage* image, const TRect& src, const TRect& d, const TColor4&, void* user) {
        EXPECT_EQ(image, images.Items(font.ImageIndex));
        EXPECT_EQ(user, &dest);
        EXPECT_EQ(src.right - src.left, 4);
        dest.push_back(d);
      },
      &dest);
  EXPECT_EQ(dest, (std::vector<TRect>{TRect{8, 8, 12, 14}, TRect{17, 8, 21, 14}}));
  TRectList rects;
  font.TextRects("A B", rects);
  ASSERT_EQ(rects.Count(), 3);
  EXPECT_EQ(*rects.Item(0), (TRect{0, 0, 5, 6}));
  EXPECT_EQ(*rects.Item(1), (TRect{4, 0, 9, 6}));
  EXPECT_EQ(*rects.Item(2), (TRect{9, 0, 14, 6}));
}

TEST_F(FontDrawing, MissingImageOrDescriptionGivesNoFont) {
  EXPECT_EQ(fonts.Insert("\\font.xml", "no such image"), -1);
  EXPECT_EQ(fonts.Insert("\\missing.xml", "systemfont"), -1);
  EXPECT_EQ(fonts.Count(), 1);
  fonts.Items(index)->Name = "System";
  EXPECT_EQ(fonts.Resolve("SYSTEM"), index);
  EXPECT_EQ(fonts.Resolve("other"), -1);
  DeviceDestroyEvents().Notify(nullptr, nullptr);
  EXPECT_EQ(fonts.Count(), 0);
}

}  // namespace
}  // namespace vm
