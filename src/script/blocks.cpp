// Event blocks of scripts, the touch flags and the text-line slots.
#include "script/scriptlocal.h"
#include "state/stringlist.h"

namespace vm {

void getblock(const TStringList&, std::string_view, bool, std::string_view) {}

Byte touchflags() { return 0; }

int textoutslot(std::string_view) { return 1; }

}  // namespace vm
