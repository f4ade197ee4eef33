// The headless runner on game folders made by the builder: the console log
// it prints for a game that loads, the temp game folder it leaves, and the
// orderly end with a non-zero status and a message on stderr for data the
// loader refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/scenario.h"
#include "mkgame/mkgame.h"
#include "platform/folders.h"
#include "platform/instancelock.h"
#include "platform/zip.h"
#include "state/globals.h"
#include "support/tempdir.h"
#include "sys/host.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

// The broken bar that opens every engine line of the console, as printed.
const std::string bar = "\xC2\xA6";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A small game with an element of each kind that the count lines report.
mkgame::Rgamedesc smallgame(const std::string& version) {
  mkgame::Rgamedesc d;
  d.title = "Headless Runner Test";
  d.version = version;
  mkgame::Robjectdesc door;
  door.name = "door";
  mkgame::Robjectdesc lamp;
  lamp.name = "lamp";
  d.objects = {door, lamp};
  mkgame::Rcharacterdesc hero;
  hero.name = "hero";
  d.characters = {hero};
  mkgame::Rroomchardesc bob;
  bob.instance = "bob";
  bob.source = "hero";
  bob.room = "hall";
  d.roomchars = {bob};
  mkgame::Ritemdesc key;
  key.name = "key";
  d.items = {key};
  mkgame::Rroomdesc hall;
  hall.name = "hall";
  mkgame::Rroomobjdesc o;
  o.instance = "door";
  o.source = "door";
  hall.objects = {o};
  mkgame::Rroomdesc garden;
  garden.name = "garden";
  d.rooms = {hall, garden};
  for (const char* name : {"intro", "walk", "talk"}) {
    mkgame::Rscriptdesc s;
    s.name = name;
    s.script = mkgame::Tlines{"wait(1)"};
    d.scripts.push_back(s);
  }
  d.settings.startscript = "intro";
  mkgame::completegame(d);
  return d;
}

// Runs games with the user's folders in a fresh temp folder and a fresh
// state, capturing what the runner prints.
class HeadlessRunTest : public ::testing::Test {
 protected:
  HeadlessRunTest() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* v = std::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    for (const char* sub : {"home", "data", "runtime", "tmp", "game"}) fs::create_directory(dir.path() / sub);
    ::chmod((dir.path() / "runtime").c_str(), 0700);
    setenv("HOME", (dir.path() / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir.path() / "runtime").c_str(), 1);
    setenv("TMPDIR", (dir.path() / "tmp").c_str(), 1);
  }
  ~HeadlessRunTest() override {
    fresh();
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  static void fresh() {
    resetglobals();
    headlesshost() = Theadlesshost{};
  }

  // The runner's exit status on a fresh state; out and err hold what it
  // printed.
  int run(const mkgame::Rgamedesc& d, bool keeptemp = true) {
    fresh();
    mkgame::writegame(d, gamefolder());
    Theadlessrun r;
    r.media = platformmedia();  // as the runner has it
    r.gamefolder = gamefolder();
    r.keeptemp = keeptemp;
    r.atend = [this] { ended = {g.gamestate, g.startfailed, g.tempfolder}; };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = runheadless(r);
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }

  // The same for a scenario of the given text, traced.
  int scenario(const mkgame::Rgamedesc& d, const std::string& text, const Rinputhandlers& input = {}) {
    fresh();
    mkgame::writegame(d, gamefolder());
    const fs::path file = dir.path() / "test.scenario";
    std::ofstream(file, std::ios::binary) << text;
    Tscenariorun r;
    r.media = platformmedia();
    r.gamefolder = gamefolder();
    r.file = file;
    r.trace = true;
    r.input = input;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = runscenario(r);
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }

  fs::path gamefolder() const { return dir.path() / "game"; }
  // The members of game.dat left in the temp game folder of the last run.
  std::vector<std::string> membersleft() const {
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ended.tempfolder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("game.00", 0) == 0) left.push_back(name);
    }
    return left;
  }

  Ttempdir dir;
  std::string out, err;
  // The state of the last run as it ended (the engine resets it as it goes).
  struct Rended {
    Tgamestate gamestate = Tgamestate::prepreloading;
    bool startfailed = false;
    fs::path tempfolder;
  } ended;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(HeadlessRunTest, PrintsTheConsoleLogOfALoadedGame) {
  for (const char* version : {"3.4", "3.5"}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(run(smallgame(version)), 0) << err;
    EXPECT_EQ(ended.gamestate, Tgamestate::ingame);
    const std::vector<std::string> expected = {bar + "Game.dat opened.. Fileversion : " + version + ".",
                                               bar + "All Game Data read :",
                                               bar + "   2 Rooms.",
                                               bar + "   1 Characters.",
                                               bar + "   1 Items.",
                                               bar + "   2 Objects.",
                                               bar + "   3 Scripts.",
                                               bar + "Game saved to slot 99.",  // the restart point
                                               bar + "Gamefonts loaded (0).",   // the media set-up
                                               bar + "Starting first cutscene...",
                                               bar + "...................................."};
    EXPECT_EQ(lines(out), expected);
    EXPECT_TRUE(err.empty()) << err;
    EXPECT_TRUE(fs::is_directory(ended.tempfolder));
    EXPECT_EQ(membersleft(), std::vector<std::string>{});
    // The run is over: the marker file is gone and the game may start again.
    EXPECT_FALSE(fs::exists(markerfile()));
  }
}

