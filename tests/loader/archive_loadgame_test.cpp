// Loading whole game folders: the run from game.dat to "loadingdone", the
// version gate, optional members, the protected media, the defaults of a new
// game, and broken data ending the start in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include "loader/loader_fixture.h"
#include "state/lookups.h"
#include "support/enginefixture.h"
#include "sys/zip.h"

namespace vm::loadertest {
namespace {

// A game folder written by the builder and opened by a fresh engine, ready
// for the loader.
struct Tgame : Tenginefixture {
  explicit Tgame(const Rgamedesc& d) { opengame(d); }
  void load() { engine.load(); }
};

const std::vector<std::string> loaderstatuses = {
    "Initializing engine...", "Opening game.dat...",       "Reading game elements...", "Reading scripts...",
    "Reading languages...",   "Setting default values...", "Creating Restartpoint...", "Done!"};

// The statuses of the media set-up come between the restart point and
// "Done!"; they are its own.
std::vector<std::string> withoutmedia(const std::vector<std::string>& statuses) {
  const std::set<std::string> media = {"Extracting Musicfiles...",  "Loading Fonts...",
                                       "Loading mouseicons...",     "Loading menu images...",
                                       "Loading menu images......", "Loading menu images.........",
                                       "Loading item images...",    "Creating specialeffect textures...",
                                       "Loading Walksounds..."};
  std::vector<std::string> out;
  for (const auto& s : statuses) {
    if (!media.count(s)) out.push_back(s);
  }
  return out;
}

bool hasmember(const std::vector<std::string>& files) {
  return std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.rfind("game.00", 0) == 0; });
}

TEST(Loadgame, FullGameReachesLoadingdoneWithConsoleAndStatuses) {
  Tgame game(fullgame("3.5"));
  game.load();
  EXPECT_EQ(g.gamestate, Tgamestate::loadingdone);
  EXPECT_FALSE(g.startfailed);
  EXPECT_FALSE(game.engine.host.closerequested);
  EXPECT_EQ(withoutmedia(game.engine.statuses), loaderstatuses);
  EXPECT_EQ(g.loadingstatus, "Done!");
  EXPECT_FALSE(hasmember(game.tempfiles()));

  const std::vector<std::string> console(g.console.liste.begin(), g.console.liste.end());
  const std::vector<std::string> expected = {
      "\xA6"
      "Game.dat opened.. Fileversion : 3.5.",
      "\xA6"
      "All Game Data read :",
      "\xA6   2 Rooms.",
      "\xA6   2 Characters.",
      "\xA6   1 Items.",
      "\xA6   2 Objects.",
      "\xA6   3 Scripts.",
      "\xA6"
      "Game saved to slot 99.",  // the restart point
      "\xA6"
      "Gamefonts loaded (2).",  // the media set-up
      "\xA6"
      "Starting first cutscene...",
      "\xA6...................................."};
  EXPECT_EQ(console, expected);
  EXPECT_EQ(g.console.maxpos, 0);
}

// Every member was read into its tables: one field or two of each kind.
TEST(Loadgame, FullGameFillsEveryTable) {
  Tgame game(fullgame("3.5"));
  game.load();
  ASSERT_EQ(g.gamestate, Tgamestate::loadingdone);
  EXPECT_EQ(g.fontcount, 2);
  EXPECT_EQ(g.startscript, "intro");
  EXPECT_EQ(g.gamebools[2].name, "lamp");
  EXPECT_EQ(g.commandtable[1].id, "look");
  EXPECT_EQ(g.soundpool.name[2], "bell");
  EXPECT_EQ(g.items[1].name, "key");
  EXPECT_EQ(g.objects[1].name, "door");
  EXPECT_EQ(g.characters[1].name, "hero");
  EXPECT_EQ(g.roomchars[1].instance, "bob");
  EXPECT_EQ(g.rooms[1].name, "hall");
  EXPECT_EQ(g.rooms[1].objekt[1].instance, "door");
  EXPECT_EQ(g.rooms[1].objekt[1].middleplus, 44);
  EXPECT_EQ(g.scripts[1].name, "intro");
  EXPECT_EQ(g.scripts[1].skript, (TStringList{"say(bob;Hi)"}));
  EXPECT_EQ(g.scripts[1].exlist, (TStringList{"bell"}));
  EXPECT_EQ(g.rooms[1].objekt[1].exlist, (TStringList{"step"}));
  ASSERT_NE(g.rooms[1].findcellscript(12, 34), nullptr);
  EXPECT_EQ(*g.rooms[1].findcellscript(12, 34), (TStringList{"showinfo(long)"}));
  EXPECT_EQ(g.langs[1].name, "Deutsch");
  EXPECT_EQ(g.baselang.speech, (TStringList{"Hello", "Bye"}));
  EXPECT_EQ(g.langs[1].kommandos, (TStringList{"Ansehen", "Nehmen"}));
}

