// Text, speech and dialogue commands.
// Their handlers come with the commands' own work; until then they do nothing.
#include "script/scriptlocal.h"

namespace vm {

bool cmdsettransparency(Tstatement&) { return true; }
bool cmdtextspeed(Tstatement&) { return true; }
bool cmdtextenabled(Tstatement&) { return true; }
bool cmdoffalign(Tstatement&) { return true; }
bool cmdmovetext(Tstatement&) { return true; }
bool cmdtextscene(Tstatement&) { return true; }
bool cmdtextscenestyle(Tstatement&) { return true; }
bool cmdactivate(Tstatement&) { return true; }
bool cmddeactivate(Tstatement&) { return true; }
bool cmdgotolevel(Tstatement&) { return true; }
bool cmdendscene(Tstatement&) { return true; }
bool cmdsetfont(Tstatement&) { return true; }
bool cmdshowinfo(Tstatement&) { return true; }
bool cmdinfotextcolor(Tstatement&) { return true; }
bool cmdofftextcolor(Tstatement&) { return true; }
bool cmdentertext(Tstatement&) { return true; }
bool cmdtextout(Tstatement&) { return true; }
bool cmdtextalign(Tstatement&) { return true; }
bool cmdbindtext(Tstatement&) { return true; }
bool cmdtexthide(Tstatement&) { return true; }
bool cmdhidealltext(Tstatement&) { return true; }
bool cmdshowalltext(Tstatement&) { return true; }
bool cmdoffspeech(Tstatement&) { return true; }
bool cmdspeech(Tstatement&) { return true; }

}  // namespace vm
