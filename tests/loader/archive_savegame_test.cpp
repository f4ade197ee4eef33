// Save games: the file layout against a golden save, the round trip, the
// restart point, the deferred load, refused saves leaving the game as it
// was, and interrupted or failing writes keeping the old save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "loader/loader.h"
#include "loader/loader_fixture.h"
#include "state/globals.h"
#include "support/enginefixture.h"
#include "support/filelimit.h"
#include "support/goldensave.h"

// The file calls of this program, stood in for so that a forked writer can
// die at a chosen stage of its atomic write (1 before the first byte, 2 half
// way, 3 before the sync, 4 before the rename, 5 after it); 0 never.
namespace {
volatile int killstage = 0;
}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  if (fd > 2 && killstage == 1) raise(SIGKILL);
  if (fd > 2 && killstage == 2 && n > 1) {
    syscall(SYS_write, fd, buf, n / 2);
    raise(SIGKILL);
  }
  return syscall(SYS_write, fd, buf, n);
}
extern "C" int fsync(int fd) {
  if (killstage == 3) raise(SIGKILL);
  return static_cast<int>(syscall(SYS_fsync, fd));
}
extern "C" int rename(const char* from, const char* to) noexcept {
  if (killstage == 4) raise(SIGKILL);
  const int r = static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
  if (killstage == 5) raise(SIGKILL);
  return r;
}

