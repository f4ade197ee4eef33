// Fetching the next statement of a script context: reading up to the next
// ")", evaluating conditions, and running or skipping their bodies. The
// fetcher's nested calls (a true condition, a skipped body) run as a loop
// over a stack of what is left to do after each, so runs of conditions of
// any length use no machine stack.
#include <cstring>
#include <string>

#include "script/script_local.h"
#include "core/convert.h"
#include "state/fields.h"
#include "state/globals.h"

namespace vm {

namespace {

// ---- contexts -------------------------------------------------------------------------------
enum class Tkind { queue, repeating, cutscene, mainscript };

// A context's list and reading position. The consumed queues always read
// their line 0.
struct Tcontext {
  TStringList* list = nullptr;
  Integer* line = nullptr;
  Integer* column = nullptr;
  Tkind kind = Tkind::queue;
  int ctx = 0;  // ctxline / ctxcolumn index of the "ob" sources
  Integer zero = 0;
};

// Whether the source begins with the three characters of head (a fetch
// compares its source with these once a statement).
bool headis(std::string_view source, const char (&head)[4]) { return std::memcmp(source.data(), head, 3) == 0; }

// False for a source that names no context.
bool resolve(std::string_view source, int scriptindex, Tcontext& c) {
  if (source.size() < 3) return false;
  if (headis(source, "obj") || headis(source, "obo")) {
    if (source.size() != 3) return false;
    const bool events = source[2] == 'j';
    c.kind = Tkind::queue;
    c.ctx = events ? 1 : 5;
    c.list = events ? &g.eventqueue : &g.enterexitqueue;
    c.line = &c.zero;
    c.column = &g.ctxcolumn[c.ctx];
    return true;
  }
  if (headis(source, "ob2") || headis(source, "ob3")) {
    if (source.size() != 3) return false;
    const bool loop1 = source[2] == '2';
    c.kind = Tkind::repeating;
    c.ctx = loop1 ? 2 : 3;
    c.list = loop1 ? &g.loop1queue : &g.loop2queue;
  } else if (headis(source, "obf")) {
    int slot = 0;
    if (!tryint(source.substr(3), slot) || !g.functionslots.inrange(slot)) return false;
    c.kind = Tkind::repeating;
    c.ctx = slot + 5;
    c.list = &g.functionslots[slot].scriptpart;
  } else if (source.size() == 3 && headis(source, "cut")) {
    if (!g.scripts.inrange(scriptindex)) {
      // A cutscene whose script is gone has ended.
      g.cutmode.incutscene = false;
      return false;
    }
    c.kind = Tkind::cutscene;
    c.list = &g.scripts[scriptindex].skript;
    c.line = &g.cutmode.position.line;
    c.column = &g.cutmode.position.column;
    return true;
  } else if (source.size() == 3 && headis(source, "mai")) {
    if (!g.scripts.inrange(g.mainscript)) return false;
    c.kind = Tkind::mainscript;
    c.list = &g.scripts[g.mainscript].skript;
    c.line = &g.mainpos.line;
    c.column = &g.mainpos.column;
    return true;
  } else {
    return false;
  }
  c.line = &g.ctxline[c.ctx];
  c.column = &g.ctxcolumn[c.ctx];
  return true;
}

// ---- reading ----------------------------------------------------------------------------------
constexpr int nochar = -1;  // the column lies beyond the end of its line

class Treader {
 public:
  explicit Treader(Tcontext& c) : c_(c) {
    if (*c_.line < 0) *c_.line = 0;
    if (*c_.column < 1) *c_.column = 1;
  }

  bool exhausted() const { return *c_.line >= c_.list->Count(); }

  int peek() const {
    const std::string& l = (*c_.list)[*c_.line];
    const auto i = static_cast<std::size_t>(*c_.column - 1);
    return i < l.size() ? static_cast<unsigned char>(l[i]) : nochar;
  }

  void advance() {
    const int len = static_cast<int>((*c_.list)[*c_.line].size());
    if (*c_.column < len) {
      ++*c_.column;
      return;
    }
    nextline();
  }

  // Characters up to and including the next ")", without braces and
  // without the blanks before the first other character; a line end adds
  // nothing. Stops early when the source is exhausted. Into text, whose
  // storage is reused.
  void statement(std::string& text) {
    text.clear();
    while (!exhausted()) {
      const std::string& l = (*c_.list)[*c_.line];
      const auto from = static_cast<std::size_t>(*c_.column - 1);
      if (from >= l.size()) {
        nextline();
        continue;
      }
      // One pass up to and including the ")": runs without braces are
      // taken whole, blanks before the first character taken are passed.
      const char* const p = l.data();
      const std::size_t size = l.size();
      std::size_t k = from;
      bool closed = false;
      while (k < size && !closed) {
        const char ch = p[k];
        if (ch == '{' || ch == '}' || (text.empty() && ch == ' ')) {
          ++k;
          continue;
        }
        std::size_t run = k;
        while (run < size && p[run] != '{' && p[run] != '}') {
          if (p[run++] == ')') {
            closed = true;
            break;
          }
        }
        text.append(p + k, run - k);
        k = run;
      }
      // The position after the last character taken.
      if (k < size) {
        *c_.column = static_cast<Integer>(k) + 1;
      } else {
        nextline();
      }
      if (closed) break;
    }
  }

  // Passes blanks (and line ends); false when the source is exhausted.
  bool skipblanks() {
    while (!exhausted()) {
      const int ch = peek();
      if (ch != ' ' && ch != nochar) return true;
      advance();
    }
    return false;
  }

