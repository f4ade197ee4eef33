// Placeholder substitution, the arithmetic of expressions, the recent
// numbers, and the date and time parts scripts read.
#pragma once

#include <string>
#include <string_view>

namespace vm {

// A result beyond 1 MiB (and longer than the text) raises the conversion error.
std::string substitutevars(std::string_view text, bool numeric);
std::string substituteinner(std::string_view text, bool numeric);
// The rounded value of an arithmetic expression as text, with a leading "<"
// or ">" kept; sets lastexprvalue. A term that is not a number raises the
// conversion error. The value is rounded (halves to even) and written whole,
// beyond the 32-bit range too ("10000000000"): a caller's strict conversion
// then fails. A division by zero gives the nearest 32-bit integer; 0/0 gives 0.
std::string evalexpression(std::string_view expression);
// The value of evalexpression as a 32-bit integer, converted strictly: a
// "<" or ">" before it, or a value beyond 32 bits, raises the conversion
// error (after lastexprvalue is set, as evalexpression sets it).
int evalinteger(std::string_view expression);
int pushrecentnum(const std::string& name, int slot);  // returns 1
// From engineclock(); 0 for any other part. todaydate is 0 before 2000-12-31;
// nowtime rounds to whole seconds, so the hour is 24 in a day's last half second.
int todaydate(int part);  // 1 year, 2 month, 3 day
int nowtime(int part);    // 1 hour, 2 minute, 3 second

}  // namespace vm
