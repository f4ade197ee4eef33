// The image and font catalogues, and images, fonts and XML read through
// archives by the image list, the font list, the surfaces and media links.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/codepage.h"
#include "core/files.h"
#include "gfx/archives.h"
#include "gfx/catalogues.h"
#include "recordingprovider.h"
#include "support/tempdir.h"

namespace vm {
namespace {

// Appends the lowest bytes of v, least significant first: 0x0102 in two bytes is 02 01. A count of
// -1, cast to unsigned, becomes four bytes of FF.
void le(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// An A8R8G8B8 image record of Pages pages of W x H, pixel (x, y) of page p
// being 0xFF000000 + p * 0x10000 + y * 0x100 + x.
std::string imagerecord(int w, int h, int pages, int patternw = 0, int patternh = 0, int count = -1) {
  // The header takes 19 bytes: the format in 1, the pattern size in 4, the count in 4, the pattern
  // size again in 4, then width, height and pages in 2 each. A page of 4 x 2 adds 32 bytes of
  // pixels. Since a pixel's value names its own page, row and column, a misplaced one shows at
  // once, as long as width and height stay within 256.
  std::string r;
  r.push_back(static_cast<char>(apf_A8R8G8B8));
  le(r, static_cast<std::uint32_t>(patternw), 2);
  le(r, static_cast<std::uint32_t>(patternh), 2);
  le(r, static_cast<std::uint32_t>(count), 4);
  le(r, static_cast<std::uint32_t>(patternw), 2);
  le(r, static_cast<std::uint32_t>(patternh), 2);
  le(r, static_cast<std::uint32_t>(w), 2);
  le(r, static_cast<std::uint32_t>(h), 2);
  le(r, static_cast<std::uint32_t>(pages), 2);
  for (int p = 0; p < pages; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) le(r, 0xFF000000u + static_cast<std::uint32_t>(p * 0x10000 + y * 0x100 + x), 4);
  return r;
}

// Gives 0 when there is no such texture or it is not a recording one. No pixel of imagerecord is
// 0, as their alpha is 0xFF, so a failed lookup cannot pass for a match.
std::uint32_t pixel(const TGfxImage& image, int page, int x, int y) {
  auto* t = dynamic_cast<recording::TRecordingLockableTexture*>(image.Texture(page));
  return t != nullptr ? t->surface.GetPixel(x, y) : 0;
}

const TXteaKey thekey{0xDEADBEEFu, 0x01020304u, 0xCAFEF00Du, 0x55AA55AAu};

class Catalogues : public recording::RecordingFramework {
 protected:
  // Points the program folder, which is shared by the whole process, at the temporary folder, so
  // that relative links are looked up there. The subscriber answers requests for a key and passes
  // over other requests.
  void SetUp() override {
    RecordingFramework::SetUp();
    saved = GfxProgramFolder();
    GfxProgramFolder() = dir.path();
    reset();
    provider = GfxAuth().Subscribe([](void*, TGfxAuth& auth, TGfxArchive*, TAuthType type) {
      if (type == atProvideKey) auth.ProvideKey(&thekey);
    });
  }
  // Undoes SetUp in reverse, so that neither the subscriber nor the changed folder reaches the
  // next test.
  void TearDown() override {
    GfxAuth().Unsubscribe(provider);
    reset();
    GfxProgramFolder() = saved;
    RecordingFramework::TearDown();
  }
  // The catalogues are shared by the whole process. Option is cleared along with the groups, since
  // a value left behind would change which groups the next test can find.
  static void reset() {
    ImageGroups().Clear();
    ImageGroups().Option.clear();
    FontGroups().Clear();
    FontGroups().Option.clear();
  }
  void put(const std::string& name, std::string_view text) { writefilebytes(dir.path() / name, text); }
  std::string path(const std::string& name) const { return fromutf8((dir.path() / name).string()); }
  // Records written into an archive of the folder, enciphered with the
  // provider's key when Secure.
  void archive(const std::string& name, const std::vector<std::tuple<std::string, std::string, TArchiveRecordType>>& records,
               bool secure) {
    TGfxArchive a;
    ASSERT_TRUE(a.OpenFile(path(name)));
    // Given an archive, the scope lets the subscriber provide the key for it; given null, the
    // records are written without one. It has to stay alive until the last record is written.
    TAuthScope auth(nullptr, secure ? &a : nullptr);
    // A failed ASSERT leaves this helper but not the test that called it, which goes on to its own
    // checks.
    for (const auto& [key, bytes, type] : records) ASSERT_TRUE(a.WriteStream(key, bytes, type, 0));
  }

  Ttempdir dir;
  std::filesystem::path saved;
  std::uint32_t provider = 0;
};

TEST_F(Catalogues, ImageGroupsMergeSkipNamelessAndFillDefaults) {
  // Two images count here: the junk element is passed over, and so is the group without a name
  // together with its image. The last resource names the file being read and must not start it
  // again.
  put("images.xml",
      "<images>"
      " <image-group name='ui'>"
      "  <image name='counted' link='a.asvf|x'><pattern width='8' height='4' viewx='6' viewy='3' /></image>"
      "  <image name='plain' link='b.png'><format type='R5G6B5' mipmapping='yes' /></image>"
      "  <junk name='ignored' />"
      " </image-group>"
      " <image-group><image name='lost' link='c.png' /></image-group>"
      " <resource source='more.xml' />"
      " <resource source='images.xml' />"
      "</images>");
  // Element names, attribute names and the group's name differ in case from the first file, yet
  // the image joins the group read there.
  put("more.xml",
      "<more><IMAGE-GROUP NAME='UI'><image name='third' link='d.png'><pattern count='5' /></image></IMAGE-GROUP>"
      "<resource source='more.xml' /></more>");
  ImageGroups().ParseLink("images.xml");
  ASSERT_EQ(ImageGroups().Count(), 1);
  // The images are counted, plain and third, the last coming from more.xml.
  EXPECT_EQ(ImageGroups().TotalElements(), 3);
  EXPECT_EQ(ImageGroups().Find("lost"), nullptr);
  const TImageDesc* counted = ImageGroups().Find("COUNTED");
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(counted->PatternCount, 1);  // "pattern" without "count"
  EXPECT_EQ(counted->PatternSize, TPoint2px(8, 4));
  EXPECT_EQ(counted->VisibleSize, TPoint2px(6, 3));
  const TImageDesc* plain = ImageGroups().Find("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->PatternCount, 0);  // no "pattern": the image keeps its own
  EXPECT_EQ(plain->Format, apf_R5G6B5);
  EXPECT_TRUE(plain->MipMapping);
  EXPECT_EQ(ImageGroups().Find("third")->PatternCount, 5);
  // Missing catalogues change nothing.
  ImageGroups().ParseLink("missing.xml");
  // The file images.xml does exist in the folder, but a link into a missing archive does not fall
  // back on it.
  ImageGroups().ParseLink("missing.asvf|images.xml");
  EXPECT_EQ(ImageGroups().TotalElements(), 3);
}

// A catalogue that names itself under many spellings is one file: each
// spelling of a file already being read is skipped, so the read ends at once
// (compared by link text it took a factorial of the spellings).
TEST_F(Catalogues, SelfIncludesUnderAnySpellingEndAtOnce) {
  std::filesystem::create_directory(dir.path() / "sub");
  std::string self, other;
  // Builds 12 spellings of one path: 1.xml, ./1.xml, ././/1.xml, ././/./1.xml and so on, with one
  // more step each time.
  for (int i = 0; i < 12; ++i) {
    std::string dots;
    for (int k = 0; k < i; ++k) dots += k % 2 == 0 ? "./" : ".//";
    self += "<resource source='" + dots + "1.xml' />";
    other += "<resource source='" + dots + "2.xml' />";
  }
  // Three more spellings: with a backslash, through the folder sub, which was created above so
  // that the way exists, and with leading spaces.
  self += "<resource source='.\\1.xml' /><resource source='sub/../1.xml' /><resource source='  1.xml' />";
  put("1.xml", "<c><image-group name='g'><image name='one' link='1.png' /></image-group>" + self + other + "</c>");
  // Leads back to 1.xml, which is still being read at that moment, so none of these links opens it
  // again.
  put("2.xml", "<c><image-group name='g'><image name='two' link='2.png' /></image-group>" + self + "</c>");
  // The same for a record in an archive, where the key is also spelt in another case and the
  // archive with a leading dot.
  archive("cat.asvf", {{"cat.xml", "<c><image-group name='g'><image name='rec' link='r.png' /></image-group>"
                                   "<resource source='./cat.asvf|CAT.XML' /><resource source='cat.asvf|cat.xml' /></c>",
                        artFile}},
          false);
  ImageGroups().ParseLink("1.xml");
  ASSERT_EQ(ImageGroups().Count(), 1);
  // A file is skipped while it is being read, not once it is done. Each of the 12 links therefore
  // reads 2.xml anew, and its image is added 12 times under the same name.
  EXPECT_EQ(ImageGroups().TotalElements(), 1 + 12);  // itself once, 2.xml under each of its spellings
  ImageGroups().Clear();
  ImageGroups().ParseLink("cat.asvf|cat.xml");
  EXPECT_EQ(ImageGroups().TotalElements(), 1);
  FontGroups().ParseLink("1.xml");
  EXPECT_EQ(FontGroups().TotalElements(), 0);  // read as fonts, the same files end the same way
}

// Distinct catalogues nest 16 deep at the most, and one read takes 4,096
// documents at the most, however often catalogues include each other.
TEST_F(Catalogues, NestingAndDocumentsOfOneReadAreBounded) {
  // A chain in which each catalogue holds one image and names the next, so the number of images
  // tells how deep the read went.
  for (int n = 1; n <= 20; ++n)
    put("c" + std::to_string(n) + ".xml", "<c><image-group name='g'><image name='i" + std::to_string(n) +
                                              "' link='x.png' /></image-group><resource source='c" +
                                              std::to_string(n + 1) + ".xml' /></c>");
  ImageGroups().ParseLink("c1.xml");
  EXPECT_EQ(ImageGroups().TotalElements(), 16);
  EXPECT_NE(ImageGroups().Find("i16"), nullptr);
  EXPECT_EQ(ImageGroups().Find("i17"), nullptr);

  auto hundred = [](const std::string& link) {
    std::string r;
    for (int i = 0; i < 100; ++i) r += "<resource source='" + link + "' />";
    return r;
  };
  put("a.xml", "<c>" + hundred("b.xml") + "</c>");
  put("b.xml", "<c>" + hundred("leaf.xml") + "</c>");
  put("leaf.xml", "<c><image-group name='leaf'><image name='leaf' link='l.png' /></image-group></c>");
  ImageGroups().Clear();
  // One b.xml costs 101 documents, itself and 100 leaves. Forty of them cost 4,040 and bring 4,000
  // images, so more than 4,000 fit. As a.xml and the b.xml files count towards the bound too,
  // fewer than 4,096 are leaves.
  ImageGroups().ParseLink("a.xml");  // without the bound leaf.xml alone would be read 10,000 times
  const int leaves = ImageGroups().TotalElements();
  EXPECT_GT(leaves, 4000);
  EXPECT_LT(leaves, 4096);
  ImageGroups().ParseLink("c1.xml");  // the next read has its own bounds
  // The chain brings its full 16 again, though the read before it had used up its documents.
  EXPECT_EQ(ImageGroups().TotalElements(), leaves + 16);
}

TEST_F(Catalogues, OptionSelectsAmongGroups) {
  put("cat.xml",
      "<c>"
      " <image-group name='large' option='1024'><image name='bg' link='large.png' /></image-group>"
      " <image-group name='small' option='640'><image name='bg' link='small.png' /></image-group>"
      " <image-group name='any'><image name='bg' link='any.png' /><image name='icon' link='icon.png' /></image-group>"
      "</c>");
  ImageGroups().ParseLink("cat.xml");
  // With no option set, the first group that has the name wins, whatever its own option. With 800,
  // which no group carries, the group without an option answers.
  const std::pair<const char*, const char*> table[] = {
      {"", "large.png"}, {"1024", "large.png"}, {"640", "small.png"}, {"800", "any.png"}};
  for (const auto& [option, link] : table) {
    ImageGroups().Option = option;
    ASSERT_NE(ImageGroups().Find("bg"), nullptr);
    EXPECT_EQ(ImageGroups().Find("bg")->MediaLink, link) << option;
    // The group holding icon has no option, so it is found under every option of the table.
    EXPECT_NE(ImageGroups().Find("icon"), nullptr);
  }
}

TEST_F(Catalogues, FontDescriptionsWithSpacingAndKerning) {
  // Of the four shifts two are kept. AV gives both letters at once, and the second entry has code1
  // and code2 for its pair. The third is dropped because its value is 0 and the fourth because it
  // has no second letter.
  put("fonts.xml",
      "<fonts><font-group name='text' option='big'>"
      " <font name='Body' link='body.xml' image='bodyimg'>"
      "  <attrib kerning='-1.5' whitespace='4' linespace='oops' />"
      "  <letters>"
      "   <delta ascii='AV' value='-2' />"
      "   <delta ascii='T' code1='84' code2='111' value='-1' />"
      "   <delta code1='1' code2='2' value='0' />"
      "   <delta code1='1' value='3' />"
      "  </letters>"
      " </font>"
      "</font-group><font-group><font name='nameless' /></font-group></fonts>");
  FontGroups().ParseLink("fonts.xml");
  ASSERT_EQ(FontGroups().Count(), 1);
  const TFontDesc* body = FontGroups().FindFont("body");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->DataLink, "body.xml");
  EXPECT_EQ(body->ImageName, "bodyimg");
  EXPECT_FLOAT_EQ(body->Kerning, -1.5f);
  EXPECT_FLOAT_EQ(body->Whitespace, 4.0f);
  // The text oops is not a number and counts as 0.
  EXPECT_FLOAT_EQ(body->Linespace, 0.0f);
  ASSERT_EQ(body->LetterShifts.Count(), 2);
  EXPECT_EQ(body->LetterShifts.Item(0)->Point, TPoint2px('A', 'V'));
  EXPECT_EQ(body->LetterShifts.Item(0)->Data, -2);
  EXPECT_EQ(body->LetterShifts.Item(1)->Point, TPoint2px(84, 111));
  EXPECT_EQ(FontGroups().FindFont("nameless"), nullptr);
  // The font's group has the option big, and there is no group without an option to fall back on.
  FontGroups().Option = "small";
  EXPECT_EQ(FontGroups().FindFont("body"), nullptr);
}

TEST_F(Catalogues, ParseFolderReadsEveryXmlFile) {
  std::filesystem::create_directory(dir.path() / "cats");
  put("cats/one.xml", "<c><image-group name='a'><image name='one' /></image-group></c>");
  put("cats/two.XML", "<c><image-group name='b'><image name='two' /></image-group></c>");
  // The content would be a valid catalogue, so it is the extension alone that keeps it out. The
  // capitals of two.XML do not matter.
  put("cats/notes.txt", "<c><image-group name='c'><image name='three' /></image-group></c>");
  ImageGroups().ParseFolder("cats");
  EXPECT_EQ(ImageGroups().TotalElements(), 2);
  EXPECT_NE(ImageGroups().Find("two"), nullptr);
}

TEST_F(Catalogues, ImageListResolvesNamesIntoArchivesWithOptions) {
  // The record of hero has no pattern of its own, with sizes of 0 and a count of -1. That of tiles
  // has 4: two cells of 4 x 4 on each of its two pages.
  archive("gfx.asvf",
          {{"img\\hero", imagerecord(4, 2, 1), artImage}, {"img\\tiles", imagerecord(8, 4, 2, 4, 4, 4), artImage}},
          true);
  // Both descriptions of hero lead into the same archive, but the one under lo names a record that
  // is not in it. The link of tiles has a leading slash and spaces around the bar, and still has
  // to reach the archive.
  put("images.xml",
      "<images>"
      " <image-group name='hi' option='hi'><image name='hero' link='gfx.asvf|img\\hero'>"
      "  <pattern width='2' height='2' count='2' viewx='2' viewy='2' /></image></image-group>"
      " <image-group name='lo' option='lo'><image name='hero' link='gfx.asvf|img/missing' /></image-group>"
      " <image-group name='all'><image name='tiles' link='/gfx.asvf | img\\tiles' />"
      "  <image name='ghost' link='nothere.asvf|x' /></image-group>"
      "</images>");
  // The leading backslash still means the program folder.
  ImageGroups().ParseLink("\\images.xml");
  ImageGroups().Option = "hi";
  TGfxImages images;
  std::vector<std::string> events;
  images.OnItemLoad = [&](void*, const std::string& name, const std::string& link) {
    events.push_back("load " + name + " " + link);
  };
  images.OnItemFail = [&](void*, const std::string& name, const std::string& link) {
    events.push_back("fail " + name + " " + link);
  };
  const int hero = images.Resolve("HERO");
  ASSERT_GE(hero, 0);
  const TGfxImage& h = *images.Items(hero);
  // The name is spelt as in the catalogue, not as it was asked for.
  EXPECT_EQ(h.Name, "hero");
  // The record says -1 here, so the 2 comes from the description's pattern.
  EXPECT_EQ(h.PatternCount, 2);
  EXPECT_EQ(h.PatternSize, TPoint2px(2, 2));
  // Page 0, row 1, column 3 is 0xFF000000 + 0x100 + 3.
  EXPECT_EQ(pixel(h, 0, 3, 1), 0xFF000103u);
  EXPECT_EQ(images.Resolve("hero"), hero);  // now in the list
  const std::string opened = images.Archive().FileName();
  std::string expected = path("gfx.asvf");
  // The archive reports its name with backslashes, so the expected path is turned to match.
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(opened, expected);

  const int tiles = images.Resolve("tiles");
  ASSERT_GE(tiles, 0);
  EXPECT_EQ(images.Archive().FileName(), opened);  // the same archive, kept open
  EXPECT_EQ(images.Items(tiles)->TextureCount(), 2);
  EXPECT_EQ(images.Items(tiles)->PatternCount, 4);  // the record's own
  EXPECT_EQ(pixel(*images.Items(tiles), 1, 7, 3), 0xFF010307u);

  EXPECT_EQ(images.Resolve("unknown"), -1);
  EXPECT_EQ(images.Resolve("ghost"), -1);
  // The load event comes before the attempt and carries the name as asked and the link as written.
  // An unknown name has no link to try, so it fails without a load. The second request for hero
  // adds no event, being answered from the list.
  EXPECT_EQ(events, (std::vector<std::string>{"load HERO gfx.asvf|img\\hero", "load tiles /gfx.asvf | img\\tiles",
                                              "fail unknown ", "load ghost nothere.asvf|x",
                                              "fail ghost nothere.asvf|x"}));

  // With the other option the description names a record that is not there.
  TGfxImages other;
  // A new list is needed: the first one already holds hero and would answer without looking at the
  // description.
  ImageGroups().Option = "lo";
  EXPECT_EQ(other.Resolve("hero"), -1);
}

TEST_F(Catalogues, FontListResolvesAFontFromAnArchive) {
  // Codes 65 and 86 are A and V, the two letters of the kerning pair set in the catalogue.
  const std::string fontxml =
      "<font width='8' height='10'><item ascii='65' x='0' y='0' width='3' height='2' top='1' />"
      "<item ascii='86' x='3' y='0' width='1' height='2' /></font>";
  archive("fonts.asvf", {{"title.xml", fontxml, artFont}, {"title.img", imagerecord(4, 2, 1), artImage}}, false);
  put("images.xml", "<i><image-group name='fonts'><image name='titleimg' link='fonts.asvf|title.img' /></image-group></i>");
  put("fonts.xml",
      "<f><font-group name='ui'><font name='Title' link='fonts.asvf|title.xml' image='titleimg'>"
      "<attrib kerning='0.5' whitespace='3' linespace='1' /><letters><delta ascii='AV' value='-3' /></letters>"
      "</font></font-group></f>");
  ImageGroups().ParseLink("images.xml");
  FontGroups().ParseLink("fonts.xml");
  TGfxImages images;
  TGfxFonts fonts;
  // The font finds its image, titleimg, by name through this list, so the list has to be linked
  // before Resolve.
  fonts.Images = &images;
  const int index = fonts.Resolve("title");
  ASSERT_GE(index, 0);
  const TGfxFont& f = *fonts.Items(index);
  EXPECT_EQ(f.Name, "Title");
  EXPECT_EQ(f.ImageIndex, images.IndexOf("titleimg"));
  EXPECT_EQ(f.Entry('A').width, 3);
  EXPECT_EQ(f.Entry('A').top, 1);
  EXPECT_FLOAT_EQ(f.Kerning, 0.5f);
  EXPECT_FLOAT_EQ(f.Whitespace, 3.0f);
  // The shift comes from the catalogue's letters, as the font's own XML has none.
  EXPECT_EQ(f.Kernings.GetShift('A', 'V'), -3);
  EXPECT_EQ(fonts.Resolve("TITLE"), index);
  EXPECT_EQ(fonts.Resolve("nothing"), -1);
  // Neither the second request for Title nor the name that was not found added an entry.
  EXPECT_EQ(fonts.Count(), 1);
}

TEST_F(Catalogues, ImagesSurfacesAndXmlThroughSecureArchives) {
  archive("media.asvf", {{"pages", imagerecord(3, 2, 2), artImage}}, true);
  TGfxArchive a;
  // The mode is chosen before the file is opened. This object stays open while a record is added
  // to the same file further down.
  a.OpenMode = aomReadOnly;
  ASSERT_TRUE(a.OpenFile(path("media.asvf")));

  // The image list, by archive object and by file; the name from the key.
  TGfxImages images;
  const int byobject = images.AddFromArchive("pages", a, "", false);
  ASSERT_GE(byobject, 0);
  EXPECT_EQ(images.Items(byobject)->Name, "pages");
  EXPECT_EQ(pixel(*images.Items(byobject), 1, 2, 1), 0xFF010102u);
  // Goes by the file's path and under a name of its own, so the list now holds the record twice.
  EXPECT_GE(images.AddFromArchive("pages", dir.path() / "media.asvf", "again", false), 0);
  EXPECT_EQ(images.AddFromArchive("nope", a, "", false), -1);

  // A surface stacks the pages.
  TSystemSurface s;
  ASSERT_TRUE(s.LoadFromArchive("pages", a));
  EXPECT_EQ(s.Width(), 3);
  EXPECT_EQ(s.Height(), 4);
  // The second page starts at row 2, so row 3 of the surface is row 1 of page 1, the same pixel as
  // read from the image above.
  EXPECT_EQ(s.GetPixel(2, 3), 0xFF010102u);
  EXPECT_FALSE(s.LoadFromArchive("nope", a));

  // XML written to an archive and read back by a media link.
  TXMLNode root("catalogue");
  root.AddChild("image")->AddField("name", "x");
  // Adds a record to the archive that already holds the image; the link below then reads it back.
  ASSERT_TRUE(root.SaveToArchive("doc.xml", path("media.asvf")));
  const auto back = ReadXMLLink("media.asvf|doc.xml");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetCode(), root.GetCode());
  // An alias reaches an archive wherever it is.
  FileNameAliases().Define("media", path("media.asvf"));
  EXPECT_NE(ReadXMLLink(" media | doc.xml "), nullptr);
  FileNameAliases().Undefine("media");
  // Without an archive there is nothing to read, and the result is null rather than an error.
  EXPECT_EQ(ReadXMLArchiveRecord("doc.xml", nullptr), nullptr);
  TGfxArchive fresh;
  fresh.OpenMode = aomReadOnly;
  ASSERT_TRUE(fresh.OpenFile(path("media.asvf")));
  // The record is found although its key is asked for in capitals, in an archive opened after the
  // record was written.
  EXPECT_NE(ReadXMLArchiveRecord("DOC.XML", &fresh), nullptr);
}

}  // namespace
}  // namespace vm
