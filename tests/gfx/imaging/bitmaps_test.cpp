// Picture files: every registered extension decodes its fixture to the
// pixels it was made from, by content; the registry picks the handler by
// extension alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "gfx/gfx.h"
#include "gfx/imaging/imaging.h"
#include "gfx/imaging/picturefiles.h"
#include "support/tempdir.h"

namespace vm {
namespace {

// Runs picture files through the global bitmap manager, from the name's extension to the
// registered handler and from there to the decoder that fits the bytes. Pictures are generated in
// memory, encoded, written to a temporary directory and loaded back, then compared by checksum
// where the format is lossless and by largest channel difference where it is not. The handlers are
// registered once for the whole suite, so a test that changes the registry has to put it back.
// Refused input has to return false and leave the target surface as it was.
class Bitmaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterImagingBitmap(); }
  static void TearDownTestSuite() { UnregisterImagingBitmap(); }
  // Each test gets a new fixture object and so its own directory; names used in one test cannot be
  // found by another.
  Ttempdir dir;
};

// Reads width * height pixels in one run from Bits(), so it relies on rows without gaps. The
// result can be compared with checksum(p) of the source picture.
std::uint64_t surfacesum(const TSystemSurface& s) {
  return checksum(s.Bits(), static_cast<std::size_t>(s.Width()) * static_cast<std::size_t>(s.Height()));
}

struct Tfixture {
  const char* name;  // file name: its extension picks the handler
  // The picture and the encoder are stored as functions, so they run only when the loop reaches
  // the entry.
  std::function<Tpicture()> picture;
  std::function<std::string(const Tpicture&)> encode;
  int tolerance;  // 0: the decode's checksum is the picture's
};

// The coder and options are captured by value, because the returned function is called after these
// parameters are gone.
std::function<std::string(const Tpicture&)> magick(std::string coder, std::map<std::string, std::string> opts = {}) {
  return [coder, opts](const Tpicture& p) { return magickencode(p, coder, opts); };
}

TEST_F(Bitmaps, EveryExtensionAndVariantDecodesToItsPicture) {
  // Full quality and unreduced colour sampling keep the loss small enough for a tolerance of 6 per
  // channel; halved colour planes would smear sharp colour edges well beyond it.
  const std::map<std::string, std::string> jpeg = {{"quality", "100"}, {"jpeg:sampling-factor", "1x1"}};
  const Tfixture fixtures[] = {
      {"alpha.png", rgbapicture, magick("PNG32"), 0},
      {"palette.png", palettepicture, magick("PNG8"), 0},
      {"grey.png", greypicture, magick("PNG", {{"type", "grey"}}), 0},
      {"deep.png", rgbapicture, magick("PNG64"), 0},
      {"alpha.tga", rgbapicture, [](const Tpicture& p) { return tgaencode(p, true, false); }, 0},
      {"topdown.TGA", opaquepicture, [](const Tpicture& p) { return tgaencode(p, false, true); }, 0},
      {"photo.jpg", opaquepicture, magick("JPEG", jpeg), 6},
      {"photo.jpeg", greypicture, magick("JPEG", jpeg), 6},
      {"alpha.bmp", rgbapicture, magick("BMP"), 0},
      {"palette.bmp", palettepicture, magick("BMP3", {{"type", "palette"}}), 0},
      {"palette.gif", palettepicture, magick("GIF"), 0},
      {"alpha.dds", rgbapicture, magick("DDS", {{"dds:compression", "none"}}), 0},
      {"colour.psd", opaquepicture, magick("PSD"), 0},
      {"alpha.tif", rgbapicture, magick("TIFF"), 0},
      {"deep.tiff", rgbapicture, magick("TIFF", {{"depth", "16"}}), 0},
      {"alpha.mng", rgbapicture, magick("MNG"), 0},
      {"photo.jng", opaquepicture, magick("JNG", jpeg), 6},
      {"mono.pbm", monopicture, magick("PBM"), 0},
      {"grey.pgm", greypicture, magick("PGM"), 0},
      {"colour.ppm", opaquepicture, magick("PPM"), 0},
      {"alpha.pam", rgbapicture, magick("PAM"), 0},
      {"float.pfm", opaquepicture, magick("PFM"), 0},  // float pixels must not load blank
      {"colour.pcx", opaquepicture, magick("PCX"), 0},
      {"alpha.pcx", rgbapicture, magick("PCX"), 0},  // four planes
      {"palette.xpm", palettepicture, magick("XPM"), 0},
  };
  for (const Tfixture& f : fixtures) {
    // Names the fixture in the failure message. The load is an ASSERT, so the first file that does
    // not load ends the test and the later entries are not tried.
    SCOPED_TRACE(f.name);
    const Tpicture p = f.picture();
    writebytes(dir.path() / f.name, f.encode(p));
    TSystemSurface s;
    ASSERT_TRUE(GfxBitmapManager().LoadFromFile(dir.path() / f.name, s));
    // A matching checksum proves every pixel equal; the channel difference is worked out there
    // only to explain a failure.
    if (f.tolerance == 0)
      EXPECT_EQ(surfacesum(s), checksum(p)) << "largest channel difference " << maxdiff(s, p);
    else
      EXPECT_LE(maxdiff(s, p), f.tolerance);
  }
}