TEST(Loadgame, Version34ReadsRoomObjectsWithoutMiddleplus) {
  Tgame game(fullgame("3.4"));
  game.load();
  ASSERT_EQ(g.gamestate, Tgamestate::loadingdone);
  EXPECT_EQ(g.console.liste[0],
            "\xA6"
            "Game.dat opened.. Fileversion : 3.4.");
  EXPECT_EQ(g.rooms[1].objekt[1].middleplus, 60);  // twice the viewpoint
  EXPECT_EQ(g.rooms[1].objekt[2].instance, "shelf");
  EXPECT_EQ(g.rooms[2].name, "cellar");
}

// Only the first three characters of the first line count.
TEST(Loadgame, VersionGate) {
  const std::string message =
      "This game was created with an older version of Vellumark and cannot be run with this version of the engine. "
      "Please re-create the game with the latest version of Vellumark.";
  struct Rcase {
    std::string line;
    bool runs;
  };
  for (const Rcase& c : {Rcase{"3.40 built 2014", true}, Rcase{"3.5", true}, Rcase{"3.3", false}, Rcase{"4.0", false},
                         Rcase{"3.", false}, Rcase{"", false}}) {
    SCOPED_TRACE(c.line);
    Rgamedesc d = fullgame();
    d.raw.versionline = c.line;
    Tgame game(d);
    game.load();
    if (c.runs) {
      EXPECT_EQ(g.gamestate, Tgamestate::loadingdone);
      continue;
    }
    EXPECT_EQ(game.engine.host.messages, std::vector<std::string>{message});
    EXPECT_TRUE(g.startfailed);
    EXPECT_TRUE(game.engine.host.closerequested);
    EXPECT_EQ(g.gamestate, Tgamestate::isloading);
    EXPECT_EQ(g.fontcount, 0);  // nothing else was read
    const auto files = game.tempfiles();
    EXPECT_NE(std::find(files.begin(), files.end(), "game.001"), files.end());
    EXPECT_EQ(game.engine.statuses, (std::vector<std::string>{"Initializing engine...", "Opening game.dat..."}));
  }
}

TEST(Loadgame, WithoutTranslationsAndPassword) {
  Rgamedesc d = fullgame();
  d.languages.reset();
  d.password.reset();
  d.protectall = false;
  Tgame game(d);
  game.load();
  ASSERT_EQ(g.gamestate, Tgamestate::loadingdone);
  EXPECT_TRUE(zipmaster().Password.empty());
  EXPECT_TRUE(g.baselang.speech.empty());
  EXPECT_TRUE(g.langs[1].name.empty());
  EXPECT_EQ(withoutmedia(game.engine.statuses), loaderstatuses);
  // The start script's sound came out of the unprotected sound archive.
  EXPECT_TRUE(fileexists(g.tempfolder / "bell.wav"));
}

