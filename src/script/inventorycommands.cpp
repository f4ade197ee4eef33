// Inventory, item and verb commands.
// Their handlers come with the commands' own work; until then they do nothing.
#include "script/scriptlocal.h"

namespace vm {

bool cmdrightclickstyle(Tstatement&) { return true; }
bool cmdexchange(Tstatement&) { return true; }
bool cmdgivelink(Tstatement&) { return true; }
bool cmdlink(Tstatement&) { return true; }
bool cmdshowinv(Tstatement&) { return true; }
bool cmdsetitem(Tstatement&) { return true; }
bool cmdpickup(Tstatement&) { return true; }
bool cmdinstmouse(Tstatement&) { return true; }
bool cmdcommand(Tstatement&) { return true; }
bool cmdinvup(Tstatement&) { return true; }
bool cmdinvdown(Tstatement&) { return true; }
bool cmdadditem(Tstatement&) { return true; }
bool cmddelitem(Tstatement&) { return true; }

}  // namespace vm
