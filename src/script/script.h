// The script interpreter's entry: one statement at a time.
#pragma once

#include <string>

namespace vm {

class TStringList;

// Executes one script statement. Never fails towards its caller.
void docommand(const std::string& statement);

// When set, every statement handed to docommand is appended to the list
// (for tests and traces).
void setcommandtrace(TStringList* trace);

}  // namespace vm
