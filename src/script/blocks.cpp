// Event blocks of scripts (on, level and row headers and the block after
// them), the touch flags and the text-line slots.
#include <string>
#include <string_view>

#include "script/script_local.h"
#include "core/convert.h"
#include "state/fields.h"
#include "state/globals.h"
#include "core/stringlist.h"
#include "sys/host.h"

namespace vm {

namespace {

bool wordchar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Where the next header keyword starts at or after `from` (npos: none): the
// character before it no part of a word, and no "goto" right before it.
std::size_t findkeyword(std::string_view text, std::string_view keyword, std::size_t from) {
  const std::size_t n = keyword.size();
  for (std::size_t at = from; at + n <= text.size(); ++at) {
    if (lowerchar(text[at]) != keyword[0]) continue;
    std::size_t k = 1;
    while (k < n && lowerchar(text[at + k]) == keyword[k]) ++k;
    if (k < n) continue;
    if (at > 0 && wordchar(text[at - 1])) continue;
    if (at >= 4 && sameic(text.substr(at - 4, 4), "goto")) continue;
    return at;
  }
  return std::string_view::npos;
}

// The position just past the first ')' at or after `from`, or the end.
std::size_t pastclose(std::string_view text, std::size_t from) {
  const std::size_t close = text.find(')', from);
  return close == std::string_view::npos ? text.size() : close + 1;
}

// The block after a matched header, which ends at `pos`: a brace block or
// one statement, and while the piece taken begins with "if", the next one too.
std::string takeblock(std::string_view text, std::size_t pos) {
  std::string block;
  bool first = true;
  for (;;) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) break;
    const std::size_t start = block.size();
    if (text[pos] == '{') {
      block += text[pos++];
      int depth = 0;
      while (pos < text.size()) {
        const char c = text[pos++];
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
      const std::size_t end = pastclose(text, pos);
      block.append(text.substr(pos, end - pos));
      pos = end;
    }
    first = false;
    if (!startsic(std::string_view(block).substr(start), "if")) break;
  }
  return block;
}

}  // namespace

void getblock(const TStringList& script, std::string_view name, bool store, std::string_view keyword) {
  if (keyword.empty() || script.empty()) return;
  // The script's characters in reading order: line ends add nothing, so a
  // header or a block may run over several lines. Joined in storage kept
  // from call to call: the runners look up several names a step.
  static std::string joined;
  std::string_view text;
  if (script.Count() == 1) {
    text = *script.begin();
  } else {
    std::size_t size = 0;
    for (const std::string& line : script) size += line.size();
    joined.clear();
    joined.reserve(size);
    for (const std::string& line : script) joined += line;
    text = joined;
  }
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = findkeyword(text, keyword, pos);
    if (at == std::string_view::npos) return;
    pos = pastclose(text, at + keyword.size());
    const std::string_view args = argsof(text.substr(at, pos - at));
    const auto fields = fieldsof<2>(args);
    bool match = fields[0] == name;
    if (!match && keyword == "on") match = fields[1] == name;
    if (!match && keyword == "row") match = fields[0].substr(0, 1) == name;
    if (!match) continue;
    if (keyword == "row") g.rowheader = std::string(args);
    std::string block = takeblock(text, pos);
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

// The system is asked each time: a touch screen may come and go.
Byte touchflags() { return host().touchflags(); }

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