// The password of game.005 opens the protected media for the rest of the run.
TEST(Loadgame, ProtectedMediaOpenWithThePassword) {
  Tgame game(fullgame());
  game.load();
  ASSERT_EQ(g.gamestate, Tgamestate::loadingdone);
  EXPECT_EQ(zipmaster().Password, password);
  // The start script's sound, then the walk sound (the item's is the same bell).
  EXPECT_EQ(g.extractedsounds, (TStringList{"bell", "step"}));
  EXPECT_TRUE(fileexists(g.tempfolder / "bell.wav"));
  // A later extraction of the run uses it as well.
  Tzipcomponent& zip = zipmaster();
  zip.ZipFileName = game.gamefolder() / "data" / "gfx.dat";
  zip.List();
  zip.ExtrBaseDir = g.tempfolder;
  zip.FSpecArgs.Clear();
  zip.FSpecArgs.Add("keypic.png");
  EXPECT_EQ(zip.Extract(), 1);
}

// A stale optional member of another game in the temp folder is not read.
TEST(Loadgame, IgnoresMembersLeftByAnotherRun) {
  Rgamedesc d = fullgame();
  d.languages.reset();
  Tgame game(d);
  writefilebytes(g.tempfolder / "game.004", "0\r\nstale\r\n*/*\r\n");
  game.load();
  ASSERT_EQ(g.gamestate, Tgamestate::loadingdone);
  EXPECT_TRUE(g.baselang.speech.empty());
}

TEST(Loadgame, DefaultsOfANewGame) {
  Tgame game(fullgame());
  game.load();
  ASSERT_EQ(g.gamestate, Tgamestate::loadingdone);
  EXPECT_EQ(g.taskbarstep, 480 / 50);
  EXPECT_EQ(g.recentnums[20].name, std::string(25, '-'));
  EXPECT_DOUBLE_EQ(g.degtorad, 0.017453292519943295);
  // bob stands in the fine-grid hall at (100 + 23, 300 + 78): cell size 10.
  EXPECT_EQ(g.roomchars[1].walkto, (TPoint{13, 38}));
  EXPECT_EQ(g.roomchars[1].lastpos, (TPoint{13, 38}));
  // The ghost's room does not exist: the cell size of bob's room stays.
  EXPECT_EQ(g.roomchars[2].walkto, (TPoint{6, 7}));
  EXPECT_EQ(g.mainscript, 2);
  EXPECT_EQ(g.mainjumps[1].line, 0);
  EXPECT_EQ(g.mainjumps[1].column, 15);
  EXPECT_EQ(g.mainjumps[1].targetline, 2);
  EXPECT_FALSE(g.usemenuroom);  // no room is named "nomenu"
  EXPECT_EQ(g.textlines[1000].farbe, 0x123456u);
  EXPECT_EQ(g.textlines[1].fontnum, 1);
  EXPECT_EQ(g.roomchars[1].charzoom_soll, 80);
  EXPECT_EQ(g.roomchars[2].charzoom_soll, 0);  // no definition
  EXPECT_EQ(g.speechslot, 3);
  EXPECT_EQ(g.focuschar, "\"none\"");
  EXPECT_TRUE(g.cutmode.incutscene);
  EXPECT_EQ(g.cutmode.name_of_scene, "intro");
  EXPECT_EQ(g.cutmode.position, (Rlinecol{0, 1}));
  EXPECT_EQ(g.mainpos, (Rlinecol{0, 1}));
  EXPECT_EQ(g.ctxcolumn[106], 1);
  EXPECT_TRUE(g.loop2started);
  EXPECT_EQ(g.effects.zoomnow, 100);
  EXPECT_EQ(g.effects.monitorcount, 1);
  EXPECT_TRUE(g.effects.ghostkeepcorners);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_GE(g.effects.scratchx[i], 0);
    EXPECT_LT(g.effects.scratchx[i], 640);
  }
  EXPECT_EQ(g.bolts[10].points, 5);
  EXPECT_EQ(g.bolts[10].now[20], (TPoint2{1.0f, 1.0f}));
  EXPECT_EQ(g.particleset.speed, -1);
  EXPECT_EQ(g.keystates[255].countdown, -1);
  EXPECT_EQ(g.textmode.rows[2][9][9], -1);  // "mainloop" is a named script
  EXPECT_FALSE(std::as_const(g.textmode.rows).allocated(101));
  EXPECT_EQ(g.fadestate, Tfadestate::leer);
  EXPECT_EQ(g.animation.images[500], -1);
  // The restart point freed every slot; the media set-up fills them from
  // the first, beginning with the cursors.
  EXPECT_EQ(g.imagetable[15100].id, -1);
  EXPECT_EQ(g.imagetable[1].name, "mou_arrow");
}

