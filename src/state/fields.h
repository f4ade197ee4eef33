// Fields of game-data and statement lines, the comments of script lists,
// and the brace tables of script blocks.
#pragma once

#include <string>
#include <string_view>

namespace vm {

// The n-th ";"-separated field of a line, trimmed of blanks, without one
// leading and one trailing double quote; empty for n <= 0 or past the end.
std::string getfield(std::string_view line, int n);
// The text between the first "(" and the next ")" (or the end), trimmed.
std::string getargs(std::string_view statement);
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
