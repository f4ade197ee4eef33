// The null zip component and the engine's current one.
#include "sys/zip.h"

namespace vm {

namespace {

Tnullzip nullzip;
Tzipcomponent* currentzip = &nullzip;

}  // namespace

Tzipcomponent& zipmaster() { return *currentzip; }
void setzipmaster(Tzipcomponent* component) { currentzip = component ? component : &nullzip; }

}  // namespace vm