  // From a "{" at the position to its matching "}" (where the position then
  // stands), or to the end of the source.
  void skipbraces() {
    advance();
    int depth = 0;
    while (!exhausted()) {
      const int ch = peek();
      if (ch == '{') {
        ++depth;
      } else if (ch == '}') {
        if (depth < 1) return;
        --depth;
      }
      advance();
    }
  }

 private:
  void nextline() {
    if (c_.kind == Tkind::queue) {
      c_.list->Delete(0);
    } else {
      ++*c_.line;
    }
    *c_.column = 1;
  }

  Tcontext& c_;
};

bool startsic2(std::string_view s, char a, char b) {
  return s.size() >= 2 && lowerchar(s[0]) == a && lowerchar(s[1]) == b;
}

// ---- one fetch ----------------------------------------------------------------------------------
// What one fetch leaves to do: hand out a statement, or fetch again (after a
// true condition, a skipped block, or to consume a skipped single statement).
enum class Tnext { value, fetch, afterblock, afterstatement };

Tnext fetchonce(Tcontext& c, std::string& result) {
  const std::string_view end = endtext;
  if (c.kind == Tkind::queue || c.kind == Tkind::repeating) {
    if (c.list->Count() == 1 && (*c.list)[0].size() < 2) {
      g.ctxline[c.ctx] = 0;
      result = end;
      return Tnext::value;
    }
  }
  Treader r(c);
  if (r.exhausted()) {
    if (c.kind == Tkind::cutscene) g.cutmode.incutscene = false;
    if (c.kind != Tkind::cutscene && c.kind != Tkind::mainscript) {
      *c.line = 0;
      *c.column = 1;
    }
    result = end;
    return Tnext::value;
  }
  // The statement is read into result at once: it is what the fetch hands
  // out unless it is a condition.
  r.statement(result);  // leading blanks dropped
  if (result.empty() || result.back() != ')') {
    switch (c.kind) {
      case Tkind::cutscene:
        g.cutmode.incutscene = false;
        break;
      case Tkind::mainscript:
        break;
      case Tkind::queue:
        *c.column = 1;
        break;
      case Tkind::repeating:
        *c.line = 0;
        *c.column = 1;
        break;
    }
    result = end;
    return Tnext::value;
  }

  const std::string_view s = result;
  g.exprbase = 0;
  g.exprbasereal = 0;
  // The self markers are handed out like any statement; docommand ignores them.
  if (startsic2(s, 'c', '1')) {
    int n = 0;
    if (tryint(getfield(getargs(s), 1), n)) g.selfchar = n;
  } else if (startsic2(s, 'c', '2')) {
    g.selfchar = -1;
  }
  Tcondition cond = Tcondition::none;
  const bool maybeif = startsic2(s, 'i', 'f');
  if (maybeif) cond = testcondition(s);
  // While a single statement is skipped, an if or timer statement is a
  // false condition: its own body goes with it.
  if (g.skipnext && (maybeif || startsic(s, "timer"))) cond = Tcondition::fails;

  if (cond == Tcondition::none) return Tnext::value;
  if (cond == Tcondition::holds) return Tnext::fetch;
  // Nothing after the condition: it is handed out itself.
  if (!r.skipblanks()) return Tnext::value;
  if (r.peek() == '{') {
    g.skipnext = false;
    r.skipbraces();
    return Tnext::afterblock;
  }
  g.skipnext = true;
  return Tnext::afterstatement;
}

}  // namespace

void nextcommand(std::string_view source, int scriptindex, std::string& result) {
  Tcontext c;
  if (!resolve(source, scriptindex, c)) {
    result = endtext;
    return;
  }
  // What waits for the result of the fetch under way: 's' marks that a skip
  // fetched ahead (skipfetched := true); 'a' is a skipped single statement
  // consumed, after which the statement following it is fetched unless a
  // skip has fetched ahead already.
  // A string as the stack: the usual few marks need no storage of their own.
  std::string pending;
  for (;;) {
    Tnext next = Tnext::value;
    try {
      next = fetchonce(c, result);
    } catch (const TEngineError& e) {
      // A broken reading position or list: the context has nothing more.
      scriptnotice(std::string(e.what()) + " while reading " + std::string(source));
      g.skipnext = false;
      result = endtext;
      return;
    }
    if (next == Tnext::afterblock) {
      if (pending.empty() || pending.back() != 's') pending.push_back('s');
      continue;
    }
    if (next == Tnext::afterstatement) {
      pending.push_back('a');
      continue;
    }
    if (next == Tnext::fetch) continue;
    // A statement (or the end): hand it to what waits for it. Once the
    // source has ended, nothing more is fetched in this call: a repeating
    // context has rewound by then, and reading on would meet the same
    // condition again, for ever.
    const bool ended = isend(result);
    bool again = false;
    while (!pending.empty() && !again) {
      const char k = pending.back();
      pending.pop_back();
      if (k == 's') {
        g.skipfetched = true;
        continue;
      }
      g.skipnext = false;
      if (!g.skipfetched && !ended) {
        if (pending.empty() || pending.back() != 's') pending.push_back('s');
        again = true;
      }
    }
    if (!again) return;
  }
}

std::string nextcommand(std::string_view source, int scriptindex) {
  std::string result;
  nextcommand(source, scriptindex, result);
  return result;
}

}  // namespace vm
