// Name lookups, picture names and the image table, quads and colours,
// language references and the effect presets.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "state/names.h"
#include "support/tempdir.h"
#include "sys/audio.h"
#include "sys/imagelist.h"

namespace vm {
namespace {

// The lookups read the global state g, which outlives a test. It is reset before and after, so
// names written by one test cannot answer a lookup in another. Fixtures built on this one call its
// SetUp before adding their own setup.
class Lookups : public ::testing::Test {
 protected:
  void SetUp() override { resetglobals(); }
  void TearDown() override { resetglobals(); }
};

// Case, a missing last letter and a trailing blank are enough to miss, and of two equal names the
// lower index wins. An empty name asks for a free entry: rooms answer from roomcount, here 4,
// while objects and characters look for an entry without a name.
TEST_F(Lookups, NamesMatchExactlyAndFirst) {
  g.rooms[1].name = "hall";
  g.rooms[2].name = "cellar";
  g.rooms[3].name = "hall";
  g.roomcount = 3;
  g.objects[3000].name = "lamp";
  g.characters[7].name = "ann";
  g.characters[9].name = "ann";
  EXPECT_EQ(roomindex("hall"), 1);
  EXPECT_EQ(roomindex("cellar"), 2);
  EXPECT_EQ(roomindex("Hall"), -1);
  EXPECT_EQ(roomindex("hal"), -1);
  EXPECT_EQ(roomindex(""), g.roomcount + 1);  // the first free room
  EXPECT_EQ(objectindex("lamp"), 3000);
  EXPECT_EQ(objectindex(""), 1);
  EXPECT_EQ(characterindex("ann"), 7);
  EXPECT_EQ(characterindex("ann "), -1);
  // With no unnamed character left, the search for an empty name must fail instead of returning an
  // index past the table.
  for (auto& c : g.characters) c.name = "x";
  EXPECT_EQ(characterindex(""), -1);  // full: no free entry
}

// The variable index answers as the scan over the table does, whatever
// wrote the names in between: creations in the first free slot, renames and
// clears anywhere (the end of the table most), writes of whole entries, of
// the whole table at once and through a reference taken before the lookup,
// the loader's clearing and resets of the state.
TEST_F(Lookups, VariableIndexGivesTheScansAnswers) {
  // The names differ only in case, length or a trailing blank, so an index that matches loosely is
  // caught. The empty name stands for a free slot, and having few names makes repeats common.
  const std::vector<std::string> names = {"", "a", "b", "ab", "A", "a ", "x"};
  // The fixed seed makes the generator give the same numbers on each run, so a failing step can be
  // reproduced.
  std::mt19937 random(9);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const auto anyname = [&] { return names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))]; };
  // One pick in four falls anywhere in 1 to 3000; the others fall in the last eleven slots, 2990
  // to 3000.
  const auto anyslot = [&] { return pick(4) == 0 ? 1 + pick(3000) : 2990 + pick(11); };
  const auto check = [&](int step) {
    for (const std::string& n : names) {
      // findfirst walks the table itself and gives the answer the index must match. as_const lets
      // it read without taking writable access to the table, so the check does not itself look
      // like a write.
      ASSERT_EQ(variableindex(n), findfirst(std::as_const(g.gameints), &Rgameint::name, n))
          << "name '" << n << "' after step " << step;
    }
    // This name is not in the list above, so a hit could only come from a wrong or stale entry.
    ASSERT_EQ(variableindex("never"), -1);
  };
  for (int step = 0; step < 4000; ++step) {
    switch (pick(10)) {
      case 0: {  // creation, as setnum does
        // The lookup of the empty name gives the first free slot, or -1 when the table is full, in
        // which case nothing is written. The chosen name may itself be empty, and the slot then
        // stays free.
        const int i = variableindex("");
        if (i != -1) g.gameints[i].name = anyname();
        break;
      }
      case 1:
      case 2:
        g.gameints[anyslot()].name = anyname();
        break;
      case 3:
        g.gameints[anyslot()].name.clear();
        break;
      case 4:
        // Assigning a whole entry changes the name without touching the name field directly, and
        // the index has to notice that too.
        g.gameints[anyslot()] = Rgameint{anyname(), true, "t", 1, 1};
        break;
      case 5: {  // a reference taken, written, then looked up through
        Rgameint& v = g.gameints[anyslot()];
        v.name = anyname();
        v.wert = step;
        break;
      }
      case 6:
        // Two separate rare draws: clear the whole table, or else give each entry a random name.
        // The second also fills thousands of slots at once, which single writes would hardly
        // manage.
        if (pick(20) == 0) {
          for (Rgameint& v : g.gameints) v = Rgameint{};
        } else if (pick(20) == 0) {
          for (Rgameint& v : g.gameints) v.name = anyname();
        }
        break;
      case 7:
        if (pick(40) == 0) resetglobals();
        break;
      // Two draws in ten write nothing, so the next check repeats the lookups on an unchanged
      // table.
      default:
        break;
    }
    check(step);
    // An ASSERT inside the lambda only leaves the lambda. Without this test the loop would go on
    // and report the same mismatch thousands of times.
    if (HasFatalFailure()) return;
  }
}

