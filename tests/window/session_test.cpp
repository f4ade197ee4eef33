// The window program assembled as the headless runner is: every seam of
// the engine installed in each program; the built-in menu's save, quit,
// load and new played in the real window and read back through the state
// file; the same play as a scenario ending in the same state; the cursor
// and the end of a cutscene at the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "host/host.h"
#include "support/tempdir.h"
#include "window/programharness.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using programharness::demofolder;
using programharness::demoscreenheight;
using programharness::demoscreenwidth;
using programharness::demoscreenx;
using programharness::demoscreeny;
using programharness::linesof;
using programharness::picture;
using programharness::Program;
using programharness::readall;
using programharness::runprogram;
using programharness::statelines;
using programharness::Tplay;
using programharness::comparable;
using programharness::difference;
using programharness::loadingframes;

// What each program leaves in each seam: the window's frame is its host,
// the runner's and the test engine's the headless host, which is the
// default; only the window's renderer draws the loader's effect textures;
// a test's engine runs no second copy to lock out and plays no video.
struct Rseam {
  const char* name;
  const char* window;
  const char* runner;
  const char* testengine;
};
constexpr Rseam seams[] = {
    {"host", "installed", "default", "default"},
    {"imagelist", "installed", "installed", "installed"},
    {"mediahooks", "installed", "default", "default"},
    {"audio", "installed", "installed", "installed"},
    {"video", "installed", "installed", "default"},
    {"clock", "installed", "installed", "installed"},  // the simulated clock (VELLUMARK_VIRTUALCLOCK=1)
    {"savehooks", "installed", "installed", "installed"},
    {"controlhooks", "installed", "installed", "installed"},
    {"trace", "installed", "installed", "installed"},
    {"zip", "installed", "installed", "installed"},
    {"folders", "installed", "installed", "installed"},
    {"instancelock", "installed", "installed", "default"},
};

std::vector<std::string> seamlines(const char* Rseam::*program) {
  std::vector<std::string> lines;
  for (const Rseam& s : seams) lines.push_back(std::string("seam ") + s.name + " " + s.*program);
  return lines;
}

class Session : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    fs::copy(demofolder(), path("demo"), fs::copy_options::recursive);
  }
  // The state of the demo right after its opening, as the runner dumps it.
  std::string openingstate() {
    std::ofstream(path("find.scenario")) << "step 60\ndump all\n";
    EXPECT_EQ(run("\"" + runprogram() + "\" demo --scenario find.scenario >find.txt 2>&1", false), 0)
        << readall(path("find.txt"));
    return readall(path("find.txt"));
  }
  // A point inside a room object, found by its name in a dump: a few
  // pixels right of and below its corner.
  static std::pair<int, int> inside(const std::string& dump, const std::string& object) {
    const auto lines = linesof(dump, {"obj " + object + " position "});
    EXPECT_EQ(lines.size(), 1u) << object;
    int x = 0, y = 0;
    if (!lines.empty()) std::sscanf(lines[0].c_str() + object.size() + 14, "%d %d", &x, &y);
    return {x + 6, y + 6};
  }
  // Runs a play in the window; the state file of each held frame is kept
  // as NAME.state by keep().
  void play(const Tplay& p, const std::string& status = "status") {
    ASSERT_EQ(run(p.script("demo", "VELLUMARK_STATEFILE=state.txt VELLUMARK_STATEFRAMES=" + p.heldframes(), status), true,
                  "960x540"),
              0)
        << readall(path("err.txt"));
    EXPECT_EQ(readall(path(status)), "0\n") << readall(path("err.txt")) << p.script();
  }
  std::string state(const std::string& name) { return readall(path(name + ".state")); }
  // The screen pixels of a colour in a box of screen pixels around a point.
  int around(const std::string& shot, int x, int y, int half, std::uint32_t rgb) {
    int w = 0, h = 0;
    const auto argb = picture(path(shot + ".png"), w, h);
    if (w != demoscreenwidth || h != demoscreenheight) return -1;
    int n = 0;
    for (int py = std::max(0, y - half); py < std::min(h, y + half); ++py) {
      for (int px = std::max(0, x - half); px < std::min(w, x + half); ++px)
        n += (argb[static_cast<std::size_t>(py) * w + px] & 0xFFFFFF) == rgb;
    }
    return n;
  }
};

// The test engine in process, the runner by a scenario and the window by
// its state file at its end, each against the table.
TEST_F(Session, EveryProgramInstallsEverySeam) {
  {
    Ttempdir root;
    Tengine engine(root.path());
    EXPECT_EQ(seamreport(), seamlines(&Rseam::testengine));
  }
  for (const std::string& l : seamreport()) EXPECT_EQ(l.substr(l.rfind(' ') + 1), "default") << l;

  std::ofstream(path("seams.scenario")) << "dump seams\n";
  EXPECT_EQ(run("\"" + runprogram() + "\" demo --scenario seams.scenario >seams.txt 2>&1", false), 0);
  EXPECT_EQ(linesof(readall(path("seams.txt")), {"seam "}), seamlines(&Rseam::runner));

  EXPECT_EQ(run("VELLUMARK_STATEFILE=state.txt VELLUMARK_DUMPFRAMES=3 \"$P\" demo 2>err.txt", true), 0)
      << readall(path("err.txt"));
  EXPECT_EQ(linesof(readall(path("state.txt")), {"seam "}), seamlines(&Rseam::window));
}


