// Game control and settings commands: saving, loading, restart, language, menu, mouse and taskbar.
// Their handlers come with the commands' own work; until then they do nothing.
#include "script/scriptlocal.h"
#include "sys/host.h"
#include "sys/imagelist.h"

namespace vm {

bool cmdsetlanguage(Tstatement&) { return true; }
// Any statement that begins with "quit": the main window's close handler
// decides.
bool cmdquit(Tstatement&) {
  host().requestclose();
  return false;
}
bool cmdloadgame(Tstatement&) { return true; }
bool cmdsavegame(Tstatement&) { return true; }
bool cmdenablemenu(Tstatement&) { return true; }
bool cmdenablemouse(Tstatement&) { return true; }
bool cmdshowmouse(Tstatement&) { return true; }
bool cmdtaskbar(Tstatement&) { return true; }
bool cmdrestart(Tstatement&) { return true; }
bool cmdpopupmenu(Tstatement&) { return true; }
bool cmdautotaskbar(Tstatement&) { return true; }
bool cmdpopuptaskbar(Tstatement&) { return true; }

}  // namespace vm