// The defaults replace whatever the state held before the load, not only
// the values a fresh state happens to share with them.
TEST(Loadgame, DefaultsReplaceWhatTheStateHeld) {
  Tgame game(fullgame());
  g.lastclock = 12.5;
  g.mousexy = TPoint{5, 6};
  g.textentry.active = true;
  g.tsclosing = true;
  g.pendingcountdown = 4;
  g.numwarnings.Add("x");
  g.groups[25].name = "g";
  g.groups[25].objs[20] = "door";
  g.gameints[3000] = Rgameint{"v", true, "t", 7, 7.5};
  g.textlines[7].name = "t";
  g.textlines[7].zeigen = true;
  g.textlines[7].speedxy = TPoint2{2.0f, 3.0f};
  g.textlines[7].align = 2;
  g.imagetable[15000].name = "roo_x";
  g.soundnames[10] = "s";
  g.globalinventory[5].Add("key");
  g.globalinventorycount[5].Add(1);
  g.globalinventorypos[5] = 3;
  g.cutscenehides = false;
  g.cutmode.fakecut = true;
  g.cutmode.jumpover = true;
  g.cutmode.lastmusic = "m";
  g.cutmode.lastroom = "r";
  g.ctxline[1] = 9;
  g.effects.fog = true;
  g.effects.whiteflash = true;
  g.effects.heatcount = 3;
  g.effects.lastspeed = 1.0;
  g.effects.corners[4] = TPoint{3, 3};
  g.effects.scratchspeed[2] = 4;
  g.effects.flicker = 7;
  g.effects.flickerup = false;
  g.effects.dustcount = 0;
  g.bolts[1].active = true;
  g.bolts[1].jitter = 1;
  g.bolts[1].interval = 9;
  g.particleset.active = true;
  g.particleset.layer = 4;
  g.particles[500].active = true;
  g.functionslots[100].scriptname = "f";
  g.functionslots[100].warten = 5;
  g.functionslots[100].scriptpart.Add("wait(1)");
  g.functionslots[100].switch_ = true;
  g.keystates[0] = Rkeystate{1, 1, 5};
  g.textmode.intextscene = true;
  g.textmode.zwischen.Add("row");
  g.eventqueue.Add("e");
  g.loop2queue.Add("l");
  g.timercounts[100] = 3;
  g.timercommands[100] = "t";
  g.animation.name = "a";
  g.animation.active = true;
  g.animation.count = 4;
  g.loadedcharnames.Add("bob");
  g.loadedcharstates.Add("2");
  g.slideoffset = TPoint{1, 2};
  g.slidedistance = TPoint{3, 4};
  game.load();
  ASSERT_EQ(g.gamestate, Tgamestate::loadingdone);

  EXPECT_EQ(g.lastclock, 0);
  EXPECT_EQ(g.mousexy, TPoint{});
  EXPECT_FALSE(g.textentry.active);
  EXPECT_FALSE(g.tsclosing);
  EXPECT_EQ(g.pendingcountdown, 0);
  EXPECT_TRUE(g.numwarnings.empty());
  EXPECT_TRUE(g.groups[25].name.empty());
  EXPECT_TRUE(g.groups[25].objs[20].empty());
  const Rgameint& v = g.gameints[3000];
  EXPECT_TRUE(v.name.empty() && !v.isstring && v.text.empty() && v.wert == 0 && v.kommawert == 0);
  EXPECT_TRUE(g.textlines[7].name.empty());
  EXPECT_FALSE(g.textlines[7].zeigen);
  EXPECT_EQ(g.textlines[7].pos, (TPoint2{1.0f, 1.0f}));
  EXPECT_EQ(g.textlines[7].sollpos, (TPoint{1, 1}));
  EXPECT_EQ(g.textlines[7].speedxy, TPoint2{});
  EXPECT_EQ(g.textlines[7].align, 0);
  EXPECT_TRUE(g.imagetable[15000].name.empty());
  EXPECT_TRUE(g.soundnames[10].empty());
  EXPECT_TRUE(g.globalinventory[5].empty());
  EXPECT_EQ(g.globalinventorycount[5].Count(), 0);
  EXPECT_EQ(g.globalinventorypos[5], 1);
  EXPECT_TRUE(g.cutscenehides);
  EXPECT_FALSE(g.cutmode.fakecut);
  EXPECT_FALSE(g.cutmode.jumpover);
  EXPECT_TRUE(g.cutmode.lastmusic.empty());
  EXPECT_TRUE(g.cutmode.lastroom.empty());
  EXPECT_EQ(g.ctxline[1], 0);
  EXPECT_FALSE(g.effects.fog);
  EXPECT_FALSE(g.effects.whiteflash);
  EXPECT_EQ(g.effects.heatcount, 0);
  EXPECT_EQ(g.effects.lastspeed, 50.0);
  EXPECT_EQ(g.effects.corners[4], TPoint{});
  EXPECT_EQ(g.effects.scratchspeed[2], 0);
  EXPECT_EQ(g.effects.flicker, 1);
  EXPECT_TRUE(g.effects.flickerup);
  EXPECT_EQ(g.effects.dustcount, 5);
  const Rbolt& b = g.bolts[1];
  EXPECT_FALSE(b.active);
  EXPECT_EQ(b.x1, 10.0f);
  EXPECT_EQ(b.y2, 200.0f);
  EXPECT_EQ(b.color, 0xFFFFFF);
  EXPECT_EQ(b.jitter, 20);
  EXPECT_EQ(b.interval, 2);
  EXPECT_EQ(b.countdown, 1);
  EXPECT_FALSE(g.particleset.active);
  EXPECT_EQ(g.particleset.layer, 1);
  EXPECT_FALSE(g.particles[500].active);
  const Rfunction& f = g.functionslots[100];
  EXPECT_TRUE(f.scriptname.empty() && f.warten == 0 && f.scriptpart.empty() && !f.switch_);
  EXPECT_EQ(g.keystates[0].down, 0);
  EXPECT_EQ(g.keystates[0].held, 0);
  EXPECT_EQ(g.keystates[0].countdown, -1);
  EXPECT_FALSE(g.textmode.intextscene);
  EXPECT_TRUE(g.textmode.zwischen.empty());
  EXPECT_TRUE(g.eventqueue.empty());
  EXPECT_TRUE(g.loop2queue.empty());
  EXPECT_EQ(g.timercounts[100], 0);
  EXPECT_TRUE(g.timercommands[100].empty());
  EXPECT_TRUE(g.animation.name.empty());
  EXPECT_FALSE(g.animation.active);
  EXPECT_EQ(g.animation.count, 0);
  EXPECT_TRUE(g.loadedcharnames.empty());
  EXPECT_TRUE(g.loadedcharstates.empty());
  EXPECT_EQ(g.slideoffset, TPoint{});
  EXPECT_EQ(g.slidedistance, TPoint{});
}

