// Acting on a click: the command block of the target after a right click,
// walk-then-act (the block runs once the controlled character has arrived),
// and the mouse events held back while a hover block was being queued.
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "script/script.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "state/globals.h"
#include "world/world_local.h"

namespace vm {

namespace {

// The first entry with the id wins here, while the action line's own lookup lets the last one win.
std::string commandtext(const std::string& id) {
  for (const Rcommand& c : g.commandtable) {
    if (c.id == id) return c.text;
  }
  return "";
}

std::string fromsecond(const std::string& s) { return s.size() > 1 ? s.substr(1) : std::string(); }

// The command resets after an action: with the right button cycling the
// slots, "link" returns to the cursor's own command; otherwise walking.
void finishaction() {
  // The name is saved before infotext is cleared, and linkcommand below takes the command before
  // the slot choice can replace it.
  if (!g.coinpopped) g.linkitemname = g.infotext;
  g.infotext.clear();
  g.hovernamefor = "none";
  g.pendingaction.clear();
  g.linkcommand = g.currentcommand;
  Rmouse& m = g.mousedata;
  if (m.rightclick == 1 && m.intelligent) {
    m.currentbefehl = m.instmouse + 1;
    g.currentcommand = slotcommand(m.currentbefehl);
  }
  // An empty command stands for walking.
  if (m.rightclick != 1) {
    g.currentcommand.clear();
  } else if (g.currentcommand == "link" || (g.currentcommand == "givelink" && !m.intelligent)) {
    g.currentcommand = slotcommand(m.currentbefehl);
  }
}

void queueaction() {
  // The block must be added first, since finishaction clears pendingaction.
  g.eventqueue.Add(g.pendingaction);
  finishaction();
}

}  // namespace

// Splits a target into a three-letter kind and a number: "obj12" is object 12 of the active room,
// or of the given room if there is one. Characters and items ignore the room. An unknown kind, a
// malformed number or an index out of range gives null.
const TStringList* targetscript(std::string_view target, std::optional<int> room) {
  const std::string_view kind = target.substr(0, std::min<std::size_t>(3, target.size()));
  int n = 0;
  if (!tryint(target.substr(kind.size()), n)) return nullptr;
  auto roomobject = [n](int r) -> const TStringList* {
    if (!g.rooms.inrange(r) || !Rroomobjects::inrange(n)) return nullptr;
    return &std::as_const(g.rooms)[r].objekt[n].skript;
  };
  if (kind == "obj") return roomobject(room.value_or(g.activeroom));
  if (kind == "sub") return roomobject(room.value_or(g.subroomindex));
  if (kind == "coi") return roomobject(room.value_or(g.coinroom));
  if (kind == "bed") return roomobject(room.value_or(g.taskbarroom));
  if (kind == "any") return roomobject(room.value_or(g.anyroom));
  if (kind == "chr") return g.roomchars.inrange(n) ? &std::as_const(g.roomchars)[n].charskript : nullptr;
  if (kind == "ite") return g.items.inrange(n) ? &std::as_const(g.items)[n].skript : nullptr;
  return nullptr;
}

bool actiontarget() {
  const std::string_view kind = std::string_view(g.hovertarget).substr(0, 3);
  return !g.cutmode.incutscene && !g.infotext.empty() &&
         (kind == "obj" || kind == "chr" || kind == "ite" || kind == "bed" || kind == "sub");
}

// The target's own block comes first; the fallbacks are looked up in the controlled character's
// script while pendingaction is still empty. For the command "use", findaction passes "cantuse"
// and then "cantall".
void storeaction(std::string_view event, std::initializer_list<std::string_view> fallbacks) {
  g.pendingaction.clear();
  if (const TStringList* script = targetscript(g.hovertarget)) {
    getblock(*script, event, true, "on");
    if (g.hovertarget.compare(0, 3, "chr") == 0 && !g.pendingaction.empty()) g.actionfound = true;
  }
  if (!g.pendingaction.empty() || g.focuschar == "\"none\"") return;
  const int c = roomcharindex(g.focuschar);
  if (c == -1) return;
  for (const std::string_view fallback : fallbacks) {
    if (!g.pendingaction.empty()) return;
    getblock(std::as_const(g.roomchars)[c].charskript, fallback, true, "on");
  }
}

void findaction() {
  if (g.currentcommand.empty() || !actiontarget()) return;
  // The joined text is a temporary that lives until this call ends, so the views of it must not be
  // kept.
  storeaction(g.currentcommand, {"cant" + g.currentcommand, "cantall"});
}

void walkthenact() {
  if (g.pendingaction.empty()) {
    g.clickactiontext.clear();
    g.actionfound = false;
    g.actioncell = TPoint{-1, -1};
    // The held item is let go only once the event queue is empty, and not while a link command is
    // current.
    if (!g.linkitem.empty() && g.currentcommand != "link" && g.currentcommand != "givelink" && g.eventqueue.empty()) {
      g.linkitem.clear();
      g.linktext.clear();
    }
  }
  // With no controlled character nobody has to walk, so the block is queued at once. That empties
  // pendingaction and so skips the walking part below.
  if (g.focuschar == "\"none\"" && !g.pendingaction.empty()) queueaction();
  const int c = roomcharindex(g.focuschar);
  if (c != -1 && !g.pendingaction.empty()) {
    const Rroomchar& ch = g.roomchars[c];
    if (g.actioncell.x == -1) {
      g.actioncell = ch.walkto;
      g.clickactiontext = commandtext(g.currentcommand) + " ";
      if (g.linktext.empty()) {
        g.clickactiontext += fromsecond(g.infotext);
      } else {
        g.clickactiontext = g.linktext + fromsecond(g.infotext);
      }
    }
    if (ch.walkto != g.actioncell) {
      // Sent elsewhere meanwhile: the action is dropped.
      g.actioncell.x = -1;
      finishaction();
      // finishaction leaves the held item alone, so a dropped action must clear it here.
      g.linkitem.clear();
      g.linktext.clear();
    } else if (g.actioncell.x != -1 && g.activeroom >= 1) {
      const Rroom& room = g.rooms[g.activeroom];
      const double cell = room.doppelwalkmap ? g.finecell : g.coarsecell;
      // Cells count from 1: position 90 with a cell size of 10 gives 90 / 10 + 1 = 10. Being in
      // the cell is not enough; walkpixel must be zero on both axes and lookto must be 999,
      // otherwise the block waits for a later call.
      if (cell > 0 && truncint(ch.position.x / cell) + 1 == g.actioncell.x &&
          truncint(ch.position.y / cell) + 1 == g.actioncell.y && ch.walkpixel.x == 0 && ch.walkpixel.y == 0 &&
          ch.lookto == 999) {
        queueaction();
      }
    }
  }
  if (g.linkitem.empty()) g.linkitemindex = 0;
}

void deferredmouse() {
  // Cleared before the replay so that the handlers run with it false; the press is replayed before
  // its release.
  g.hoverqueued = false;
  if (g.clickdeferred) handlemousedown(g.heldclickbutton, g.heldclickshift, g.heldclickx, g.heldclicky);
  if (g.releasedeferred) handlemouseup(g.heldreleasebutton, g.heldreleaseshift, g.heldreleasex, g.heldreleasey);
}

}  // namespace vm
