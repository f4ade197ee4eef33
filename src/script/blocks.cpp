// Event blocks of scripts (on, level and row headers and the block after
// them), the touch flags and the text-line slots.
#include <string>

#include "script/scriptlocal.h"
#include "core/convert.h"
#include "state/fields.h"
#include "state/globals.h"
#include "core/stringlist.h"

namespace vm {

namespace {

// The script's characters in reading order; line ends add nothing.
class Tscan {
 public:
  explicit Tscan(const TStringList& script) : script_(script) { settle(); }

  bool atend() const { return line_ >= script_.Count(); }
  char peek() const { return script_[line_][col_]; }
  char take() {
    const char c = script_[line_][col_];
    ++col_;
    settle();
    return c;
  }

 private:
  // Moves past line ends (and empty lines) to the next character.
  void settle() {
    while (line_ < script_.Count() && col_ >= script_[line_].size()) {
      ++line_;
      col_ = 0;
    }
  }
  const TStringList& script_;
  int line_ = 0;
  std::size_t col_ = 0;
};

bool wordchar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Whether the collected text ends with the keyword as a header keyword: the
// character before it no part of a word, and no "goto" right before it.
bool keywordat(const std::string& tail, std::string_view keyword) {
  const std::size_t n = keyword.size();
  if (tail.size() < n) return false;
  const std::size_t at = tail.size() - n;
  for (std::size_t k = 0; k < n; ++k) {
    if (lowerchar(tail[at + k]) != keyword[k]) return false;
  }
  if (at > 0 && wordchar(tail[at - 1])) return false;
  return !(at >= 4 && sameic(std::string_view(tail).substr(at - 4, 4), "goto"));
}

// The block after a matched header: a brace block or one statement, and
// while the piece taken begins with "if", the next one too.
std::string takeblock(Tscan& s) {
  std::string block;
  bool first = true;
  for (;;) {
    while (!s.atend() && s.peek() == ' ') s.take();
    if (s.atend()) break;
    const std::size_t start = block.size();
    if (s.peek() == '{') {
      block += s.take();
      int depth = 0;
      while (!s.atend()) {
        const char c = s.take();
        if (c == '}' && depth == 0) {
          // The block's own closing brace: the readers drop braces anyway.
          if (!first) block += c;
          break;
        }
        if (c == '{') ++depth;
        if (c == '}') --depth;
        block += c;
      }
    } else {
      while (!s.atend()) {
        const char c = s.take();
        block += c;
        if (c == ')') break;
      }
    }
    first = false;
    if (!startsic(std::string_view(block).substr(start), "if")) break;
  }
  return block;
}

}  // namespace

void getblock(const TStringList& script, std::string_view name, bool store, std::string_view keyword) {
  if (keyword.empty()) return;
  Tscan s(script);
  // The end of the collected text: enough to recognise a keyword and what
  // stands before it.
  std::string tail;
  const std::size_t keep = keyword.size() + 8;
  while (!s.atend()) {
    tail += s.take();
    if (tail.size() > 2 * keep) tail.erase(0, tail.size() - keep);
    if (!keywordat(tail, keyword)) continue;
    std::string candidate(keyword);
    while (!s.atend()) {
      const char c = s.take();
      candidate += c;
      if (c == ')') break;
    }
    const std::string args = getargs(candidate);
    const std::string first = getfield(args, 1);
    bool match = first == name;
    if (!match && keyword == "on") match = getfield(args, 2) == name;
    if (!match && keyword == "row") match = first.substr(0, 1) == name;
    if (!match) {
      tail = candidate.size() > keep ? candidate.substr(candidate.size() - keep) : candidate;
      continue;
    }
    if (keyword == "row") g.rowheader = args;
    std::string block = takeblock(s);
    if (block.empty()) return;
    if (store) {
      (keyword == "on" ? g.pendingaction : g.leveltext) = std::move(block);
    } else if (name == "loop1") {
      g.loop1queue.Add(std::move(block));
    } else if (name == "loop2") {
      g.loop2queue.Add(std::move(block));
    } else if (name == "enter" || name == "exit") {
      g.enterexitqueue.Add(std::move(block));
    } else {
      g.eventqueue.Add(std::move(block));
    }
    return;
  }
}

// No tablet, touch screen or pen is reported here.
Byte touchflags() { return 0; }

int textoutslot(std::string_view name) {
  const auto& lines = std::as_const(g.textlines);  // reading marks no line as changed
  for (int i = 1; i <= lines.high; ++i) {
    if (lines[i].name == name) return i;
  }
  for (int i = 1; i <= lines.high; ++i) {
    if (lines[i].name.empty()) {
      g.textlines[i].name = name;
      return i;
    }
  }
  return 1;
}

}  // namespace vm
