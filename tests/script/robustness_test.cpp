// Random script text through every entry of the interpreter, without harm.
#include <random>
#include <string>
#include <vector>

#include "script/script.h"
#include "script/scriptfixture.h"

namespace vm {
namespace {

using Robustness = ScriptTest;

// Script text assembled at random from the language's pieces and stray
// characters runs through every entry of the interpreter without harm.
TEST_F(Robustness, RandomScriptTextRunsEverywhere) {
  // The random statements run without the trace hook, as nothing here compares what was run.
  settracehook(nullptr);
  // Complete statements stand beside lone brackets, quotes and half keywords, so joining them
  // gives both working scripts and broken nesting. The names f and g match the scripts added
  // below, so calls can find their target.
  const std::vector<std::string> pieces = {"if_bool(a;true)",
                                           "ifnot_num(n;<3)",
                                           "{",
                                           "}",
                                           "setnum(n;+1)",
                                           "setnum(n;[n]*[n])",
                                           "function(g)",
                                           "stopfunction(f)",
                                           "timer(0.1)",
                                           "break()",
                                           "wait(0.1)",
                                           "cutscene(f)",
                                           "minicut()",
                                           "stopskip()",
                                           "on(click)",
                                           "level(1)",
                                           "row(1;x;true)",
                                           "c1(3)",
                                           "c2()",
                                           "(",
                                           ")",
                                           ";",
                                           "[a]",
                                           "[",
                                           "]",
                                           " ",
                                           "\"",
                                           "setstring(s;[s][s])",
                                           "if_keydown(a)",
                                           "randomnum(r;-5)",
                                           "sqrt(n)",
                                           "quit",
                                           "setbool(a;true)",
                                           "moviewait(1)",
                                           "speech(self;hi)",
                                           "x",
                                           "if_",
                                           "ifnot",
                                           "timer",
                                           "  ",
                                           "1,5",
                                           "obf9"};
  // The seed is fixed, so a failing round comes back on the next run. All texts draw from this one
  // generator; adding a piece or a draw changes every text after it.
  std::mt19937 rng(12345);
  auto text = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
    return s;
  };
  const char* sources[] = {"obj", "obo", "ob2", "ob3", "obf1", "obf2", "cut", "mai"};
  for (int round = 0; round < 300; ++round) {
    resetglobals();
    // Columns count from 1 and lines from 0, so each context starts at the first character of its
    // script.
    for (int i = 1; i <= 106; ++i) g.ctxcolumn[i] = 1;
    g.mainpos = Rlinecol{0, 1};
    std::vector<std::string> lines;
    for (int l = 0; l < 4; ++l) lines.push_back(text(static_cast<int>(rng() % 12)));
    // The same random lines serve as function f and as the main script.
    addscript("f", lines);
    addscript("g", {"setstring(s;[s]x)"});
    g.mainscript = addscript("main", lines);
    TStringList script;
    for (const auto& l : lines) script.Add(l);
    // The results are ignored; the search only has to get through unbalanced text, whether or not
    // the block exists.
    for (const char* name : {"click", "1", "loop1", "enter"}) getblock(script, name, false, "on");
    getblock(script, "1", true, "level");
    getblock(script, "1", true, "row");
    g.eventqueue.Add(text(20));
    g.loop1queue.Add(text(20));
    docommand("function(f;3)");
    // Lives until the end of the round, so all eight sources and the timer commands share one
    // budget.
    Tstatementbudget budget;
    for (const char* source : sources) {
      // Set again for each source, since the statements of the one before may have changed it.
      g.cutmode.incutscene = true;
      // Text that loops may never reach its end, so a source gets at most 50 commands.
      for (int k = 0; k < 50 && !budgetexhausted(); ++k) {
        g.skipfetched = false;
        const std::string s = nextcommand(source, 1);
        if (isend(s)) break;
        docommand(s);
      }
    }
    // Commands left waiting on a timer are run at once, without letting any time pass.
    for (int t = 1; t <= 100; ++t) {
      if (!g.timercommands[t].empty()) docommand(g.timercommands[t]);
    }
  }
  // No value is checked: the test passes by getting here without a crash, an escaped exception or
  // an endless loop.
  SUCCEED();
}

}  // namespace
}  // namespace vm
