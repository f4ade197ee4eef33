// The flow commands: variables, strings, their files, waits and timers.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "script/script.h"
#include "script/scriptfixture.h"
#include "state/expressions.h"
#include "state/settings.h"
#include "support/tempdir.h"

namespace vm {
namespace {

using Flow = ScriptTest;
using V = std::vector<std::string>;

// The game position goes to the window through the viewport (a letterboxed
// 640 x 480 game on 960 x 540: the picture at x 120..840, 1.125 window
// pixels a game pixel), rounded halves to even; no variable is made.
TEST_F(Flow, SetnumMousexAndMouseyPlaceThePointerThroughTheViewport) {
  g.gamewidth = 640;
  g.gameheight = 480;
  g.viewport = TRect{120, 0, 840, 540};
  using P = Theadlesshost::Rplacement;
  for (const char* s : {"setnum(mousex;100)", "setnum(MouseY;80)", "setnum(mousex;0)", "setnum(mousex;640)",
                        "setnum(mousey;-8)", "setnum(mousex;1+1)"})
    docommand(s);
  const std::vector<P> expected = {{true, 232}, {false, 90}, {true, 120}, {true, 840}, {false, -9}};
  EXPECT_EQ(engine.host.placed, expected);  // "1+1" is no whole number: a notice, no move
  EXPECT_EQ(var("mousex"), nullptr);
  EXPECT_EQ(var("mousey"), nullptr);
}

TEST_F(Flow, SetnumEvaluatesRelativeToTheVariable) {
  struct Case {
    const char* statement;
    int wert;
    double komma;
  } cases[] = {
      {"setnum(a;+1)", 1, 1},
      {"setnum(a;7/2)", 4, 3.5},
      {"setnum(a;+1)", 4, 4.5},
      {"setnum(a;2-3*4)", -10, -10},
      {"setnum(a;10-6/2*3)", 1, 1},
      {"setnum(A;5:2)", 2, 2},
      {"setnum(a;)", 0, 0},
      {"setnum(a;[a]+2147483647)", 2147483647, 2147483647},
      {"setnum(a;+1)", 2147483647, 2147483647},  // beyond 32 bits: unchanged
  };
  for (const Case& c : cases) {
    docommand(c.statement);
    ASSERT_NE(var("a"), nullptr);
    EXPECT_EQ(var("a")->wert, c.wert) << c.statement;
    EXPECT_EQ(var("a")->kommawert, c.komma) << c.statement;
    EXPECT_FALSE(var("a")->isstring);
  }
}

TEST_F(Flow, NumberVariablesComeFromTheCacheFirst) {
  g.gameints[3].name = "x";
  g.gameints[9].name = "x";  // a second slot of that name, in the cache last
  pushrecentnum("x", 9);
  pushrecentnum("x", 3);
  docommand("setnum(x;5)");
  EXPECT_EQ(g.gameints[9].wert, 5);
  EXPECT_EQ(g.gameints[3].wert, 0);
  docommand("randomnum(y;6)");
  EXPECT_EQ(g.recentnums[1].name, "y");
  for (int i = 0; i < 200; ++i) {
    docommand("randomnum(y;6)");
    EXPECT_GE(var("y")->wert, 1);
    EXPECT_LE(var("y")->wert, 6);
  }
  docommand("randomnum(z;0)");
  EXPECT_EQ(var("z")->wert, 1);
}

// The number statements' lookups done literally on a copy of the names,
// values and cache: the cache's last entry of the name, else the table's
// first slot of it, else its first free slot, named and pushed; if_num the
// cache's first entry, else the table's first slot but the last.
struct Tliteralnumbers {
  std::vector<std::string> names = std::vector<std::string>(3001);
  std::vector<int> werts = std::vector<int>(3001);
  Rrecentnum cache[21];  // 1..20, newest first

