// Character commands: walking, facing, focus, states, zoom, light, links and walk sounds.
// Their handlers come with the commands' own work; until then they do nothing.
#include "script/scriptlocal.h"

namespace vm {

bool cmdlinkchar(Tstatement&) { return true; }
bool cmdunlinkchar(Tstatement&) { return true; }
bool cmdswitchchar(Tstatement&) { return true; }
bool cmdstopzooming(Tstatement&) { return true; }
bool cmdcharzoom(Tstatement&) { return true; }
bool cmdsetcharalpha(Tstatement&) { return true; }
bool cmdsetcharlight(Tstatement&) { return true; }
bool cmdrunspeed(Tstatement&) { return true; }
bool cmdsetfocus(Tstatement&) { return true; }
// "setcharlight" and "setcharalpha" ran before this row: nothing after it
// is tested for them.
bool cmdsetchar(Tstatement& s) {
  const std::string& l = s.lower();
  if (l.compare(7, 5, "light") == 0 || l.compare(7, 5, "alpha") == 0) return false;
  return true;
}
bool cmdwalkto(Tstatement&) { return true; }
bool cmdstepto(Tstatement&) { return true; }
bool cmdfollow(Tstatement&) { return true; }
bool cmdlookto(Tstatement&) { return true; }
bool cmdbeamto(Tstatement&) { return true; }
bool cmdsetwalksound(Tstatement&) { return true; }
bool cmdloadchar(Tstatement&) { return true; }

}  // namespace vm
