// The null single-instance lock and the engine's current one.
#include "sys/instancelock.h"

namespace vm {

namespace {

Tnullinstancelock nulllock;
Tinstancelock* currentlock = &nulllock;

}  // namespace

Tinstancelock& instancelock() { return *currentlock; }
void setinstancelock(Tinstancelock* lock) { currentlock = lock ? lock : &nulllock; }

}  // namespace vm