namespace vm::loadertest {
namespace {

namespace fs = std::filesystem;

const fs::path goldendir = fs::path(VM_SOURCE_DIR) / "tests" / "loader" / "golden";

std::string golden() { return readfilebytes(goldendir / "full.sav"); }
// The parts every save ends with (particles to the right-click style), for
// saves written by hand.
std::string closing() {
  const std::string s = golden();
  return s.substr(s.find("\r\nx\r\n") + 2);
}

// A state that uses every record kind; full.sav is its save, written from
// the layout by golden/make_full_sav.py.
void goldenstate() {
  goldensaveskeleton();
  g.focuschar = "\"Bob\"";
  g.activeroom = 1;
  g.musicvolset = 800;
  g.currentinventory = 2;
  g.mainfont = 2;
  g.screenchange = 3;
  g.speechtexton = false;
  g.textpace = 4;
  g.offspeechcolor = -1;
  g.taskbaron = true;
  g.actiontextvisible = true;
  g.timercommands[5] = "say(bob;Hi)";
  g.timercounts[5] = 10;
  g.timercommands[70] = "wait(1)";
  g.timercounts[70] = 3;
  g.textmode.intextscene = true;
  g.textmode.currentlevel = 2;
  g.textmode.name_of_scene = "Talk";
  g.globalinventory[1].Add("key");
  g.globalinventorycount[1].Add(1);
  g.globalinventory[3].Add("coin;gold");
  g.globalinventorycount[3].Add(5);
  for (int s : {1, 2})
    for (int level = 1; level <= 9; ++level)
      for (int row = 1; row <= 9; ++row) g.textmode.rows[s][level][row] = -1;
  g.textmode.rows[1][1][1] = 1;
  g.textmode.rows[1][1][2] = 0;
  g.textmode.rows[1][1][3] = 1;
  g.gamebools[1].checked = true;
  g.gameints[1] = {"score", false, "", 42, 42.5};
  g.gameints[2] = {"msg", true, "a;b", 0, 0};
  g.functionslots[1].scriptname = "Intro";
  g.functionslots[1].loopcount = -1;
  RTextline& t = g.textlines[5];
  t.name = "title";
  t.realtext = t.showntext = "Hello; world";
  t.pos = {10.6f, 20.4f};
  t.fontnum = 2;
  t.farbe = 0xFF00FF;
  t.binded = 1;
  t.bindtext = "Hall";
  t.sollpos = {30, 40};
  t.goesdown = true;
  t.align = 1;
  t.movespeed = 1.5;
  t.zeigen = true;
  g.items[1].zustand = 2;
  Rroom& hall = g.rooms[1];
  hall.position = {5, 6};
  hall.sollpos = {7, 8};
  hall.light = {};
  for (int i = 1; i <= 3; ++i) {
    hall.light[i] = i * 10;
    hall.lightist[i] = i * 10 + 1;
  }
  for (int x = 1; x <= 192; ++x) hall.walkmap[x][1].blocked = true;
  for (int x = 1; x <= 191; ++x) hall.walkmap[x][2].blocked = true;
  Rroomobj& door = hall.objekt[1];
  door.zustand = 2;
  door.inst_zustand = 1;
  door.sollpos = {200, 250};
  door.position = {200.4f, 249.6f};
  for (int i = 1; i <= 3; ++i) {
    door.lightist[i] = 255;
    door.lightsoll[i] = 128;
  }
  door.movespeed = 2.25;
  door.alphaist = 255;
  door.alphasoll = 128;
  door.zustand_speicher[1] = 3;
  g.groups[2].name = "pair";
  g.groups[2].objs[1] = "Door";
  g.groups[2].objs[2] = "lamp";
  Rroomchar& bob = g.roomchars[1];
  bob.iswhere = "Hall";
  bob.position = {100.5f, 300};
  bob.walkto = {12, 34};
  bob.lookto = 999;
  bob.startdirection = 4;
  bob.aktion = 3;
  for (int i = 1; i <= 3; ++i) {
    bob.lightist[i] = 255;
    bob.lightsoll[i] = 200;
  }
  bob.usefont = 1;
  bob.charzoom_soll = 80;
  bob.walksound_name = "step";
  bob.alphaist = bob.alphasoll = 255;
  bob.zustandspeicher[1] = 1;
  bob.zustandspeicher[2] = 2;
  bob.inventory_pos[1] = 1;
  bob.inventory[1].Add("key");
  bob.inventorycount[1].Add(1);
  Rparticleset& p = g.particleset;
  p.active = true;
  // As setparticles left it (speed 3 to the right), the drift still turning.
  p.spawndelay = 50, p.speed = 3, p.direction = 90, p.speedvariation = 10, p.source = 1;
  p.statecount = 0, p.rotation = 5, p.spawncounter = 0;
  p.targetdriftx = 3, p.targetdrifty = 0, p.driftx = 0.5, p.drifty = -0.25;
  Reffects& e = g.effects;
  e.fog = true, e.fogalpha = 0xFF000000u, e.fognow = 0x80000000u;
  e.scanlines = true, e.scanlinealpha = 0x40000000u;
  e.slowmotion = true, e.slowtarget = 200, e.slownow = 180, e.slowfade = true, e.lastspeed = 0.8;
  e.mirror = true;
  e.pixelate = true, e.pixellevel = 2;
  e.glow = true, e.glowalpha = 0x80000000u, e.glowtype = 3, e.glowrising = true, e.glowshift = 0.25;
  e.warpstrength = 60;
  e.classicdark = true;
  e.zoom = true, e.zoomx = 100, e.zoomy = 200, e.zoomtarget = 150, e.zoomnow = 120;
  Rbolt& b = g.bolts[1];
  b.active = true, b.x1 = 1.5f, b.y1 = 2, b.x2 = 3, b.y2 = 4.25f;
  b.points = 5, b.jitter = 3, b.interval = 2, b.color = -1;
  g.mousedata.intelligent = true;
  g.offspeechalign = "left";
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Empty when equal, else the first line that differs.
std::string firstdiff(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t line = 1, i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) line += got[i++] == '\n';
  const auto around = [&](const std::string& s) {
    const std::size_t b = s.rfind('\n', i == 0 ? 0 : i - 1);
    const std::size_t from = b == std::string::npos ? 0 : b + 1;
    return s.substr(from, std::min<std::size_t>(120, s.find('\r', from) - from));
  };
  return "line " + std::to_string(line) + ": got \"" + around(got) + "\", want \"" + around(want) + "\"";
}

bool consolehas(std::string_view prefix) {
  for (const std::string& l : g.console.liste)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// The statement of an entry of the engine's trace ("CONTEXT|STATEMENT").
std::string_view statementof(std::string_view entry) { return entry.substr(entry.find('|') + 1); }

bool tracehas(const std::vector<std::string>& trace, std::string_view s) {
  for (const std::string& l : trace)
    if (statementof(l) == s) return true;
  return false;
}

struct Savegametest : Tenginetest {
  void SetUp() override { opengame(fullgame()); }
};

TEST_F(Savegametest, WritesTheGoldenFileInTheSlotsFile) {
  goldenstate();
  g.subroomopen = true;
  g.menushown = g.menuroomopen = true;
  ASSERT_TRUE(savegame(3));
  EXPECT_EQ(firstdiff(readfilebytes(g.userfolder / "saves" / "save.003"), golden()), "");
  EXPECT_TRUE(
      consolehas("\xA6"
                 "Game saved to slot 3."));
  EXPECT_TRUE(tracehas(engine.trace, "return()"));
  EXPECT_FALSE(g.menushown || g.menuroomopen);
}

TEST_F(Savegametest, SlotFiles) {
  EXPECT_EQ(savefile(9), g.userfolder / "saves" / "save.009");
  EXPECT_EQ(savefile(10), g.userfolder / "saves" / "save.010");
  EXPECT_EQ(savefile(99), g.tempfolder / "restart.sav");
  EXPECT_TRUE(savefile(-5).empty());
  EXPECT_EQ(saveslotnumber("3"), 3);
  EXPECT_EQ(saveslotnumber(" 10 "), 10);
  for (const char* bad : {"", "-1", "3a", "../3", "1e2", "+3", "0x10", "9999999"})
    EXPECT_EQ(saveslotnumber(bad), std::nullopt) << bad;
  EXPECT_FALSE(savegame(-5));
  for (int slot : {-5, -2, 4}) {  // a negative slot, a missing file: nothing opens, nothing changes
    const std::string before = savebytes();
    vm::loadgame(slot);
    EXPECT_EQ(savebytes(), before);
  }
}

TEST_F(Savegametest, LoadingTheGoldenFileRestoresEveryFieldItHolds) {
  goldensaveskeleton();
  g.timercommands[9] = "stale()";
  g.timercounts[9] = 4;
  // The door removed since the save, the lamp not yet removed (as in a
  // game started afresh): both as the save has them after the load.
  g.rooms[1].objekt[1].instance.clear();
  g.rooms[1].objekt[2].instance = "Lamp";
  // A flag a script made since the save is gone.
  g.gamebools[3].name = "later";
  ASSERT_TRUE(loadsavebytes(golden()));
  EXPECT_EQ(firstdiff(savebytes(), golden()), "");  // every field the file holds came back
  // Timers are renumbered in file order; the one not in the file is gone.
  EXPECT_EQ(g.timercommands[1], "say(bob;Hi)");
  EXPECT_EQ(g.timercounts[2], 3);
  EXPECT_EQ(g.timercounts[9], 0);
  // Texts with ";" survive; the running function got its script.
  EXPECT_EQ(g.gameints[2].text, "a;b");
  EXPECT_EQ(g.globalinventory[3][0], "coin;gold");
  EXPECT_EQ(g.textlines[5].realtext, "Hello; world");
  EXPECT_EQ(g.functionslots[1].scriptpart, g.scripts[2].skript);
  EXPECT_TRUE(g.rooms[1].walkmap[192][1].blocked);
  EXPECT_FALSE(g.rooms[1].walkmap[192][2].blocked);
  EXPECT_EQ(g.roomchars[1].lastwalkto, (TPoint{99, 99}));
  EXPECT_TRUE(tracehas(engine.trace, "setwalksound (Bob ; step)"));
  EXPECT_TRUE(tracehas(engine.trace, "setparticles (spark;3;101;90;5;10)"));
  EXPECT_EQ(g.mousedata.rightclick, 2);
}

TEST_F(Savegametest, OlderLinesAndShortRecordsRead) {
  goldensaveskeleton();
  g.rooms[1].objekt[1].position = {7, 8};
  // An i record without its real value, a z record without a name, an o
  // record of five fields, a c record without zoom or walk sound, a walk map
  // of the older 48 x 72 layout with a blocked row.
  std::string oldmap = "2" + std::string(72 * 47, '0');
  const std::string save =
      std::string("\"none\"\r\n\"none\"\r\n-1;;\r\n1\r\n0\r\n-1\r\n3\r\n0\r\n0\r\n0\r\nend\r\n0\r\n0\r\n\r\n") +
      "next\r\nnext\r\nnext\r\nnext\r\nnext\r\nend\r\n" + "i;count;12;no;\r\n" + "z;7;yes;Hi;Hi;1;2;0;0\r\n" +
      "o;Hall;Door;4;2\r\n0;\r\n" + "r;Hall;0;0;0;0\r\n" + oldmap + "\r\n" +
      "c;Bob;Hall;1;2;3;4;0;1;1\r\n0;\r\n1\r\nend\r\n" + closing();
  g.characters[1].charzoom = 77;
  g.roomchars[1].sourcenum = 1;
  ASSERT_TRUE(loadsavebytes(save));
  EXPECT_EQ(g.gameints[1].name, "count");
  EXPECT_EQ(g.gameints[1].kommawert, 12);  // relative arithmetic goes on from 12
  EXPECT_EQ(g.textlines[7].name, "7");
  EXPECT_EQ(g.textlines[7].sollpos, (TPoint{1, 2}));
  EXPECT_EQ(g.rooms[1].objekt[1].zustand, 4);
  EXPECT_EQ(g.rooms[1].objekt[1].position, (TPoint2{7, 8}));
  EXPECT_EQ(g.roomchars[1].charzoom_soll, 77);
  EXPECT_FALSE(tracehas(engine.trace, "setwalksound (Bob ; )"));
  EXPECT_TRUE(g.rooms[1].walkmap[72][1].blocked);
  EXPECT_FALSE(g.rooms[1].walkmap[73][1].blocked);
}

TEST_F(Savegametest, NearlyBlockedRoomKeepsTheCurrentLayout) {
  goldensaveskeleton();
  std::string map(95, '2');
  map += std::string(191, '0') + "1";
  const std::string head =
      "\"none\"\r\n\"none\"\r\n-1;;\r\n1\r\n0\r\n-1\r\n3\r\n0\r\n0\r\n0\r\nend\r\n0\r\n0\r\n\r\nend\r\n";
  ASSERT_TRUE(loadsavebytes(head + "r;Hall;0;0;0;0\r\n" + map + "\r\n" + closing()));
  EXPECT_TRUE(g.rooms[1].walkmap[100][95].blocked);
  EXPECT_FALSE(g.rooms[1].walkmap[191][96].blocked);
  EXPECT_TRUE(g.rooms[1].walkmap[192][96].blocked);
}

TEST_F(Savegametest, RefusedSavesLeaveTheGameUntouched) {
  goldenstate();
  const std::string before = savebytes();
  const std::string good = golden();
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"cut in the header", good.substr(0, 20)},
      {"cut in the timers", good.substr(0, good.find("wait(1)"))},
      {"cut in a character", good.substr(0, good.find("c;ghost") + 20)},
      {"cut in the effects", good.substr(0, good.find("\r\nf\r\n") + 12)},
      {"not a number", replaced("1;800;2", "1;loud;2")},
      {"inventory out of range", replaced("1;800;2", "1;800;9")},
      {"room out of range", replaced("1;800;2", "1001;800;2")},
      {"facing out of range", replaced(";12;34;999;", ";12;34;37;")},
      {"action out of range", replaced("12;34;999;4;3;", "12;34;999;4;300;")},
      {"bolt points out of range", replaced(";5;3;2;4294967295", ";500;3;2;4294967295")},
      {"language out of range", replaced("l;0", "l;11")},
      {"another game", replaced("r;Hall;", "r;Attic;").replace(good.find("r;Cellar"), 8, "r;Vault;")},
      {"more rooms than the game can hold", good + repeated("r;Attic;0;0;0;0\r\n\r\n", 999)},
      {"more characters than the game can hold",
       good + repeated("c;Ann;Hall;0;0;0;0;0;0;0\r\n0;\r\n0\r\nend\r\n", 299)},
      {"more room objects than the game can hold", good + repeated("e;Hall;Shelf\r\n", 200000)},
      {"more groups than the game can hold", good + repeated("g;1;pair\r\n", 26)},
      {"200,000 groups", good + repeated("g;1;pair;Door;lamp;;;;;;;;;;;;;;;;;;\r\n", 200000)},
      {"more text lines than the game can hold", good + "z;1;no;;;0;0;0;0;0;;0;0;no;0;0;\r\n"},
      {"more flags than the game can hold", good + repeated("b;door;0\r\n", 1000)},
      {"more variables than the game can hold", good + repeated("i;n;1;no;;1\r\n", 3000)},
      {"more running functions than the game can hold", good + repeated("u;Intro;1\r\n", 100)},
      {"binary", std::string("\0\xff\x01;;;\r\n", 8)},
  };
  for (const auto& [what, bytes] : cases) {
    g.console.liste.Clear();
    EXPECT_FALSE(loadsavebytes(bytes)) << what;
    EXPECT_EQ(firstdiff(savebytes(), before), "") << what;
    EXPECT_TRUE(
        consolehas("\xA6"
                   "The save was not loaded"))
        << what;
  }
}

// Records of what the game does not have (a save of an older version of
// the game) are skipped, with one notice; the rest loads.
TEST_F(Savegametest, RecordsOfWhatTheGameDoesNotHaveAreSkipped) {
  const std::string good = golden();
  const std::pair<std::string, std::string> cases[] = {
      {"r;Attic;1;2;3;4\r\n2\r\n", "1 room"},
      {"c;Ann;Hall;0;0;0;0;0;0;0\r\n0;\r\n0\r\nkey\r\nend\r\n", "1 room character"},
      {"e;Hall;Shelf\r\no;Hall;Chair;1;0\r\n0;\r\no;Attic;Door;1;0\r\n0;\r\n", "3 room objects"},
      {"m;ring;1\r\n", "1 item"},
      {"t;Gone\r\n" + repeated("2\r\n", 9) + "u;Gone;1\r\n", "2 scripts"},
      {"r;Attic;1;2;3;4\r\n2\r\nm;ring;1\r\nm;gem;1\r\n", "1 room, 2 items"},
  };
  for (const auto& [records, skipped] : cases) {
    goldenstate();
    g.console.liste.Clear();
    const std::string save = good.substr(0, good.find("\r\nx\r\n") + 2) + records + closing();
    ASSERT_TRUE(loadsavebytes(save)) << records;
    EXPECT_TRUE(consolehas("\xA6The save names what this game does not have, skipped: " + skipped + ".")) << records;
    EXPECT_EQ(firstdiff(savebytes(), good), "") << records;  // all the rest as the save has it
  }
  goldenstate();
  g.console.liste.Clear();
  ASSERT_TRUE(loadsavebytes(good));
  EXPECT_FALSE(consolehas("\xA6The save names what"));
}

// A dialogue row is unset (-1), hidden (0) or shown (1); the dialogue shows
// only 1 and sets only -1, so any other number reads as a hidden row.
TEST_F(Savegametest, DialogueRowsOutsideTheirValuesReadAsHidden) {
  goldenstate();
  std::string save = golden();
  const std::string rows = "\r\nt;Talk\r\n1;0;1;-1;-1;-1;-1;-1;-1;\r\n";
  save.replace(save.find(rows), rows.size(), "\r\nt;Talk\r\n5;-2;1;-1;127;-129;100000;0;-1;\r\n");
  ASSERT_TRUE(loadsavebytes(save));
  const auto& level1 = std::as_const(g.textmode.rows)[1][1];
  EXPECT_EQ(level1[1], 0);
  EXPECT_EQ(level1[2], 0);
  EXPECT_EQ(level1[3], 1);
  EXPECT_EQ(level1[4], -1);
  EXPECT_EQ(level1[5], 0);
  EXPECT_EQ(level1[7], 0);
  EXPECT_NE(savebytes().find("\r\nt;Talk\r\n0;0;1;-1;0;0;0;0;-1;\r\n"), std::string::npos);
  // A row that is no number is still refused.
  save.replace(save.find("5;-2;"), 2, "x;");
  EXPECT_FALSE(loadsavebytes(save));
}

// Every part is always written, so a file cut at any line boundary of its
// keyed records (after the global inventories) lacks a part: refused, and
// nothing changes.
TEST_F(Savegametest, SavesCutAtAnyLineAreRefused) {
  goldenstate();
  const std::string before = savebytes();
  const std::string good = golden();
  const std::size_t records = good.find("\r\nt;Talk\r\n") + 2;
  int cuts = 0;
  for (std::size_t at = records; at < good.size(); ++at) {
    if (good[at - 1] != '\n') continue;
    ++cuts;
    g.console.liste.Clear();
    ASSERT_FALSE(loadsavebytes(good.substr(0, at))) << "cut at byte " << at;
    ASSERT_EQ(firstdiff(savebytes(), before), "") << "cut at byte " << at;
    ASSERT_TRUE(consolehas("\xA6The save was not loaded")) << "cut at byte " << at;
  }
  EXPECT_GT(cuts, 1000);
  // The whole file, also without its last line break, loads.
  EXPECT_TRUE(loadsavebytes(good.substr(0, good.size() - 2)));
}

// An infinite or undefined real, or one beyond single precision where the
// field is kept in it, is refused in every real field.
TEST_F(Savegametest, NonFiniteRealsAreRefused) {
  goldenstate();
  const std::string before = savebytes();
  const std::string good = golden();
  // The line that begins with head, with its field n (1-based) replaced.
  auto withfield = [&](const std::string& head, int n, const std::string& value) {
    std::string s = good;
    const std::size_t from = s.find("\r\n" + head) + 2;
    std::size_t at = from;
    for (int k = 1; k < n; ++k) at = s.find(';', at) + 1;
    const std::size_t end = std::min(s.find(';', at), s.find('\r', at));
    return s.replace(at, end - at, value);
  };
  const std::pair<std::string, int> reals[] = {
      {"i;score;", 6},  // kommawert
      {"z;5;", 16},     // movespeed
      {"o;Hall;", 8},   // position x
      {"o;Hall;", 9},   // position y
      {"o;Hall;", 16},  // movespeed
      {"c;Bob;", 4},    // position x
      {"c;Bob;", 5},    // position y
      {"0.5\r\n", 1},  // particle drifts
      {"-0.25\r\n", 1},
      {"-1;200;180;", 5},  // last speed
      {"-1;200;180;", 6},  // timer speed
      {"-1;2147483648;3;", 6},  // glow shift
      {"-1;1.5;", 2},  // bolt
      {"-1;1.5;", 5},
      {"d;", 2},  // run factor
  };
  for (const auto& [head, n] : reals) {
    for (const char* value : {"nan", "inf", "-inf", "1e999", "-1E400"}) {
      const std::string what = head.substr(0, head.find('\r')) + " field " + std::to_string(n) + " = " + value;
      EXPECT_FALSE(loadsavebytes(withfield(head, n, value))) << what;
      EXPECT_EQ(firstdiff(savebytes(), before), "") << what;
    }
  }
  // Fields kept in single precision refuse what it cannot hold.
  for (const auto& [head, n] : {std::pair<std::string, int>{"c;Bob;", 4}, {"o;Hall;", 8}, {"-1;1.5;", 3}})
    EXPECT_FALSE(loadsavebytes(withfield(head, n, "1e39"))) << head << " field " << n;
  EXPECT_TRUE(loadsavebytes(withfield("c;Bob;", 4, "1e38")));
}

// A free slot's line empties a used slot, in the form the writer gives it
// and in other forms of the same fields.
TEST_F(Savegametest, FreeTextLinesEmptyTheirSlots) {
  const std::string freeline = "z;5;no;;;0;0;0;0;0;;0;0;no;0;0;";
  const auto withline5 = [](const std::string& line) {
    std::string s = golden();
    const std::size_t at = s.find("\r\nz;5;") + 2;
    return s.replace(at, s.find('\r', at) - at, line);
  };
  for (const std::string& line :
       {freeline, std::string("z;05;no;;;0;0;0;0;0;;0;0;no;0;0;"), std::string("z;5;no;;;0;0;0;0;0;;0;0;no;0;0"),
        std::string("z;5;no;;;0;0;0;0;0;;0;0;no;0;0;5")}) {
    goldenstate();
    ASSERT_TRUE(loadsavebytes(withline5(line))) << line;
    EXPECT_TRUE(g.textlines[5].realtext.empty() && !g.textlines[5].zeigen && g.textlines[5].pos == TPoint2{}) << line;
    EXPECT_EQ(firstdiff(savebytes(), withline5(freeline)), "") << line;
  }
  // Numbers past the last slot name no slot, also in the free form.
  for (const char* slot : {"1001", "10000", "01000"}) {
    goldenstate();
    g.textlines[1000].realtext = "kept";
    std::string save = golden();
    const std::size_t at = save.find("\r\nz;1000;") + 4;
    save.replace(at, 4, slot);
    ASSERT_TRUE(loadsavebytes(save)) << slot;
    EXPECT_EQ(g.textlines[1000].realtext, std::string_view(slot) == "01000" ? "" : "kept") << slot;
  }
}

// The reader's room and item names follow the state from load to load.
TEST_F(Savegametest, RenamedRoomsAndItemsAreFoundByTheirNewNames) {
  goldenstate();
  ASSERT_TRUE(loadsavebytes(golden()));
  g.rooms[1].name = "Hallway";
  g.rooms[1].position = {};
  g.items[1].name = "ring";
  g.items[1].zustand = 0;
  ASSERT_TRUE(loadsavebytes(golden()));  // it names Hall and key, which no entry has now
  EXPECT_EQ(g.rooms[1].position, TPoint{});
  EXPECT_EQ(g.items[1].zustand, 0);
  std::string renamed = golden();
  renamed.replace(renamed.find("\r\nr;Hall;") + 4, 4, "Hallway");
  renamed.replace(renamed.find("\r\nm;key;") + 4, 3, "ring");
  ASSERT_TRUE(loadsavebytes(renamed));
  EXPECT_EQ(g.rooms[1].position, (TPoint{5, 6}));
  EXPECT_EQ(g.items[1].zustand, 2);
}

TEST_F(Savegametest, LoadWhileARoomIsShownWaitsForTheFadeOut) {
  goldenstate();
  ASSERT_TRUE(savegame(3));
  g.gameints[1].wert = 7;
  g.fadestate = Tfadestate::voll;
  vm::loadgame(3);
  EXPECT_EQ(g.gameints[1].wert, 7);  // nothing read yet
  EXPECT_EQ(g.pendingslot, 3);
  EXPECT_EQ(g.fadestate, Tfadestate::fadeout);
  EXPECT_EQ(g.fadeprogress, 255);
  EXPECT_EQ(g.screenchange, 0);
  EXPECT_EQ(g.pendingcommand, "\"loadgame\"");
  g.fadestate = Tfadestate::leer;  // the fade-out ended
  vm::loadgame(pendingslotvalue);
  EXPECT_EQ(g.gameints[1].wert, 42);
  EXPECT_TRUE(
      consolehas("\xA6"
                 "Saveslot 3 loaded."));
  EXPECT_TRUE(tracehas(engine.trace, "loadroom (Hall)"));
}

// ---- a loaded game -------------------------------------------------------------------------
struct Loadedgametest : Tenginetest {
  void SetUp() override { ASSERT_TRUE(loadgame(fullgame())); }
};

// The logic step finishes a load that faded the shown room out: once the
// fade-out has left the room, the kept slot is read.
TEST_F(Loadedgametest, TheStepFinishesALoadOnceTheRoomIsLeft) {
  g.gameints[1] = {"score", false, "", 5, 5};
  ASSERT_TRUE(savegame(3));
  g.gameints[1].wert = 7;
  g.gamestate = Tgamestate::ingame;
  g.activeroom = 1;
  g.fadeprogress = 255;
  g.fadestate = Tfadestate::voll;
  vm::loadgame(3);
  ASSERT_EQ(g.fadestate, Tfadestate::fadeout);
  for (int i = 0; i < 300 && g.pendingcommand == "\"loadgame\""; ++i) engine.step();
  EXPECT_EQ(g.pendingcommand, "");
  EXPECT_EQ(g.gameints[1].wert, 5);
  EXPECT_TRUE(
      consolehas("\xA6"
                 "Saveslot 3 loaded."));
}

// A load asked for while a room fades in, or fades out towards another
// room, waits for the fade-out it restarts; the load wins over the room
// change that was pending.
TEST_F(Loadedgametest, LoadDuringARoomFadeIsDeferred) {
  g.gameints[1] = {"score", false, "", 5, 5};
  g.activeroom = 1;
  ASSERT_TRUE(savegame(3));
  g.gamestate = Tgamestate::ingame;
  for (const Tfadestate fade : {Tfadestate::fadein, Tfadestate::fadeout}) {
    const std::string what(statetext(fade));
    g.console.liste.Clear();
    g.gameints[1].wert = 7;
    g.activeroom = 1;
    g.screenchange = 1;
    g.fadestate = fade;
    g.fadeprogress = 120;
    g.pendingcountdown = 0;  // a fading room has no statement counting down
    g.pendingcommand = fade == Tfadestate::fadeout ? "loadroom (" + g.rooms[2].name + ")" : "";
    vm::loadgame(3);
    EXPECT_EQ(g.fadestate, Tfadestate::fadeout) << what;
    EXPECT_EQ(g.fadeprogress, 255) << what;
    EXPECT_EQ(g.screenchange, 0) << what;
    EXPECT_EQ(g.pendingcommand, "\"loadgame\"") << what;
    EXPECT_EQ(g.gameints[1].wert, 7) << what << ": nothing read yet";
    engine.step();
    EXPECT_EQ(g.pendingcommand, "") << what;
    EXPECT_EQ(g.gameints[1].wert, 5) << what;
    EXPECT_TRUE(consolehas("\xA6Saveslot 3 loaded.")) << what;
    EXPECT_EQ(g.activeroom, 1) << what << ": the saved room, not the one that was pending";
  }
}

TEST_F(Loadedgametest, RestartBringsBackTheRestartPoint) {
  const std::string point = readfilebytes(g.tempfolder / "restart.sav");
  EXPECT_EQ(firstdiff(savebytes(), point), "");
  g.gameints[1] = {"score", false, "", 5, 5};
  g.timercommands[1] = "wait(1)";
  g.timercounts[1] = 9;
  g.rooms[1].objekt[1].zustand = 3;
  g.roomchars[1].inventory[2].Add("key");
  g.roomchars[1].inventorycount[2].Add(1);
  g.rooms[1].walkmap[5][5].blocked = !g.rooms[1].walkmap[5][5].blocked;
  engine.trace.clear();
  restart();
  EXPECT_EQ(firstdiff(savebytes(), point), "");
  for (const std::string& s : engine.trace) EXPECT_FALSE(statementof(s).starts_with("loadroom")) << s;
}

TEST_F(Loadedgametest, SaveLoadSaveIsByteIdentical) {
  g.activeroom = 1;
  g.gameints[1] = {"line", true, "semi;colon\r\nbreak", 0, 0.1};
  ASSERT_TRUE(savegame(1));
  const std::string first = readfilebytes(savefile(1));
  g.gameints[1].text = "changed";
  vm::loadgame(1);
  EXPECT_EQ(g.gameints[1].text, "semi;colon  break");  // line breaks become blanks
  ASSERT_TRUE(savegame(2));
  EXPECT_EQ(firstdiff(readfilebytes(savefile(2)), first), "");
}

TEST_F(Loadedgametest, TextsWithBlanksOrQuotesAtTheirEndsReadBackAsTheyWere) {
  const std::vector<std::string> texts = {" lead", "trail ", "\"quoted\"", "\"open", "close\"", " ", "\"", "\nbreak"};
  for (const std::string& t : texts) {
    g.gameints[1] = {"line", true, t, 0, 0};
    g.groups[2].name = "pair";
    g.groups[2].objs[1] = t;
    const std::string first = savebytes();
    g.gameints[1].text = "changed";
    g.groups[2].objs[1] = "changed";
    ASSERT_TRUE(loadsavebytes(first)) << t;
    const std::string back = t == "\nbreak" ? " break" : t;  // a line break becomes a blank
    EXPECT_EQ(g.gameints[1].text, back);
    EXPECT_EQ(g.groups[2].objs[1], back);
    EXPECT_EQ(firstdiff(savebytes(), first), "") << t;
  }
  // An empty text first on its line: a line that begins with ";" would read
  // its second field as the first.
  g.globalinventory[1].Clear();
  g.globalinventorycount[1].Clear();
  g.globalinventory[1].Add("");
  g.globalinventorycount[1].Add(1);
  const std::string first = savebytes();
  ASSERT_TRUE(loadsavebytes(first));
  EXPECT_EQ(firstdiff(savebytes(), first), "");
}

// ---- failing and interrupted writes ------------------------------------------------------------
struct Faultstest : Loadedgametest {
  std::string old;
  void SetUp() override {
    Loadedgametest::SetUp();
    ASSERT_TRUE(savegame(3));
    old = readfilebytes(savefile(3));
    g.gameints[1] = {"changed", false, "", 1, 1};
  }
  std::string now() const { return readfilebytes(savefile(3)); }
};

TEST_F(Faultstest, FullDiskKeepsTheOldSave) {
  bool saved = true;
  g.console.liste.Clear();
  {
    Tfilesizelimit limit(4096);
    saved = savegame(3);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(now(), old);
  EXPECT_TRUE(
      consolehas("\xA6"
                 "The game could not be saved to slot 3"));
  EXPECT_FALSE(
      consolehas("\xA6"
                 "Game saved to slot 3"));
}

// A child without the right to override file permissions (root has it)
// saves into a read-only saves folder.
TEST_F(Faultstest, ReadOnlySavesFolderKeepsTheOldSave) {
  const fs::path saves = savefile(3).parent_path();
  fs::permissions(saves, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    syscall(SYS_capset, &head, data);
    _exit(savegame(3) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  fs::permissions(saves, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not fail";
  EXPECT_EQ(now(), old);
}

// A writer killed at each stage of its write (before the first byte, half
// way, before the sync, before and after the rename) leaves the old save or
// the new one, whole; the next save clears the temporaries it left.
TEST_F(Faultstest, KilledWriterLeavesTheOldOrTheNewSave) {
  std::string fresh;
  {
    const std::string keep = old;
    ASSERT_TRUE(savegame(3));
    fresh = now();
    writefilebytes(savefile(3), keep);
  }
  ASSERT_NE(fresh, old);
  const fs::path saves = savefile(3).parent_path();
  for (int stage = 1; stage <= 5; ++stage) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killstage = stage;
      savegame(3);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "stage " << stage;
    EXPECT_EQ(firstdiff(now(), stage < 5 ? old : fresh), "") << "stage " << stage;
    // Before the rename the writer's temporary is left (the one of the
    // stage before was cleared by this writer).
    EXPECT_EQ(std::distance(fs::directory_iterator(saves), fs::directory_iterator()), stage < 5 ? 3 : 2)
        << "stage " << stage;
    writefilebytes(savefile(3), old);
  }
  ASSERT_TRUE(savegame(3));
  EXPECT_EQ(std::distance(fs::directory_iterator(saves), fs::directory_iterator()), 2) << "save.003 and saves.ini only";
}

}  // namespace
}  // namespace vm::loadertest
