// The game folders the builder writes, checked from outside with unzip: the
// demo game is complete, protected members need the password, raw members
// keep their names, pictures and tones have the stated sizes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "core/base.h"
#include "core/files.h"
#include "mkgame/mkgame.h"
#include "support/tempdir.h"
#include "tools/folderprobe.h"

namespace vm::mkgame {
namespace {

using namespace probe;

// Builds game folders in temporary directories and inspects them with unzip, independently of the
// game's own archive reading. A typical test parses a description, passes it to writegame and then
// compares listings, member bytes or decoded pictures under the data folder. Font archives lie
// inside fonts.dat, so a test first extracts one to a file beside data, which unzip can then open.
// Listings compared as vectors also fix the order of the members; those turned into sets do not.
const fs::path demojson = fs::path(VM_SOURCE_DIR) / "demo" / "demo.json";

TEST(MkgameFolder, TheDemoGameIsComplete) {
  Ttempdir dir;
  const Rgamedesc game = parsedescriptionfile(demojson);
  writegame(game, dir.path());
  const fs::path data = dir.path() / "data";
  for (const char* f : {"game.nfo", "game.dat", "gfx.dat", "sfx.dat", "music.dat", "fonts.dat", "movie.dat", "font.png",
                        "font.xml", "hole.png", "loading.png"}) {
    EXPECT_TRUE(fileexists(data / f)) << f;
  }
  for (const char* a : {"game.dat", "gfx.dat", "sfx.dat", "music.dat", "fonts.dat"}) {
    // With -t unzip unpacks the members and compares their checksums, so an exit status of 0
    // covers the contents as well as the directory.
    EXPECT_EQ(run("unzip -tq " + quoted(data / a)), 0) << a;
  }
  EXPECT_EQ(listing(data / "game.dat"), (std::vector<std::string>{"game.001", "game.002", "game.003", "game.006"}));
  // Every picture the demo names is in gfx.dat; every sound in sfx.dat.
  const auto gfx = listing(data / "gfx.dat");
  // A set, since the test asks only that these pictures are present, not where they stand or what
  // else is there.
  const std::set<std::string> pictures(gfx.begin(), gfx.end());
  for (const char* p :
       {"pointer.png", "hall.png", "garden.png", "door.png", "gate.png", "keyonfloor.png", "key.png", "hero_down.png"}) {
    EXPECT_TRUE(pictures.count(p)) << p;
  }
  EXPECT_EQ(listing(data / "sfx.dat"), (std::vector<std::string>{"step.wav", "chime.wav"}));
  EXPECT_EQ(listing(data / "fonts.dat"), (std::vector<std::string>{"font.001", "font.002"}));
  const auto hall = decodepng(member(data / "gfx.dat", "hall.png"));
  EXPECT_EQ(hall.width, 640u);
  EXPECT_EQ(hall.height, 480u);
  // An exact comparison: 480 comes before 640, and the last line too ends with CRLF.
  EXPECT_EQ(readfilebytes(data / "game.nfo"), "Vellumark Demo\r\n480\r\n640\r\n");
  // The stored member must be byte for byte what textmembers produces for the same description.
  EXPECT_EQ(member(data / "game.dat", "game.003"), textmembers(game).at("game.003"));
}

TEST(MkgameFolder, ProtectedMembersNeedThePassword) {
  Ttempdir dir;
  // Must equal the password in the description below, as the raw literal cannot refer to it.
  const std::string pw = "Sesame-open-12345678";
  // One protected entry is a bare member name and the other names its archive too; both forms have
  // to take effect.
  writegame(parsedescription(Tjson::parse(R"j({
    "password": "Sesame-open-12345678",
    "protect": ["door.png", "music.dat/theme.wav"],
    "objects": [ { "name": "door" }, { "name": "wall" } ],
    "pools": { "music": { "theme": "theme.wav" } }
  })j")),
            dir.path());
  const fs::path gfx = dir.path() / "data" / "gfx.dat", music = dir.path() / "data" / "music.dat";
  // A password is always passed for members that may be encrypted. The wrong one must give a
  // non-zero status, which shows that the member really is encrypted.
  EXPECT_NE(run("unzip -t -P wrong " + quoted(gfx) + " door.png"), 0);
  EXPECT_EQ(run("unzip -t -P " + pw + " " + quoted(gfx) + " door.png"), 0);
  // unzip ignores the password for a plain member, so success here shows that protecting door.png
  // left its neighbour alone.
  EXPECT_EQ(run("unzip -t -P wrong " + quoted(gfx) + " wall.png"), 0);  // not protected
  EXPECT_NE(run("unzip -t -P wrong " + quoted(music) + " theme.wav"), 0);
  EXPECT_EQ(run("unzip -t " + quoted(dir.path() / "data" / "game.dat")), 0);
}

TEST(MkgameFolder, ProtectAllReachesIntoTheFontArchivesButNotGameDat) {
  Ttempdir dir;
  // The description sets no password, so the builder has to fall back on its default, which the
  // constant below repeats.
  writegame(parsedescription(Tjson::parse(R"j({ "protect": "all", "objects": [ { "name": "door" } ] })j")), dir.path());
  const fs::path data = dir.path() / "data";
  const std::string pw = "vellumark-demo-pass1";
  // A wrong password does no harm on an archive without encrypted members, so this passes only if
  // game.dat stayed plain.
  EXPECT_EQ(run("unzip -t -P wrong " + quoted(data / "game.dat")), 0);
  EXPECT_NE(run("unzip -t -P wrong " + quoted(data / "gfx.dat")), 0);
  EXPECT_EQ(run("unzip -t -P " + pw + " " + quoted(data / "gfx.dat")), 0);
  const fs::path nested = dir.path() / "font.001";
  // The password is needed twice: here to take font.001 out of fonts.dat, and below for the
  // members inside font.001 itself.
  writefilebytes(nested, member(data / "fonts.dat", "font.001", pw));
  EXPECT_EQ(listing(nested), (std::vector<std::string>{"fontdata.001", "font1.pn1", "font1.pn2"}));
  EXPECT_NE(run("unzip -t -P wrong " + quoted(nested)), 0);
  EXPECT_EQ(run("unzip -t -P " + pw + " " + quoted(nested)), 0);
}

TEST(MkgameFolder, RawMembersKeepTheirNamesAndOmissionsTakeEffect) {
  Ttempdir dir;
  // Inside this raw literal "..\\evil.png" is a JSON escape, so the member name holds a single
  // backslash.
  writegame(parsedescription(Tjson::parse(R"j({
    "objects": [ { "name": "door" }, { "name": "wall" } ],
    "languages": {},
    "raw": {
      "members": [ { "archive": "gfx.dat", "name": "../evil.png", "text": "x" },
                   { "archive": "gfx.dat", "name": "/abs/evil.png", "text": "y" },
                   { "archive": "gfx.dat", "name": "..\\evil.png", "lines": ["a", "b"] },
                   { "archive": "font.001", "name": "../font.txt", "text": "z" },
                   { "archive": "extra.dat", "name": "sub/x.png", "text": "w" } ],
      "omit": ["game.004", "gfx.dat/door.png", "hole.png", "movie.dat"]
    }
  })j")),
            dir.path());
  const fs::path data = dir.path() / "data";
  EXPECT_EQ(listing(data / "game.dat"), (std::vector<std::string>{"game.001", "game.002", "game.003", "game.006"}));
  // Raw members follow the generated ones in the order of the description, with their names
  // unchanged, and the omitted door.png is gone.
  EXPECT_EQ(listing(data / "gfx.dat"),
            (std::vector<std::string>{"pointer.png", "wall.png", "../evil.png", "/abs/evil.png", "..\\evil.png"}));
  // The C++ literal yields two backslashes, which unzip's pattern matching reads as one. The
  // "lines" form ends each line with CRLF, the last one included.
  EXPECT_EQ(member(data / "gfx.dat", "..\\\\evil.png"), "a\r\nb\r\n");
  // No generated member belongs to extra.dat; the raw entry alone brings the archive into being.
  EXPECT_EQ(listing(data / "extra.dat"), std::vector<std::string>{"sub/x.png"});
  EXPECT_FALSE(fileexists(data / "hole.png"));
  EXPECT_FALSE(fileexists(data / "movie.dat"));
  // The counterpart to the two omissions above: a file that was not listed is still written.
  EXPECT_TRUE(fileexists(data / "font.png"));
  const fs::path nested = dir.path() / "font.001";
  writefilebytes(nested, member(data / "fonts.dat", "font.001"));
  // In a nested archive, too, the raw member comes after the generated ones.
  EXPECT_EQ(listing(nested).back(), "../font.txt");
}

TEST(MkgameFolder, PicturesHaveTheStatedOrTheNamingThingsSize) {
  Ttempdir dir;
  writegame(parsedescription(Tjson::parse(R"j({
    "objects": [ { "name": "door", "width": 60, "height": 160 } ],
    "rooms": [ { "name": "hall", "width": 800, "height": 300 } ],
    "items": [ { "name": "key" } ],
    "media": { "pictures": { "key": { "size": [33, 17], "color": "#FF8000", "border": 2 } },
               "missing": ["door"], "loading": { "size": [20, 10] } }
  })j")),
            dir.path());
  const fs::path gfx = dir.path() / "data" / "gfx.dat";
  const auto names = listing(gfx);
  // The door is listed as missing, so its picture is absent although an object names it.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"pointer.png", "key.png", "hall.png"}));
  const auto key = decodepng(member(gfx, "key.png"));
  // ASSERT, because the pixel indexes below are worked out for a width of 33 and could run past a
  // smaller picture.
  ASSERT_EQ(key.width, 33u);
  ASSERT_EQ(key.height, 17u);
  EXPECT_EQ(key.pixels[0], 0u);                    // the border is transparent
  // Row 2, column 2 is index 2 * 33 + 2 = 68, the first pixel inside a border two wide.
  EXPECT_EQ(key.pixels[2 * 33 + 2], 0xFF8000FFu);  // the inside is the colour
  // Column 31 is where the right border starts, as 33 - 2 = 31.
  EXPECT_EQ(key.pixels[2 * 33 + 31], 0u);
  const auto hall = decodepng(member(gfx, "hall.png"));
  EXPECT_EQ(std::make_pair(hall.width, hall.height), std::make_pair(800u, 300u));
  const auto loading = decodepng(readfilebytes(dir.path() / "data" / "loading.png"));
  EXPECT_EQ(std::make_pair(loading.width, loading.height), std::make_pair(20u, 10u));
  const auto hole = decodepng(readfilebytes(dir.path() / "data" / "hole.png"));
  EXPECT_EQ(hole.pixels.front(), 0u);
  // The centre pixel: half the height in whole rows, then half a row. It is opaque white, while
  // the corner is fully transparent.
  EXPECT_EQ(hole.pixels[hole.height / 2 * hole.width + hole.width / 2], 0xFFFFFFFFu);

  // A second build without the loading picture leaves none behind.
  writegame(parsedescription(Tjson::parse("{}")), dir.path());
  EXPECT_FALSE(fileexists(dir.path() / "data" / "loading.png"));
}

TEST(MkgameFolder, TonesHaveTheStatedLength) {
  const std::string wav = wavbytes(250, 440, 8000);
  // 250 ms at 8000 samples a second are 2000 samples of two bytes, after a 44-byte header.
  ASSERT_EQ(wav.size(), 44u + 4000u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own eight leading bytes, hence 36 rather than 44.
  EXPECT_EQ(le32(wav, 4), 36u + 4000u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 24), 8000u);   // samples per second
  EXPECT_EQ(le32(wav, 28), 16000u);  // bytes per second: 16-bit mono
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), 4000u);

