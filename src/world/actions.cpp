// Acting on a click: the command block of the target after a right click,
// walk-then-act (the block runs once the controlled character has arrived),
// and the mouse events held back while a hover block was being queued.
#include <string>

#include "script/script.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "state/globals.h"
#include "world/world_local.h"

namespace vm {

namespace {

// The command (verb) of cursor slot k; empty (walking) for slots 1 and 2 and
// for any number that names no entry of the command table.
std::string slotcommand(int k) {
  if (k < 1 || k > 10) return "";
  const int c = g.mousedata.commands[k];
  if (c < 3 || c - 2 > 20) return "";
  return g.commandtable[c - 2].id;
}

std::string commandtext(const std::string& id) {
  for (const Rcommand& c : g.commandtable) {
    if (c.id == id) return c.text;
  }
  return "";
}

std::string fromsecond(const std::string& s) { return s.size() > 1 ? s.substr(1) : std::string(); }

// The script of the hover target kind + n, or nullptr.
const TStringList* targetscript(const std::string& kind, int n) {
  auto roomobject = [n](int room) -> const TStringList* {
    if (room < 1 || room > 1000 || n < 1 || n > 200) return nullptr;
    return &g.rooms[room].objekt[n].skript;
  };
  if (kind == "obj") return roomobject(g.activeroom);
  if (kind == "sub") return roomobject(g.subroomindex);
  if (kind == "bed") return roomobject(g.taskbarroom);
  if (kind == "chr") return n >= 1 && n <= 300 ? &g.roomchars[n].charskript : nullptr;
  if (kind == "ite") return n >= 1 && n <= 1000 ? &g.items[n].skript : nullptr;
  return nullptr;
}

// The command resets after an action: with the right button cycling the
// slots, "link" returns to the cursor's own command; otherwise walking.
void finishaction() {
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
  if (m.rightclick != 1) {
    g.currentcommand.clear();
  } else if (g.currentcommand == "link" || (g.currentcommand == "givelink" && !m.intelligent)) {
    g.currentcommand = slotcommand(m.currentbefehl);
  }
}

void queueaction() {
  g.eventqueue.Add(g.pendingaction);
  finishaction();
}

}  // namespace

void findaction() {
  const std::string& hover = g.hovertarget;
  const std::string kind = hover.substr(0, 3);
  int n = 0;
  if (g.currentcommand.empty() || g.cutmode.incutscene || g.infotext.empty()) return;
  if (kind != "obj" && kind != "chr" && kind != "ite" && kind != "bed" && kind != "sub") return;
  if (!tryint(hover.substr(3), n)) return;
  g.pendingaction.clear();
  if (const TStringList* script = targetscript(kind, n)) {
    getblock(*script, g.currentcommand, true, "on");
    if (kind == "chr" && !g.pendingaction.empty()) g.actionfound = true;
  }
  if (!g.pendingaction.empty() || g.focuschar == "\"none\"") return;
  const int c = roomcharindex(g.focuschar);
  if (c == -1) return;
  getblock(g.roomchars[c].charskript, "cant" + g.currentcommand, true, "on");
  if (g.pendingaction.empty()) getblock(g.roomchars[c].charskript, "cantall", true, "on");
}

void walkthenact() {
  if (g.pendingaction.empty()) {
    g.clickactiontext.clear();
    g.actionfound = false;
    g.actioncell = TPoint{-1, -1};
    if (!g.linkitem.empty() && g.currentcommand != "link" && g.currentcommand != "givelink" && g.eventqueue.empty()) {
      g.linkitem.clear();
      g.linktext.clear();
    }
  }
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
      g.linkitem.clear();
      g.linktext.clear();
    } else if (g.actioncell.x != -1 && g.activeroom >= 1) {
      const Rroom& room = g.rooms[g.activeroom];
      const double cell = room.doppelwalkmap ? g.finecell : g.coarsecell;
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
  g.hoverqueued = false;
  if (g.clickdeferred) handlemousedown(g.heldclickbutton, g.heldclickshift, g.heldclickx, g.heldclicky);
  if (g.releasedeferred) handlemouseup(g.heldreleasebutton, g.heldreleaseshift, g.heldreleasex, g.heldreleasey);
}

}  // namespace vm