// The demo: the pointer parked on the key before the game is in, so that
// the opening cutscene ends with the key named and a click without a move
// acting on it; the key taken; saved to slot 1 from the built-in menu;
// quit from the menu. A new start loads slot 1 from the menu: the state of
// the save, and the game takes clicks; "new" answered "y" puts the key
// back; slot 1 loaded again in the same session. The first session played
// as a scenario ends in the same state as in the window.
TEST_F(Session, MenuSavesQuitsLoadsAndRestartsInTheWindowAsHeadless) {
  const std::string start = openingstate();
  const auto [kx, ky] = inside(start, "hall keyonfloor");
  const auto [dx, dy] = inside(start, "hall door");

  Tplay p(loadingframes);
  p.steps(1).move(kx, ky).steps(loadingframes + 59, "opening").keep("opening");
  p.clickhere().steps(2).keep("clicked");
  // Three right clicks on the floor: take; the hero walks to the key.
  for (int i = 0; i < 3; ++i) p.rightclick(320, 300).steps(1);
  p.click(kx, ky).steps(152).keep("taken");
  // The menu: slot 1, save; then quit, answered by "y".
  p.key("Escape", "escape").steps(30).click(250, 100).click(420, 165).steps(30).keep("saved");
  p.key("Escape", "escape").steps(30).click(420, 265).steps(2).keep("quitasked").scenario("dump all");
  p.key("y", "y", true).quits().scenario("expect closerequested 1");
  play(p);

  // The opening cutscene ended with the pointer on the key: named, drawn
  // there, and the click without a move walked the hero to it.
  EXPECT_EQ(linesof(state("opening"), {"hovername ", "actiontext "}),
            (std::vector<std::string>{"hovername \"keyonfloor\"", "actiontext \"Walk to key\""}));
  EXPECT_GT(around("opening", demoscreenx(kx), demoscreeny(ky), 40, 0xFFFFFF), 20);
  EXPECT_EQ(linesof(state("clicked"), {"char hero walkto "}), std::vector<std::string>{"char hero walkto 21 20"});
  EXPECT_EQ(linesof(state("taken"), {"bool keytaken "}), std::vector<std::string>{"bool keytaken 1"});
  EXPECT_EQ(linesof(state("saved"), {"console \xC2\xA6Game saved to slot 1"}),
            std::vector<std::string>{"console \xC2\xA6Game saved to slot 1."});
  EXPECT_EQ(linesof(state("quitasked"), {"menuconfirm "}), std::vector<std::string>{"menuconfirm 1"});
  // "y" closed the window: its end state says so.
  EXPECT_EQ(linesof(readall(path("state.txt")), {"gamestate ", "closerequested "}),
            (std::vector<std::string>{"gamestate \"closing\"", "closerequested 1"}));

  // The same input between the same steps, headless (with a home of its
  // own: the window's save is for the next start).
  std::ofstream(path("session.scenario")) << p.scenariotext();
  EXPECT_EQ(run("mkdir -p home2 && HOME=$PWD/home2 XDG_DATA_HOME=$PWD/home2 \"" + runprogram() +
                    "\" demo --scenario session.scenario >session.txt 2>&1",
                false),
            0)
      << readall(path("session.txt"));
  EXPECT_EQ(difference(comparable(state("quitasked")), comparable(readall(path("session.txt")))), "");

  // A new start: slot 1 loaded from the menu holds the state of the save.
  Tplay q(loadingframes);
  q.steps(loadingframes + 60).key("Escape", "escape").steps(30).click(250, 100).click(420, 125).steps(60).keep("loaded");
  // It takes clicks: the door is named under the pointer; a click on the
  // floor walks the hero there.
  q.move(dx, dy).steps(2).keep("hover").click(320, 360).steps(3).keep("walk");
  // New, answered "y": the restart point.
  q.key("Escape", "escape").steps(30).click(420, 225).steps(2).key("y", "y", true).steps(120).keep("new");
  // Slot 1 again, in the same session.
  q.key("Escape", "escape").steps(30).click(250, 100).click(420, 125).steps(60).keep("reloaded");
  play(q, "status2");

  const std::vector<std::string> saved = {"room \"", "bool ", "obj ", "inv ", "globalinv ", "item ",
                                          "char hero room ", "char hero position "};
  EXPECT_EQ(linesof(state("loaded"), saved), linesof(state("saved"), saved));
  EXPECT_EQ(linesof(state("loaded"), {"console \xC2\xA6Saveslot"}),
            std::vector<std::string>{"console \xC2\xA6Saveslot 1 loaded."});
  EXPECT_EQ(linesof(state("hover"), {"hovername "}), std::vector<std::string>{"hovername \"door\""});
  EXPECT_NE(linesof(state("walk"), {"char hero walkto "}), linesof(state("hover"), {"char hero walkto "}));
  const std::vector<std::string> fresh = {"bool ", "obj hall keyonfloor state ", "inv hero 1 entries "};
  EXPECT_EQ(linesof(state("new"), fresh), linesof(state("opening"), fresh));
  EXPECT_EQ(linesof(state("new"), {"inv hero 1 entries "}), std::vector<std::string>{"inv hero 1 entries 0 pos 1"});
  EXPECT_EQ(linesof(state("reloaded"), saved), linesof(state("saved"), saved));
}

}  // namespace
}  // namespace vm
