// The image list on the OpenGL provider: pictures as pages, stable indexes
// with holes reused, names, the image record and pattern lookups.
#include <gtest/gtest.h>

#include "gfx/imaging/picturefixture.h"
#include "gfx/imaging/picturefiles.h"
#include "support/tempdir.h"

namespace vm {
namespace {

// Exercises image lists and single images by two routes: PNG files written to a temporary folder
// and added by path, and hand-built byte records passed straight to LoadFromStream. Both fill
// their pixels from formulas, so a test can work out the expected colour at one coordinate without
// keeping a reference picture. The list tests follow an index through adding, removal, reuse and
// device loss. The record tests cover pattern coordinates, format conversion, writing back and
// rejected input.
class Images : public Tpicturefixture {
 protected:
  std::filesystem::path picture(const std::string& name, int w, int h) {
    Tpicture p{w, h, {}};
    // The product wraps at 32 bits and the shift leaves 24, so the colour varies from pixel to
    // pixel while alpha stays 0xFF.
    for (int i = 0; i < w * h; ++i) p.argb.push_back(0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8));
    const auto file = dir.path() / name;
    writebytes(file, magickencode(p, "PNG32"));
    return file;
  }
  Ttempdir dir;
};

// Builds the byte form that LoadFromStream reads. The defaults give 256 / 64 = 4 columns and 4
// rows, so 16 cells a page: patterns 0 to 15 lie on page 0 and 16 to 31 on page 1.
struct Trecord {
  TGfxPixelFormat format = apf_A8R8G8B8;
  int patternw = 64, patternh = 64, patterncount = 20, visiblew = 60, visibleh = 50;
  int w = 256, h = 256, pages = 2;
  // Page, row and column each get their own byte, so a colour tells where it came from: page 1, x
  // 3, y 2 gives 0xFF010203.
  std::function<std::uint32_t(int page, int x, int y)> pixel = [](int page, int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>(page << 16 | y << 8 | x);
  };
  std::string bytes() const {
    std::string out;
    // Low byte first, whatever the host's byte order. Only the low 16 bits are kept.
    auto w16 = [&](int v) {
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>((v >> 8) & 0xFF);
    };
    out += static_cast<char>(format);
    w16(patternw);
    w16(patternh);
    // The count takes 32 bits, low half first, so -1 becomes four 0xFF bytes.
    w16(patterncount & 0xFFFF);
    w16((patterncount >> 16) & 0xFFFF);
    w16(visiblew);
    w16(visibleh);
    w16(w);
    w16(h);
    w16(pages);
    const int bytesper = PixelFormatBits(format) / 8;
    for (int p = 0; p < pages; ++p)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          char px[8] = {};
          ArgbToPixel(pixel(p, x, y), px, format);
          // Only the bytes of one pixel in the chosen format are kept, 2 for apf_R5G6B5 and 4 for
          // apf_A8R8G8B8. Rows follow each other without padding.
          out.append(px, static_cast<std::size_t>(bytesper));
        }
    return out;
  }
};

