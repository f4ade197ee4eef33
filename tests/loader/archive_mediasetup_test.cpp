// The loader's media set-up on games the builder makes: the game fonts, the
// built-in menu's layout, the taskbar, coin and always-present rooms, item
// pictures and sounds, walk sounds, and broken font data ending the start
// with a message that names the file and the line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "loader/loader.h"
#include "mkgame/mkgame.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "support/enginefixture.h"
#include "sys/imagelist.h"

namespace vm {
namespace {

using mkgame::Rgamedesc;

mkgame::Rfontdesc fontwith(int o, int a, int spacing, int patheight) {
  mkgame::Rfontdesc f;
  f.widths['O' - 32] = o;
  f.widths['A' - 32] = a;
  f.spacing = spacing;
  f.patheight = patheight;
  return f;
}

// An object definition of two frames, pictures "<name>1" and "<name>2".
mkgame::Robjectdesc objectdef(const std::string& name, int w, int h) {
  mkgame::Robjectdesc o;
  o.name = name;
  o.width = w;
  o.height = h;
  o.states[0].frames = {{name + "1", "", "", 0, 0, 0, 0}, {"", name + "2", "", 0, 0, 0, 0}};
  return o;
}

mkgame::Rroomobjdesc roomobject(const std::string& instance, int x, int y) {
  mkgame::Rroomobjdesc o;
  o.instance = instance;
  o.source = instance;
  o.x = x;
  o.y = y;
  return o;
}

mkgame::Rroomdesc room(const std::string& name, std::vector<mkgame::Rroomobjdesc> objects = {}) {
  mkgame::Rroomdesc r;
  r.name = name;
  r.objects = std::move(objects);
  return r;
}

// A 640 x 480 game with one font and one room.
Rgamedesc basegame() {
  Rgamedesc d;
  d.fonts = {mkgame::Rfontdesc{}};
  d.rooms = {room("hall")};
  return d;
}

std::string consoletext() {
  std::string all;
  for (const auto& l : g.console.liste) all += l + "\n";
  return all;
}

// A fresh engine that builds and loads one game.
struct Tgame : Tenginefixture {
  // Builds the game and runs the loader; false (with the message as a
  // failure) when the start ended.
  bool load(Rgamedesc d) {
    mkgame::completegame(d);
    const bool done = loadgame(d);
    if (!done) ADD_FAILURE() << (engine.host.messages.empty() ? std::string("no message") : engine.host.messages[0]);
    return done;
  }
  // Builds the game and runs the loader, which must end the start with one
  // message; the message.
  std::string refused(Rgamedesc d) {
    mkgame::completegame(d);
    EXPECT_FALSE(loadgame(d));
    EXPECT_TRUE(g.startfailed);
    EXPECT_EQ(g.gamestate, Tgamestate::isloading);
    const auto& messages = engine.host.messages;
    return messages.size() == 1 ? messages[0] : std::to_string(messages.size()) + " messages";
  }
};

TEST(Mediasetup, ShowsItsStatusesInOrder) {
  Tgame game;
  ASSERT_TRUE(game.load(basegame()));
  const std::vector<std::string> expected = {"Initializing engine...",
                                             "Opening game.dat...",
                                             "Reading game elements...",
                                             "Reading scripts...",
                                             "Reading languages...",
                                             "Setting default values...",
                                             "Creating Restartpoint...",
                                             "Extracting Musicfiles...",
                                             "Loading Fonts...",
                                             "Loading mouseicons...",
                                             "Loading menu images...",
                                             "Loading menu images......",
                                             "Loading menu images.........",
                                             "Loading item images...",
                                             "Creating specialeffect textures...",
                                             "Loading Walksounds...",
                                             "Done!"};
  EXPECT_EQ(game.engine.statuses, expected);
}

// The renderer draws the effect textures through the hook, once, in their
// place among the statuses; what it prepares ahead, once the defaults (the
// last of the load's own random numbers) are set.
TEST(Mediasetup, EffectTexturesThroughTheHook) {
  Tgame game;
  std::vector<std::string> calls;
  setmediahooks({[&calls] { calls.push_back(g.loadingstatus); },
                 [&calls] { calls.push_back("ahead at " + g.loadingstatus); }});
  Rgamedesc d = basegame();
  const bool done = game.load(d);
  setmediahooks({});
  ASSERT_TRUE(done);
  EXPECT_EQ(calls, (std::vector<std::string>{"ahead at Setting default values...", "Creating specialeffect textures..."}));
}

TEST(Mediasetup, MusicAndFontFilesLandInTheirFolders) {
  Tgame game;
  Rgamedesc d = basegame();
  d.music = {{"theme", "theme.ogg"}};
  ASSERT_TRUE(game.load(d));
  EXPECT_TRUE(fileexists(g.tempfolder / "music" / "theme.ogg"));
  EXPECT_TRUE(fileexists(g.tempfolder / "fonts" / "fontdata.001"));
  // The pages are back under their archive names.
  EXPECT_TRUE(fileexists(g.tempfolder / "fonts" / "font1.pn1"));
  EXPECT_FALSE(fileexists(g.tempfolder / "fonts" / "font1.png"));
}

TEST(Mediasetup, FontDataFillsTheFontTable) {
  Tgame game;
  Rgamedesc d = basegame();
  mkgame::Rfontdesc f1 = fontwith(12, 9, 1, 18);
  f1.widths2['A' - 32] = 7;  // "9;7"; every other line holds one field
  f1.patwidth = 14;
  f1.rowcount = 16;
  f1.colcount = 7;  // 112 glyphs a page: 2 pages
  d.fonts = {f1, fontwith(5, 6, 0, 11)};
  ASSERT_TRUE(game.load(d));
  ASSERT_EQ(g.fontcount, 2);
  const Rfont& f = g.fontlist[1];
  EXPECT_EQ(f.bmpcount, 2);
  EXPECT_EQ(f.patwidth, 14);
  EXPECT_EQ(f.patheight, 18);
  EXPECT_EQ(f.rowcount, 16);
  EXPECT_EQ(f.colcount, 7);
  EXPECT_EQ(f.charwidths['A'], 9);
  EXPECT_EQ(f.charwidths2['A'], 7);
  EXPECT_EQ(f.charwidths['O'], 12);
  EXPECT_EQ(f.charwidths2['O'], 12);
  EXPECT_EQ(f.charwidths[255], 10);
  EXPECT_EQ(gettextwidth("OAOAO", 1), 3 * 12 + 2 * 9 + 5 * 1);
  EXPECT_EQ(gettextwidth("OA", 2), 11);
  EXPECT_EQ(fontheight(2), 11);
  // The pages are in the image list, at the size of a page.
  for (int b = 1; b <= 2; ++b) {
    ASSERT_NE(f.images[b], -1) << b;
    EXPECT_EQ(imagelist().texturewidthsum(f.images[b]), 16 * 14);
    EXPECT_EQ(imagelist().textureheightsum(f.images[b]), 7 * 18);
  }
  EXPECT_EQ(f.images[3], -1);
  EXPECT_NE(consoletext().find("\xA6Gamefonts loaded (2).\n"), std::string::npos);
}

// Fonts from the tenth on are numbered on after the two zeros: font.0010.
TEST(Mediasetup, TwelveFonts) {
  Tgame game;
  Rgamedesc d = basegame();
  d.fonts.clear();
  for (int n = 1; n <= 12; ++n) d.fonts.push_back(fontwith(n, n, 0, 20));
  ASSERT_TRUE(game.load(d));
  for (int n : {9, 10, 11, 12}) EXPECT_EQ(g.fontlist[n].charwidths['O'], n) << n;
  EXPECT_TRUE(fileexists(g.tempfolder / "fonts" / "fontdata.0011"));
}

// The menu box, computed by hand: width round((w1 + w2 + 3 s) / 2), height
// round((12 x patheight + 3 s) / 2) about the centre, s = round(gameheight
// x 0.0416666666); halves go to the even neighbour.
TEST(Mediasetup, MenuLayout) {
  struct Rcase {
    int width, height;
    mkgame::Rfontdesc font;
    int w1, w2, spacing, left, top, right, bottom;
  };
  const Rcase cases[] = {
      // w = (59 + 171 + 60) / 2 = 145; h = (12 x 18 + 60) / 2 = 138
      {640, 480, fontwith(12, 9, 1, 18), 59, 171, 20, 175, 102, 465, 378},
      // w = round(235 / 2) = 118, up to the even neighbour; h = round(315 / 2) = 158
      {800, 600, fontwith(8, 8, 0, 20), 40, 120, 25, 282, 142, 518, 458},
      // w = round(245 / 2) = 122, down to the even neighbour; h = round(303 / 2) = 152
      {800, 600, fontwith(8, 9, 0, 19), 42, 128, 25, 278, 148, 522, 452},
  };
  for (const Rcase& c : cases) {
    SCOPED_TRACE(c.w1);
    Tgame game;
    Rgamedesc d = basegame();
    d.width = c.width;
    d.height = c.height;
    d.fonts = {c.font};
    ASSERT_TRUE(game.load(d));
    EXPECT_EQ(gettextwidth("OAOAO", 1), c.w1);
    EXPECT_EQ(g.menuwidth1, c.w1);
    EXPECT_EQ(g.menuwidth2, c.w2);
    EXPECT_EQ(g.menuspacing, c.spacing);
    EXPECT_EQ(g.menuleft, c.left);
    EXPECT_EQ(g.menutop, c.top);
    EXPECT_EQ(g.menuright, c.right);
    EXPECT_EQ(g.menubottom, c.bottom);
  }
}

// A game with a taskbar, a coin and an always-present room, each with
// objects; their pictures are in the image table under their prefixes.
Rgamedesc menuroomsgame() {
  Rgamedesc d = basegame();
  d.objects = {objectdef("button", 40, 30), objectdef("coin", 50, 20), objectdef("lamp", 10, 10)};
  mkgame::Rroomdesc bar = room("Bar", {roomobject("button", 5, 5)});
  bar.mainimage = "barbg";
  mkgame::Rroomdesc coins = room("Coins", {roomobject("coin", 180, 140)});
  coins.mainimage = "coinbg";
  d.pictures["coinbg"].width = 200;
  d.pictures["coinbg"].height = 150;
  mkgame::Rroomdesc always = room("Always", {roomobject("lamp", 0, 0)});
  always.mainimage = "alwaysbg";
  d.rooms.push_back(bar);
  d.rooms.push_back(coins);
  d.rooms.push_back(always);
  d.settings.taskbaron = true;
  d.settings.taskbarroomname = "bar";
  d.settings.usecoin = true;
  d.settings.coinroomname = "Coins";  // compared lower-cased
  d.settings.anyroomname = "always";
  return d;
}

TEST(Mediasetup, MenuRoomsAndTheirPictures) {
  Tgame game;
  ASSERT_TRUE(game.load(menuroomsgame()));
  EXPECT_EQ(g.taskbarroom, 2);
  EXPECT_EQ(g.coinroomidx, 3);
  EXPECT_EQ(g.anyroom, 4);
  EXPECT_TRUE(g.usecoin);
  for (const char* name : {"button1", "button2", "barbg"}) EXPECT_NE(pictureslot("tas", name), -1) << name;
  for (const char* name : {"coin1", "coin2", "coinbg"}) EXPECT_NE(pictureslot("coi", name), -1) << name;
  for (const char* name : {"lamp1", "lamp2"}) EXPECT_NE(pictureslot("any", name), -1) << name;
  EXPECT_EQ(pictureslot("any", "alwaysbg"), -1);  // the room's own picture is not drawn
  EXPECT_EQ(pictureslot("roo", "hallbg"), -1);    // ordinary rooms load when shown
  // The main picture's 200 x 150, widened by the coin at (180, 140) sized 50 x 20.
  EXPECT_EQ(g.coinrect, (TRect{0, 0, 230, 160}));
  EXPECT_EQ(g.coinpos, (TPoint{0, 0}));
}

TEST(Mediasetup, CoinRoomExtent) {
  struct Rcase {
    const char* name;
    std::function<void(Rgamedesc&)> change;
    bool usecoin;
    TRect rect;
  };
  auto coinroom = [](Rgamedesc& d) -> mkgame::Rroomdesc& { return d.rooms[2]; };
  // The coin offset (100, 75) on the 200 x 150 grid is (320, 240) in the game.
  const Rcase cases[] = {
      {"NoPictureNoObjects",
       [&](Rgamedesc& d) {
         coinroom(d).mainimage.clear();
         coinroom(d).objects.clear();
       },
       true, TRect{319, 239, 321, 241}},
      {"BoxAroundTheOriginIsCutAtZero",
       [&](Rgamedesc& d) {
         coinroom(d).mainimage.clear();
         coinroom(d).objects.clear();
         d.settings.coinoffsetx = 0;
         d.settings.coinoffsety = 0;
       },
       true, TRect{0, 0, 1, 1}},
      {"ObjectsWidenTheBoxAndNegativeEdgesBecomeZero",
       [&](Rgamedesc& d) {
         coinroom(d).mainimage.clear();
         coinroom(d).objects = {roomobject("coin", -20, 70), roomobject("coin", 90, -8)};
         d.settings.coinoffsetx = 0;
         d.settings.coinoffsety = 0;
       },
       true, TRect{0, 0, 140, 90}},
      // An object without a picture in any frame does not count.
      {"ObjectWithoutPictures",
       [&](Rgamedesc& d) {
         d.objects[1].states[0].frames = {{"", "", "say(x)", 0, 0, 0, 0}};
         coinroom(d).objects = {roomobject("coin", 300, 300)};
       },
       true, TRect{0, 0, 200, 150}},
      // A main picture that does not load leaves the box around the offset.
      {"MainPictureMissing",
       [&](Rgamedesc& d) {
         d.missing.insert("coinbg");
         coinroom(d).objects.clear();
       },
       true, TRect{319, 239, 321, 241}},
      {"NameOfNoRoomTurnsTheCoinOff", [](Rgamedesc& d) { d.settings.coinroomname = "purse"; }, false, TRect{}},
  };
  for (const Rcase& c : cases) {
    SCOPED_TRACE(c.name);
    Tgame game;
    Rgamedesc d = menuroomsgame();
    c.change(d);
    ASSERT_TRUE(game.load(d));
    EXPECT_EQ(g.usecoin, c.usecoin);
    if (!c.usecoin) {
      EXPECT_EQ(g.coinroomidx, -1);
      continue;
    }
    EXPECT_EQ(g.coinroomidx, 3);
    EXPECT_EQ(g.coinrect, c.rect);
  }
}

// Rooms that are not there, and objects whose definition is not, are
// skipped: nothing is read outside the tables.
TEST(Mediasetup, MissingMenuRoomsAndDefinitionsAreSkipped) {
  Tgame game;
  Rgamedesc d = menuroomsgame();
  d.settings.taskbarroomname = "nosuchbar";
  d.settings.anyroomname = "nosuchroom";
  d.rooms[2].objects.push_back(roomobject("ghost", 1000, 1000));  // no definition "ghost"
  ASSERT_TRUE(game.load(d));
  EXPECT_EQ(g.taskbarroom, 0);
  EXPECT_EQ(g.anyroom, -1);
  EXPECT_EQ(pictureslot("tas", "barbg"), -1);
  EXPECT_EQ(g.coinrect, (TRect{0, 0, 230, 160}));  // the ghost adds nothing
}

TEST(Mediasetup, CursorAndTextSceneBackgroundPictures) {
  Tgame game;
  Rgamedesc d = basegame();
  d.cursors[0].frames = {"arrow", "arrow2"};
  d.cursors[3].frames = {"", "wait"};
  d.settings.use_bgimage = true;
  d.settings.bgimage = "Paper";
  ASSERT_TRUE(game.load(d));
  for (const char* name : {"arrow", "arrow2", "wait"}) EXPECT_NE(pictureslot("mou", name), -1) << name;
  const int slot = pictureslot("tbg", "paper");
  ASSERT_NE(slot, -1);
  EXPECT_TRUE(fileexists(g.tempfolder / "paper.png"));
}

TEST(Mediasetup, ItemPicturesAndSounds) {
  Tgame game;
  Rgamedesc d = basegame();
  d.sounds = {{"bell", "bell.wav"}, {"clink", "clink.wav"}};
  mkgame::Ritemdesc key, coin;
  key.name = "Key";
  key.states[0].frames = {{"keypic", ""}, {"", ""}, {"keypic2", ""}};
  key.states[4].frames = {{"keyglow", ""}};
  key.sounds = mkgame::Tlines{"bell", "clink"};
  coin.name = "coin";
  coin.states[0].frames = {{"coin", ""}};
  coin.sounds = mkgame::Tlines{"clink"};  // asked for twice, taken out once
  d.items = {key, coin};
  ASSERT_TRUE(game.load(d));
  for (const char* name : {"keypic", "keypic2", "keyglow", "coin"}) {
    const int slot = pictureslot("ite", name);
    ASSERT_NE(slot, -1) << name;
    EXPECT_EQ(g.imagetable[slot].width, 32);
    EXPECT_EQ(g.imagetable[slot].height, 32);
  }
  EXPECT_EQ(g.extractedsounds, (TStringList{"bell", "clink"}));
  EXPECT_TRUE(fileexists(g.tempfolder / "bell.wav"));
  EXPECT_TRUE(fileexists(g.tempfolder / "clink.wav"));
}

TEST(Mediasetup, WalkSounds) {
  Tgame game;
  Rgamedesc d = basegame();
  d.sounds = {{"step", "step.wav"}, {"gone", "gone.wav"}};
  d.missing = {"gone"};
  for (const char* name : {"walker", "mute", "lost", "silent"}) {
    mkgame::Rcharacterdesc c;
    c.name = name;
    d.characters.push_back(c);
    mkgame::Rroomchardesc rc;
    rc.instance = name;
    rc.source = name;
    rc.room = "hall";
    d.roomchars.push_back(rc);
  }
  d.characters[0].walksound = "Step";  // looked up lower-cased
  d.characters[1].walksound = "nosuchsound";
  d.characters[2].walksound = "gone";  // in the pool, not in sfx.dat
  ASSERT_TRUE(game.load(d));
  const Rroomchar& walker = g.roomchars[1];
  EXPECT_TRUE(walker.walksound_on);
  EXPECT_NE(walker.walksound, 0u);
  EXPECT_NE(walker.walksound_decode, 0u);
  EXPECT_GT(walker.walksound_padding, 0);
  EXPECT_FALSE(walker.iswalking);  // made, not played
  EXPECT_TRUE(fileexists(g.tempfolder / "step.wav"));
  EXPECT_NE(g.extractedsounds.IndexOf("step"), -1);
  for (int j : {2, 3, 4}) {
    SCOPED_TRACE(j);
    EXPECT_FALSE(g.roomchars[j].walksound_on);
    EXPECT_EQ(g.roomchars[j].walksound, 0u);
  }
}

// Broken font data ends the start with a message naming the file (and the
// line, for what is in it); a font that asks for more pages than a font
// holds keeps the first 30.
TEST(Mediasetup, BrokenFontData) {
  struct Rcase {
    const char* name;
    std::function<void(Rgamedesc&)> breakit;
    const char* message;
  };
  auto line = [](int n, const std::string& text) {
    return mkgame::Rlineop{"fontdata.001", n, mkgame::Rlineop::replace, {text}, 1};
  };
  const Rcase cases[] = {
      {"NoFontsArchive", [](Rgamedesc& d) { d.raw.omit.insert("fonts.dat"); },
       "data/fonts.dat is missing or no readable zip archive, so fontdata.001 of font 1 cannot be read"},
      {"NoNestedArchive", [](Rgamedesc& d) { d.raw.omit.insert("fonts.dat/font.002"); },
       "font.002 is missing from data/fonts.dat"},
      {"NoDataFile", [](Rgamedesc& d) { d.raw.omit.insert("font.001/fontdata.001"); },
       "fontdata.001 is missing from font.001 in data/fonts.dat"},
      {"FewerLines",
       [](Rgamedesc& d) {
         d.raw.lines.push_back({"fontdata.001", 100, mkgame::Rlineop::remove, {}, 130});
       },
       "fontdata.001, line 99: the file ends here, before its 229 lines"},
      {"MeasureNotANumber", [&](Rgamedesc& d) { d.raw.lines.push_back(line(3, "tall")); },
       "fontdata.001, line 3: \"tall\" is not an integer"},
      {"WidthNotANumber", [&](Rgamedesc& d) { d.raw.lines.push_back(line(40, "x")); },
       "fontdata.001, line 40: \"x\" is not an integer"},
      {"SecondWidthNotANumber", [&](Rgamedesc& d) { d.raw.lines.push_back(line(229, "7;wide")); },
       "fontdata.001, line 229: \"wide\" is not an integer"},
      {"EmptyWidth", [&](Rgamedesc& d) { d.raw.lines.push_back(line(6, "")); },
       "fontdata.001, line 6: \"\" is not an integer"},
  };
  for (const Rcase& c : cases) {
    SCOPED_TRACE(c.name);
    Tgame game;
    Rgamedesc d = basegame();
    d.fonts = {mkgame::Rfontdesc{}, mkgame::Rfontdesc{}};
    c.breakit(d);
    const std::string message = game.refused(d);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(Mediasetup, FontPageCountIsKeptToThirty) {
  for (const char* count : {"31", "1000000", "-4", "0"}) {
    SCOPED_TRACE(count);
    Tgame game;
    Rgamedesc d = basegame();
    d.raw.lines.push_back({"fontdata.001", 1, mkgame::Rlineop::replace, {count}, 1});
    ASSERT_TRUE(game.load(d));
    const int n = std::stoi(count);
    EXPECT_EQ(g.fontlist[1].bmpcount, n > 30 ? 30 : n);
    if (n > 30) {
      EXPECT_NE(consoletext().find("fontdata.001: " + std::string(count) + " pages, only the first 30 are used."),
                std::string::npos);
    }
    // The builder wrote two pages: the first loads whenever it is asked for.
    EXPECT_EQ(g.fontlist[1].images[1] != -1, n >= 1);
  }
}

// The extraction results are not examined: a font's files may also lie in
// data/fonts.dat itself, without a nested archive.
TEST(Mediasetup, FontDataDirectlyInTheFontsArchive) {
  Tgame game;
  Rgamedesc d = basegame();
  d.fonts = {fontwith(7, 7, 0, 20)};
  const std::string data = mkgame::textmembers(d).at("fontdata.001");
  d.raw.omit.insert("fonts.dat/font.001");
  d.raw.members.push_back({"fonts.dat", "fontdata.001", data, false});
  ASSERT_TRUE(game.load(d));
  EXPECT_EQ(g.fontlist[1].charwidths['O'], 7);
  EXPECT_EQ(g.fontlist[1].images[1], -1);  // no pages
}

// A game without music or fonts loads; the menu then measures nothing.
TEST(Mediasetup, NoFontsAndNoMusic) {
  Tgame game;
  Rgamedesc d = basegame();
  d.fonts.clear();
  d.raw.omit = {"music.dat", "fonts.dat"};
  ASSERT_TRUE(game.load(d));
  EXPECT_EQ(g.fontcount, 0);
  EXPECT_EQ(g.menuwidth1, 0);
  EXPECT_EQ(g.menuleft, 320 - 30);  // only the spacing: round(60 / 2)
}

}  // namespace
}  // namespace vm
