// Fields of game-data and statement lines, the comments of script lists,
// and the brace tables of script blocks.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/convert.h"

namespace vm {

// The n-th ";"-separated field of a line, trimmed of blanks, without one
// leading and one trailing double quote; empty for n <= 0 or past the end.
std::string getfield(std::string_view line, int n);
// The first N fields of a line as getfield gives them, in one pass: readers
// of long lines of many fields would rescan the line once per field. The
// views point into the line.
template <std::size_t N>
std::array<std::string_view, N> fieldsof(std::string_view line) {
  std::array<std::string_view, N> out{};
  std::size_t p = 0;
  for (std::string_view& field : out) {
    if (p >= line.size()) break;  // every field past the end is empty
    const std::size_t start = line[p] == ';' ? p + 1 : p;
    p = start;
    while (p < line.size() && line[p] != ';') ++p;
    field = trimblanks(line.substr(start, p - start));
    if (!field.empty() && field.front() == '"') field.remove_prefix(1);
    if (!field.empty() && field.back() == '"') field.remove_suffix(1);
  }
  return out;
}
// The text between the first "(" and the next ")" (or the end), trimmed.
std::string getargs(std::string_view statement);
// The same as a view into the statement.
std::string_view argsof(std::string_view statement);
std::string commatodot(std::string_view text);         // every "," becomes "."
std::string commatodot2(std::string_view text);        // the same (the loader's entry)
std::string unescapesemicolon(std::string_view text);  // byte 175 becomes ";"
// Removes "(*" ... "*)" comments from one script list in place; kind 1 room,
// 2 script, 3 item, 4 room character, 5 room object sub1 of room index,
// 6 walk-map cell (sub1, sub2) of room index (a cell without a script list:
// nothing). Lines are never removed: a line left empty becomes six blanks.
void stripcomments(int kind, int index, int sub1 = 0, int sub2 = 0);
// Fill loop1jumps (kind 1) or loop2jumps (kind 2) from a block text, and
// mainjumps from the lines of scripts[index] (an index outside the table
// leaves mainjumps empty). At most 100 entries each; both return 0.
int bracetable(int kind, std::string_view text);
int mainbracetable(int scriptindex);

}  // namespace vm