TEST_F(Images, PicturesBecomePagesAtStableIndexesWithHolesReused) {
  TGfxImages list;
  const int a = list.AddFromFile(picture("Hole.png", 100, 60), "", true);
  const int b = list.AddFromFile(picture("b.png", 8, 8), "sprite_b", false);
  const int c = list.AddFromFile(picture("c.png", 8, 8), "Sprite", false);
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  ASSERT_EQ(c, 2);
  TGfxImage* hole = list.Items(a);
  EXPECT_EQ(hole->Name, "Hole");  // folder and extension dropped
  ASSERT_EQ(hole->TextureCount(), 1);
  EXPECT_EQ(hole->Texture(0)->Width(), 100);
  EXPECT_EQ(hole->Texture(0)->Height(), 60);
  EXPECT_EQ(hole->Texture(0)->Format(), apf_A8R8G8B8);
  EXPECT_TRUE(hole->Texture(0)->MipMapping());
  EXPECT_EQ(hole->PatternCount, -1);
  EXPECT_EQ(hole->PatternSize, TPoint2px(0, 0));
  // Repeats the formula of picture() for the last pixel, index 99 + 59 * 100 = 5999, which catches
  // swapped axes or a wrong row length.
  EXPECT_EQ(hole->Texture(0)->GetPixel(99, 59), 0xFF000000u | ((99 + 59 * 100) * 2654435761u >> 8));

  EXPECT_EQ(list.IndexOf("HOLE"), a);
  EXPECT_EQ(list.IndexOf("SPRITE_B"), b);  // "_" sorts after the letters and is still found
  EXPECT_EQ(list.IndexOf("sprite"), c);
  EXPECT_EQ(list.IndexOf("nothing"), -1);

  list.Remove(b);
  EXPECT_EQ(list.Items(b), nullptr);
  EXPECT_EQ(list.IndexOf("sprite_b"), -1);
  EXPECT_EQ(list.AddFromFile(picture("d.png", 4, 4), "", false), b);
  // Still 3, because the new image filled the hole instead of extending the list.
  EXPECT_EQ(list.ItemCount(), 3);
  const int twice = list.AddFromFile(dir.path() / "d.png", "", false);
  EXPECT_EQ(twice, 3);
  const int found = list.IndexOf("d");
  // Both images took the name "d" from the file, and a lookup may return either of them.
  EXPECT_TRUE(found == b || found == twice);

  // A failed load leaves no image behind and takes no index.
  EXPECT_EQ(list.AddFromFile(dir.path() / "missing.png", "", false), -1);
  EXPECT_EQ(list.AddFromFile(dir.path() / "Hole.txt", "", false), -1);
  EXPECT_EQ(list.ItemCount(), 4);
  std::string failed;
  list.OnItemFail = [&](void*, const std::string& name, const std::string&) { failed = name; };
  EXPECT_EQ(list.Resolve("hole"), a);
  EXPECT_EQ(list.Resolve("unknown"), -1);
  EXPECT_EQ(failed, "unknown");

  // The device going away frees every image; indexes start again at 0.
  DeviceDestroyEvents().Notify(nullptr, nullptr);
  EXPECT_EQ(list.ItemCount(), 0);
}

TEST_F(Images, PatternLookupsOverOneAndTwoPages) {
  TGfxImage two;
  ASSERT_TRUE(two.LoadFromStream(Trecord{}.bytes()));
  ASSERT_EQ(two.TextureCount(), 2);
  EXPECT_EQ(two.PatternSize, TPoint2px(64, 64));
  EXPECT_EQ(two.VisibleSize, TPoint2px(60, 50));
  EXPECT_EQ(two.PatternCount, 20);
  EXPECT_EQ(two.Texture(1)->GetPixel(3, 2), 0xFF010203u);

  TPoint4 m{};
  ASSERT_EQ(two.RetrieveTex(5, m), 0);  // column 1, row 1
  // The cell starts at (64, 64) by PatternSize but extends by VisibleSize, to 64 + 60 = 124 and 64
  // + 50 = 114. Corners run top left, top right, bottom right, bottom left.
  EXPECT_EQ(
      m, MakeQuad(64 / 256.f, 64 / 256.f, 124 / 256.f, 64 / 256.f, 124 / 256.f, 114 / 256.f, 64 / 256.f, 114 / 256.f));
  ASSERT_EQ(two.RetrieveTex(16, m), 1);  // first cell of the second page
  EXPECT_EQ(m[0], MakePoint2(0, 0));
  EXPECT_EQ(two.RetrieveTex(32, m), -1);

  // A source rectangle inside the cell, mirrored and flipped: half a turn.
  ASSERT_EQ(two.RetrieveTex(1, TRect{2, 4, 12, 104}, true, true, m), 0);
  // Cell 1 starts at x 64, so the columns are 66 to 76. The requested height of 100 is held to the
  // visible 50, giving rows 4 to 54. Mirroring swaps the x values and flipping the y values.
  EXPECT_EQ(m, MakeQuad(76 / 256.f, 54 / 256.f, 66 / 256.f, 54 / 256.f, 66 / 256.f, 4 / 256.f, 76 / 256.f, 4 / 256.f));

  Trecord one;
  one.pages = 1;
  TGfxImage single;
  ASSERT_TRUE(single.LoadFromStream(one.bytes()));
  EXPECT_EQ(single.RetrieveTex(15, m), 0);
  const TPoint4 before = m;
  // One page has 16 cells, so 16 is refused although the record's PatternCount is 20: the page
  // capacity decides here.
  EXPECT_EQ(single.RetrieveTex(16, m), -1);
  EXPECT_EQ(m, before);  // untouched
  EXPECT_EQ(single.RetrieveTex(-1, m), -1);
  // A pattern size of zero (possible in a record) finds nothing instead of dividing by it.
  Trecord zero;
  zero.patternw = 0;
  TGfxImage nosize;
  ASSERT_TRUE(nosize.LoadFromStream(zero.bytes()));
  EXPECT_EQ(nosize.RetrieveTex(0, m), -1);
}