// ---- broken game data ------------------------------------------------------------------
// Each case breaks one thing; the start ends in order with a message naming
// what broke, or the load goes on where the data allows it.
struct Rbroken {
  const char* name;
  void (*breakit)(Rgamedesc&);
  const char* message;        // part of the message; nullptr: the load completes
  void (*check)() = nullptr;  // what a completed load must hold
};

Rlineop replaceline(const char* member, int line, std::string text) {
  return Rlineop{member, line, Rlineop::replace, {std::move(text)}, 1};
}

// The first line of the member text that begins with prefix (1-based).
int linewith(const Rgamedesc& d, const char* member, const std::string& prefix) {
  const std::string text = membertext(d, member);
  int n = 1;
  for (std::size_t p = 0; p < text.size(); ++n) {
    if (text.compare(p, prefix.size(), prefix) == 0) return n;
    p = text.find('\n', p) + 1;
    if (p == 0) break;
  }
  return -1;
}

const Rbroken brokencases[] = {
    {"NoGameDat", [](Rgamedesc& d) { d.raw.omit = {"game.dat"}; }, "data/game.dat is not a readable zip archive"},
    {"NoGame002", [](Rgamedesc& d) { d.raw.omit = {"game.002"}; }, "game.002 is missing"},
    {"NoGame003", [](Rgamedesc& d) { d.raw.omit = {"game.003"}; }, "game.003 is missing"},
    {"NoGame006", [](Rgamedesc& d) { d.raw.omit = {"game.006"}; }, "game.006 is missing"},
    {"RoomWidthNotANumber",
     [](Rgamedesc& d) {
       d.raw.lines.push_back(replaceline("game.002", linewith(d, "game.002", "//Room") + 1, "wide"));
     },
     "\"wide\" is not an integer"},
    {"NoCommandsMarker",
     [](Rgamedesc& d) {
       d.raw.lines.push_back(Rlineop{"game.001", linewith(d, "game.001", "Commands :"), Rlineop::remove, {}, 1});
     },
     "the file ends before the line \"Commands :\""},
    {"NoMovieMarker",
     [](Rgamedesc& d) {
       d.raw.lines.push_back(Rlineop{"game.001", linewith(d, "game.001", "Movie :"), Rlineop::remove, {}, 1});
     },
     "\"Movie :\""},
    {"TwentyOneCommands",
     [](Rgamedesc& d) {
       for (int i = 0; i < 19; ++i) d.commands.emplace_back("cmd" + std::to_string(i), "Command");
     },
     "game.001, line "},
    {"WalkmapCellNotANumber",
     [](Rgamedesc& d) { d.raw.lines.push_back(replaceline("game.003", 3, "//Walkmap #1a2002hall")); },
     "game.003, line 3: \"1a2\" is not an integer"},
    // Handled where the data allows it: the load completes.
    {"UnknownBlockLine",
     [](Rgamedesc& d) {
       d.raw.lines.push_back(
           Rlineop{"game.002", linewith(d, "game.002", "//Room"), Rlineop::insert, {"garbage", "//Nothing"}, 1});
     },
     nullptr},
    {"HeadersNamingNothing",
     [](Rgamedesc& d) {
       d.raw.lines.push_back(Rlineop{
           "game.003",
           3,
           Rlineop::insert,
           {"//Room attic", "x", "//Object door;attic", "x", "//Object nothing;hall", "x", "//Item spoon", "x",
            "//Character alice", "x", "//Walkmap #193001hall", "x", "//Walkmap 0101attic", "x", "//Comment", "x"},
           1});
       d.raw.lines.push_back(
           Rlineop{"game.006", 1, Rlineop::insert, {"//Cutscene nothing", "x", "//Walkmap #001001hall", "x"}, 1});
     },
     nullptr},
    // Without the password the protected fonts cannot be read.
    {"BadPasswordLine", [](Rgamedesc& d) { d.raw.lines.push_back(replaceline("game.005", 1, "12345")); },
     "font.001 cannot be taken out of data/fonts.dat (protected with another password, or damaged)"},
    // A conversion error quotes only the start of a long line.
    {"LongLineNotANumber",
     [](Rgamedesc& d) {
       d.raw.lines.push_back(replaceline("game.002", linewith(d, "game.002", "//Room") + 1, std::string(100000, 'w')));
     },
     ": \"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...\" is not an integer"},
    // Numbers far outside their range load without overflowing.
    {"HugeNegativeTransparency", [](Rgamedesc& d) { d.settings.transparency = -1000000000; }, nullptr,
     [] {
       EXPECT_EQ(g.taskbaralpha, 127);  // the low byte of 255 + 2550000000
       EXPECT_EQ(g.uitransparency, Int64{2550000255} * 0x1000000);
     }},
    {"HugeViewpointInOldData",
     [](Rgamedesc& d) {
       d.version = "3.4";
       d.rooms[0].objects[0].viewpoint = 2000000000;
       d.rooms[0].objects[0].middleplus = std::nullopt;
     },
     nullptr, [] { EXPECT_EQ(g.rooms[1].objekt[1].middleplus, -294967296); }},  // 2 x 2000000000, wrapped
    {"VeryNegativeRoomWidthInAWideGame",
     [](Rgamedesc& d) {
       d.raw.lines.push_back(replaceline("game.nfo", 3, "1024"));
       d.rooms[1].width = std::numeric_limits<int>::min();
     },
     nullptr,
     [] {
       EXPECT_EQ(g.rooms[1].wx, 112);  // (1024 - 800) / 2
       EXPECT_EQ(g.rooms[2].wx, 1073742336);
     }},
};

