// The globals: initial values, index ranges, free slots and the reset.
#include "state/globals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vm {
namespace {

// Checks the life of the global state g: its initial values, the limits of its arrays, the storage
// they take when written, and the two ways to clear it. resetglobals puts the initial values back
// in place, while freeglobals, paired with initglobals, empties texts and leaves lists alone.
// Reading through a const reference neither allocates storage nor marks an entry as touched, so
// many tests bind g to a const reference before they look at it. The fixture resets g before and
// after a test, because the tests write to the same object.
class Globals : public ::testing::Test {
 protected:
  void SetUp() override { resetglobals(); }
  void TearDown() override { resetglobals(); }
};

// ---- initial values ------------------------------------------------------------------
struct Initialcase {
  // The member and the expected value as source text, shown when the check fails.
  const char* name;
  // Does the comparison when called, so it sees the state after SetUp and not the state at the
  // time the table was built.
  std::function<bool()> holds;
};

// The lambda needs no capture because g is a global. The value is put in parentheses so that an
// expression with operators is compared as a whole.
#define INITIAL(member, value)                               \
  Initialcase {                                              \
#member " = " #value, [] { return g.member == (value); } \
  }

// Many indices start at -1, which is outside the range of a table that starts at 1 and so cannot
// be mistaken for an entry. The initial focus character includes the quotes as part of its text.
TEST_F(Globals, EveryNonZeroInitialValue) {
  const std::vector<Initialcase> cases = {
      INITIAL(gamestate, Tgamestate::prepreloading),
      INITIAL(activeroom, -1),
      INITIAL(nextscreenchange, -1),
      INITIAL(gamespeed, 1.0),
      INITIAL(instancemutex, -1),
      INITIAL(focuschar, "\"none\""),
      INITIAL(lastfocuschar, "\"none\""),
      INITIAL(selfchar, -1),
      INITIAL(cursorvisible, true),
      INITIAL(iteminsertpos, -1),
      INITIAL(currentinventory, 1),
      INITIAL(mainscript, -1),
      INITIAL(currentfunction, 1),
      INITIAL(speechtexton, true),
      INITIAL(textpace, 3),
      INITIAL(mainfont, 1),
      INITIAL(systemfontindex, -1),
      INITIAL(offspeechalign, "center"),
      INITIAL(textscenelayout, 2),
      INITIAL(textscenemark, 1),
      INITIAL(textscenecolor, 0x888888),
      INITIAL(textscenehicolor, 0xC0C0C0),
      INITIAL(textscenebgcolor, 0xF0FBFF),
      INITIAL(textrefreshindex, 1),
      INITIAL(anyroom, -1),
      INITIAL(scrollstep, 4),
      INITIAL(camerafollow, true),
      INITIAL(runfactor, 1.75),
      INITIAL(uitransparency, Int64{0xFF000000}),
      INITIAL(fxshapesenabled, true),
      INITIAL(subroomindex, -1),
      INITIAL(subroomcolor, 0xFFFFFF),
      INITIAL(coinroom, -1),
      INITIAL(coincolor, 0xFFFFFF),
      INITIAL(taskbarstep, 10),
      INITIAL(menuslot, 1),
      INITIAL(menuenabled, true),
      INITIAL(musicvolset, 1000),
      INITIAL(musicvolnow, 1000),
      INITIAL(musicfadestep, 40),
      INITIAL(musicducking, 1.0),
      INITIAL(musicpairvol1, 100),
      INITIAL(musicpairvol2, 100),
      INITIAL(crossfadetarget, -100),
      INITIAL(crossfadepos, -100),
      INITIAL(speechvol, 100),
      INITIAL(nextsoundslot, 1),
      INITIAL(nextloopslot, 1),
      INITIAL(particleindex, 1),
      INITIAL(fxblurmode, true),
      INITIAL(defaultblurmode, true),
      INITIAL(jigglestrength, 10),
      INITIAL(gameinfokind, 1),
      INITIAL(gameinfopage, 1),
      INITIAL(scenetarget, -1),
      INITIAL(uitarget, -1),
      INITIAL(noisetargets, -1),
      INITIAL(colornoisetargets, -1),
      INITIAL(scanlinetarget, -1),
      INITIAL(pixeltarget2, -1),
      INITIAL(pixeltarget4, -1),
      INITIAL(pixeltarget8, -1),
      INITIAL(ghosttargets, -1),
      INITIAL(worktargets, -1),
      INITIAL(transitiontarget, -1),
      INITIAL(fxmasktargets, -1),
  };
  // A failed check does not end the loop, so one run reports every wrong initial value by name.
  for (const auto& c : cases) EXPECT_TRUE(c.holds()) << c.name;
}

TEST_F(Globals, EverythingElseStartsZeroOrEmpty) {
  const std::vector<Initialcase> cases = {
      // Before a game is loaded: no room state, no counts.
      INITIAL(fadestate, Tfadestate::none),
      INITIAL(startfailed, false),
      INITIAL(roomcount, 0),
      INITIAL(roomcharcount, 0),
      INITIAL(itemcount, 0),
      INITIAL(fontcount, 0),
      INITIAL(imagepoolcount, 0),
      INITIAL(soundcount, 0),
      INITIAL(musiccount, 0),
      // Values the loader sets start zero.
      INITIAL(loadingstatus, ""),
      INITIAL(pendingcountdown, 0),
      INITIAL(speechslot, 0),
      INITIAL(degtorad, 0.0),
      INITIAL(coarsecell, 0),
      INITIAL(finecell, 0.0),
      INITIAL(mainscriptname, ""),
      // Colours described with a default but set where they are used.
      INITIAL(menuframecolor, 0),
      INITIAL(menufillcolor, 0),
      // Pairs, records and references.
      INITIAL(actioncell, TPoint{}),
      INITIAL(mousexy, TPoint{}),
      INITIAL(mainpos, Rlinecol{}),
      INITIAL(coinrect, TRect{}),
      INITIAL(hoverchar, nullptr),
      INITIAL(drawnobj, nullptr),
      INITIAL(videograph, nullptr),
      INITIAL(renderdevice, nullptr),
      INITIAL(mainwin, nullptr),
      INITIAL(appfolder, std::filesystem::path()),
      INITIAL(effects.zoomnow, 0),
      INITIAL(effects.fog, false),
      INITIAL(particleset.speed, 0),
      INITIAL(cutmode.incutscene, false),
      INITIAL(imagetable[1].id, 0),
      INITIAL(loadingimage.id, 0),
      INITIAL(keystates[65].countdown, 0),
      INITIAL(roomchars[1].lookto, 0),
      INITIAL(channelinfo.freq, 0u),
  };
  for (const auto& c : cases) EXPECT_TRUE(c.holds()) << c.name;
  // Lists are checked by their count, since the table above compares members with a value.
  EXPECT_EQ(g.eventqueue.Count(), 0);
  EXPECT_EQ(g.globalinventorycount[1].Count(), 0);
}

// ---- index ranges --------------------------------------------------------------------
struct Rangecase {
  // The path of the array as written in the table below, used to label failures.
  const char* name;
  // The expected limits, written out by hand. Both ends are valid indices.
  int low, high;
  // The limits the array type itself declares, which must agree with the expected ones.
  std::pair<int, int> declared;
  std::function<void(int)> read;  // reads entry i through a const reference
};

// The path after "g." of an array; read through a const reference, so that
// no lazy storage is allocated.
#define RANGE(path, lo, hi)                                                   \
  Rangecase {                                                                 \
#path, lo, hi, std::pair < int,                                           \
        int>{std::remove_cvref_t < decltype(std::as_const(g).path)> ::low,    \
             std::remove_cvref_t < decltype(std::as_const(g).path)> ::high }, \
             [](int i) { (void)std::as_const(g).path[i]; }                    \
  }

// The limits are part of what other code relies on: some arrays start at 0, -1, -2 or 32 instead
// of 1. Nested paths such as rooms[1].walkmap[1] check the inner dimension separately from the
// outer one.
TEST_F(Globals, EveryIndexRange) {
  const std::vector<Rangecase> cases = {
      // Tables of records.
      RANGE(rooms, 1, 1000),
      RANGE(objects, 1, 3000),
      RANGE(characters, 1, 300),
      RANGE(roomchars, 1, 300),
      RANGE(items, 1, 1000),
      RANGE(groups, 1, 25),
      RANGE(scripts, 1, 5000),
      RANGE(functionslots, 1, 100),
      RANGE(gameints, 1, 3000),
      RANGE(gamebools, 1, 1000),
      RANGE(recentnums, 1, 20),
      RANGE(textlines, 1, 1000),
      RANGE(fontlist, 1, 100),
      RANGE(imagetable, -1, 15100),
      RANGE(langs, 1, 10),
      RANGE(dspeffects, 1, 25),
      RANGE(particles, 1, 500),
      RANGE(bolts, 1, 10),
      // Arrays.
      RANGE(savenames, 1, 10),
      RANGE(commandtable, 1, 20),
      RANGE(timercommands, 1, 100),
      RANGE(timercounts, 1, 100),
      RANGE(soundnames, 0, 41),
      RANGE(loopnames, 1, 10),
      RANGE(textchoices, 1, 9),
      RANGE(fpsvalues, 1, 8192),
      RANGE(ctxcolumn, 1, 106),
      RANGE(ctxline, 1, 106),
      RANGE(mainjumps, 1, 100),
      RANGE(loop1jumps, 1, 100),
      RANGE(loop2jumps, 1, 100),
      RANGE(keystates, 0, 255),
      RANGE(pathgrid, -2, 197),
      RANGE(pathgrid[-2], -2, 99),
      RANGE(globalinventory, 1, 5),
      RANGE(globalinventorypos, 1, 5),
      RANGE(globalinventorycount, 1, 5),
      RANGE(fxshapetargets, 1, 3),
      RANGE(fxmirrortargets, 1, 3),
      // Audio channel pools.
      RANGE(soundchannels, 0, 41),
      RANGE(sounddecoders, 0, 41),
      RANGE(soundfx, 0, 41),
      RANGE(soundpadding, 0, 41),
      RANGE(soundfreqs, 0, 41),
      RANGE(speechchannels, 1, 20),
      RANGE(speechdecoders, 1, 20),
      RANGE(speechfx, 0, 41),
      RANGE(speechpadding, 1, 20),
      RANGE(speechfreqs, 1, 20),
      RANGE(loopchannels, 1, 10),
      RANGE(loopdecoders, 1, 10),
      RANGE(loopfx, 1, 10),
      RANGE(looppadding, 1, 10),
      RANGE(loopfreqs, 1, 10),
      RANGE(musicstreams, 1, 2),
      RANGE(musicmodules, 1, 2),
      RANGE(musicstreamfreq, 1, 2),
      RANGE(musicmodulefreq, 1, 2),
      // Arrays inside the records.
      RANGE(objects[1].frame, 1, 300),
      RANGE(objects[1].animspeed, 1, 10),
      RANGE(objects[1].ani_count, 1, 10),
      RANGE(characters[1].frame, 1, 1080),
      RANGE(characters[1].animspeed, 1, 36),
      RANGE(characters[1].width, 1, 36),
      RANGE(characters[1].middle, 1, 36),
      RANGE(characters[1].extranames, 1, 20),
      RANGE(items[1].frame, 1, 500),
      RANGE(items[1].animspeed, 1, 10),
      RANGE(items[1].ani_step, 1, 10),
      RANGE(items[1].zustand_speicher, 1, 10),
      RANGE(rooms[1].walkmap, 1, 192),
      RANGE(rooms[1].walkmap[1], 1, 96),
      RANGE(rooms[1].objekt, 1, 200),
      RANGE(rooms[1].light, 1, 3),
      RANGE(rooms[1].lightist, 1, 3),
      RANGE(rooms[1].fxshape, 1, 3),
      RANGE(rooms[1].fxshape[1].ecken, 1, 4),
      RANGE(rooms[1].objekt[1].zustand_speicher, 1, 10),
      RANGE(rooms[1].objekt[1].ani_step, 1, 10),
      RANGE(rooms[1].objekt[1].lightsoll, 1, 3),
      RANGE(roomchars[1].lightist, 1, 3),
      RANGE(roomchars[1].zustandspeicher, 1, 10),
      RANGE(roomchars[1].anistep, 1, 36),
      RANGE(roomchars[1].anipos, 1, 36),
      RANGE(roomchars[1].dowait5, 1, 100),
      RANGE(roomchars[1].steps, 1, 255),
      RANGE(roomchars[1].inventory, 1, 5),
      RANGE(roomchars[1].inventory_pos, 1, 5),
      RANGE(roomchars[1].inventorycount, 1, 5),
      RANGE(groups[1].objs, 1, 20),
      RANGE(groups[1].objxy, 1, 20),
      RANGE(textmode.rows, 1, 5000),
      RANGE(textmode.rows[1], 1, 9),
      RANGE(textmode.rows[1][1], 1, 9),
      RANGE(mousedata.frame, 1, 250),
      RANGE(mousedata.commands, 1, 10),
      RANGE(mousedata.clickpoint, 1, 10),
      RANGE(fontlist[1].charwidths, 32, 255),
      RANGE(fontlist[1].charwidths2, 32, 255),
      RANGE(fontlist[1].images, 1, 30),
      RANGE(imagepool.name, 1, 15000),
      RANGE(moviepool.endung, 1, 15000),
      RANGE(animation.images, 1, 500),
      RANGE(dspeffects[1].werte, 1, 6),
      RANGE(dspeffects[1].werte[1], 1, 6),
      RANGE(effects.scratchx, 1, 3),
      RANGE(effects.dust, 1, 2),
      RANGE(effects.dust[1], 1, 4),
      RANGE(effects.heatlines, 0, 8192),
      RANGE(effects.corners, 1, 4),
      RANGE(effects.cornertargets, 1, 4),
      RANGE(effects.ghostcorners, 1, 5),
      RANGE(effects.ghostcorners[1], 1, 4),
      RANGE(particles[1].ani_step, 1, 10),
      RANGE(bolts[1].now, 1, 20),
      RANGE(bolts[1].previous, 1, 20),
  };
  // The declared limits are compared first, then the index check itself is exercised: both ends
  // must be readable and the neighbours just outside must throw. For pathgrid this means that -2
  // and 197 work while -3 and 198 raise an error.
  for (const auto& c : cases) {
    // Adds the array's name to the messages of all the checks in this round.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.declared, std::make_pair(c.low, c.high));
    EXPECT_NO_THROW(c.read(c.low));
    EXPECT_NO_THROW(c.read(c.high));
    EXPECT_THROW(c.read(c.low - 1), TEngineError);
    EXPECT_THROW(c.read(c.high + 1), TEngineError);
  }
  // Reading through const references allocated nothing.
  EXPECT_FALSE(g.rooms[1].walkmap.allocated(1));
  // Frames 1 and 300 of this object were both read in the loop above, so a read that allocated
  // would show here.
  EXPECT_FALSE(g.objects[1].frame.allocated(1));
  EXPECT_FALSE(g.textmode.rows.allocated(1));
}

TEST_F(Globals, AnOutOfRangeIndexIsTheListIndexError) {
  try {
    // The table ends at 1000. The index operator throws before the assignment is made, so nothing
    // is written.
    g.rooms[1001].name = "x";
    FAIL() << "no error";
  } catch (const TEngineError& e) {
    // The kind is checked as well as the type, because conversion errors use the same exception
    // class.
    EXPECT_EQ(e.kind(), Errorkind::listindex);
  }
}

// ---- slots and lazy storage -------------------------------------------------------------
TEST_F(Globals, AFreshStateHasOnlyFreeSlots) {
  // Going through the const reference selects the reading access. A loop over g itself would hand
  // out the entries for writing and mark them as touched.
  const Rglobals& s = g;
  for (const auto& r : s.rooms) {
    // An empty name is what marks a slot as free. The check stops the test at the first failure
    // instead of repeating it for the other entries.
    ASSERT_TRUE(r.name.empty());
    ASSERT_TRUE(r.objekt[1].instance.empty());  // a free room object slot
    // The last cell of the grid reads as its default value although no storage exists for it.
    ASSERT_EQ(r.walkmap[192][96].blocked, 0);
  }
  for (const auto& c : s.roomchars) ASSERT_TRUE(c.instance.empty());
  for (const auto& f : s.functionslots) ASSERT_TRUE(f.scriptname.empty());
  for (const auto& v : s.gameints) ASSERT_TRUE(v.name.empty());
  for (const auto& t : s.textlines) ASSERT_TRUE(t.name.empty());
  // None of those reads took memory.
  for (int r = 1; r <= 1000; ++r) {
    // allocated answers for the storage that would hold the given index, so index 1 stands for the
    // first part of the object table and index 192, in the next check, for the last part of the
    // grid.
    ASSERT_FALSE(s.rooms[r].objekt.allocated(1));
    ASSERT_FALSE(s.rooms[r].walkmap.allocated(192));
  }
}

// Storage comes in blocks of neighbouring entries. A write allocates the block that holds its
// index and no other, and the checks look at the entries on both sides of the block's edges.
TEST_F(Globals, LargeArraysTakeMemoryOnlyWhereWritten) {
  Rroom& room = g.rooms[3];
  // Row 10 lies in the block of rows 1 to 96, so row 96 exists after this write and row 97 does
  // not.
  room.walkmap[10][20].blocked = 1;
  EXPECT_TRUE(room.walkmap.allocated(96));
  EXPECT_FALSE(room.walkmap.allocated(97));  // the fine grid's second half
  // Objects come in blocks of 20. Index 25 brings in 21 to 40, which leaves 20 and 41 without
  // storage.
  room.objekt[25].instance = "door";
  EXPECT_TRUE(room.objekt.allocated(21));
  EXPECT_FALSE(room.objekt.allocated(20));
  EXPECT_FALSE(room.objekt.allocated(41));
  // Index 61 brings in frames 61 to 70, so 60 and 71 stay without storage.
  g.objects[2].frame[61].image1 = "a";  // first frame of state 3
  EXPECT_FALSE(g.objects[2].frame.allocated(60));
  EXPECT_TRUE(g.objects[2].frame.allocated(70));
  EXPECT_FALSE(g.objects[2].frame.allocated(71));
  // Rows come in blocks of 100: row 250 brings in 201 to 300.
  g.textmode.rows[250][9][9] = -1;
  EXPECT_TRUE(g.textmode.rows.allocated(201));
  EXPECT_FALSE(g.textmode.rows.allocated(301));
  // The storage belongs to the single room, so writing to room 3 leaves room 4 without a grid.
  EXPECT_FALSE(g.rooms[4].walkmap.allocated(1));
}

// ---- engine states ---------------------------------------------------------------------
TEST(Enginestates, EachStateHasItsEngineText) {
  // The texts are compared exactly, and the state none has an empty text. The release test further
  // down relies on that when it checks the text of the game state.
  const std::pair<Tgamestate, const char*> games[] = {{Tgamestate::none, ""},
                                                      {Tgamestate::prepreloading, "prepreloading"},
                                                      {Tgamestate::preloading, "preloading"},
                                                      {Tgamestate::loading, "loading"},
                                                      {Tgamestate::isloading, "isloading"},
                                                      {Tgamestate::loadingdone, "loadingdone"},
                                                      {Tgamestate::ingame, "ingame"},
                                                      {Tgamestate::closing, "closing"}};
  for (const auto& [state, text] : games) EXPECT_EQ(statetext(state), text);
  // The fade states have their own overload of statetext, with an empty text for none as well.
  const std::pair<Tfadestate, const char*> fades[] = {{Tfadestate::none, ""},
                                                      {Tfadestate::leer, "leer"},
                                                      {Tfadestate::fadein, "fadein"},
                                                      {Tfadestate::voll, "voll"},
                                                      {Tfadestate::fadeout, "fadeout"}};
  for (const auto& [state, text] : fades) EXPECT_EQ(statetext(state), text);
}

// ---- reset ---------------------------------------------------------------------------
TEST_F(Globals, ResetRestoresEveryInitialValueAtTheSameAddress) {
  // Other code may keep pointers into g, so the reset has to work on the same object instead of
  // replacing it.
  Rglobals* const before = &g;
  g.gamestate = Tgamestate::ingame;
  g.focuschar = "hero";
  g.activeroom = 7;
  // The values up to the reset differ from the initial ones, because a member that already had its
  // initial value would prove nothing.
  g.musicducking = 0.28;
  g.roomcount = 12;
  g.rooms[5].name = "hall";
  g.rooms[5].walkmap[10][20].blocked = 1;
  g.rooms[5].cellscript(3, 4).Add("on(enter) { }");
  g.rooms[5].objekt[1].instance = "door";
  g.objects[7].frame[31].image1 = "door_open";
  // The last frame of the table, so that the reset is also checked at the end of an array with
  // lazy storage.
  g.characters[2].frame[1080].image2 = "x";
  g.items[1].frame[500] = "script";
  g.textmode.rows[4000][1][1] = -1;
  g.roomchars[1].inventorycount[1].Add(5);
  g.globalinventory[1].Add("key");
  g.eventqueue.Add("block");
  g.effects.fog = true;
  g.particles[500].active = true;
  // A pointer into the state itself. After the reset it must be null, not merely point to an
  // emptied character.
  g.hoverchar = &g.roomchars[1];
  g.imagetable[-1].name = "scratch";
  // The corner with the lowest index in both dimensions, which is negative.
  g.pathgrid[-2][-2] = 1;
  g.keystates[255].countdown = 10;

  resetglobals();

  EXPECT_EQ(&g, before);
  EXPECT_EQ(g.gamestate, Tgamestate::prepreloading);
  EXPECT_EQ(g.focuschar, "\"none\"");
  EXPECT_EQ(g.activeroom, -1);
  EXPECT_EQ(g.musicducking, 1.0);
  EXPECT_EQ(g.roomcount, 0);
  // The checks read through a const reference so that looking at an entry does not hand it out for
  // writing.
  const Rglobals& s = g;
  EXPECT_EQ(s.rooms[5].name, "");
  // The storage itself must be released. A grid of cleared cells that is still allocated would
  // pass a comparison of values but fail here.
  EXPECT_FALSE(s.rooms[5].walkmap.allocated(10));
  // The cell script must be gone altogether; an empty list left behind would give a pointer that
  // is not null.
  EXPECT_EQ(s.rooms[5].findcellscript(3, 4), nullptr);
  EXPECT_FALSE(s.rooms[5].objekt.allocated(1));
  EXPECT_FALSE(s.objects[7].frame.allocated(31));
  EXPECT_FALSE(s.characters[2].frame.allocated(1080));
  EXPECT_FALSE(s.items[1].frame.allocated(500));
  EXPECT_FALSE(s.textmode.rows.allocated(4000));
  EXPECT_EQ(s.roomchars[1].inventorycount[1].Count(), 0);
  EXPECT_EQ(s.globalinventory[1].Count(), 0);
  EXPECT_EQ(s.eventqueue.Count(), 0);
  EXPECT_FALSE(s.effects.fog);
  EXPECT_FALSE(s.particles[500].active);
  EXPECT_EQ(s.hoverchar, nullptr);
  EXPECT_EQ(s.imagetable[-1].name, "");
  EXPECT_EQ(s.pathgrid[-2][-2], 0);
  EXPECT_EQ(s.keystates[255].countdown, 0);
}

// The object representation of a state, word by word, with every pointer
// that points into the state itself (the short-text buffers of strings, the
// headers of empty maps) or into one of its tables' storage written as the
// place it points to: two states are equal when their words are. A pointer
// to anything else (heap storage of a text or a list) stays as it is, so a
// leftover allocation shows as a difference.
class Tstatewords {
 public:
  // The regions are added in a fixed order, so the same number means the same table in two states:
  // 0 is the state object, 1 is rooms, 2 is objects, and so on to 18 for bolts.
  explicit Tstatewords(Rglobals& s) {
    add(&s, sizeof s);
    // Takes the address and the size in bytes of a table's whole storage. The address comes from
    // the const begin, since the writing one would mark the table's entries as touched and so
    // change the state being measured.
    auto table = [&](const auto& t) { add(t.begin(), sizeof(*t.begin()) * static_cast<std::size_t>(t.capacity)); };
    const Rglobals& c = s;
    table(c.rooms), table(c.objects), table(c.characters), table(c.roomchars), table(c.items), table(c.groups);
    table(c.scripts), table(c.functionslots), table(c.gameints), table(c.gamebools), table(c.recentnums);
    table(c.textlines), table(c.fontlist), table(c.imagetable), table(c.langs), table(c.dspeffects);
    table(c.particles), table(c.bolts);
  }
  // The first place (region, byte offset) where the two differ; (-1, -1) for none.
  std::pair<int, std::size_t> difference(const Tstatewords& other) const {
    // Both objects list their regions in the same order, so the regions can be compared by number.
    for (std::size_t r = 0; r < regions_.size(); ++r) {
      const auto& [base, size] = regions_[r];
      const auto& [obase, osize] = other.regions_[r];
      if (size != osize) return {static_cast<int>(r), 0};
      // Steps through whole words of eight bytes. The condition keeps the last read inside the
      // region.
      for (std::size_t o = 0; o + 8 <= size; o += 8) {
        // Each side translates a word with its own regions, so a pointer to the same place in
        // either state gives the same pair although the addresses differ.
        if (word(base + o) != other.word(obase + o)) return {static_cast<int>(r), o};
      }
    }
    return {-1, -1};
  }

