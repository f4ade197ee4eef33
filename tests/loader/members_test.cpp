// The member readers on member texts: the line grammar of game.001 to
// game.006, their edge values, and data the readers handle soundly (missing
// definitions, lines of no block, headers naming nothing, early ends).
#include <gtest/gtest.h>

#include <algorithm>

#include "core/convert.h"
#include "loader/loader.h"
#include "loader/loader_fixture.h"
#include "sys/zip.h"

namespace vm::loadertest {
namespace {

// ---- numbers ----------------------------------------------------------------------------
// The member reader reads plain digits itself and the rest by tryint: both
// give tryint's answer, at the edges of the plain form too.
TEST(Member, IntegersAsTryintReadsThem) {
  // The list surrounds the limits of a 32-bit int: nine digits always fit, while ten may fit
  // (2147483647) or not (2147483648). Signs, blanks, hex forms and stray characters cover what is
  // not plain digits.
  for (const char* text : {"0", "-0", "007", "-12", "123456789", "-123456789", "1234567890", "2147483647",
                           "2147483648", "-2147483648", "-2147483649", "-", "", "+5", " 5", "5 ", "$1F", "0x10",
                           "1-2", "12a", "--3", "4294967295"}) {
    Tmember m("game.002", "");
    int expected = 0;
    // The expected result comes from tryint itself, so the test fixes the agreement of the two and
    // not which texts are numbers. Where tryint refuses, integer has to throw.
    if (tryint(text, expected)) {
      EXPECT_EQ(m.integer(text), expected) << text;
    } else {
      EXPECT_THROW(m.integer(text), TEngineError) << text;
    }
  }
}

// ---- game.001 ---------------------------------------------------------------------------
// A fresh state, then game.001 of the description read from its second line.
void readgame001of(const Rgamedesc& d) {
  // Unlike readelements, this leaves c.version at its default.
  freshstate(d);
  Tloadcontext c;
  Tmember m("game.001", membertext(d, "game.001"));
  m.line();
  readgame001(m, c);
}

// The changes to the description come before the read, because the member text is built from it at
// that moment. Each one moves a setting to a value whose effect can be told apart in g.
TEST(Game001, SettingsFontsBooleansCommandsAndPools) {
  Rgamedesc d = fullgame();
  d.settings.transparency = 0;
  d.settings.taskbarattop = true;
  d.settings.taskbarheight = 60;
  d.settings.taskbarhide = true;
  d.settings.mousemode = 1;
  d.settings.defaultblurmode = false;
  d.settings.menuhicolor = 0x112233;
  d.images.emplace_back("Door", "PICTURE.PNG");
  readgame001of(d);

  EXPECT_EQ(g.coarsecell, 20);
  EXPECT_DOUBLE_EQ(g.finecell, 10.0);
  EXPECT_EQ(g.fontcount, 2);
  EXPECT_EQ(g.fontlist[1].charsetname, "cyrillic");
  EXPECT_EQ(g.fontlist[1].fading, 12);  // round(250 / 20), halves to even
  EXPECT_EQ(g.fontlist[1].spacing, 3);
  EXPECT_EQ(g.fontlist[2].charset, 0);
  EXPECT_EQ(g.fontlist[2].charsetname, "westerneurope");
  EXPECT_EQ(g.fontlist[2].spacing, 0);
  EXPECT_EQ(g.fontlist[2].images[30], -1);
  EXPECT_EQ(g.startscript, "intro");
  EXPECT_EQ(g.anyroomname, "cellar");
  EXPECT_EQ(g.screenchange, 3);
  EXPECT_FALSE(g.defaultblurmode);
  EXPECT_FALSE(g.fxblurmode);
  EXPECT_TRUE(g.actiontextvisible);
  EXPECT_EQ(g.taskbary, 900);
  EXPECT_EQ(g.taskbarheight, 60);
  EXPECT_EQ(g.taskbarvisiblepart, 0);
  EXPECT_TRUE(g.mousedata.intelligent);
  // Transparency runs against alpha: 0 gives the full 255, and the same 255 sits in the top byte
  // of uitransparency. The next test has the other end, where 100 gives 0 for both.
  EXPECT_EQ(g.taskbaralpha, 255);
  EXPECT_EQ(g.uitransparency, Int64{0xFF000000});
  // The menu colour comes back with its outer bytes exchanged, 0x112233 as 0x332211, while the
  // info colour below keeps its order.
  EXPECT_EQ(g.menuhicolor, 0x332211);
  EXPECT_EQ(g.infocolor, 0x123456);
  EXPECT_EQ(g.coinoffsetx, 320);
  EXPECT_EQ(g.coinoffsety, 240);
  EXPECT_EQ(g.dspeffects[1].name, "Hall reverb");
  // The preset's third value, 1000, is stored as 1.0 in slot 3 of its first row.
  EXPECT_FLOAT_EQ(g.dspeffects[1].werte[1][3], 1.0f);
  EXPECT_EQ(g.walkword, "Walk to");
  EXPECT_EQ(g.givewordorig, "to");
  EXPECT_EQ(g.gamebools[1].name, "door");
  EXPECT_FALSE(g.gamebools[1].checked);
  EXPECT_EQ(g.gamebools[2].name, "lamp");
  EXPECT_TRUE(g.gamebools[2].checked);
  EXPECT_EQ(g.commandtable[2].id, "take");
  EXPECT_EQ(g.commandtable[2].origtext, "Take");
  // The description has two commands, so the third slot must stay untouched.
  EXPECT_TRUE(g.commandtable[3].id.empty());
  // Ten more entries follow the description's pictures, so its last one is at the count minus 10.
  // The sounds show the same: two described, 12 counted.
  EXPECT_EQ(g.imagepool.name[g.imagepoolcount - 10], "Door");  // capitals kept
  EXPECT_EQ(g.imagepool.endung[g.imagepoolcount - 10], "png");
  EXPECT_EQ(g.soundcount, 12);
  EXPECT_EQ(g.musiccount, 1);
  EXPECT_EQ(g.moviepool.endung[1], "webm");
  EXPECT_EQ(g.moviepool.endung[2], "avi");
}

// The lower edges: no fonts at all must give a count of 0 and not an error, and a coin fade time
// of 9 is not kept but becomes 40.
TEST(Game001, TransparencyAndFontEdges) {
  Rgamedesc d = fullgame();
  d.fonts.clear();
  d.settings.transparency = 100;
  d.settings.coinfadetime = 9;
  readgame001of(d);
  EXPECT_EQ(g.fontcount, 0);
  EXPECT_EQ(g.taskbaralpha, 0);
  EXPECT_EQ(g.uitransparency, 0);
  EXPECT_EQ(g.coinfadetime, 40);
}

// A boolean line is the name followed by its value; an empty line is no
// boolean at all.
TEST(Game001, BooleanLines) {
  struct Rcase {
    const char* line;
    const char* name;
    bool checked;
  };
  // The value is taken off the end of the line: "0" means false, and "-1" or another last
  // character means true. "x" is therefore all value and leaves an empty name.
  for (const Rcase& c :
       {Rcase{"door0", "door", false}, Rcase{"Door-1", "door", true}, Rcase{"0", "", false}, Rcase{"x", "", true}}) {
    SCOPED_TRACE(c.line);
    Rgamedesc d = fullgame();
    d.booleans.clear();
    // Counts the line breaks ahead of the "Commands :" heading and adds one, which gives the
    // heading's line number counted from 1. The booleans must be cleared before this, as their
    // lines would shift it.
    const int at = [&] {
      const std::string t = membertext(d, "game.001");
      return static_cast<int>(std::count(t.begin(), t.begin() + static_cast<long>(t.find("Commands :")), '\n')) + 1;
    }();
    d.raw.lines.push_back(Rlineop{"game.001", at, Rlineop::insert, {"", c.line}, 1});
    readgame001of(d);
    EXPECT_EQ(g.gamebools[1].name, c.name);
    EXPECT_EQ(g.gamebools[1].checked, c.checked);
    // Two lines were inserted, an empty one and the case's own. The case in slot 1 and nothing in
    // slot 2 show that the empty line took no slot.
    EXPECT_TRUE(g.gamebools[2].name.empty());
  }
}

TEST(Game001, OverCapacityEndsWithTheTable) {
  Rgamedesc d = fullgame();
  // These come on top of the two booleans of fullgame, 1003 in all for a table of 1000. The
  // closing "x" keeps the digits of the name apart from the value written right behind it.
  for (int i = 0; i < 1001; ++i) d.booleans.emplace_back("flag" + std::to_string(i) + "x", true);
  try {
    readgame001of(d);
    FAIL() << "no error";
  } catch (const TEngineError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 1000 booleans"), std::string::npos) << e.what();
  }
}

// ---- game.002 -----------------------------------------------------------------------------
TEST(Game002, RecordsAndTheirDefaults) {
  Rgamedesc d = fullgame();
  freshstate(d);
  Tloadcontext c;
  readelements(d, c);
  EXPECT_EQ(c.objectsread, 2);
  EXPECT_EQ(g.itemcount, 1);
  EXPECT_EQ(g.roomcount, 2);
  EXPECT_EQ(g.roomcharcount, 2);

  // Each cursor has 25 frame places, so the second cursor's first picture is at 26.
  EXPECT_EQ(g.mousedata.frame[26], "hand");
  EXPECT_EQ(g.mousedata.ani_count[2], 2);
  EXPECT_EQ(g.mousedata.ani_count[3], 0);
  EXPECT_EQ(g.mousedata.commands[2], 3);
  EXPECT_EQ(g.mousedata.rightclick, 1);  // cursor 2 has a picture

  const RItem& key = g.items[1];
  EXPECT_EQ(key.name, "key");
  EXPECT_EQ(key.ani_count[1], 7);  // frames 2 .. 6 are empty
  // An item keeps a frame's picture and its script line in neighbouring entries. The semicolons
  // inside the script line must not split it.
  EXPECT_EQ(std::as_const(key.frame)[1], "keypic");
  EXPECT_EQ(std::as_const(key.frame)[2], "say(self;a;b)");
  EXPECT_EQ(key.zustand, 1);
  EXPECT_EQ(key.ani_step[10], 1);

  const Robj& door = g.objects[1];
  EXPECT_EQ(door.name, "door");
  EXPECT_EQ(door.width, 40);
  EXPECT_EQ(door.ani_count[1], 2);
  EXPECT_EQ(door.animspeed[1], 7);
  const Rframe& f = std::as_const(door.frame)[2];
  EXPECT_EQ(f.image2, "doorglow");
  EXPECT_EQ(f.skriptzeile, "playsound(step;50)");
  EXPECT_EQ(f.y2, 4);
  EXPECT_EQ(f.image1num, -99);
  // A state has 30 frame places, so 31 is the first frame of state 2. The const view matters: it
  // selects the reading access for a place that was never filled.
  EXPECT_FALSE(std::as_const(door.frame).allocated(31));    // state 2 holds nothing
  EXPECT_EQ(std::as_const(door.frame)[31].image2num, -99);  // and is unresolved all the same
  EXPECT_EQ(g.objects[2].ani_count[2], 1);

  const Rcharacter& hero = g.characters[1];
  EXPECT_EQ(hero.extranames[1], "heroic");
  EXPECT_EQ(hero.extranames[3], "x");
  EXPECT_EQ(hero.extranames[20], "");
  EXPECT_EQ(hero.middle[36], (TPoint{55, 78}));

  const Rroomchar& bob = g.roomchars[1];
  EXPECT_EQ(bob.sourcenum, 1);
  EXPECT_EQ(bob.aktion, 3);  // start direction 4
  // The definition's middle point for the start direction is added to the described place: 100 +
  // 23 and 300 + 78.
  EXPECT_EQ(bob.position, (TPoint2{123, 378}));
  EXPECT_TRUE(bob.hasbored);
  EXPECT_EQ(bob.walksound_name, "step");
  EXPECT_EQ(bob.lookto, 999);
  EXPECT_EQ(bob.lastwalkto, (TPoint{-1, -1}));
  EXPECT_EQ(bob.usefont, -1);
  EXPECT_EQ(bob.lightsoll[3], 255);

  // A room character without a definition keeps the definition's values empty.
  const Rroomchar& ghost = g.roomchars[2];
  EXPECT_EQ(ghost.sourcenum, -1);
  EXPECT_EQ(ghost.aktion, 2);
  // With no definition there is no middle point to add, so the described place is kept as it is.
  EXPECT_EQ(ghost.position, (TPoint2{50, 60}));
  EXPECT_FALSE(ghost.hasbored);
  EXPECT_TRUE(ghost.walksound_name.empty());

  const Rroom& hall = g.rooms[1];
  EXPECT_EQ(hall.name, "hall");
  EXPECT_EQ(hall.wx, 0);  // 640 x 480 is no wide screen
  EXPECT_EQ(hall.light[1], 10);
  EXPECT_EQ(hall.light[3], 30);
  EXPECT_EQ(hall.lightist[2], 20);
  EXPECT_TRUE(hall.fxshape[1].active);
  EXPECT_EQ(hall.fxshape[1].strength, 1u);  // 0 becomes 1
  EXPECT_TRUE(hall.has_itemmap);
  EXPECT_EQ(hall.itemmap, (TRect{1, 2, 3, 4}));
  EXPECT_DOUBLE_EQ(hall.itemwidth, 1.5);
  EXPECT_DOUBLE_EQ(hall.itemheight, 1.0);
  EXPECT_EQ(hall.itemspacing, 10);
  EXPECT_EQ(hall.maxobj, 2);
  const Rroomobj& o = std::as_const(hall.objekt)[1];
  EXPECT_EQ(o.sourcenum, 1);
  // Room objects get no middle point added, unlike room characters, so position and sollpos both
  // start at the described coordinates.
  EXPECT_EQ(o.position, (TPoint2{200, 250}));
  EXPECT_EQ(o.sollpos, (TPoint{200, 250}));
  EXPECT_EQ(o.middleplus, 44);
  EXPECT_EQ(o.inst_zustand, -1);
  EXPECT_EQ(o.zustand_speicher[10], 255);
  EXPECT_EQ(o.alphaist, 255);
  // An object whose source is unknown still takes its slot and counts in maxobj, so the numbers of
  // the objects after it do not move.
  EXPECT_EQ(std::as_const(hall.objekt)[2].sourcenum, -1);
  EXPECT_EQ(std::as_const(hall.walkmap)[12][34].hasscript, 1);
  EXPECT_EQ(g.rooms[2].name, "cellar");
}

// Coarse and fine walk-map lines, and lines of other lengths: cells outside
// the grid read stay blocked, cells past the end of the line are free.
TEST(Game002, WalkMapLines) {
  struct Rcase {
    int length;
    char fill;
    int x, y;
    Rwalkcell cell;
  };
  // A cell takes two characters and the line runs down each column. 96 x 48 cells need 9216
  // characters and 192 x 96 need 36864. A length of 15001 is read as the fine grid: cell 79,13
  // starts at (78 * 96 + 12) * 2 = 15000, so it has its first character but not its second, and
  // 79,14 lies wholly past the end.
  const Rcase cases[] = {{9216, '1', 96, 48, {1, 1}},   {9216, '1', 97, 1, {1, 0}},    {9216, '1', 1, 49, {1, 0}},
                         {36864, '1', 192, 96, {1, 1}}, {15001, '1', 1, 1, {1, 1}},    {15001, '1', 79, 13, {1, 0}},
                         {15001, '1', 79, 14, {0, 0}},  {15001, '1', 192, 96, {0, 0}}, {0, '1', 1, 1, {0, 0}},
                         {9216, '0', 1, 1, {0, 0}}};
  for (const Rcase& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    Rgamedesc d = fullgame();
    // The description counts rooms from 0 and the state from 1, so this is the cellar, looked up
    // below as room 2.
    d.rooms[1].walkline = std::string(static_cast<std::size_t>(c.length), c.fill);
    freshstate(d);
    Tloadcontext ctx;
    readelements(d, ctx);
    EXPECT_EQ(std::as_const(g.rooms[2].walkmap)[c.x][c.y], c.cell);
  }
}

TEST(Game002, StartDirectionOutsideTheDefinitionAndUnknownLines) {
  Rgamedesc d = fullgame();
  // The definition has 36 directions, so 40 finds no middle point: the action keeps the number and
  // the position stays as described.
  d.roomchars[0].direction = 40;
  // The place is a line number in the text the builder writes for this description. Changing
  // fullgame moves what stands there, so check it after such a change.
  d.raw.lines.push_back(Rlineop{"game.002", 293, Rlineop::insert, {"", "stray", "//Unknown"}, 1});
  freshstate(d);
  Tloadcontext c;
  readelements(d, c);
  EXPECT_EQ(g.roomchars[1].aktion, 40);
  EXPECT_EQ(g.roomchars[1].position, (TPoint2{100, 300}));
  EXPECT_EQ(g.items[1].name, "key");
  EXPECT_EQ(g.roomcount, 2);
}

TEST(Game002, TruncatedBlockIsAnError) {
  Rgamedesc d = fullgame();
  std::string text = membertext(d, "game.002");
  // The marker has 12 characters, so 8 more stay behind it and the text stops inside the first
  // room character's block. The marker has to be in the text for this cut to mean anything.
  text.resize(text.find("//Rcharacter") + 20);
  freshstate(d);
  Tloadcontext c;
  Tmember m1("game.001", membertext(d, "game.001"));
  m1.line();
  readgame001(m1, c);
  Tmember m2("game.002", text);
  EXPECT_THROW(readgame002(m2, c), TEngineError);
}

TEST(Game002, RoomObjectsOverCapacity) {
  Rgamedesc d = fullgame();
  std::string text = membertext(d, "game.002");
  std::string block;
  // One object more than a room can hold, each with all the lines of its block, so that the
  // capacity and not a short block stops the reader.
  for (int i = 0; i < 201; ++i)
    block += ";;Roomobject o" + std::to_string(i) + "\r\ndoor\r\n1\r\n2\r\n1\r\n1\r\n1\r\n1\r\n0\r\n";
  text += "//Room extra\r\n";
  // Skips the 11 characters of the heading and its line break, to borrow the hall's own lines up
  // to its first object. The new room is thus complete before the 201 objects follow.
  const std::string hall = text.substr(text.find("//Room Hall") + 13);
  text += hall.substr(0, hall.find(";;Roomobject"));
  text += block;
  freshstate(d);
  Tloadcontext c;
  Tmember m1("game.001", membertext(d, "game.001"));
  m1.line();
  readgame001(m1, c);
  Tmember m2("game.002", text);
  try {
    readgame002(m2, c);
    FAIL() << "no error";
  } catch (const TEngineError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 200 room objects"), std::string::npos) << e.what();
  }
  // The extra room comes after hall and cellar. Its count stays at 200, so the object that caused
  // the error was not counted.
  EXPECT_EQ(g.rooms[3].maxobj, 200);
}

// ---- game.003 and game.006 --------------------------------------------------------------------
void readscripts(const Rgamedesc& d, Tloadcontext& c) {
  // Run readelements first: the blocks name items, rooms and characters that must already be in g
  // to receive their lines.
  Tmember m3("game.003", membertext(d, "game.003"));
  readgame003(m3, c);
  Tmember m6("game.006", membertext(d, "game.006"));
  readgame006(m6, c);
}

TEST(Game003, BlocksFindTheirOwners) {
  Rgamedesc d = fullgame();
  freshstate(d);
  Tloadcontext c;
  readelements(d, c);
  readscripts(d, c);
  EXPECT_EQ(c.scriptsread, 3);
  EXPECT_EQ(g.scripts[3].name, "empty");  // an empty block takes its slot
  EXPECT_TRUE(g.scripts[3].skript.empty());
  // The comment is cut out, but the blanks before it stay at the end of the line.
  EXPECT_EQ(g.items[1].skript[1], "  say(hero;A key)  ");
  EXPECT_EQ(g.roomchars[1].charskript.Count(), 3);
  EXPECT_EQ(g.roomchars[1].exlist, (TStringList{"step"}));
  const Rroomobj& door = std::as_const(g.rooms[1].objekt)[1];
  // The comment spans two lines and both remain as blanks, so five lines go in and five come out
  // and later lines keep their numbers.
  EXPECT_EQ(door.skript, (TStringList{"on(open) {", "      ", "      ", "  setbool(door;true)", "}"}));
  EXPECT_EQ(door.exlist, (TStringList{"step"}));
  EXPECT_EQ(g.rooms[1].exlist, (TStringList{"bell"}));
  EXPECT_EQ(g.items[1].exlist, (TStringList{"bell"}));
  EXPECT_EQ(*g.rooms[1].findcellscript(12, 3), (TStringList{"showinfo(short)"}));
}

// Raw member texts: header forms, empty lines, names compared as written.
TEST(Game003, HeaderForms) {
  Rgamedesc d = fullgame();
  freshstate(d);
  Tloadcontext c;
  readelements(d, c);
  g.rooms[2].name = "hall";  // two rooms of one name: "//Object" takes the last
  g.rooms[2].objekt[1].instance = "door";
  // With "#" a cell has three digits for each coordinate, 012 and 034; without it two, 12 and 03.
  // The empty line between a and b is dropped, and f counts although no line break ends it.
  // Walkmap headings compare the room name as written, whereas "Hall" after Object and "KEY" after
  // Item still find their owners.
  Tmember m3("game.003",
             "0\r\n0\r\n//Walkmap #012034hall\r\na\r\n\r\nb\r\n//Walkmap 1203hall\r\nc\r\n"
             "//Walkmap 0102Hall\r\nd\r\n//Object door;Hall\r\ne\r\n//Room hall\r\n(* all *)\r\n"
             "//Cutscene Scene\r\n\r\n//Item KEY\r\nf");
  readgame003(m3, c);
  EXPECT_EQ(*g.rooms[1].findcellscript(12, 34), (TStringList{"a", "b"}));
  EXPECT_EQ(*g.rooms[1].findcellscript(12, 3), (TStringList{"c"}));
  EXPECT_EQ(g.rooms[1].findcellscript(1, 2), nullptr);  // "Hall" is no room name
  EXPECT_EQ(std::as_const(g.rooms[2].objekt)[1].skript, (TStringList{"e"}));
  EXPECT_TRUE(std::as_const(g.rooms[1].objekt)[1].skript.empty());
  EXPECT_EQ(g.rooms[1].skript, (TStringList{"      "}));  // comments stripped, the line kept
  EXPECT_EQ(g.scripts[1].name, "scene");
  EXPECT_EQ(g.items[1].skript, (TStringList{"f"}));
  EXPECT_EQ(c.scriptsread, 1);
}

TEST(Game003, CutsceneOverCapacity) {
  Rgamedesc d = fullgame();
  freshstate(d);
  Tloadcontext c;
  std::string text = "0\r\n0\r\n";
  // Makes 5001 scripts, s0 to s5000. Slots count from 1, so s4999 fills the last slot, 5000, and
  // the next heading throws. No elements are read first because a cutscene has no owner to find.
  for (int i = 0; i <= 5000; ++i) text += "//Cutscene s" + std::to_string(i) + "\r\n";
  Tmember m3("game.003", text);
  EXPECT_THROW(readgame003(m3, c), TEngineError);
  EXPECT_EQ(g.scripts[5000].name, "s4999");
}

// ---- game.004 ------------------------------------------------------------------------------
TEST(Game004, RunsLanguagesAndNewMarks) {
  freshstate(fullgame());
  // A language has nine runs: eight end with a bare marker, and the ninth ends with the marker
  // that names the next language. Here the base has a, v, five empty runs, r and k.
  Tmember m("game.004",
            "0\r\n*NEU*a\r\n*/*\r\n*NEU*v\r\n*/*\r\n*/*\r\n*/*\r\n*/*\r\n*/*\r\n*/*\r\n*NEU*r\r\n*/*\r\nk\r\n"
            "*/*Deutsch\r\n*NEU*da\r\n*/*\r\n*/*\r\n*/*\r\n*/*\r\n*/*\r\n*/*\r\n*/*\r\n*/*\r\nK\r\n*/*Fran\xE7"
            "ais; x\r\n"
            "\r\n");
  readgame004(m);
  EXPECT_EQ(g.baselang.speech, (TStringList{"a"}));
  // The new mark is removed from speech and row entries but stays on voice entries.
  EXPECT_EQ(g.baselang.voicespeech, (TStringList{"*NEU*v"}));
  EXPECT_EQ(g.baselang.row, (TStringList{"r"}));
  EXPECT_EQ(g.baselang.kommandos, (TStringList{"k"}));
  EXPECT_EQ(g.langs[1].name, "Deutsch");
  EXPECT_EQ(g.langs[1].speech, (TStringList{"da"}));
  EXPECT_EQ(g.langs[1].kommandos, (TStringList{"K"}));
  // The literal is split because the letter a after \xE7 would be read as a further hex digit of
  // the escape.
  EXPECT_EQ(g.langs[2].name,
            "Fran\xE7"
            "ais");  // field 1 of the marker line
  // An empty line counts as an entry here, unlike in the scripts of game.003.
  EXPECT_EQ(g.langs[2].speech, (TStringList{""}));
  EXPECT_TRUE(g.langs[3].name.empty());
}

TEST(Game004, EndsInsideARun) {
  freshstate(fullgame());
  // The text stops in the second run with neither a marker nor a line break. The entry read so far
  // is kept, and the runs not reached stay empty without an error.
  Tmember m("game.004", "0\r\n*NEU*a\r\n*/*\r\nv");
  readgame004(m);
  EXPECT_EQ(g.baselang.speech, (TStringList{"a"}));
  EXPECT_EQ(g.baselang.voicespeech, (TStringList{"v"}));
  EXPECT_TRUE(g.baselang.kommandos.empty());
}

TEST(Game004, MoreThanTenLanguages) {
  freshstate(fullgame());
  std::string text = "0\r\n";
  std::string empties;
  // Eight bare markers and the named one below make nine empty runs, the least a language needs
  // before the next can start.
  for (int r = 0; r < 8; ++r) empties += "*/*\r\n";
  for (int k = 1; k <= 12; ++k) text += empties + "*/*L" + std::to_string(k) + "\r\n";
  Tmember m("game.004", text);
  EXPECT_THROW(readgame004(m), TEngineError);
  // The first ten names are stored before the error, which the eleventh brings.
  EXPECT_EQ(g.langs[10].name, "L10");
}

// ---- game.005 --------------------------------------------------------------------------------
TEST(Game005, PasswordOrNotice) {
  freshstate(fullgame());
  // The test clears the shared archive object's password itself, here and at the end, so that no
  // value passes from or to another test.
  zipmaster().Password.clear();
  // These digits give no password: the reader leaves it empty, does not throw, and writes one
  // console line that starts with the notice character.
  Tmember bad("game.005", "123\r\n");
  readgame005(bad);
  EXPECT_TRUE(zipmaster().Password.empty());
  ASSERT_EQ(g.console.liste.Count(), 1);
  EXPECT_EQ(g.console.liste[0][0], '\xA6');

  // Encodes the fixture's password and reads it back, so the reader is tested as the inverse of
  // digitsfrompassword.
  Tmember good("game.005", *digitsfrompassword(password) + "\r\n");
  readgame005(good);
  EXPECT_EQ(zipmaster().Password, password);
  zipmaster().Password.clear();
}

}  // namespace
}  // namespace vm::loadertest