// A case of the table by its name.
const Rbroken& brokencase(std::string_view name) {
  const auto it =
      std::find_if(std::begin(brokencases), std::end(brokencases), [&](const Rbroken& c) { return c.name == name; });
  if (it == std::end(brokencases)) throw std::logic_error("no broken game case " + std::string(name));
  return *it;
}

class Brokengame : public ::testing::TestWithParam<Rbroken> {};

TEST_P(Brokengame, EndsInOrderOrLoads) {
  const Rbroken& c = GetParam();
  Rgamedesc d = fullgame();
  c.breakit(d);
  Tgame game(d);
  game.load();
  const auto& host = game.engine.host;
  if (!c.message) {
    EXPECT_EQ(g.gamestate, Tgamestate::loadingdone);
    EXPECT_FALSE(g.startfailed);
    EXPECT_TRUE(host.messages.empty());
    if (c.check) c.check();
    return;
  }
  EXPECT_EQ(g.gamestate, Tgamestate::isloading);
  EXPECT_TRUE(g.startfailed);
  EXPECT_TRUE(host.closerequested);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find(c.message), std::string::npos) << host.messages[0];
}

INSTANTIATE_TEST_SUITE_P(Loadgame, Brokengame, ::testing::ValuesIn(brokencases),
                         [](const auto& info) { return std::string(info.param.name); });

