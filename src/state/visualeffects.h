// Helpers over the screen-effect and bolt state that both the commands and
// the logic step use.
#pragma once

#include "core/base.h"
#include "state/records.h"

namespace vm {

// An alpha 0..255 (held to it) in the top byte, ready to be added to a colour.
Cardinal alphabits(int alpha);

// The last screen line the heat shimmer shifts: gameheight, within the
// lines the effect record holds.
int heatlinecount();

// A new shape of the bolt: each inner point near its evenly spaced point of
// the straight line, shifted along it by up to half a spacing and sideways
// by up to half the jitter.
void boltreshape(Rbolt& b);

}  // namespace vm