// The script index answers as the scan does, through renames anywhere,
// whole-table writes and resets of the state.
TEST_F(Lookups, ScriptIndexGivesTheScansAnswers) {
  const std::vector<std::string> names = {"", "main", "cut", "Main", "cut "};
  std::mt19937 random(5);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int step = 0; step < 3000; ++step) {
    const std::string& name = names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))];
    // As with the variables, three picks in four fall at the end of the table, here 4990 to 5000.
    const int slot = pick(4) == 0 ? 1 + pick(5000) : 4990 + pick(11);
    switch (pick(8)) {
      case 0:
        if (const int i = scriptindex(""); i != -1) g.scripts[i].name = name;
        break;
      case 1:
        if (pick(30) == 0) {
          // The whole table gets one and the same name, so its lookup must give the first entry.
          // If that name is not empty, no free slot is left and case 0 does nothing until a rename
          // clears one.
          for (Rcutscene& c : g.scripts) c.name = name;
        }
        break;
      case 2:
        if (pick(40) == 0) resetglobals();
        break;
      default:
        // Five draws in eight come here, so single renames make up most of the writes.
        g.scripts[slot].name = name;
        break;
    }
    for (const std::string& n : names) {
      ASSERT_EQ(scriptindex(n), findfirst(std::as_const(g.scripts), &Rcutscene::name, n)) << n << " step " << step;
    }
  }
}

// The name asked for is turned to lower case and then compared exactly with the stored one. Entry
// 1, "Door", can therefore never match, and even a request for "Door" is answered by entry 2.
TEST_F(Lookups, ImagefilenameFindsOnlyLowerCaseEntries) {
  g.imagepool.name[1] = "Door";
  g.imagepool.endung[1] = "png";
  g.imagepool.name[2] = "door";
  g.imagepool.endung[2] = "jpg";
  g.imagepool.name[15000] = "sky";
  g.imagepool.endung[15000] = "tga";
  EXPECT_EQ(imagefilename("Door"), "door.jpg");
  EXPECT_EQ(imagefilename("DOOR"), "door.jpg");
  EXPECT_EQ(imagefilename("sky"), "sky.tga");
  // A miss is the text "-1", neither an empty string nor a number, and callers have to compare
  // against that.
  EXPECT_EQ(imagefilename("doors"), "-1");
  g.imagepool.name[3] = "\xC4pfel";  // a capital outside A-Z stays as it is
  g.imagepool.endung[3] = "png";
  EXPECT_EQ(imagefilename("\xC4PFEL"), "\xC4pfel.png");
}

// An image list that loads every file except those named "bad.png".
class Tfakeimages : public Timagelist {
 public:
  int addfromfile(const std::filesystem::path& file, const std::string& key, bool mipmapping) override {
    // The key is noted before the result is decided, so a failed load counts as an attempt as
    // well. A successful load gets the next id, starting at 7.
    loads.push_back(key + (mipmapping ? "" : " (no mipmaps)"));
    return file.filename() == "bad.png" ? -1 : next++;
  }
  // Width and height start from different bases, 100 and 200, so swapped sizes would show. Only
  // the width call is logged, which is enough to tell whether sizes were asked for.
  int texturewidthsum(int id) override {
    sized.push_back(id);
    return 100 + id;
  }
  int textureheightsum(int id) override { return 200 + id; }
  void remove(int) override {}

