// Object and group commands: states, movement, light, alpha and simulated clicks.
// Their handlers come with the commands' own work; until then they do nothing.
#include "script/scriptlocal.h"

namespace vm {

bool cmdgroup(Tstatement&) { return true; }
bool cmdmoveobj(Tstatement&) { return true; }
bool cmdsetobjalpha(Tstatement&) { return true; }
bool cmdsetobjlight(Tstatement&) { return true; }
bool cmdinstobj(Tstatement&) { return true; }
bool cmdsetobj(Tstatement&) { return true; }
bool cmdsimclick(Tstatement&) { return true; }
bool cmdcharsimclick(Tstatement&) { return true; }
bool cmditemsimclick(Tstatement&) { return true; }

}  // namespace vm