  static bool valid(int pos) { return pos >= 1 && pos <= 3000; }
  int first(const std::string& name) const {
    for (int i = 1; i <= 3000; ++i) {
      if (names[static_cast<std::size_t>(i)] == name) return i;
    }
    return -1;
  }
  int numslot(const std::string& name) {
    for (int k = 20; k >= 1; --k) {
      if (cache[k].name == name && valid(cache[k].pos)) return cache[k].pos;
    }
    int i = first(name);
    if (i == -1) i = first("");
    if (i == -1) return -1;
    names[static_cast<std::size_t>(i)] = name;
    for (int k = 20; k > 1; --k) cache[k] = cache[k - 1];
    cache[1] = Rrecentnum{name, i};
    return i;
  }
  int ifnumvalue(const std::string& name) const {
    int slot = -1;
    for (int k = 1; k <= 20 && slot == -1; ++k) {
      if (cache[k].name == name && valid(cache[k].pos)) slot = cache[k].pos;
    }
    if (slot == -1) slot = first(name);
    return slot == -1 || slot == 3000 ? 0 : werts[static_cast<std::size_t>(slot)];
  }
};

// Many names (more than the cache holds), repeated names in the table,
// variables named, renamed and removed between statements, cache entries
// written from outside, a full table and fresh states: every setnum changes
// the slot the literal lookup picks, every if_num reads it, and the cache
// holds what the literal one holds.
TEST_F(Flow, NumberLookupsAnswerAsTheLiteralCacheAndTableDo) {
  std::mt19937 random(5);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::vector<std::string> pool = {""};
  for (char c = 'a'; c <= 'z'; ++c) pool.emplace_back(1, c);
  pool.push_back("a-name-longer-than-short-texts-are");
  const auto anyname = [&] { return pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))]; };
  const auto anyslot = [&] { return pick(3) == 0 ? 2990 + pick(11) : 1 + pick(40); };
  Tliteralnumbers literal;
  // Distinct values, so that reading another slot shows.
  const auto values = [&] {
    for (int i = 1; i <= 3000; ++i) {
      g.gameints[i].wert = literal.werts[static_cast<std::size_t>(i)] = i * 10000;
      g.gameints[i].kommawert = i * 10000;  // the base of "+1"
    }
  };
  values();
  for (int step = 0; step < 3000; ++step) {
    const std::string name = anyname();
    const std::string written = name.empty() ? "\"\"" : name;  // the empty name between quotes
    switch (pick(12)) {
      case 0:  // a variable named, renamed or removed from outside
      case 1: {
        const int i = anyslot();
        g.gameints[i].name = literal.names[static_cast<std::size_t>(i)] = anyname();
        break;
      }
      case 2: {  // a cache entry written from outside
        const int k = 1 + pick(20);
        const int pos = pick(4) == 0 ? pick(2) * 3001 : anyslot();
        g.recentnums[k] = literal.cache[k] = Rrecentnum{name, pos};
        break;
      }
      case 3:
        if (pick(30) == 0) {  // every slot named: new names find none
          for (int i = 1; i <= 3000; ++i) {
            if (!literal.names[static_cast<std::size_t>(i)].empty()) continue;
            g.gameints[i].name = literal.names[static_cast<std::size_t>(i)] = "full" + std::to_string(i);
          }
        } else if (pick(30) == 0) {
          resetglobals();
          literal = Tliteralnumbers();
          values();
        }
        break;
      case 4:
      case 5: {
        const std::string condition = "if_num(" + written + ";" + std::to_string(literal.ifnumvalue(name)) + ")";
        ASSERT_EQ(testcondition(condition), Tcondition::holds) << condition << " at step " << step;
        break;
      }
      default: {
        const int slot = literal.numslot(name);
        if (slot != -1) ++literal.werts[static_cast<std::size_t>(slot)];
        docommand("setnum(" + written + ";+1)");
        break;
      }
    }
    // Every slot each step; the assertions only for a slot that differs, as
    // 6,000 of them a step would cost most of the test's time.
    for (int i = 1; i <= 3000; ++i) {
      const Rgameint& v = std::as_const(g.gameints)[i];
      const auto at = static_cast<std::size_t>(i);
      if (v.name == literal.names[at] && v.wert == literal.werts[at]) continue;
      ASSERT_EQ(v.name, literal.names[at]) << "slot " << i << " at step " << step;
      ASSERT_EQ(v.wert, literal.werts[at]) << "slot " << i << " at step " << step;
    }
    for (int k = 1; k <= 20; ++k) {
      ASSERT_EQ(std::as_const(g.recentnums)[k].name, literal.cache[k].name) << "entry " << k << " at step " << step;
      ASSERT_EQ(std::as_const(g.recentnums)[k].pos, literal.cache[k].pos) << "entry " << k << " at step " << step;
    }
  }
}