  std::vector<std::string> loads;
  std::vector<int> sized;
  int next = 7;
};

class Imagetable : public Lookups {
 protected:
  void SetUp() override {
    Lookups::SetUp();
    // An id of -1 marks a slot as free. It is set after the reset, so these tests start with slots
    // 1 to 15100 free.
    for (int slot = 1; slot <= 15100; ++slot) g.imagetable[slot].id = -1;
    setimagelist(&images);
  }
  void TearDown() override {
    // The global setting only points at the images member, so it is cleared before the fixture and
    // that member are destroyed.
    setimagelist(nullptr);
    Lookups::TearDown();
  }
  Tfakeimages images;
};

TEST_F(Imagetable, RegisterFillsTheFirstFreeSlot) {
  g.imagetable[1].id = 3;
  EXPECT_EQ(freeimageslot(), 2);
  // Slot 1 is taken by the id set above, so the picture goes to slot 2. It gets the first id, 7,
  // and from it the sizes 107 and 207.
  EXPECT_EQ(registerimage("obj_door", "/tmp/door.png"), 2);
  const Rimg& img = g.imagetable[2];
  EXPECT_EQ(img.name, "obj_door");
  EXPECT_EQ(img.id, 7);
  EXPECT_EQ(img.width, 107);
  EXPECT_EQ(img.height, 207);
  EXPECT_EQ(images.loads, std::vector<std::string>{"obj_door"});  // with mipmaps
  EXPECT_EQ(freeimageslot(), 3);
}

TEST_F(Imagetable, AFailedLoadLeavesTheSlotFree) {
  EXPECT_EQ(registerimage("obj_bad", "/tmp/bad.png"), -1);
  // The slot is filled in only after the load succeeds. Otherwise a failed picture would leave a
  // name behind in a slot that still counts as free.
  EXPECT_EQ(g.imagetable[1].name, "");
  EXPECT_EQ(g.imagetable[1].id, -1);
  EXPECT_TRUE(images.sized.empty());  // no sizes read of an image that did not load
  EXPECT_EQ(freeimageslot(), 1);
}

TEST_F(Imagetable, AFullTableLoadsNothing) {
  for (int slot = 1; slot <= 15100; ++slot) g.imagetable[slot].id = slot;
  EXPECT_EQ(freeimageslot(), -1);
  EXPECT_EQ(registerimage("obj_door", "/tmp/door.png"), -1);
  // The free slot is looked for before the file is loaded; the other way round, a full table would
  // leave a loaded picture that no slot refers to.
  EXPECT_TRUE(images.loads.empty());
  g.imagetable[15100].id = -1;
  // 15100 is the last slot and can be used, so the search must include the upper end.
  EXPECT_EQ(registerimage("obj_door", "/tmp/door.png"), 15100);
}

TEST(Quads, SwapAndQuads) {
  // The lowest and the third byte change places, the middle one stays, and the top byte is
  // dropped: 11 22 33 becomes 33 22 11 and AA becomes 00.
  EXPECT_EQ(swaprb(0xAA112233u), 0x00332211u);
  EXPECT_EQ(swaprb(0x000000FFu), 0x00FF0000u);
  using Q = TPoint4;
  EXPECT_EQ(quadfromrect(1, 2, 3, 4), (Q{{{1, 2}, {3, 2}, {3, 4}, {1, 4}}}));
  // The last two numbers are a width and a height here, not a second corner: 1 + 10 = 11 and 2 +
  // 20 = 22. The mirrored form keeps the same four points but exchanges left and right within each
  // pair.
  EXPECT_EQ(quadfrombounds(1, 2, 10, 20), (Q{{{1, 2}, {11, 2}, {11, 22}, {1, 22}}}));
  EXPECT_EQ(quadfromboundsmirrored(1, 2, 10, 20), (Q{{{11, 2}, {1, 2}, {1, 22}, {11, 22}}}));
  // Fractions must survive: the corner opposite the start is 0.5 + 1.5 = 2 and 0.25 + 0.5 = 0.75.
  EXPECT_EQ(quadfrombounds(0.5, 0.25, 1.5, 0.5)[2], (TPoint2{2.0f, 0.75f}));
}

