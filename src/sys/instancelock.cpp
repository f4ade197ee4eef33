// The null single-instance lock and the engine's current one.
#include "sys/instancelock.h"

namespace vm {

namespace {

Tnullinstancelock nulllock;
Tinstancelock* current = &nulllock;

}  // namespace

Tinstancelock& instancelock() { return *current; }
void setinstancelock(Tinstancelock* lock) { current = lock ? lock : &nulllock; }

}  // namespace vm
