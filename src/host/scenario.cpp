// The scenario runner: reads the directives, drives a headless game, prints
// dumps and checks expectations.
#include "host/scenario.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/codepage.h"
#include "core/convert.h"
#include "host/dump.h"
#include "host/host.h"
#include "script/script.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "world/world.h"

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

// ---- input ------------------------------------------------------------------------------
// The input directives reach the engine only through the window's handlers
// (world/world.h), with the shift state the window would pass: the held
// mouse buttons and modifier keys.

// Windows virtual-key codes by name (lower case); one character "a".."z",
// "0".."9" is that key.
struct Rkeyname {
  std::string_view name;
  int code;
};
constexpr Rkeyname keynames[] = {
    {"backspace", 8},  {"tab", 9},        {"clear", 12},     {"enter", 13},     {"return", 13},      {"shift", 16},
    {"control", 17},   {"ctrl", 17},      {"strg", 17},      {"alt", 18},       {"menu", 18},        {"pause", 19},
    {"capslock", 20},  {"escape", 27},    {"esc", 27},       {"space", 32},     {"pageup", 33},      {"prior", 33},
    {"pagedown", 34},  {"next", 34},      {"end", 35},       {"home", 36},      {"left", 37},        {"up", 38},
    {"right", 39},     {"down", 40},      {"print", 42},     {"snapshot", 44},  {"insert", 45},      {"delete", 46},
    {"lwin", 91},      {"rwin", 92},      {"apps", 93},      {"multiply", 106}, {"add", 107},        {"separator", 108},
    {"subtract", 109}, {"decimal", 110},  {"divide", 111},   {"numlock", 144},  {"scrolllock", 145}, {"lshift", 160},
    {"rshift", 161},   {"lcontrol", 162}, {"rcontrol", 163}, {"lalt", 164},     {"ralt", 165},
};

// The code of a key name, of "numpad0".."numpad9", "f1".."f24", or of a
// whole number 0..255 (a single digit is the digit's key, so code 5 is
// written "05"); -1 for anything else.
int scenariokey(std::string_view word) {
  const std::string w = lowercase(word);
  if (w.size() == 1 && ((w[0] >= 'a' && w[0] <= 'z') || (w[0] >= '0' && w[0] <= '9'))) return upperchar(w[0]);
  for (const Rkeyname& k : keynames) {
    if (w == k.name) return k.code;
  }
  // Digits only: no sign, no blank, no hexadecimal.
  const auto number = [](std::string_view digits, int& n) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos && tryint(digits, n);
  };
  const std::string_view v = w;
  int n = 0;
  if (v.size() == 7 && v.starts_with("numpad") && number(v.substr(6), n)) return 96 + n;
  if (v.size() >= 2 && v.size() <= 3 && v[0] == 'f' && v[1] != '0' && number(v.substr(1), n) && n >= 1 && n <= 24)
    return 111 + n;
  if (number(v, n) && n <= 255) return n;
  return -1;
}

constexpr Tshiftstate shiftshift = 1, shiftalt = 2, shiftctrl = 4, shiftright = 16, shiftmiddle = 32;

Tshiftstate modifierflag(int key) {
  switch (key) {
    case 16:
      return shiftshift;
    case 17:
      return shiftctrl;
    case 18:
      return shiftalt;
    default:
      return 0;
  }
}

struct Rbutton {
  const char* word;    // in the scenario
  const char* window;  // the window's name of the button
  Tshiftstate flag;
};
constexpr Rbutton buttons[] = {
    {"left", "mbleft", shiftleft}, {"right", "mbright", shiftright}, {"middle", "mbmiddle", shiftmiddle}};