TEST_F(Lookups, LanguageReferences) {
  // A reference is "|#" followed by five digits, counted from zero, so "|#00003" means the fourth
  // entry. Text after the digits is dropped. Whatever does not resolve comes back unchanged: too
  // few digits, a letter or a sign among them, a number past the end, or a leading blank.
  g.baselang.speech = {"zero", "one", "two", "three"};
  g.baselang.row = {"row zero", "row one"};
  g.langs[2].speech = {"null", "eins", "zwei", "drei"};
  g.langs[2].textout = {"aus"};
  struct Case {
    const char* text;
    const char* kind;
    const char* result;
  } base[] = {
      {"|#00003xyz", "speech", "three"}, {"|#00000", "speech", "zero"},      {"hello", "speech", "hello"},
      {"|#00004", "speech", "|#00004"},  {"|#12", "speech", "|#12"},         {"|#0a003", "speech", "|#0a003"},
      {"|#-0001", "speech", "|#-0001"},  {"|#00001", "showinfo", "|#00001"},  // an empty list
      {"|#00001", "music", "|#00001"},   {" |#00001", "speech", " |#00001"},
  };
  for (const auto& c : base) EXPECT_EQ(translatetext(c.text, c.kind), c.result) << c.text << " " << c.kind;
  EXPECT_EQ(translaterow("|#00001", "row"), "row one");
  // Rows and texts have separate lookups. Each returns the reference unchanged for the other's
  // kind, although the entry exists.
  EXPECT_EQ(translaterow("|#00001", "speech"), "|#00001");
  EXPECT_EQ(translatetext("|#00001", "row"), "|#00001");

  g.langindex = 2;
  EXPECT_EQ(translatetext("|#00002", "speech"), "zwei");
  EXPECT_EQ(translatetext("|#00000", "textout"), "aus");
  // Language 2 has no rows, and the lookup does not fall back to the base language's "row one".
  EXPECT_EQ(translaterow("|#00001", "row"), "|#00001");
  g.langindex = 11;
  EXPECT_EQ(translatetext("|#00002", "speech"), "|#00002");
}

TEST(Folderofpath, BackslashOrSlash) {
  // The last separator is cut off together with the file name. No separator at all and one at the
  // very start both give an empty folder.
  EXPECT_EQ(folderofpath("C:\\games\\demo\\game.exe"), "C:\\games\\demo");
  EXPECT_EQ(folderofpath("/home/ann/game"), "/home/ann");
  EXPECT_EQ(folderofpath("game.exe"), "");
  EXPECT_EQ(folderofpath("\\x"), "");
}

// ---- effect presets -----------------------------------------------------------------------------

std::uint32_t silence(audio::handle, void*, std::uint32_t length, void*) { return length; }

class Effectpresets : public Lookups {
 protected:
  void SetUp() override {
    Lookups::SetUp();
    audio::setaudiolayer(&layer);
    // The effects need a channel to sit on, so a silent stream is created in the headless layer.
    // The layer has to be set first and is unset in TearDown before it is destroyed.
    stream = layer.streamcreate(44100, 2, 0, silence, nullptr);
  }
  void TearDown() override {
    audio::setaudiolayer(nullptr);
    Lookups::TearDown();
  }
  // Preset n of type typ: row typ holds value(typ, k), the other rows -1.
  static float value(int typ, int k) { return static_cast<float>(typ) + static_cast<float>(k) / 10.0f; }
  static std::vector<float> values(int typ, int count) {
    std::vector<float> v;
    for (int k = 1; k <= count; ++k) v.push_back(value(typ, k));
    return v;
  }
  static void preset(int n, int typ) {
    g.dspeffects[n].typ = typ;
    // Rows and columns count from 1. The -1 in the other rows shows up if a preset is read from a
    // row that is not its type's.
    for (int row = 1; row <= 6; ++row) {
      for (int k = 1; k <= 6; ++k) g.dspeffects[n].werte[row][k] = row == typ ? value(typ, k) : -1.0f;
    }
  }
  template <class P>
  P params(audio::handle fx) {
    audio::Tfxparams p;
    // The parameters come back as a variant, and std::get throws if the effect behind the handle
    // is of another kind than P.
    EXPECT_TRUE(layer.fxgetparameters(fx, p));
    return std::get<P>(p);
  }

