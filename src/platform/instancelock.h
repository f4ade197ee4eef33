// The single-instance lock: one running copy of a game per user. An
// exclusive flock on title + ".lock" in the per-user temp root, so the lock
// goes with the process, whether it ends normally or not.
#pragma once

#include <string_view>

namespace vm {

// Takes the lock of the filtered title. Returns its handle, or -1 when
// another process holds it; raises the input/output error when the lock file
// cannot be made. The handle is not inherited by programs this one starts.
int acquireinstancelock(std::string_view filteredtitle);
// Gives the lock back (a handle of -1 is ignored).
void releaseinstancelock(int handle);

}  // namespace vm