const Rbutton* findbutton(std::string_view word) {
  for (const Rbutton& b : buttons) {
    if (word == b.word) return &b;
  }
  return nullptr;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = std::min(text.find(' ', i), text.size());
    if (end > i) out.emplace_back(text.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

// A window coordinate: a whole number; the window may report the mouse
// outside its picture, so any sign.
bool coordinate(const std::string& word, int& out) {
  return tryint(word, out) && word.find_first_not_of("-0123456789") == std::string::npos;
}

class Tinput {
 public:
  explicit Tinput(const Rinputhandlers& handlers) : to_(handlers) {}

  // Each returns an empty text when done, else why the directive is bad.
  std::string mouse(const std::vector<std::string>& w) {
    int x = 0, y = 0;
    if (w.size() == 3 && w[0] == "move") {
      if (!coordinate(w[1], x) || !coordinate(w[2], y)) return badposition;
      to_.mousemove(shift(), x, y);
      return {};
    }
    if (w.size() == 4 && (w[0] == "down" || w[0] == "up")) {
      const Rbutton* b = findbutton(w[1]);
      if (!b) return "a mouse button is left, right or middle";
      if (!coordinate(w[2], x) || !coordinate(w[3], y)) return badposition;
      if (w[0] == "down") {
        press(*b, x, y);
      } else {
        release(*b, x, y);
      }
      return {};
    }
    return "mouse move X Y, mouse down BUTTON X Y or mouse up BUTTON X Y";
  }

  // click, rightclick, doubleclick: a move there, then press and release
  // (twice for a double click).
  std::string click(const std::string& word, const std::vector<std::string>& w) {
    int x = 0, y = 0;
    if (w.size() != 2 || !coordinate(w[0], x) || !coordinate(w[1], y)) return word + " X Y with whole numbers";
    const Rbutton& b = buttons[word == "rightclick" ? 1 : 0];
    to_.mousemove(shift(), x, y);
    for (int n = word == "doubleclick" ? 2 : 1; n > 0; --n) {
      press(b, x, y);
      release(b, x, y);
    }
    return {};
  }

  std::string wheel(const std::vector<std::string>& w) {
    int n = 1;
    if (w.empty() || w.size() > 2 || (w[0] != "up" && w[0] != "down")) return "wheel up|down [N]";
    if (w.size() == 2 && (!tryint(w[1], n) || n < 1 || n > 10'000)) return "a wheel count is a whole number 1..10000";
    for (int i = 0; i < n; ++i) {
      if (w[0] == "up") {
        to_.wheelup();
      } else {
        to_.wheeldown();
      }
    }
    return {};
  }

  std::string key(const std::vector<std::string>& w) {
    if (w.size() != 2 || (w[0] != "down" && w[0] != "up" && w[0] != "press")) return "key down|up|press KEY";
    const int code = scenariokey(w[1]);
    if (code < 0) return "no such key: " + w[1] + " (a key name, or a code 0..255)";
    if (w[0] != "up") keydown(code);
    if (w[0] != "down") keyup(code);
    return {};
  }

  // The text after "type": UTF-8, each byte of it in the engine's code page
  // to the key-press handler; \n, \b, \t and \e press Enter, Backspace,
  // Tab and Escape, \s types a blank, \\ a backslash.
  std::string type(std::string_view text) {
    std::string plain;
    const auto flush = [this, &plain] {
      for (const char c : fromutf8(plain)) to_.keypress(c);
      plain.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\') {
        plain += text[i];
        continue;
      }
      const char e = i + 1 < text.size() ? text[++i] : '\0';
      if (e == '\\' || e == 's') {
        plain += e == 's' ? ' ' : '\\';
        continue;
      }
      const int code = e == 'n' ? 13 : e == 'b' ? 8 : e == 't' ? 9 : e == 'e' ? 27 : -1;
      if (code < 0) return "unknown escape in typed text (\\n, \\b, \\t, \\e, \\s, \\\\)";
      flush();
      keydown(code);
      keyup(code);
    }
    flush();
    return {};
  }

 private:
  static constexpr const char* badposition = "a mouse position is two whole numbers X Y";

  Tshiftstate shift() const { return buttons_ | modifiers_; }

  void press(const Rbutton& b, int x, int y) {
    buttons_ |= b.flag;
    to_.mousedown(b.window, shift(), x, y);
  }
  void release(const Rbutton& b, int x, int y) {
    buttons_ &= ~b.flag;
    to_.mouseup(b.window, shift(), x, y);
  }
  void keydown(int code) {
    modifiers_ |= modifierflag(code);
    to_.keydown(code, shift());
    if (const int c = typedcontrol(code); c >= 0) to_.keypress(static_cast<char>(c));
  }
  void keyup(int code) {
    modifiers_ &= ~modifierflag(code);
    to_.keyup(code);
  }

  const Rinputhandlers& to_;
  Tshiftstate buttons_ = 0;    // held mouse buttons
  Tshiftstate modifiers_ = 0;  // held Shift, Ctrl, Alt
};

class Tscenario {
 public:
  Tscenario(const Tscenariorun& run, Tengine& game) : run_(run), game_(game), input_(run.input) {}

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
    } else if (const std::string why = input(d); why != "-") {
      if (!why.empty()) return bad(d, why);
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
  // "-" when the directive is no input directive; else as Tinput.
  std::string input(const Rdirective& d) {
    const std::vector<std::string> w = words(d.rest);
    if (d.word == "mouse") return input_.mouse(w);
    if (d.word == "click" || d.word == "rightclick" || d.word == "doubleclick") return input_.click(d.word, w);
    if (d.word == "wheel") return input_.wheel(w);
    if (d.word == "key") return input_.key(w);
    if (d.word == "type") return d.rest.empty() ? "type TEXT" : input_.type(d.rest);
    return "-";
  }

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
  Tinput input_;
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
  options.media = run.media;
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
