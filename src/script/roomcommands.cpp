// Room commands: loading and leaving rooms, overlays, scrolling, light and walk maps.
// Their handlers come with the commands' own work; until then they do nothing.
#include "script/scriptlocal.h"

namespace vm {

bool cmdsetpos(Tstatement&) { return true; }
bool cmdscrollspeed(Tstatement&) { return true; }
bool cmdsetlight(Tstatement&) { return true; }
bool cmdreturn(Tstatement&) { return true; }
bool cmdcoinreturn(Tstatement&) { return true; }
bool cmdpopupcoin(Tstatement&) { return true; }
bool cmdcoinsub(Tstatement&) { return true; }
bool cmdsubroom(Tstatement&) { return true; }
bool cmdrealcoinreturn(Tstatement&) { return true; }
bool cmdrealreturn(Tstatement&) { return true; }
bool cmdsetwalkmap(Tstatement&) { return true; }
bool cmdsetrectwalkmap(Tstatement&) { return true; }
bool cmdsetscreenchange(Tstatement&) { return true; }
bool cmdenablefxshape(Tstatement&) { return true; }
bool cmdunloadroom(Tstatement&) { return true; }
bool cmdloadroom(Tstatement&) { return true; }

}  // namespace vm