// The loader repaints through a whole frame, as the window's does: its
// timer runs the step the outer frame owes and has not counted off yet,
// once, nested in the loading step; so the runner comes into the game with
// the window's step count. After the start the host repaints as before.
TEST_F(HeadlessRunTest, TheLoadersRepaintRunsTheStepItsFrameOwesOnce) {
  fresh();
  mkgame::writegame(smallgame("3.5"), gamefolder());
  std::vector<int> counters;
  std::vector<Tgamestate> states;
  Tengineoptions options;
  options.media = platformmedia();
  Tengine engine(options);
  engine.host.onrepaint = [&] {
    counters.push_back(g.stepcounter);
    states.push_back(g.gamestate);
  };
  ASSERT_EQ(engine.start(gamefolder()), 0);
  ASSERT_GE(counters.size(), 3u);
  EXPECT_EQ(counters[1], (counters[0] + 1) % 50);
  for (std::size_t i = 2; i < counters.size(); ++i) EXPECT_EQ(counters[i], counters[1]) << i;
  for (const Tgamestate s : states) EXPECT_EQ(s, Tgamestate::isloading);
  const int before = g.stepcounter;
  const std::size_t repaints = counters.size();
  engine.host.repaint();
  EXPECT_EQ(counters.size(), repaints + 1);
  EXPECT_EQ(g.stepcounter, before);
}

TEST_F(HeadlessRunTest, RemovesTheTempGameFolderUnlessKept) {
  ASSERT_EQ(run(smallgame("3.5"), false), 0) << err;
  EXPECT_FALSE(ended.tempfolder.empty());
  EXPECT_FALSE(fs::exists(ended.tempfolder));
}

// The next copy of a game may start the moment the lock is free: by then the
// temp game folder it is about to fill must be gone, or the removal would
// take the new copy's files with it.
TEST_F(HeadlessRunTest, TheTempGameFolderGoesBeforeTheLockIsFree) {
  fresh();
  const Tassembly program{Tenginelayers{}};  // the user's folders and the file lock
  const std::string title = "Lock Order Test";
  g.instancemutex = acquireinstancelock(title);
  ASSERT_NE(g.instancemutex, -1);
  g.tempfolder = tempgamefolder(title);
  // Enough files that the removal takes a while.
  for (int i = 0; i < 200; ++i) std::ofstream(g.tempfolder / ("f" + std::to_string(i))) << "x";
  bool folderleft = true;
  std::thread next([&] {
    int lock = -1;
    while ((lock = acquireinstancelock(title)) == -1) std::this_thread::yield();
    folderleft = fs::exists(g.tempfolder);
    releaseinstancelock(lock);
  });
  cleanupgame();
  next.join();
  EXPECT_FALSE(folderleft);
}

