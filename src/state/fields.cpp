// Taking lines of game data, save files and statements apart: fields,
// argument texts, decimal commas, comments and the brace tables of scripts.
#include <string>
#include <string_view>
#include <utility>

#include "core/convert.h"
#include "state/fields.h"
#include "state/globals.h"

namespace vm {

// ---- fields and arguments ----------------------------------------------------------

std::string getfield(std::string_view line, int n) {
  // Each field skips the one ";" that ended the previous field, so a line
  // that begins with ";" has the text after it as its first field.
  const std::size_t len = line.size();
  std::size_t p = 0;
  std::string_view field;
  for (int k = 0; k < n; ++k) {
    if (p >= len) return {};  // every field past the end is empty
    std::size_t start = p;
    if (line[p] == ';') ++start;
    p = start;
    while (p < len && line[p] != ';') ++p;
    field = line.substr(start, p - start);
  }
  field = trimblanks(field);
  if (!field.empty() && field.front() == '"') field.remove_prefix(1);
  if (!field.empty() && field.back() == '"') field.remove_suffix(1);
  return std::string(field);
}

std::string getargs(std::string_view statement) { return std::string(argsof(statement)); }

std::string_view argsof(std::string_view statement) {
  // Statements are short: plain scans, no calls.
  const char* const p = statement.data();
  const std::size_t len = statement.size();
  std::size_t from = 0;
  while (from < len && p[from] != '(') ++from;
  if (from == len) return {};
  ++from;
  std::size_t to = from;
  while (to < len && p[to] != ')') ++to;
  while (from < to && p[from] == ' ') ++from;
  while (to > from && p[to - 1] == ' ') --to;
  return statement.substr(from, to - from);
}

namespace {
std::string replacebyte(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out) {
    if (c == from) c = to;
  }
  return out;
}
}  // namespace

std::string commatodot(std::string_view text) { return replacebyte(text, ',', '.'); }
std::string commatodot2(std::string_view text) { return replacebyte(text, ',', '.'); }
std::string unescapesemicolon(std::string_view text) { return replacebyte(text, '\xAF', ';'); }

// ---- comments ---------------------------------------------------------------------------

namespace {

TStringList* commentlist(int kind, int index, int sub1, int sub2) {
  switch (kind) {
    case 1:
      return &g.rooms[index].skript;
    case 2:
      return &g.scripts[index].skript;
    case 3:
      return &g.items[index].skript;
    case 4:
      return &g.roomchars[index].charskript;
    case 5:
      return &g.rooms[index].objekt[sub1].skript;
    case 6:
      return g.rooms[index].findcellscript(sub1, sub2);
    default:
      return nullptr;
  }
}

}  // namespace

void stripcomments(int kind, int index, int sub1, int sub2) {
  TStringList* list = commentlist(kind, index, sub1, sub2);
  if (!list) return;
  bool incomment = false;  // carried from line to line
  std::string out;
  for (std::string& line : list->lines()) {
    // Most lines hold no comment: they stay as they are.
    if (!incomment && !line.empty() && line.find("(*") == std::string::npos) continue;
    out.clear();
    const std::size_t len = line.size();
    for (std::size_t p = 0; p < len; ++p) {
      if (incomment) {
        // The "*" of "(*" is looked at again here, so "(*)" is a whole comment.
        if (line[p] == ')' && p > 0 && line[p - 1] == '*') incomment = false;
      } else if (line[p] == '(' && p + 1 < len && line[p + 1] == '*') {
        incomment = true;
      } else {
        out += line[p];
      }
    }
    // Lines are never removed, so that line numbers stay those of the game data.
    if (out.empty()) out = "      ";
    line = out;
  }
}

// ---- brace tables ---------------------------------------------------------------------

int bracetable(int kind, std::string_view text) {
  if (kind != 1 && kind != 2) return 0;
  auto& jumps = kind == 1 ? g.loop1jumps : g.loop2jumps;
  jumps.fill(Rloopjump{});
  const int len = static_cast<int>(text.size());
  int entry = 0;
  // Positions are 1-based; position 1 is never an opening.
  for (int p = 2; p <= len && entry < jumps.capacity; ++p) {
    if (text[static_cast<std::size_t>(p - 1)] != '{') continue;
    int depth = 1;
    int q = p + 1;
    for (; q <= len; ++q) {
      const char c = text[static_cast<std::size_t>(q - 1)];
      if (c == '{') {
        ++depth;
      } else if (c == '}' && depth > 0) {
        if (--depth == 0) break;
      }
    }
    ++entry;
    jumps[entry] = Rloopjump{p, q};  // q = len + 1 when unmatched
  }
  return 0;
}

namespace {

// The line and column (1-based) of the "}" that closes the "{" at (line,
// column) of the lines; column 1 of a continuation line is only tested for
// the end, never counted. Unmatched: the column past the end of the last
// line; an empty line met on the way ends the scan at its column 1.
std::pair<int, int> matchbrace(const std::vector<std::string>& lines, int line, int column) {
  const int last = static_cast<int>(lines.size()) - 1;
  int depth = 1;
  int j = line;
  int i = column;
  for (;;) {
    int k = i + 1;
    const std::string* s = &lines[static_cast<std::size_t>(j)];
    if (static_cast<int>(s->size()) >= k) {
      const char c = (*s)[static_cast<std::size_t>(k - 1)];
      if (c == '{') {
        ++depth;
      } else if (c == '}' && depth > 0) {
        --depth;
      }
    }
    if (static_cast<int>(s->size()) < k && j != last) {
      ++j;
      k = 1;
      s = &lines[static_cast<std::size_t>(j)];
    }
    if (static_cast<int>(s->size()) < k) return {j, k};
    if ((*s)[static_cast<std::size_t>(k - 1)] == '}' && depth == 0) return {j, k};
    i = k;
  }
}

}  // namespace

int mainbracetable(int scriptindex) {
  g.mainjumps.fill(Rmainjump{});
  // No main script (index -1 when the game names none) leaves the table empty.
  if (!g.scripts.inrange(scriptindex)) return 0;
  const auto& lines = g.scripts[scriptindex].skript.lines();
  int entry = 0;
  for (int l = 0; l < static_cast<int>(lines.size()); ++l) {
    const std::string& s = lines[static_cast<std::size_t>(l)];
    for (int c = 2; c <= static_cast<int>(s.size()); ++c) {
      if (s[static_cast<std::size_t>(c - 1)] != '{') continue;
      if (entry == g.mainjumps.capacity) return 0;
      const auto [tl, tc] = matchbrace(lines, l, c);
      ++entry;
      g.mainjumps[entry] = Rmainjump{l, c, tl, tc};
    }
  }
  return 0;
}

}  // namespace vm
