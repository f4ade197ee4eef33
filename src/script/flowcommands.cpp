// Variables, timers, functions, cutscenes and waits.
#include "script/scriptlocal.h"

namespace vm {

bool cmdwait(Tstatement&) { return true; }
bool cmdmoviewait(Tstatement&) { return true; }
bool cmdstopskip(Tstatement&) { return true; }
bool cmdsetstring(Tstatement&) { return true; }
bool cmdsavestring(Tstatement&) { return true; }
bool cmdloadstring(Tstatement&) { return true; }
bool cmdsavenum(Tstatement&) { return true; }
bool cmdloadnum(Tstatement&) { return true; }
bool cmdrandomnum(Tstatement&) { return true; }
bool cmdsqrt(Tstatement&) { return true; }
bool cmdsetnum(Tstatement&) { return true; }
bool cmdtimer(Tstatement&) { return true; }
bool cmdminicut(Tstatement&) { return true; }
bool cmdcutscene(Tstatement&) { return true; }
bool cmdfunction(Tstatement&) { return true; }
bool cmdstopfunction(Tstatement&) { return true; }
bool cmdbreak(Tstatement&) { return true; }
bool cmdsetbool(Tstatement&) { return true; }
bool cmdturnitoff(Tstatement&) { return true; }

}  // namespace vm
