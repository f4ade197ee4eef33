// The null zip component and the engine's current one.
#include "sys/zip.h"

namespace vm {

namespace {

Tnullzip nullzip;
Tzipcomponent* current = &nullzip;

}  // namespace

Tzipcomponent& zipmaster() { return *current; }
void setzipmaster(Tzipcomponent* component) { current = component ? component : &nullzip; }

}  // namespace vm
