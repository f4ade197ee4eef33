// Executing one statement: the commands whose names begin it, found through
// a trie built from the command table, run in table order; the statement
// budget, the nesting limit, the trace and the wait routing.
#include <array>
#include <cstdint>
#include <utility>

#include "script/script_local.h"
#include "core/convert.h"
#include "state/settings.h"
#include "state/globals.h"

namespace vm {

// ---- lookup ------------------------------------------------------------------------------
namespace {

// A trie over the command names. Walking it along a lower-cased statement
// meets, in the order of their lengths, every name that begins the
// statement; that is the set of rows the table's prefix tests would pick.
class Tcommandtrie {
 public:
  Tcommandtrie() {
    nodes_.emplace_back();
    const auto& rows = commandrows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      int node = 0;
      for (const char c : rows[r].name) {
        const int k = slot(c);
        if (nodes_[static_cast<std::size_t>(node)].next[static_cast<std::size_t>(k)] == 0) {
          nodes_[static_cast<std::size_t>(node)].next[static_cast<std::size_t>(k)] =
              static_cast<std::int16_t>(nodes_.size());
          nodes_.emplace_back();
        }
        node = nodes_[static_cast<std::size_t>(node)].next[static_cast<std::size_t>(k)];
      }
      nodes_[static_cast<std::size_t>(node)].row = static_cast<std::int16_t>(r);
      for (const std::string_view kept : {rows[r].notprefix1, rows[r].notprefix2}) {
        for (const char c : kept) wordsdecide_ = wordsdecide_ && slot(c) >= 0;
      }
    }
  }

  // Names hold the letters a-z and "_" only.
  static int slot(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c == '_') return 26;
    return -1;
  }

  // Whether the rows of a statement follow from its word alone (the
  // lower-cased letters and "_" it begins with): so when "quit" and every
  // prefix kept apart are made of such characters too.
  bool wordsdecide() const { return wordsdecide_; }

  // The rows whose names begin the lower-cased statement, in table order;
  // n of them. Reads the text as written, lower-casing as it goes.
  int match(std::string_view text, std::array<int, 8>& found) const {
    int n = 0;
    int node = 0;
    for (const char c : text) {
      const int k = slot(lowerchar(c));
      if (k < 0) break;
      node = nodes_[static_cast<std::size_t>(node)].next[static_cast<std::size_t>(k)];
      if (node == 0) break;
      const int row = nodes_[static_cast<std::size_t>(node)].row;
      if (row < 0 || n == static_cast<int>(found.size())) continue;
      // Kept in table order: a longer name may come earlier in the table.
      int at = n++;
      for (; at > 0 && found[static_cast<std::size_t>(at - 1)] > row; --at) {
        found[static_cast<std::size_t>(at)] = found[static_cast<std::size_t>(at - 1)];
      }
      found[static_cast<std::size_t>(at)] = row;
    }
    return n;
  }

 private:
  struct Node {
    std::array<std::int16_t, 27> next{};
    std::int16_t row = -1;
  };
  std::vector<Node> nodes_;
  bool wordsdecide_ = true;
};

const Tcommandtrie& commandtrie() {
  static const Tcommandtrie trie;
  return trie;
}

}  // namespace

namespace {

// The rows of the last word looked up: a loop runs the same few commands
// again and again. n is -1 while none is kept.
struct Rlastmatch {
  std::string word;  // lower-cased
  std::array<int, 8> rows{};
  int n = -1;
};

Rlastmatch lastmatch;

int lookuprows(const Tstatement& s, std::array<int, 8>& rows) {
  std::array<int, 8> found;
  const int n = commandtrie().match(s.text(), found);
  const bool quit = s.startswith("quit");
  int m = 0;
  for (int k = 0; k < n; ++k) {
    const int r = found[static_cast<std::size_t>(k)];
    if (quit && r > quitrow()) break;
    const Rcommandrow& row = commandrows()[static_cast<std::size_t>(r)];
    if (!row.notprefix1.empty() && s.startswith(row.notprefix1)) continue;
    if (!row.notprefix2.empty() && s.startswith(row.notprefix2)) continue;
    rows[static_cast<std::size_t>(m++)] = r;
  }
  return m;
}

}  // namespace

int commandmatches(const Tstatement& s, std::array<int, 8>& rows) {
  const Tcommandtrie& trie = commandtrie();
  if (!trie.wordsdecide()) return lookuprows(s, rows);
  const std::string& text = s.text();
  std::size_t len = 0;
  while (len < text.size() && Tcommandtrie::slot(lowerchar(text[len])) >= 0) ++len;
  Rlastmatch& last = lastmatch;
  if (last.n >= 0 && last.word.size() == len) {
    std::size_t k = 0;
    while (k < len && lowerchar(text[k]) == last.word[k]) ++k;
    if (k == len) {
      rows = last.rows;
      return last.n;
    }
  }
  const int m = lookuprows(s, rows);
  last.n = -1;  // kept only once whole
  lowercase(std::string_view(text).substr(0, len), last.word);
  last.rows = rows;
  last.n = m;
  return m;
}

