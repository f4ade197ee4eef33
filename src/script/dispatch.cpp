// The interpreter's entry. The command table is not built yet: statements
// are traced and otherwise left alone.
#include "script/script.h"

#include "core/stringlist.h"

namespace vm {

namespace {
TStringList* commandtrace = nullptr;
}  // namespace

void docommand(const std::string& statement) {
  if (commandtrace) commandtrace->Add(statement);
}

void setcommandtrace(TStringList* trace) { commandtrace = trace; }

}  // namespace vm
