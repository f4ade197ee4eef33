// The scenario runner: reads the directives, drives a headless game, prints
// dumps and checks expectations.
#include "host/scenario.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/dump.h"
#include "host/host.h"
#include "script/script.h"
#include "core/clock.h"
#include "core/codepage.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "state/globals.h"

namespace vm {

namespace {

struct Rdirective {
  int lineno = 0;
  std::string word;  // exec, queue, step, dump, expect, set, seed
  std::string rest;  // the text after the word and one blank, UTF-8
};

// The text of the scenario without a trailing CR; the word ends at the
// first blank.
std::optional<std::vector<Rdirective>> readscenario(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vellumark-run: cannot read %s\n", file.string().c_str());
    return std::nullopt;
  }
  std::vector<Rdirective> out;
  int lineno = 0;
  for (std::string l; std::getline(in, l);) {
    ++lineno;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    const std::string_view t = trimblanks(l);
    if (t.empty() || t[0] == '#') continue;
    const auto blank = t.find(' ');
    Rdirective d{lineno, std::string(t.substr(0, blank)), ""};
    if (blank != std::string_view::npos) d.rest = std::string(trimblanks(t.substr(blank + 1)));
    out.push_back(std::move(d));
  }
  return out;
}

// "set NAME VALUE": engine values a scenario may set directly, for what the
// engine cannot yet bring about itself (a room shown, its loop blocks).
void setqueue(TStringList& queue, int context, const std::string& block) {
  queue.Clear();
  queue.Add(block);
  g.ctxline[context] = 0;
  g.ctxcolumn[context] = 1;
}

bool setvalue(const std::string& name, const std::string& value) {
  if (name == "fadestate") {
    // By the engine's text of the state; an unknown text is a bad directive.
    bool known = false;
    for (Tfadestate state : {Tfadestate::leer, Tfadestate::fadein, Tfadestate::voll, Tfadestate::fadeout}) {
      if (statetext(state) == value) {
        g.fadestate = state;
        known = true;
      }
    }
    if (!known) return false;
  } else if (name == "room") {
    g.activeroom = roomindex(value);
  } else if (name == "jumpover") {
    // What the Escape key does to a running cutscene.
    g.cutmode.jumpover = value == "1";
  } else if (name == "focuschar") {
    g.focuschar = value;
  } else if (name == "loop1") {
    setqueue(g.loop1queue, 2, value);
  } else if (name == "loop2") {
    setqueue(g.loop2queue, 3, value);
    g.loop2started = false;
  } else if (name == "enterexit") {
    setqueue(g.enterexitqueue, 5, value);
  } else {
    return false;
  }
  return true;
}

class Tscenario {
 public:
  Tscenario(const Tscenariorun& run, Tengine& game) : run_(run), game_(game) {}

  // false for a bad directive (reported on stderr)
  bool perform(const Rdirective& d) {
    if (d.word == "exec" && !d.rest.empty()) {
      cleartrace();
      game_.exec(fromutf8(d.rest));
    } else if (d.word == "queue" && !d.rest.empty()) {
      game_.queue(fromutf8(d.rest));
    } else if (d.word == "step") {
      int n = 1;
      if (!d.rest.empty() && (!tryint(d.rest, n) || n < 0)) return bad(d, "a step count must be a whole number >= 0");
      cleartrace();
      game_.step(n);
    } else if (d.word == "dump") {
      std::vector<Rdumpline> lines;
      if (!dumpstate(d.rest.empty() ? "all" : d.rest, lines)) return bad(d, "no such dump: " + d.rest);
      for (const auto& l : lines) std::printf("%s\n", l.text.c_str());
    } else if (d.word == "expect" && !d.rest.empty()) {
      expect(d);
    } else if (d.word == "set" && !d.rest.empty()) {
      const auto blank = d.rest.find(' ');
      const std::string name = d.rest.substr(0, blank);
      const std::string value = blank == std::string::npos ? "" : d.rest.substr(blank + 1);
      if (!setvalue(name, fromutf8(value))) return bad(d, "cannot set " + name);
    } else if (d.word == "seed" && !d.rest.empty()) {
      std::int64_t seed = 0;
      if (!tryint64(d.rest, seed) || seed < 0 || seed > 0xFFFFFFFFLL)
        return bad(d, "a seed is a whole number 0..4294967295");
      randomize(static_cast<std::uint32_t>(seed));
    } else {
      return bad(d, "unknown directive or missing argument: " + d.word);
    }
    return true;
  }

  int passed = 0;
  int failed = 0;

 private:
  void expect(const Rdirective& d) {
    std::vector<std::string> found;
    if (statehasline(d.rest, found)) {
      ++passed;
      return;
    }
    ++failed;
    std::printf("FAILED %s:%d: expect %s\n", run_.file.filename().string().c_str(), d.lineno, d.rest.c_str());
    if (found.empty()) std::printf("  found: no line of that kind\n");
    for (const auto& f : found) std::printf("  found: %s\n", f.c_str());
  }

  bool bad(const Rdirective& d, const std::string& why) const {
    std::fprintf(stderr, "vellumark-run: %s:%d: %s\n", run_.file.string().c_str(), d.lineno, why.c_str());
    return false;
  }

  const Tscenariorun& run_;
  Tengine& game_;
};

}  // namespace

int runscenario(const Tscenariorun& run) {
  const auto directives = readscenario(run.file);
  if (!directives) return 2;
  Tengineoptions options;
  options.seed = run.seed;
  options.developermode = run.developermode;
  options.keeptemp = run.keeptemp;
  options.echo = true;
  Tengine game(options);
  if (const int status = game.start(run.gamefolder); status != 0) return status;
  cleartrace();  // the dump's trace begins with the scenario
  // Every statement goes to the trace kind of the dump; with --trace it is
  // printed as well.
  if (run.trace) {
    game.ontrace = [](std::string_view context, const std::string& statement) {
      std::printf("%.*s|%s\n", static_cast<int>(context.size()), context.data(), toutf8(statement).c_str());
    };
  }
  Tscenario scenario(run, game);
  int status = 0;
  for (const auto& d : *directives) {
    if (!scenario.perform(d)) {
      status = 2;
      break;
    }
  }
  std::printf("%d passed, %d failed\n", scenario.passed, scenario.failed);
  std::fflush(stdout);
  if (status != 0) return status;
  return scenario.failed > 0 ? 1 : 0;
}

}  // namespace vm
