// The rows of a running dialogue (text scene): built from the scene's level
// block once nobody speaks, shown until one is chosen, built again when the
// chosen row's statements have run.
#include <string>

#include "script/script.h"
#include "core/convert.h"
#include "state/expressions.h"
#include "state/fields.h"
#include "state/lookups.h"
#include "state/globals.h"
#include "world/world_local.h"

namespace vm {

namespace {

// The block of the current level, falling back to level 1; false when
// neither exists (the scene then ends).
bool findlevel(int scene) {
  Rtextmode& t = g.textmode;
  // The row table holds levels 1..9 (a save may carry another number).
  if (t.currentlevel < 1 || t.currentlevel > 9) t.currentlevel = 1;
  g.leveltext.clear();
  getblock(g.scripts[scene].skript, inttostr(t.currentlevel), true, "level");
  if (g.leveltext.empty() && t.currentlevel != 1) {
    t.currentlevel = 1;
    getblock(g.scripts[scene].skript, "1", true, "level");
  }
  if (g.leveltext.empty()) t.currentlevel = 1;
  return !g.leveltext.empty();
}

// Rows whose number is no digit 1..9 are ignored (row(12;...) is found by a
// search for row 1, and no table holds a row 12).
int buildrows(int scene) {
  Rtextmode& t = g.textmode;
  t.zwischen.Clear();
  t.zwischen.Add(g.leveltext);
  int count = 0;
  for (int r = 1; r <= 9; ++r) {
    g.rowheader.clear();
    getblock(t.zwischen, inttostr(r), true, "row");
    if (g.rowheader.empty()) continue;
    int n = 0;
    if (!tryint(getfield(g.rowheader, 1), n) || n < 1 || n > 9) continue;
    auto& flag = t.rows[scene][t.currentlevel][n];
    if (flag == -1) {
      const std::string shown = getfield(g.rowheader, 3);
      flag = (lowercase(shown) == "true" || shown == "1") ? 1 : 0;
    }
    if (flag != 1) continue;
    ++count;
    std::string text = substitutevars(getfield(g.rowheader, 1) + translaterow(getfield(g.rowheader, 2), "row"), false);
    g.textchoices[count] = g.textsceneitems ? lowercase(text) : text;
  }
  return count;
}

}  // namespace

void dialoguerows() {
  Rtextmode& t = g.textmode;
  if (!t.intextscene) return;
  if (!t.notalk) t.notalk = !anyonespeaks();
  if (!t.notalk || g.tsclosing) return;
  if (t.phase == 3 && g.eventqueue.empty()) {
    t.phase = 1;
    g.tsvisible = true;
    g.tsfadecount = 0;
  }
  if (t.phase != 1) return;
  t.mouseover = -1;
  for (auto& choice : g.textchoices) choice.clear();
  const int scene = scriptindex(t.name_of_scene);
  if (scene == -1 || !findlevel(scene)) {
    // A scene without a script or without level 1 has no rows to offer.
    t.intextscene = false;
    return;
  }
  t.rowcount = buildrows(scene);
  if (t.rowcount > 0) {
    t.phase = 2;
  } else if (t.currentlevel == 1) {
    t.intextscene = false;
  } else {
    t.currentlevel = 1;
  }
}

}  // namespace vm