// A title that names no folder ends the run before the game starts; the
// marker file, already made by then, goes too, or it would tell of a game
// that is not running.
TEST_F(HeadlessRunTest, AnEmptyTitleEndsTheRunWithoutAMarkerLeft) {
  mkgame::Rgamedesc d = smallgame("3.5");
  d.title = "***";
  EXPECT_EQ(run(d), 2);
  EXPECT_NE(err.find("the game title is empty"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(markerfile()));
}

// A second copy of a running game is refused and leaves the running copy's
// marker file, temp game folder and lock alone.
TEST_F(HeadlessRunTest, ASecondCopyLeavesTheRunningGameAlone) {
  fresh();
  mkgame::Rgamedesc d = smallgame("3.5");
  d.title = "Running";
  const int running = acquireinstancelock("Running");
  ASSERT_NE(running, -1);
  const fs::path temp = tempgamefolder("Running");
  std::ofstream(temp / "inuse") << "x";
  std::ofstream(markerfile()) << "";
  EXPECT_EQ(run(d), 1);
  EXPECT_NE(err.find("\"Running\" is already running"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(markerfile()));
  EXPECT_TRUE(fs::exists(temp / "inuse"));
  EXPECT_EQ(acquireinstancelock("Running"), -1);
  releaseinstancelock(running);
}

// Data the loader refuses ends the run with a non-zero status and the
// message on stderr; the game never comes into "ingame".
TEST_F(HeadlessRunTest, RefusedDataEndsWithAMessageAndAFailureStatus) {
  struct Rcase {
    const char* name;
    void (*breakit)(mkgame::Rgamedesc&);
    const char* message;
  };
  const Rcase cases[] = {
      {"version", [](mkgame::Rgamedesc& d) { d.raw.versionline = "3.3"; },
       "This game was created with an older version of Vellumark and cannot be run with this version of the engine. "
       "Please re-create the game with the latest version of Vellumark."},
      {"missing member", [](mkgame::Rgamedesc& d) { d.raw.omit = {"game.006"}; }, "game.006 is missing"},
      {"value",
       [](mkgame::Rgamedesc& d) {
         d.raw.lines.push_back(mkgame::Rlineop{"game.002", 28, mkgame::Rlineop::replace, {"nonsense"}, 1});
       },
       "game.002, line 28: \"nonsense\" is not an integer"},
  };
  for (const Rcase& c : cases) {
    SCOPED_TRACE(c.name);
    mkgame::Rgamedesc d = smallgame("3.5");
    c.breakit(d);
    EXPECT_NE(run(d), 0);
    EXPECT_TRUE(ended.startfailed);
    EXPECT_EQ(ended.gamestate, Tgamestate::isloading);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST_F(HeadlessRunTest, AScenarioDumpsTracesAndCountsItsExpectations) {
  mkgame::Rgamedesc d = smallgame("3.5");
  d.settings.startscript.clear();  // nothing waits
  const int status = scenario(d,
                              "# comments and blank lines are ignored\n"
                              "\n"
                              "  step 2\r\n"
                              "exec nosuchcommand(1)\n"
                              "dump waits\n"
                              "expect gamestate \"ingame\"\n"
                              "expect waitcut 7\n"
                              "expect nosuchline 1\n");
  EXPECT_EQ(status, 1) << err;
  const std::vector<std::string> expected = {"-|nosuchcommand(1)",
                                             "waitmain 0",
                                             "waitcut 0",
                                             "waitloop1 0",
                                             "waitloop2 0",
                                             "FAILED test.scenario:7: expect waitcut 7",
                                             "  found: waitcut 0",
                                             "FAILED test.scenario:8: expect nosuchline 1",
                                             "  found: no line of that kind",
                                             "1 passed, 2 failed"};
  EXPECT_EQ(lines(out), expected);
  EXPECT_TRUE(err.empty()) << err;
}

TEST_F(HeadlessRunTest, ABadScenarioDirectiveEndsTheRunWithItsLine) {
  for (const char* bad : {"stepp 3",
                          "step x",
                          "step -1",
                          "dump nosuchkind",
                          "exec",
                          "seed 5000000000",
                          "mouse",
                          "mouse move 1",
                          "mouse move x 2",
                          "mouse move 1.5 2",
                          "mouse move 1 2 3",
                          "mouse down left 1",
                          "mouse down thumb 1 2",
                          "mouse up 1 2",
                          "mouse hover 1 2",
                          "click 1",
                          "click a b",
                          "rightclick",
                          "doubleclick 1 2 3",
                          "wheel",
                          "wheel sideways",
                          "wheel up 0",
                          "wheel down x",
                          "wheel up 1 2",
                          "key",
                          "key down",
                          "key down nosuchkey",
                          "key down 256",
                          "key down -1",
                          "key down f25",
                          "key down f0",
                          "key down numpad10",
                          "key down $1B",
                          "key hold a",
                          "key down a b",
                          "type",
                          "type bad\\q escape",
                          "type trailing\\"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(scenario(smallgame("3.5"), std::string("step\n") + bad + "\n"), 2);
    EXPECT_NE(err.find("test.scenario:2:"), std::string::npos) << err;
    EXPECT_EQ(lines(out).back(), "0 passed, 0 failed");
  }
}

// The input directives call the window's handlers as the window would: the
// shift state holds the mouse buttons held (left 8, right 16, middle 32) and
// the modifier keys held (Shift 1); Backspace, Tab, Enter and Escape also
// type their control character; typed text arrives as code-page bytes.
TEST_F(HeadlessRunTest, InputDirectivesReachTheWindowsHandlers) {
  std::vector<std::string> calls;
  Rinputhandlers input;
  const auto mouse = [&calls](const char* what) {
    return [&calls, what](const std::string& button, Tshiftstate shift, int x, int y) {
      calls.push_back(std::string(what) + " " + button + " " + std::to_string(shift) + " " + std::to_string(x) + " " +
                      std::to_string(y));
    };
  };
  input.mousemove = [&calls](Tshiftstate shift, int x, int y) {
    calls.push_back("move " + std::to_string(shift) + " " + std::to_string(x) + " " + std::to_string(y));
  };
  input.mousedown = mouse("down");
  input.mouseup = mouse("up");
  input.wheelup = [&calls] { calls.push_back("wheelup"); };
  input.wheeldown = [&calls] { calls.push_back("wheeldown"); };
  input.keydown = [&calls](int key, Tshiftstate shift) {
    calls.push_back("keydown " + std::to_string(key) + " " + std::to_string(shift));
  };
  input.keypress = [&calls](char c) { calls.push_back("keypress " + std::to_string(static_cast<unsigned char>(c))); };
  input.keyup = [&calls](int key) { calls.push_back("keyup " + std::to_string(key)); };
  const int status = scenario(smallgame("3.5"),
                              "mouse move 10 20\n"
                              "mouse down left 11 21\n"
                              "mouse down right 12 22\n"
                              "mouse up left 13 23\n"
                              "mouse up right -5 9000\n"
                              "key down shift\n"
                              "click 1 2\n"
                              "key up Shift\n"
                              "rightclick 3 4\n"
                              "doubleclick 5 6\n"
                              "mouse down middle 7 8\n"
                              "key down a\n"
                              "mouse up middle 7 8\n"
                              "key up a\n"
                              "wheel up\n"
                              "wheel down 2\n"
                              "key press escape\n"
                              "key down F11\n"
                              "key up 122\n"
                              "key press a\n"
                              "key press 5\n"
                              "key down 05\n"
                              "key press numpad7\n"
                              "key press add\n"
                              "type \xC3\x84 b\\\\\\n\\s\n",
                              input);
  EXPECT_EQ(status, 0) << err;
  const std::vector<std::string> expected = {
      "move 0 10 20", "down mbleft 8 11 21", "down mbright 24 12 22", "up mbleft 16 13 23", "up mbright 0 -5 9000",
      "keydown 16 1", "move 1 1 2", "down mbleft 9 1 2", "up mbleft 1 1 2", "keyup 16", "move 0 3 4",
      "down mbright 16 3 4", "up mbright 0 3 4", "move 0 5 6", "down mbleft 8 5 6", "up mbleft 0 5 6",
      "down mbleft 8 5 6", "up mbleft 0 5 6", "down mbmiddle 32 7 8", "keydown 65 32", "up mbmiddle 0 7 8", "keyup 65",
      "wheelup", "wheeldown", "wheeldown", "keydown 27 0", "keypress 27", "keyup 27", "keydown 122 0", "keyup 122",
      "keydown 65 0", "keyup 65", "keydown 53 0", "keyup 53", "keydown 5 0", "keydown 103 0", "keyup 103",
      "keydown 107 0", "keyup 107",
      // "Ä" is byte 196 of code page 1252.
      "keypress 196", "keypress 32", "keypress 98", "keypress 92", "keydown 13 0", "keypress 13", "keyup 13",
      "keypress 32"};
  EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace vm