  Ttempdir dir;
  writegame(parsedescription(Tjson::parse(R"j({
    "pools": { "sounds": { "bell": "Bell.WAV", "step": "step.wav" } },
    "media": { "sounds": { "bell": { "ms": 100, "rate": 11025 } }, "missing": ["step"] }
  })j")),
            dir.path());
  const fs::path sfx = dir.path() / "data" / "sfx.dat";
  // The name given as Bell.WAV is stored in lower case, and the missing step.wav leaves no member.
  EXPECT_EQ(listing(sfx), std::vector<std::string>{"bell.wav"});
  const std::string bell = member(sfx, "bell.wav");
  // 100 ms at 11025 samples a second would be 1102.5 samples; the half sample is dropped, leaving
  // 2204 bytes.
  EXPECT_EQ(le32(bell, 40), 2u * 1102u);
}

TEST(MkgameFolder, TwelveFontsGiveTheNestedArchiveNames) {
  Ttempdir dir;
  std::string fonts;
  // Joins twelve empty objects with commas, so the fonts take all their settings from the
  // defaults.
  for (int n = 1; n <= 12; ++n) fonts += std::string(n > 1 ? "," : "") + "{}";
  writegame(parsedescription(Tjson::parse(R"j({ "fonts": [)j" + fonts + "] }")), dir.path());
  const fs::path data = dir.path() / "data";
  // The number is appended to a fixed "00" and not padded to a width, so font.009 is followed by
  // font.0010.
  EXPECT_EQ(listing(data / "fonts.dat"),
            (std::vector<std::string>{"font.001", "font.002", "font.003", "font.004", "font.005", "font.006",
                                      "font.007", "font.008", "font.009", "font.0010", "font.0011", "font.0012"}));
  const fs::path nested = dir.path() / "font.0010";
  writefilebytes(nested, member(data / "fonts.dat", "font.0010"));
  EXPECT_EQ(listing(nested), (std::vector<std::string>{"fontdata.0010", "font10.pn1", "font10.pn2"}));
  // A sheet holds rowcount x colcount cells of patwidth x patheight.
  const auto sheet = decodepng(member(nested, "font10.pn1"));
  // 16 cells of 16 pixels across and 8 cells of 20 down, 256 x 160 in all.
  EXPECT_EQ(std::make_pair(sheet.width, sheet.height), std::make_pair(16u * 16u, 8u * 20u));
  const std::string xml = readfilebytes(data / "font.xml");
  // The description names no system font, yet font.xml must still carry a default one, with an
  // item for "A" (65).
  EXPECT_NE(xml.find("<font width=\"8\" height=\"12\">"), std::string::npos);
  EXPECT_NE(xml.find("<item ascii=\"65\" "), std::string::npos);
}

}  // namespace
}  // namespace vm::mkgame