TEST_F(Images, RecordsReadConvertAndWriteBack) {
  // Stored 16-bit pixels into an image that asks for 32-bit pages.
  Trecord r565;
  r565.format = apf_R5G6B5;
  r565.pages = 1;
  r565.w = 8;
  r565.h = 4;
  // Pure red and pure blue survive the trip through 5-bit channels exactly, so the checks below
  // can demand equality.
  r565.pixel = [](int, int x, int) { return x % 2 ? 0xFFFF0000u : 0xFF0000FFu; };
  TGfxImage converted;
  // Has to be set before loading, since the pages are created during the load.
  converted.PixelFormat = apf_A8R8G8B8;
  ASSERT_TRUE(converted.LoadFromStream(r565.bytes()));
  EXPECT_EQ(converted.Texture(0)->Format(), apf_A8R8G8B8);
  EXPECT_EQ(converted.Texture(0)->GetPixel(1, 3), 0xFFFF0000u);
  EXPECT_EQ(converted.Texture(0)->GetPixel(2, 3), 0xFF0000FFu);

  // What is read is written back byte for byte.
  Trecord plain;
  plain.w = 16;
  plain.h = 8;
  plain.patternw = 8;
  plain.patternh = 8;
  // A negative count, and a visible size of 60 x 50 larger than the 8 x 8 pattern, must both come
  // back unchanged.
  plain.patterncount = -1;
  const std::string bytes = plain.bytes();
  TGfxImage image;
  ASSERT_TRUE(image.LoadFromStream(bytes));
  std::string out;
  ASSERT_TRUE(image.SaveToStream(out));
  EXPECT_EQ(out, bytes);

  Trecord empty;
  // Zero pages is a valid record: the load succeeds with nothing to show, unlike the broken
  // records of the next test.
  empty.pages = 0;
  TGfxImage none;
  EXPECT_TRUE(none.LoadFromStream(empty.bytes()));
  EXPECT_EQ(none.TextureCount(), 0);
}

TEST_F(Images, BrokenRecordsLeaveNoPages) {
  Trecord good;
  good.w = good.h = 16;
  std::string shortdata = good.bytes();
  // One byte short at the very end, so the first page is complete and must still be dropped.
  shortdata.pop_back();
  std::string badformat = good.bytes();
  badformat[0] = static_cast<char>(GfxPixelFormatCount);
  std::string unknownformat = good.bytes();
  unknownformat[0] = static_cast<char>(apf_Unknown);
  Trecord nowidth = good;
  nowidth.w = 0;
  Trecord toowide = good;  // beyond any texture the provider can make
  toowide.w = 20000;
  toowide.h = 1;
  toowide.pages = 1;
  // The header is 19 bytes, one for the format and nine 16-bit values, so this cuts the page count
  // in half.
  const std::string header = good.bytes().substr(0, 18);
  for (const std::string& bytes : {shortdata, badformat, unknownformat, nowidth.bytes(), toowide.bytes(), header}) {
    TGfxImage image;
    // Loading a good record first gives the image two pages, so the zero below shows that a failed
    // load also discards what was there before.
    ASSERT_TRUE(image.LoadFromStream(good.bytes()));
    EXPECT_FALSE(image.LoadFromStream(bytes));
    EXPECT_EQ(image.TextureCount(), 0);
  }
}

}  // namespace
}  // namespace vm
