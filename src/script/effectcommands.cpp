// Screen effect and particle commands.
// Their handlers come with the commands' own work; until then they do nothing.
#include "script/scriptlocal.h"

namespace vm {

bool cmdstarteffect(Tstatement&) { return true; }
bool cmdstopeffect(Tstatement&) { return true; }
bool cmdjiggle(Tstatement&) { return true; }
bool cmdsetparticles(Tstatement&) { return true; }
bool cmdparticleview(Tstatement&) { return true; }
bool cmdstartparticles(Tstatement&) { return true; }
bool cmdstopparticles(Tstatement&) { return true; }

}  // namespace vm
