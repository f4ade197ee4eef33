// The single-instance lock: one running copy of a game per user. The real
// lock is the platform's (platform/instancelock.h); until the host installs
// it, the null lock grants every request, as a test or a tool that runs no
// second copy needs.
#pragma once

#include <string_view>

namespace vm {

class Tinstancelock {
 public:
  virtual ~Tinstancelock() = default;
  // Takes the lock of the filtered title. Returns its handle, or -1 when
  // another process holds it; raises the input/output error when the lock
  // cannot be made.
  virtual int acquire(std::string_view filteredtitle) = 0;
  // Gives the lock back (a handle of -1 is ignored).
  virtual void release(int handle) = 0;
};

class Tnullinstancelock : public Tinstancelock {
 public:
  int acquire(std::string_view) override { return 0; }
  void release(int) override {}
};

Tinstancelock& instancelock();
void setinstancelock(Tinstancelock* lock);  // nullptr restores the null lock

}  // namespace vm