TEST_F(Flow, StringsBooleansAndRoots) {
  g.baselang.setstring.Add("Translated [n]");
  docommand("setnum(n;3)");
  docommand("setstring(Greeting;|#00000)");
  EXPECT_EQ(var("greeting")->text, "Translated 3");
  EXPECT_TRUE(var("greeting")->isstring);
  docommand("setbool(Door;TRUE)");
  docommand("setbool(lamp;yes)");
  EXPECT_EQ(g.gamebools[1].name, "door");
  EXPECT_TRUE(g.gamebools[1].checked);
  EXPECT_FALSE(g.gamebools[2].checked);
  docommand("setnum(r;10)");
  docommand("sqrt(r)");
  EXPECT_EQ(var("r")->wert, 3);
  EXPECT_NEAR(var("r")->kommawert, 3.1623, 1e-4);
  docommand("setnum(m;-4)");
  docommand("sqrt(m)");
  EXPECT_EQ(var("m")->wert, -4);
  EXPECT_TRUE(consolehas("square root"));
  docommand("turnitoff()");
  EXPECT_TRUE(g.turnedoff);
}

TEST_F(Flow, AStringThatDoublesItselfStopsGrowing) {
  docommand("setstring(s;x)");
  for (int i = 0; i < 40; ++i) docommand("setstring(s;[s][s])");
  EXPECT_EQ(var("s")->text.size(), 1u << 20);
  EXPECT_TRUE(consolehas("Text too long"));
}

TEST_F(Flow, StringAndNumberFilesSurviveAndDefault) {
  Ttempdir dir;
  g.userfolder = dir.path();
  std::filesystem::create_directories(dir.path() / "saves");
  docommand("setstring(name;Anna)");
  docommand("setnum(gold;42)");
  docommand("savestring(name)");
  docommand("savenum(gold)");
  docommand("setstring(name;x)");
  docommand("setnum(gold;0)");
  docommand("loadstring(name)");
  docommand("loadnum(gold)");
  EXPECT_EQ(var("name")->text, "Anna");
  EXPECT_EQ(var("gold")->wert, 42);
  docommand("loadstring(never)");
  docommand("loadnum(nothing)");
  EXPECT_EQ(var("never")->text, "none");
  EXPECT_EQ(var("nothing")->wert, 0);
  EXPECT_EQ(readsetting("nums.sav", dir.path() / "saves", "gold"), "42");
  // No saves folder: the write fails with a notice, nothing else.
  g.userfolder = dir.path() / "missing";
  docommand("savenum(gold)");
  EXPECT_TRUE(consolehas("\xA6"));
}

TEST_F(Flow, WaitPausesOnlyTheContextsThatWait) {
  docommand("wait(2)");
  EXPECT_EQ(g.waitcut, 0);  // the event queue and the console do not wait
  g.cutmode.incutscene = true;
  docommand("wait(2)");
  EXPECT_EQ(g.waitcut, 100);
  g.cutmode.incutscene = false;
  g.inloop1 = true;
  docommand("wait(1,25)");
  EXPECT_EQ(g.waitloop1, 62);
  g.inloop1 = false;
  clock.setms(1000);
  docommand("moviewait(1.5)");
  EXPECT_TRUE(g.realwaiting);
  EXPECT_EQ(g.realwaituntil, 2500);
  EXPECT_EQ(g.waitmain, 2);
  g.realwaiting = false;
  g.cutmode.incutscene = g.cutmode.jumpover = true;
  docommand("moviewait(1.5)");
  EXPECT_FALSE(g.realwaiting);  // idle while skipping
}