// A game.dat that is no zip archive (a cut download, a wrong file) is named
// as such, not reported as a missing first member.
TEST(Loadgame, GameDatThatIsNoArchiveIsNamed) {
  Tgame game(fullgame());
  writefilebytes(game.gamefolder() / "data" / "game.dat", "this is not a zip archive");
  game.load();
  EXPECT_TRUE(g.startfailed);
  ASSERT_EQ(game.engine.host.messages.size(), 1u);
  EXPECT_NE(game.engine.host.messages[0].find("data/game.dat is not a readable zip archive"), std::string::npos);
}

// The blocks whose headers name nothing attach to nothing; the rest is read.
TEST(Loadgame, SkippedBlocksLeaveTheRestIntact) {
  Rgamedesc d = fullgame();
  brokencase("HeadersNamingNothing").breakit(d);
  Tgame game(d);
  game.load();
  ASSERT_EQ(g.gamestate, Tgamestate::loadingdone);
  EXPECT_EQ(g.roomcount, 2);
  EXPECT_EQ(g.rooms[1].skript.Count(), 2);
  EXPECT_TRUE(g.rooms[3].skript.empty());
  EXPECT_EQ(g.rooms[1].cellscripts.size(), 2u);
  EXPECT_EQ(g.scripts[1].exlist, (TStringList{"bell"}));
  EXPECT_EQ(g.console.liste[6], "\xA6   3 Scripts.");
}

TEST(Loadgame, BadPasswordLineLeavesMediaUnprotectedWithANotice) {
  Rgamedesc d = fullgame();
  brokencase("BadPasswordLine").breakit(d);
  d.protectall = false;  // the fonts, which the loader must read, stay readable
  d.protect = {"gfx.dat/keypic.png"};
  Tgame game(d);
  game.load();
  ASSERT_EQ(g.gamestate, Tgamestate::loadingdone);
  EXPECT_TRUE(zipmaster().Password.empty());
  EXPECT_EQ(pictureslot("ite", "keypic"), -1);  // protected: not taken out
  bool notice = false;
  for (const auto& l : g.console.liste) notice = notice || l.find("game.005") != std::string::npos;
  EXPECT_TRUE(notice);
}

}  // namespace
}  // namespace vm::loadertest
