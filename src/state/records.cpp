// The walk-map cell scripts of a room: a side map keyed by cell, so that the
// grid itself stays two bytes a cell.
#include "state/records.h"

namespace vm {

namespace {
void checkcell(int x, int y) {
  if (!Rwalkmap::inrange(x)) raiseindex(x, Rwalkmap::low, Rwalkmap::high);
  if (y < 1 || y > 96) raiseindex(y, 1, 96);
}
}  // namespace

TStringList& Rroom::cellscript(int x, int y) {
  checkcell(x, y);
  return cellscripts[{x, y}];
}

TStringList* Rroom::findcellscript(int x, int y) {
  checkcell(x, y);
  const auto at = cellscripts.find({x, y});
  return at == cellscripts.end() ? nullptr : &at->second;
}

const TStringList* Rroom::findcellscript(int x, int y) const {
  checkcell(x, y);
  const auto at = cellscripts.find({x, y});
  return at == cellscripts.end() ? nullptr : &at->second;
}

}  // namespace vm
