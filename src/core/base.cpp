// The engine error and the checked-table failures.
#include "core/base.h"

#include "core/convert.h"

namespace vm {

void raiseerror(Errorkind kind, const std::string& message) { throw TEngineError(kind, message); }

void raiseindex(int index, int low, int high) {
  raiseerror(Errorkind::listindex, "Index " + inttostr(index) + " outside " + inttostr(low) + ".." + inttostr(high));
}

}  // namespace vm