TEST_F(Bitmaps, ContentDecidesTheDecoderAndTheExtensionTheHandler) {
  const Tpicture p = opaquepicture();
  const std::string jpeg = magickencode(p, "JPEG", {{"quality", "100"}, {"jpeg:sampling-factor", "1x1"}});
  TSystemSurface s;
  // JPEG bytes under three other extensions: the name only has to lead to a handler, upper case
  // included, and the decoder then follows the bytes.
  for (const char* name : {"photo.png", "photo.tga", "photo.GIF"}) {
    writebytes(dir.path() / name, jpeg);
    EXPECT_TRUE(GfxBitmapManager().LoadFromFile(dir.path() / name, s)) << name;
    EXPECT_LE(maxdiff(s, p), 6) << name;
  }
  // No registered extension: false before the file is opened, whatever it holds.
  for (const char* name : {"photo", "photo.xyz", "photo.png.bak", "folder.png/photo"}) {
    // These three files exist and hold a valid picture, so a false result comes from the name and
    // not from a missing file. The fourth name is never created; it checks that a dot in a
    // folder's name is not taken for the file's extension.
    writebytes(dir.path() / "photo", jpeg);
    writebytes(dir.path() / "photo.xyz", jpeg);
    writebytes(dir.path() / "photo.png.bak", jpeg);
    EXPECT_FALSE(GfxBitmapManager().LoadFromFile(dir.path() / name, s)) << name;
  }
  // Here the extension is registered but there is no file, the other way to fail before decoding.
  EXPECT_FALSE(GfxBitmapManager().LoadFromFile(dir.path() / "missing.png", s));
  // Garbage under a registered extension fails and leaves the surface alone.
  writebytes(dir.path() / "junk.png", "this is no picture at all");
  EXPECT_FALSE(GfxBitmapManager().LoadFromFile(dir.path() / "junk.png", s));
  // The surface still holds the last photo loaded above, which shows that the failed loads did not
  // resize or clear it.
  EXPECT_EQ(s.Width(), p.width);
}

// Checks that the first registration of an extension wins, that lookups ignore case and that
// removing one entry keeps the others in order.
TEST_F(Bitmaps, RegistryKeepsTheFirstHandlerAndItsOrder) {
  TGfxBitmapManager& m = GfxBitmapManager();
  ASSERT_EQ(m.Associations().size(), GfxPictureExtensions.size());
  TGfxCustomBitmap* bridge = m.AssociatedHandler(".PNG");
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(bridge->Desc, "Imaging Library");
  // Has to be refused below: it is a local object, and a registry that accepted it would keep a
  // dangling pointer after this test.
  TGfxImagingBitmap other;
  EXPECT_FALSE(m.RegisterExt(".Png", &other));
  EXPECT_EQ(m.AssociatedHandler(".png"), bridge);
  m.UnregisterExt(".png");
  ASSERT_EQ(m.Associations().size(), 18u);
  // .png is the first entry of GfxPictureExtensions, so once it is removed, place i holds what was
  // at i + 1: place 0 now has the second extension.
  for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(m.Associations()[i].Extension, GfxPictureExtensions[i + 1]);
  // Puts .png back for the other tests, which share this registry. It succeeds only because the
  // extension was removed before; a duplicate would be refused as above.
  EXPECT_TRUE(m.RegisterExt(".png", bridge));
  EXPECT_EQ(m.AssociatedHandler(".jpeg"), bridge);
}