 private:
  // Stores the address and not a copy, so the state must outlive this object and stay unchanged
  // while it is compared.
  void add(const void* p, std::size_t size) { regions_.emplace_back(reinterpret_cast<std::uintptr_t>(p), size); }
  // A word as it stands, or, for a pointer into a region, its place there
  // (region and offset, marked so that no plain value can look the same).
  std::pair<std::uint64_t, std::uint64_t> word(std::uintptr_t at) const {
    std::uint64_t w;
    // Copies the raw bytes, because the word may belong to a member of any type and cannot be read
    // through a pointer to an integer.
    std::memcpy(&w, reinterpret_cast<const void*>(at), sizeof w);
    for (std::size_t r = 0; r < regions_.size(); ++r) {
      const auto& [base, size] = regions_[r];
      // The region number is raised by one to keep 0 free for plain values. A pointer to byte 16
      // of the state object becomes {1, 16}, while a plain 16 becomes {0, 16}. An address just
      // past the end does not count as inside.
      if (w >= base && w < base + size) return {r + 1, w - base};
    }
    return {0, w};
  }
  // Start address and size in bytes of each region. The position in this list is the number that
  // difference returns.
  std::vector<std::pair<std::uintptr_t, std::size_t>> regions_;
};

TEST_F(Globals, ATouchedThenResetStateEqualsAFreshOneWordForWord) {
  // Every table of records, every entry through a loop and single entries
  // through the index; texts long enough to live on the heap, lazy storage,
  // lists, and the state outside the tables.
  const std::string longtext(100, 'x');
  // The loop hands out every room for writing, so the reset has to restore the whole table and not
  // just single entries.
  for (Rroom& r : g.rooms) r.name = longtext;
  for (Robj& o : g.objects) o.frame[1].image1 = longtext;
  for (Rcharacter& c : g.characters) c.extranames[1] = longtext;
  g.roomchars[300].inventorycount[5].Add(3);
  g.roomchars[1].inventory[1].Add(longtext);
  g.items[7].frame[500] = longtext;
  g.groups[25].objs[20] = longtext;
  g.scripts[5000].skript.Add(longtext);
  g.functionslots[100].scriptpart.Add(longtext);
  g.gameints[1].text = longtext;
  g.gamebools[1000].name = longtext;
  // Goes through the index from the end down to 2 and leaves entry 1 alone, so this table has
  // touched and untouched entries side by side.
  for (int i = 20; i > 1; --i) g.recentnums[i].name = longtext;
  g.textlines[500].showntext = longtext;
  g.fontlist[100].charwidths[255] = 9;
  g.imagetable[-1].name = longtext;
  // Writes to the whole image table in one call, including entry -1, which was given a text in the
  // line before.
  g.imagetable.fill(Rimg{3, longtext, 1, 2});
  g.langs[10].kommandos.Add(longtext);
  g.dspeffects[25].werte[6][6] = 1.5f;
  g.particles[250].active = true;
  g.bolts[10].now[20] = TPoint2{1, 2};
  // Room 9 gets a cell script, a grid cell and an object in addition to its name, so one entry has
  // several kinds of storage to release.
  g.rooms[9].cellscript(4, 5).Add(longtext);
  g.rooms[9].walkmap[192][96].blocked = true;
  g.rooms[9].objekt[200].instance = longtext;
  g.gamestate = Tgamestate::closing;
  g.activeroom = 9;
  g.mousedata.frame[250] = longtext;
  g.textmode.rows[5000][9][9] = 1;
  g.imagepool.name[15000] = longtext;
  g.eventqueue.Add(longtext);
  g.globalinventorycount[5].Add(1);
  // Pixel storage outside the tables, which the reset has to give back as well.
  g.particlemask.pixels.resize(100);
  g.appfolder = "/" + longtext;
  // Points into the storage of a table. If it were left set, it would show up as a difference in
  // region 0.
  g.hoverchar = &g.roomchars[2];

  resetglobals();

  // The new state has other addresses than g, which is why pointers into a state are compared by
  // their place.
  const auto fresh = std::make_unique<Rglobals>();
  const auto [region, offset] = Tstatewords(g).difference(Tstatewords(*fresh));
  // The region number leads to the table at fault: with the order used above, 4 is roomchars and
  // 14 is imagetable. The offset divided by the size of an entry gives the position in that table.
  EXPECT_EQ(region, -1) << "the reset state differs from a fresh one in region " << region << " at byte " << offset;
}

TEST_F(Globals, OnlyEntriesHandedOutForWritingCountAsTouched) {
  (void)std::as_const(g).rooms[4].name.size();
  // A loop over the const table reads all entries and must leave no mark on them.
  for (const Rgameint& v : std::as_const(g).gameints) (void)v;
  EXPECT_FALSE(g.rooms.touched(4));
  EXPECT_FALSE(g.gameints.touched(1));
  // With nothing touched the result is one below the lowest index: 0 for rooms, which start at 1,
  // and -2 for the image table, which starts at -1.
  EXPECT_EQ(g.rooms.lasttouched(), 0);
  EXPECT_EQ(g.imagetable.lasttouched(), -2);
  // Indexing through the non-const state is what marks the entry. The write that follows makes no
  // difference, as room 130 shows below without one.
  g.rooms[5].name = "hall";
  (void)g.rooms[130];
  EXPECT_TRUE(g.rooms.touched(5));
  // Marks are kept for single entries: room 6 lies between the touched rooms 5 and 130 and stays
  // unmarked, while lasttouched gives the highest of them.
  EXPECT_FALSE(g.rooms.touched(6));
  EXPECT_EQ(g.rooms.lasttouched(), 130);
  // A loop with a non-const reference counts as handing out all entries, even though the body
  // writes nothing.
  for (Rgameint& v : g.gameints) (void)v;
  EXPECT_TRUE(g.gameints.touched(3000));
  EXPECT_EQ(g.gameints.lasttouched(), 3000);  // not past the end, though the whole table was handed out
  resetglobals();
  // The reset clears the marks together with the values, so the next round of writes starts from a
  // clean record.
  EXPECT_FALSE(g.rooms.touched(5));
  EXPECT_FALSE(g.gameints.touched(3000));
  EXPECT_EQ(g.rooms.lasttouched(), 0);
}

// ---- release of the texts ------------------------------------------------------------
TEST_F(Globals, FreeglobalsEmptiesEveryTextAndKeepsTheLists) {
  // Without this call the freeglobals below would do nothing.
  initglobals();
  g.appfolder = "/games/demo";
  g.gametitle = "Demo";
  g.gamestate = Tgamestate::closing;
  g.confirmbutton = "yes";
  // From here on many of the texts sit in the last entry of their table, so a release that stops
  // too early is noticed.
  g.savenames[10] = "slot ten";
  g.console.zeile = "typed";
  // Filled next to a text of the same record, to show that the release treats the two differently.
  g.console.liste.Add("log line");
  g.mousedata.frame[250] = "cursor";
  g.items[1000].name = "key";
  g.items[1000].frame[1] = "key_image";
  g.items[1000].skript.Add("on(look) { }");
  g.characters[300].extranames[20] = "alias";
  g.characters[300].frame[1080].skriptzeile = "line";
  g.roomchars[300].speaktext = "Hello";
  g.roomchars[300].inventory[5].Add("key");
  g.roomchars[300].inventorycount[5].Add(2);
  g.rooms[1000].name = "hall";
  g.rooms[1000].fxshape[3].roomname = "hall";
  g.rooms[1000].objekt[200].instance = "door";
  // The script of the last cell of the last room, a list that has to survive the release.
  g.rooms[1000].cellscript(192, 96).Add("queued");
  g.objects[3000].frame[300].image1 = "pic";
  g.groups[25].objs[20] = "member";
  g.commandtable[20].origtext = "Look";
  g.scripts[5000].name = "intro";
  g.gameints[3000].text = "value";
  g.imagetable[15100].name = "gfx_x";
  g.imagetable[-1].name = "gfx_y";
  g.soundpool.endung[15000] = "ogg";
  g.offspeechalign = "left";
  g.textmode.bgimage = "bg";
  g.textlines[1000].bindtext = "hall";
  g.fontlist[100].charsetname = "cyrillic";
  // Gives the pointer a value that is not null. The test only compares it afterwards and never
  // uses it as an object.
  g.videowindowless = reinterpret_cast<video::Twindowless*>(&g);

  freeglobals();

  const Rglobals& s = g;
  EXPECT_TRUE(s.appfolder.empty());
  // The game state is cleared to the state without a text, not to the initial prepreloading.
  EXPECT_EQ(statetext(s.gamestate), "");
  // The table holds addresses so that texts from different records can be checked in one loop. The
  // focus character was never set in this test: its initial value is not empty, so finding it
  // empty shows that the release clears texts instead of restoring initial values.
  for (const std::string* t : {&s.gametitle,
                               &s.confirmbutton,
                               &s.savenames[10],
                               &s.console.zeile,
                               &s.mousedata.frame[250],
                               &s.items[1000].name,
                               &s.items[1000].frame[1],
                               &s.characters[300].extranames[20],
                               &s.characters[300].frame[1080].skriptzeile,
                               &s.roomchars[300].speaktext,
                               &s.rooms[1000].name,
                               &s.rooms[1000].fxshape[3].roomname,
                               &s.rooms[1000].objekt[200].instance,
                               &s.objects[3000].frame[300].image1,
                               &s.groups[25].objs[20],
                               &s.commandtable[20].origtext,
                               &s.scripts[5000].name,
                               &s.gameints[3000].text,
                               &s.imagetable[15100].name,
                               &s.imagetable[-1].name,
                               &s.soundpool.endung[15000],
                               &s.offspeechalign,
                               &s.textmode.bgimage,
                               &s.textlines[1000].bindtext,
                               &s.fontlist[100].charsetname,
                               &s.focuschar}) {
    // Prints the leftover text if one is found, which helps to tell the entries apart.
    EXPECT_EQ(*t, "");
  }
  EXPECT_EQ(s.videowindowless, nullptr);
  // Lists are not texts: they stay as they were.
  EXPECT_EQ(s.console.liste.Count(), 1);
  // The item's name and image text are gone, but the script list of the same item is kept.
  EXPECT_EQ(s.items[1000].skript.Count(), 1);
  EXPECT_EQ(s.roomchars[300].inventory[5].Count(), 1);
  EXPECT_EQ(s.roomchars[300].inventorycount[5].Count(), 1);
  // Stops the test if the script is missing, because the next line follows the pointer.
  ASSERT_NE(s.rooms[1000].findcellscript(192, 96), nullptr);
  EXPECT_EQ(s.rooms[1000].findcellscript(192, 96)->Count(), 1);
}

TEST_F(Globals, OnlyTheMatchingFreeglobalsDoesTheWork) {
  g.gametitle = "Demo";
  // A release without a matching start has no effect. It must not be counted either, or the two
  // starts below would already be balanced by a single release.
  freeglobals();  // no initglobals before it
  EXPECT_EQ(g.gametitle, "Demo");

  initglobals();
  initglobals();
  // Two starts are open, so this release only closes the inner one and the title stays.
  freeglobals();
  EXPECT_EQ(g.gametitle, "Demo");
  // Closes the outer start, and now the texts are emptied.
  freeglobals();
  EXPECT_EQ(g.gametitle, "");
}

}  // namespace
}  // namespace vm