namespace {

// ---- budget, nesting, trace ---------------------------------------------------------------
int budgetleft = statementbudget;
bool budgetopen = false;
bool budgetnoticed = false;
bool nestingnoticed = false;
int nesting = 0;
bool eventcontext = false;
Ttracehook tracehook;

void runrows(Tstatement& s) {
  std::array<int, 8> rows;
  const int n = commandmatches(s, rows);
  for (int k = 0; k < n; ++k) {
    const Rcommandrow& row = commandrows()[static_cast<std::size_t>(rows[static_cast<std::size_t>(k)])];
    if (row.skipidle && skipping()) continue;
    if (!row.handler(s)) return;
  }
}

}  // namespace

Tstatementbudget::Tstatementbudget() : outer_(!budgetopen) {
  if (!outer_) return;
  budgetopen = true;
  budgetleft = statementbudget;
  budgetnoticed = false;
  nestingnoticed = false;
}

Tstatementbudget::~Tstatementbudget() {
  if (outer_) budgetopen = false;
}

namespace {
void budgetnotice() {
  if (budgetnoticed) return;
  budgetnoticed = true;
  scriptnotice("Script stopped: more than " + inttostr(statementbudget) + " statements in one step");
}
}  // namespace

bool budgetexhausted() {
  if (!budgetopen || budgetleft > 0) return false;
  budgetnotice();
  return true;
}
int statementsleft() { return budgetopen ? budgetleft : statementbudget; }

Teventcontext::Teventcontext() : saved_(eventcontext) { eventcontext = true; }
Teventcontext::~Teventcontext() { eventcontext = saved_; }

void settracehook(Ttracehook hook) { tracehook = std::move(hook); }
const Ttracehook& installedtracehook() { return tracehook; }

std::string contexttag() {
  if (g.infunction) return "obf" + inttostr(g.currentfunction);
  if (g.incutcontext) return "cut";
  if (g.inmainscript) return "mai";
  if (g.inenterexit) return "obo";
  if (g.inloop1) return "ob2";
  if (g.inloop2) return "ob3";
  if (eventcontext) return "obj";
  return "-";
}

void scriptnotice(std::string_view text) { consoleadd(std::string(noticemark) + std::string(text)); }

bool skipping() { return g.cutmode.incutscene && g.cutmode.jumpover; }

void docommand(const std::string& statement) {
  // An entry from outside the runners (the console, a timer, the engine)
  // gets a budget of its own.
  Tstatementbudget budget;
  if (budgetleft <= 0) {
    budgetnotice();
    return;
  }
  --budgetleft;
  if (nesting >= maxnesting) {
    // Once per entry: a statement that starts itself twice meets the limit
    // many times over.
    if (!nestingnoticed) {
      nestingnoticed = true;
      scriptnotice("Script nesting too deep: " + statement.substr(0, 80));
    }
    return;
  }
  if (tracehook) tracehook(contexttag(), statement);
  struct Tdepth {
    Tdepth() { ++nesting; }
    ~Tdepth() { --nesting; }
  } depth;
  try {
    // A copy: the caller's text may be a global that nested statements
    // change (laststatement). Each nesting level copies into storage of its
    // own, kept from statement to statement, so that a statement allocates
    // no copy of itself, nor of its lower-cased text and arguments.
    static std::array<std::string, maxnesting> copies;
    static std::array<Rstatementstore, maxnesting> stores;
    const auto level = static_cast<std::size_t>(nesting - 1);
    std::string& text = copies[level];
    text.assign(statement);
    Tstatement s(text, stores[level]);
    runrows(s);
  } catch (const std::exception& e) {
    // The engine error (and any other failure of one statement) ends the
    // statement only; what it changed before stays.
    scriptnotice(std::string(e.what()) + " in: " + statement.substr(0, 80));
  }
}

bool routewait(int steps) {
  if (!g.inloop1 && !g.inloop2 && !g.inmainscript && !g.infunction) g.waitcut = steps;
  if (g.infunction) {
    if (g.functionslots.inrange(g.currentfunction)) g.functionslots[g.currentfunction].warten = steps;
    return true;
  }
  if (g.inloop1) g.waitloop1 = steps;
  if (g.inloop2) g.waitloop2 = steps;
  if (g.inmainscript) g.waitmain = steps;
  return false;
}

}  // namespace vm
