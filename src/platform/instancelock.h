// The single-instance lock: one running copy of a game per user. An
// exclusive flock on title + ".lock" in the per-user temp root, so the lock
// goes with the process, whether it ends normally or not.
#pragma once

#include <string_view>

#include "sys/instancelock.h"

namespace vm {

// Takes the lock of the filtered title. Returns its handle, or -1 when
// another process holds it; raises the input/output error when the lock file
// cannot be made. The handle is not inherited by programs this one starts.
int acquireinstancelock(std::string_view filteredtitle);
// Gives the lock back (a handle of -1 is ignored).
void releaseinstancelock(int handle);

// The lock above as the engine's instance lock (sys/instancelock.h).
class Tfileinstancelock : public Tinstancelock {
 public:
  int acquire(std::string_view title) override { return acquireinstancelock(title); }
  void release(int handle) override { releaseinstancelock(handle); }
};

}  // namespace vm