TEST_F(Bitmaps, SavedPicturesLoadBack) {
  const Tpicture p = rgbapicture();
  TSystemSurface s;
  // The size is set first so that Bits() has room for the whole picture; the copy itself checks
  // nothing.
  ASSERT_TRUE(s.SetSize(p.width, p.height));
  std::copy(p.argb.begin(), p.argb.end(), s.Bits());
  for (const char* name : {"saved.png", "saved.BMP", "saved.tga", "saved.tiff"}) {
    ASSERT_TRUE(GfxBitmapManager().SaveToFile(dir.path() / name, s)) << name;
    TSystemSurface back;
    ASSERT_TRUE(GfxBitmapManager().LoadFromFile(dir.path() / name, back)) << name;
    // The formats are all lossless and keep alpha, so the checksum has to match exactly.
    EXPECT_EQ(surfacesum(back), checksum(p)) << name;
  }
  std::string out;
  // The handler found for .png writes a BMP here: the extension passed in chooses the format, with
  // or without its dot, and the handler's own association does not matter.
  EXPECT_TRUE(GfxBitmapManager().AssociatedHandler(".png")->SaveToStream("bmp", out, s));
  EXPECT_EQ(out.substr(0, 2), "BM");
  // Only picture coders: nothing that would read or write other files.
  EXPECT_FALSE(GfxBitmapManager().AssociatedHandler(".png")->SaveToStream(".msl", out, s));
}

// Sizes from headers are refused before any decoder allocates for them.
TEST_F(Bitmaps, ImpossibleSizesFailCleanly) {
  std::string png = magickencode(opaquepicture(), "PNG24");
  // A PNG stores its width as four bytes, highest first, at offset 16: after the 8-byte signature
  // and the header chunk's length and type, 4 bytes each.
  png[16] = 0x00, png[17] = 0x01, png[18] = 0x00, png[19] = 0x00;  // width 65536
  std::string tga = tgaencode(opaquepicture(), false, true);
  // TGA keeps its width at offset 12 in two bytes, lowest first, so 65535 is the largest it can
  // state.
  tga[12] = static_cast<char>(0xFF), tga[13] = static_cast<char>(0xFF);  // width 65535
  // Only a header, with no pixels after it. At four bytes each, 100000 x 100000 pixels would take
  // 40 GB, and the pixel count alone no longer fits in 32 bits.
  std::string pam = "P7\nWIDTH 100000\nHEIGHT 100000\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  // 70000 x 70000 is 4.9 billion pixels, also past the 32-bit limit of about 4.29 billion.
  std::string pnm = "P6\n70000 70000\n255\n";
  // A small screen, a stray byte, then an image of 65535 x 65535.
  std::string gif(
      "GIF89a\x10\x00\x0c\x00\x00\x00\x00"
      "x,\0\0\0\0\xff\xff\xff\xff\x00",
      24);
  TSystemSurface s;
  for (const std::string& bytes : {png, tga, pam, pnm, gif}) {
    // All five go in as .png, since the bytes choose the decoder. The surface is shared and starts
    // empty, so a width of 0 after each load shows that no refused header resized it.
    EXPECT_FALSE(GfxBitmapManager().LoadFromStream(".png", bytes, s)) << bytes.substr(0, 2);
    EXPECT_EQ(s.Width(), 0);
  }
}

}  // namespace
}  // namespace vm