TEST_F(Flow, ATimerTakesTheNextStatementOfItsContext) {
  g.eventqueue.Add("{timer(1.5) playsound(bell) setnum(a;1)");
  runqueue();
  EXPECT_EQ(g.timercommands[1], "playsound(bell)");
  EXPECT_EQ(g.timercounts[1], 75);
  EXPECT_EQ(var("a")->wert, 1);
  EXPECT_EQ(trace, (V{"obj|timer(1.5)", "obj|setnum(a;1)"}));
  g.mainscript = addscript("main", {"timer(0) x() y()"});
  g.inmainscript = true;
  docommand(nextcommand("mai", 4999));
  EXPECT_EQ(g.timercommands[2], "x()");
  EXPECT_EQ(g.timercounts[2], 1);
  EXPECT_EQ(nextcommand("mai", 4999), "y()");
  g.inmainscript = false;
  addscript("tf", {"timer(1) x() y()"});
  docommand("function(tf)");
  EXPECT_EQ(g.timercommands[3], "x()");
  EXPECT_EQ(trace.back(), "obf1|y()");  // the pass goes on after the timer
  for (int i = 4; i <= 100; ++i) g.timercommands[i] = "busy()";
  g.eventqueue.Add("{timer(1) now()");
  runqueue();
  EXPECT_EQ(trace.back(), "obj|now()");  // no free timer: it runs in sequence
}

TEST_F(Flow, FunctionsRunTheirFirstPassAndCountTheRest) {
  addscript("f", {"setnum(n;+1) setnum(m;+1)"});
  docommand("function(F;3)");
  EXPECT_EQ(var("n")->wert, 1);
  EXPECT_EQ(g.functionslots[1].scriptname, "f");
  EXPECT_EQ(g.functionslots[1].loopcount, 2);
  EXPECT_EQ(trace, (V{"-|function(F;3)", "obf1|setnum(n;+1)", "obf1|setnum(m;+1)"}));
  docommand("function(f)");  // the same slot again, one pass
  EXPECT_EQ(var("n")->wert, 2);
  EXPECT_TRUE(g.functionslots[1].scriptname.empty());
  for (const char* mode : {"*", "infinite", "loop2"}) {
    docommand(std::string("function(f;") + mode + ")");
    EXPECT_EQ(g.functionslots[1].loopcount, -1) << mode;
    EXPECT_EQ(g.functionslots[1].loop2style, std::string(mode) == "loop2");
  }
  docommand("stopfunction(f)");
  EXPECT_TRUE(g.functionslots[1].scriptname.empty());
  EXPECT_TRUE(g.functionslots[1].scriptpart.empty());
  docommand("function(nosuchscript)");
  EXPECT_TRUE(g.functionslots[1].scriptname.empty());
}

TEST_F(Flow, AWaitOrBreakEndsTheFirstPassWithoutLosingAStatement) {
  addscript("w", {"a() wait(1) b()"});
  docommand("function(w)");
  EXPECT_EQ(g.functionslots[1].warten, 50);
  EXPECT_EQ(nextcommand("obf1", 4999), "b()");  // still there for the runner
  addscript("br", {"a() break() b()"});
  docommand("function(br;2)");
  EXPECT_EQ(g.functionslots[2].loopcount, 1);
  EXPECT_EQ(g.ctxline[7], 0);
  EXPECT_EQ(trace.back(), "obf2|break()");
}

TEST_F(Flow, AFunctionThatStartsItselfEnds) {
  settracehook(nullptr);
  addscript("me", {"setnum(k;+1) function(me) function(me)"});
  docommand("function(me)");
  EXPECT_GE(var("k")->wert, maxnesting - 1);
  EXPECT_TRUE(consolehas("nesting too deep"));
  addscript("loop", {"function(loop;inf)"});
  docommand("function(loop;inf)");
  EXPECT_TRUE(consolehas("Script nesting too deep"));
}

