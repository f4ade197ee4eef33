// A fresh engine for the interpreter's tests (the engine fixture, seed 7),
// with the reading positions a loaded game starts with, the engine's trace
// of every statement handed to docommand, and small runners over the script
// contexts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "script/script.h"
#include "state/globals.h"
#include "support/enginefixture.h"

namespace vm {

class ScriptTest : public ::testing::Test, public Tenginefixture {
 protected:
  ScriptTest() : Tenginefixture(7) {}
  void SetUp() override {
    g.mainpos = Rlinecol{0, 1};
    for (int i = 1; i <= 106; ++i) g.ctxcolumn[i] = 1;
  }

  // A named script (cutscene, function or main script); its scripts index.
  int addscript(const std::string& name, std::vector<std::string> lines) {
    for (int i = 1; i <= g.scripts.high; ++i) {
      if (!g.scripts[i].name.empty()) continue;
      g.scripts[i].name = name;
      for (auto& l : lines) g.scripts[i].skript.Add(l);
      return i;
    }
    return -1;
  }

  // Every statement the context hands out until its end (at most limit).
  std::vector<std::string> fetchall(std::string_view source, int index = 4999, int limit = 1000) {
    std::vector<std::string> out;
    for (int k = 0; k < limit; ++k) {
      g.skipfetched = false;
      std::string s = nextcommand(source, index);
      if (isend(s)) break;
      out.push_back(s);
    }
    return out;
  }

  // Runs the event queue to its end, as the step's runner does.
  void runqueue() {
    Tstatementbudget budget;
    Teventcontext tag;
    g.skipfetched = false;
    std::string s = nextcommand("obj", 4999);
    while (!isend(s) && !budgetexhausted()) {
      docommand(s);
      g.skipfetched = false;
      s = nextcommand("obj", 4999);
    }
  }

  // The number variable of that name, or nullptr.
  const Rgameint* var(const std::string& name) const {
    for (const Rgameint& v : g.gameints) {
      if (v.name == name) return &v;
    }
    return nullptr;
  }

  bool consolehas(std::string_view part) const {
    for (const std::string& l : g.console.liste) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  Tsimulatedclock& clock = engine.clock;
  std::vector<std::string>& trace = engine.trace;
};

}  // namespace vm
