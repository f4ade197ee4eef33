// The interpreter under the step's runners: statements per second of a main
// script run every step (plain, with conditions and skipped blocks, with
// placeholders over a full variable table), draining the event queue, the
// event-block lookup in a long script, and a long chain of false conditions.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "script/script.h"
#include "core/clock.h"
#include "steps.h"
#include "state/fields.h"
#include "state/globals.h"
#include "world/world.h"

namespace vm {
namespace {

// A game in its room, with the given main script; nothing else runs.
void ingame(const std::vector<std::string>& mainscript) {
  resetglobals();
  g.gamestate = Tgamestate::ingame;
  g.fadestate = Tfadestate::voll;
  g.rooms[1].name = "hall";
  g.activeroom = 1;
  for (int i = 1; i <= 106; ++i) g.ctxcolumn[i] = 1;
  g.mainpos = Rlinecol{0, 1};
  g.scripts[1].name = "main";
  g.scripts[1].skript.lines() = mainscript;
  g.mainscript = mainscript.empty() ? -1 : 1;
  mainbracetable(g.mainscript);
}

// Runs the main script once a step; counts the statements it holds.
void runmain(benchmark::State& state, const std::vector<std::string>& script, int statements) {
  ingame(script);
  for (auto _ : state) benchstep();
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * statements, benchmark::Counter::kIsRate);
}

void BM_MainScriptSetnum(benchmark::State& state) {
  runmain(state, std::vector<std::string>(1000, "setnum(i;+1)"), 1000);
}
BENCHMARK(BM_MainScriptSetnum);

// setnum over N variables in turn: past the 20 of the cache of recent
// numbers every statement misses it, and should cost what a hit costs.
void BM_MainScriptSetnumVariables(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> script;
  for (int i = 0; i < 1000; ++i) script.push_back("setnum(v" + std::to_string(i % n) + ";+1)");
  runmain(state, script, 1000);
}
BENCHMARK(BM_MainScriptSetnumVariables)->Arg(1)->Arg(20)->Arg(50);

// 250 times four patterns: a true condition with a brace block, an inverted
// condition with one statement, a false condition skipping a block of two, a
// plain statement. Every statement of the text counts, skipped ones too.
void BM_MainScriptConditions(benchmark::State& state) {
  std::vector<std::string> script;
  for (int k = 0; k < 250; ++k) {
    script.push_back("if_num(i;<100000000) {setnum(i;+1)}");
    script.push_back("ifnot_num(i;<0) setnum(j;+1)");
    script.push_back("if_num(i;<0) {");
    script.push_back("  setnum(k;+1) setnum(k;+1)");
    script.push_back("}");
    script.push_back("setnum(m;+1)");
  }
  runmain(state, script, 250 * 8);
}
BENCHMARK(BM_MainScriptConditions);

// setnum(x;[a]+[b]*2) with `fill` other variables before a, b and x in the
// table: the time per statement should not grow with the fill.
void BM_MainScriptPlaceholders(benchmark::State& state) {
  const int fill = static_cast<int>(state.range(0));
  ingame(std::vector<std::string>(1000, "setnum(x;[a]+[b]*2)"));
  for (int i = 1; i <= fill; ++i) {
    g.gameints[i].name = "v" + std::to_string(i);
    g.gameints[i].wert = i;
  }
  docommand("setnum(a;1)");
  docommand("setnum(b;2)");
  docommand("setnum(x;0)");
  // Other names fill the cache of recent numbers, as a game's would: a, b
  // and x are looked up in the table.
  for (int i = 1; i <= 20 && i <= fill; ++i) docommand("setnum(v" + std::to_string(i) + ";+0)");
  for (auto _ : state) benchstep();
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MainScriptPlaceholders)->Arg(0)->Arg(1000)->Arg(2997);

// N queued one-statement blocks, run by the event runner in one step.
void BM_QueueDrain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ingame({});
  for (auto _ : state) {
    state.PauseTiming();
    g.eventqueue.lines().assign(static_cast<std::size_t>(n), "{setnum(a;+1)}");
    state.ResumeTiming();
    benchstep();
    benchstep();  // the last block's closing brace
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QueueDrain)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The on(click) header at the end of a script of 20,000 lines.
void BM_GetblockAtEnd(benchmark::State& state) {
  ingame({});
  TStringList script;
  for (int i = 0; i < 19999; ++i) {
    script.Add(i % 10 == 0 ? "on(look" + std::to_string(i) + ") {" : "  setnum(x;" + std::to_string(i) + ")");
  }
  script.Add("on(click) {setnum(found;1)}");
  for (auto _ : state) {
    g.pendingaction.clear();
    getblock(script, "click", true, "on");
  }
  if (g.pendingaction != "{setnum(found;1)") state.SkipWithError("the block was not found");
}
BENCHMARK(BM_GetblockAtEnd)->Unit(benchmark::kMicrosecond);

// A cutscene of 100,000 false conditions in a row, then one statement.
void BM_FalseChainInCutscene(benchmark::State& state) {
  ingame({});
  g.scripts[2].name = "chain";
  g.scripts[2].skript.lines().assign(100000, "if_num(z;1)");
  g.scripts[2].skript.Add("setnum(done;1)");
  docommand("setnum(z;0)");
  for (auto _ : state) {
    g.cutmode.incutscene = true;
    g.cutmode.notalk = true;
    g.cutmode.name_of_scene = "chain";
    g.cutmode.position = Rlinecol{0, 1};
    g.waitcut = 0;
    benchstep();
    if (g.cutmode.incutscene) state.SkipWithError("the cutscene did not end");
  }
}
BENCHMARK(BM_FalseChainInCutscene)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
