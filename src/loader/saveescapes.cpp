// The escapes of the save file's free texts: how a text that holds ";", a
// line break, or blanks or quotes at its ends stands as one field of a line,
// and how the reader takes it back.
#include <cstring>

#include "loader/loader_local.h"
#include "state/fields.h"

namespace vm {

namespace {

bool hasbyte(std::string_view s, char c) { return !s.empty() && std::memchr(s.data(), c, s.size()); }

// A character the reader would take off the end of a field: a blank, a
// double quote, or a line break (which is written as a blank).
bool trimmedatend(char c) { return c == ' ' || c == '"' || c == '\r' || c == '\n'; }

}  // namespace

bool savefieldquoted(std::string_view text) {
  return !text.empty() && (trimmedatend(text.front()) || trimmedatend(text.back()));
}

void escapesavefield(std::span<char> text) {
  const std::string_view s(text.data(), text.size());
  // Most texts hold none of the three: they are only looked at.
  if (!hasbyte(s, ';') && !hasbyte(s, '\r') && !hasbyte(s, '\n')) return;
  for (char& c : text) {
    if (c == ';') c = savesemicolon;
    if (c == '\r' || c == '\n') c = ' ';
  }
}

void breakstoblanks(std::span<char> text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
}

std::string unescapesavefield(std::string_view field) { return unescapesemicolon(field); }

}  // namespace vm