TEST_F(Flow, BreakEndsTheContextItComesFrom) {
  g.eventqueue.Add("{a() break() b()");
  g.eventqueue.Add("{c()");
  runqueue();
  EXPECT_EQ(trace, (V{"obj|a()", "obj|break()"}));
  g.loop1queue.Add("{x() break() y()");
  g.inloop1 = true;
  docommand(nextcommand("ob2", 4999));
  docommand(nextcommand("ob2", 4999));
  EXPECT_EQ(g.laststatement, endtext);
  EXPECT_EQ(nextcommand("ob2", 4999), "x()");  // from the top next time
  g.inloop1 = false;
  g.enterexitqueue.Add("{e()");
  g.inenterexit = true;
  docommand("break()");
  EXPECT_TRUE(g.enterexitqueue.empty());
  g.inenterexit = false;
  g.mainpos = Rlinecol{3, 7};
  g.inmainscript = true;
  docommand("break()");
  EXPECT_EQ(g.mainpos, (Rlinecol{0, 1}));
  g.inmainscript = false;
  g.cutmode.incutscene = g.incutcontext = true;
  docommand("break()");
  EXPECT_FALSE(g.cutmode.incutscene);
}

TEST_F(Flow, CutscenesStartEndAndReplayWhatASkipHeld) {
  addscript("intro", {"a()"});
  g.pendingaction = "{x()";
  docommand("cutscene(Intro;donthide)");
  EXPECT_TRUE(g.cutmode.incutscene);
  EXPECT_FALSE(g.cutmode.fakecut);
  EXPECT_FALSE(g.cutscenehides);
  EXPECT_EQ(g.cutmode.name_of_scene, "intro");
  EXPECT_EQ(g.cutmode.position, (Rlinecol{0, 1}));
  EXPECT_EQ(g.waitcut, 1);
  EXPECT_TRUE(g.pendingaction.empty());
  EXPECT_EQ(fetchall("cut", 1), (V{"a()"}));
  EXPECT_FALSE(g.cutmode.incutscene);

  // A skip in progress: the held music and room statements run, then a wait.
  g.cutmode.incutscene = g.cutmode.jumpover = true;
  g.cutmode.lastmusic = "playmusic(theme)";
  g.cutmode.lastroom = "loadroom (hall)";
  trace.clear();
  docommand("cutscene(intro)");
  EXPECT_EQ(trace, (V{"-|cutscene(intro)", "-|stopskip()", "-|playmusic(theme)", "-|loadroom (hall)", "-|wait(0.5)"}));
  EXPECT_FALSE(g.cutmode.jumpover);
  EXPECT_TRUE(g.cutscenehides);
  EXPECT_TRUE(g.cutmode.lastmusic.empty());
  EXPECT_EQ(g.waitcut, 1);

  g.textmode.intextscene = true;
  g.cutmode.incutscene = false;
  docommand("cutscene(intro)");
  EXPECT_FALSE(g.cutmode.incutscene);  // not during a dialogue
  g.textmode.intextscene = false;

  docommand("minicut(DONTHIDE)");
  EXPECT_TRUE(g.cutmode.incutscene);
  EXPECT_TRUE(g.cutmode.fakecut);
  EXPECT_FALSE(g.cutscenehides);
}

TEST_F(Flow, ACutsceneThatStartsItselfWaitsEachTime) {
  addscript("again", {"setnum(c;+1) cutscene(again) setnum(never;1)"});
  docommand("cutscene(again)");
  for (int step = 0; step < 3; ++step) {
    g.waitcut = 0;
    g.incutcontext = true;
    std::string s = nextcommand("cut", 1);
    while (!isend(s)) {
      docommand(s);
      if (!g.cutmode.incutscene || g.waitcut != 0) break;
      s = nextcommand("cut", 1);
    }
    g.incutcontext = false;
  }
  EXPECT_EQ(var("c")->wert, 3);
  EXPECT_EQ(var("never"), nullptr);
}

}  // namespace
}  // namespace vm