  audio::Theadlessaudio layer;
  audio::handle stream = 0;
};

TEST_F(Effectpresets, EachTypeSetsItsFieldsFromItsRow) {
  const auto reverb = layer.channelsetfx(stream, audio::Tfxkind::freeverb, 0);
  const auto echo = layer.channelsetfx(stream, audio::Tfxkind::echo, 0);
  const auto chorus = layer.channelsetfx(stream, audio::Tfxkind::chorus, 0);
  const auto distortion = layer.channelsetfx(stream, audio::Tfxkind::distortion, 0);
  const auto phaser = layer.channelsetfx(stream, audio::Tfxkind::phaser, 0);
  // Fields the preset does not set keep the effect's values.
  audio::Tfreeverbparams frozen;
  // Neither this mode nor the phaser's frequency comes from a preset. Setting them beforehand
  // shows whether applydsp changes the current parameters or overwrites them with fresh ones.
  frozen.lMode = 1;
  ASSERT_TRUE(layer.fxsetparameters(reverb, frozen));
  audio::Tphaserparams lowfreq;
  lowfreq.fFreq = 50;
  ASSERT_TRUE(layer.fxsetparameters(phaser, lowfreq));
  for (int typ = 1; typ <= 5; ++typ) preset(typ, typ);

  applydsp(reverb, 1);
  const auto r = params<audio::Tfreeverbparams>(reverb);
  // The fields are listed in column order, so column 1 is the dry mix and column 5 the width. Both
  // sides come from the same calculation, so exact comparison works.
  EXPECT_EQ((std::vector<float>{r.fDryMix, r.fWetMix, r.fRoomSize, r.fDamp, r.fWidth}), values(1, 5));
  EXPECT_EQ(r.lMode, 1);
  // Applying a reverb preset also leaves its values in the global state, not just in the effect.
  EXPECT_EQ(g.freeverbparams.fWidth, value(1, 5));

  applydsp(echo, 2);
  const auto e = params<audio::Techoparams>(echo);
  // Echo uses only the first four columns; chorus below uses six, the other types five.
  EXPECT_EQ((std::vector<float>{e.fDryMix, e.fWetMix, e.fFeedback, e.fDelay}), values(2, 4));

  applydsp(chorus, 3);
  const auto c = params<audio::Tchorusparams>(chorus);
  EXPECT_EQ((std::vector<float>{c.fDryMix, c.fWetMix, c.fFeedback, c.fMinSweep, c.fMaxSweep, c.fRate}), values(3, 6));

  applydsp(distortion, 4);
  const auto d = params<audio::Tdistortionparams>(distortion);
  EXPECT_EQ((std::vector<float>{d.fDryMix, d.fWetMix, d.fFeedback, d.fVolume, d.fDrive}), values(4, 5));

  applydsp(phaser, 5);
  const auto p = params<audio::Tphaserparams>(phaser);
  EXPECT_EQ((std::vector<float>{p.fDryMix, p.fWetMix, p.fFeedback, p.fRate, p.fRange}), values(5, 5));
  EXPECT_EQ(p.fFreq, 50.0f);
}

TEST_F(Effectpresets, OtherTypesAndPresetsDoNothing) {
  const auto chorus = layer.channelsetfx(stream, audio::Tfxkind::chorus, 0);
  // Types 6 and 0 lie just outside the five that are handled. Row 6 holds real values here, so a
  // preset applied by mistake would be noticed.
  preset(1, 6);
  preset(2, 0);
  const auto before = layer.count("fxsetparameters");
  applydsp(chorus, 1);
  applydsp(chorus, 2);
  // Presets 0 and 26 were never filled by this test and must do nothing either.
  applydsp(chorus, 0);
  applydsp(chorus, 26);
  // Counting the calls also catches a write that happens to set the same values again, which the
  // comparison of fRate alone would miss.
  EXPECT_EQ(layer.count("fxsetparameters"), before);
  EXPECT_EQ(params<audio::Tchorusparams>(chorus).fRate, audio::Tchorusparams{}.fRate);
}

}  // namespace
}  // namespace vm
