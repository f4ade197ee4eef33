// A dialogue of 9 levels of 9 rows in the logic step: the step while the
// rows are shown, and the step that builds a level's rows (after each chosen
// row) while the scene is open.
#include <benchmark/benchmark.h>

#include <string>

#include "core/clock.h"
#include "steps.h"
#include "script/script.h"
#include "state/globals.h"
#include "support/ingame.h"
#include "world/world.h"

namespace vm {
namespace {

// A shown room and the scene "talk": level n holds rows 1..9, each with a
// text with a placeholder and a block of three statements.
void dialogueworld() {
  freshingame();
  g.coarsecell = 20;
  g.finecell = 10;
  g.mainpos = Rlinecol{0, 1};
  for (int i = 1; i <= 106; ++i) g.ctxcolumn[i] = 1;
  g.roomcount = 1;
  g.rooms[1].name = "hall";
  g.activeroom = 1;
  g.fontcount = 1;
  g.fontlist[1].rowcount = 16;
  g.tsfadelen = 25;
  randomize(3);
  Rcutscene& talk = g.scripts[1];
  talk.name = "talk";
  for (int level = 1; level <= 9; ++level) {
    talk.skript.Add("level(" + std::to_string(level) + "){");
    for (int row = 1; row <= 9; ++row) {
      const std::string n = std::to_string(row);
      talk.skript.Add("  row(" + n + ";Ask about thing " + n + " of [asked] so far;true){");
      talk.skript.Add("    setnum(asked;+1)");
      talk.skript.Add("    deactivate(self;" + std::to_string(level) + ";" + n + ")");
      talk.skript.Add("    gotolevel(" + std::to_string(level % 9 + 1) + ")");
      talk.skript.Add("  }");
    }
    talk.skript.Add("}");
  }
  for (auto& level : g.textmode.rows[1]) {
    for (auto& row : level) row = -1;
  }
  docommand("setnum(asked;0)");
  docommand("textscene(talk)");
  benchstep();  // builds the rows of level 1
}

void BM_DialogueShownStep(benchmark::State& state) {
  dialogueworld();
  if (g.textmode.phase != 2 || g.textmode.rowcount != 9) state.SkipWithError("the rows were not built");
  for (auto _ : state) benchstep();
  state.counters["rows"] = g.textmode.rowcount;
}
BENCHMARK(BM_DialogueShownStep)->Unit(benchmark::kMicrosecond);

// Every step builds the rows of the current level again, walking the nine
// levels in turn, as a player choosing a row in every step would cause.
void BM_DialogueBuildStep(benchmark::State& state) {
  dialogueworld();
  int level = 1;
  for (auto _ : state) {
    g.textmode.currentlevel = level;
    g.textmode.phase = 1;
    benchstep();
    level = level % 9 + 1;
  }
  state.counters["rows"] = g.textmode.rowcount;
}
BENCHMARK(BM_DialogueBuildStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
