// Fetching the next statement of a script context, with its conditions.
#include "script/scriptlocal.h"

namespace vm {

std::string nextcommand(std::string_view, int) { return std::string(endtext); }

Tcondition testcondition(std::string_view) { return Tcondition::none; }

}  // namespace vm
