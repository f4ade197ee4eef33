// Mouse buttons and wheel: the built-in save/load menu, cutting speech short,
// dialogue rows, the command (verb) slots, walking to the floor and the click
// events of the target under the mouse (the hover target of the last move).
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/convert.h"
#include "core/files.h"
#include "loader/loader.h"
#include "script/script.h"
#include "sound/sound.h"
#include "state/lookups.h"
#include "sys/audio.h"
#include "sys/host.h"
#include "world/walking.h"
#include "world/world_local.h"

namespace vm {

namespace {

constexpr std::string_view nofocus = "\"none\"";
// Steps within which a second press counts as a double click.
constexpr int dblclicksteps = 15;
// Steps after a chosen dialogue row during which presses do not cut its speech.
constexpr int chosenrowdelay = 25;

bool focusexists() { return g.focuschar != nofocus; }

// A chosen dialogue row's statements run (and no press has been held back for
// rowdelay): presses cut its speech short as in a cutscene.
bool rowspeechruns() { return g.textmode.intextscene && g.textmode.phase == 3 && g.rowdelay == 0; }

// ---- command slots -----------------------------------------------------------------------

bool slothascursor(int k) { return !g.mousedata.frame[(k - 1) * 25 + 1].empty(); }

void selectslot(int k) {
  g.mousedata.currentbefehl = k;
  g.currentcommand = slotcommand(k);
}

// The first slot after the current one, up to 9, that has a cursor; else 1.
int nextslot() {
  for (int k = std::max(1, g.mousedata.currentbefehl + 1); k <= 9; ++k) {
    if (slothascursor(k)) return k;
  }
  return 1;
}

// The first slot before the current one that has a cursor; else the last of
// 1..9 that has one; else 1.
int previousslot() {
  for (int k = std::min(10, g.mousedata.currentbefehl - 1); k >= 1; --k) {
    if (slothascursor(k)) return k;
  }
  for (int k = 9; k >= 1; --k) {
    if (slothascursor(k)) return k;
  }
  return 1;
}

// Walking and the floor: a held item is let go, and the command goes back to
// walking, or (with the right button cycling the slots) from "link" or
// "givelink" back to the cursor's own command.
void floorcommand() {
  g.linkitem.clear();
  g.linktext.clear();
  const Rmouse& m = g.mousedata;
  if (m.rightclick != 1 || m.intelligent) {
    g.currentcommand.clear();
    g.mousedata.currentbefehl = 1;
  } else if (g.currentcommand == "link" || g.currentcommand == "givelink") {
    selectslot(m.currentbefehl);
  }
}

// ---- the built-in menu -------------------------------------------------------------------

bool validslot(int slot) { return slot >= 1 && slot <= 10; }

// A press on the menu. True when the press ends here; a press while the
// question "Really?" is shown goes on to the world.
bool menupress() {
  const std::string& button = g.menubutton;
  if (g.menuconfirm) {
    if (g.confirmbutton == "no") {
      g.menuconfirm = false;
    } else if (g.confirmbutton == "yes" && button == "quit") {
      g.menuconfirm = false;
      host().requestclose();
      writesavenames();
    } else if (g.confirmbutton == "yes" && button == "new") {
      g.menuconfirm = false;
      g.menuopen = false;
      audio::audiolayer().start();
      writesavenames();
      docommand("restart()");
    }
    return false;
  }
  if (button == "quit" || button == "new") {
    g.menuconfirm = true;
  } else if (button == "load") {
    g.menuopen = false;
    g.menushown = false;
    audio::audiolayer().start();
    writesavenames();
    if (validslot(g.menuslot) && fileexists(savefile(g.menuslot))) {
      loadgame(restartslot);
      loadgame(g.menuslot);
    }
  } else if (button == "save") {
    g.menuopen = false;
    audio::audiolayer().start();
    writesavenames();
    if (validslot(g.menuslot)) savegame(g.menuslot);
  } else if (button == "textonoff") {
    g.speechtexton = !g.speechtexton;
  } else if (button == "textspeed") {
    g.textpace = g.textpace < 3 ? 4 : g.textpace - 1;
  } else if (button.rfind("slot", 0) == 0) {
    int k = 0;
    if (tryint(std::string_view(button).substr(4), k) && validslot(k)) g.menuslot = k;
  }
  return true;
}

// ---- the world ---------------------------------------------------------------------------

// Speech, sounds and object movements end at once.
void cutspeechshort() {
  for (int j = 1; j <= 127; ++j) {
    if (!std::as_const(g.roomchars)[j].instance.empty()) g.roomchars[j].speaktime = 0;
  }
  if (g.menubutton != "new" && g.waitcut != -1) g.waitcut = 0;
  g.offspeechtime = 0;
  sound::stopspeechandeffects();
  // Objects at rest are at their targets already; the awake ones are the rest.
  for (const Robjref& r : awakeobjects()) {
    const Rroomobj& o = std::as_const(g.rooms)[r.room].objekt[r.obj];
    if (o.position.x == static_cast<Single>(o.sollpos.x) && o.position.y == static_cast<Single>(o.sollpos.y)) continue;
    Rroomobj& w = g.rooms[r.room].objekt[r.obj];
    w.position = TPoint2{static_cast<Single>(w.sollpos.x), static_cast<Single>(w.sollpos.y)};
  }
}

// The row under the mouse is chosen: its block runs, the rows return once the
// event queue has run empty.
void chooserow() {
  Rtextmode& t = g.textmode;
  if (t.mouseover < 1 || t.mouseover > 9) return;
  const std::string& choice = g.textchoices[t.mouseover];
  if (choice.empty()) return;
  g.tsvisible = false;
  getblock(t.zwischen, choice.substr(0, 1), false, "row");
  g.rowdelay = chosenrowdelay;
  t.phase = 3;
}

// The controlled character stops on the cell it stands on.
void stopfocuschar() {
  const int c = roomcharindex(g.focuschar);
  if (c == -1) return;
  const Rroomchar& ch = std::as_const(g.roomchars)[c];
  const int room = findroom(ch.iswhere);
  if (room == -1) return;
  const double cell = setcellsize(room);
  if (cell <= 0) return;
  g.roomchars[c].walkto = TPoint{positioncell(ch.position.x, cell), positioncell(ch.position.y, cell)};
}

// Every room character that is the controlled one, moveable and not linked
// walks to the walk-map cell under the mouse.
void walktofloor() {
  if (!g.rooms.inrange(g.activeroom)) return;
  const Rroom& room = std::as_const(g.rooms)[g.activeroom];
  const double cell = setcellsize(g.activeroom);
  if (cell <= 0) return;
  int x = g.mousexy.x;
  int y = g.mousexy.y;
  if (g.effects.flip) y = g.gameheight - y;
  if (g.effects.mirror) x = g.gamewidth - x;
  const TPoint target{std::max(0, truncint((x + room.position.x - room.wx) / cell) + 1),
                      truncint((room.position.y + y) / cell) + 1};
  for (int j = 1; j <= 300; ++j) {
    const Rroomchar& c = std::as_const(g.roomchars)[j];
    if (c.instance != g.focuschar || !c.moveable || c.islinked) continue;
    Rroomchar& w = g.roomchars[j];
    w.walkto = target;
    w.walkrest = TPoint2{0, 0};
    w.isrunning = false;
    w.lookto = 999;
  }
}

// Queues the block of a target (of its room then, when given) for an event.
void queuetargetevent(const std::string& target, std::string_view event, std::optional<int> room = std::nullopt) {
  if (const TStringList* script = targetscript(target, room)) getblock(*script, event, false, "on");
}

// An item target clicked or released becomes the clicked item.
void noteclickeditem(const std::string& target) {
  int n = 0;
  if (target.compare(0, 3, "ite") == 0 && tryint(std::string_view(target).substr(3), n)) g.clickeditem = n;
}

// The on(click), on(rightclick) and command events of the press.
void clickevents(bool right) {
  g.pendingaction.clear();
  g.clicktarget = g.hovertarget;
  const std::string target = g.hovertarget;
  if (right && !target.empty() && target != "walk") {
    if (g.usecoin && g.rightclickcoin) {
      if (!g.coinpopped) {
        g.cointarget = target;
        g.pendingaction = "popupcoin()";
      }
    } else {
      if (!g.mousedata.donothing) g.currentcommand = g.commandtable[1].id;
      queuetargetevent(target, "rightclick");
      g.rightclickhandled = true;
    }
  }
  if (!g.cutmode.incutscene) {
    queuetargetevent(target, "click");
    noteclickeditem(target);
    g.pressedtarget = target;
    g.pressedroom = g.activeroom;
    g.pressedsubroom = g.subroomindex;
    g.pressedcoinroom = g.coinroom;
  }
  if (!g.rightclickhandled) findaction();
}

// Where a held press or release is kept.
struct Rheldevent {
  std::string* button;
  Tshiftstate* shift;
  Integer* x;
  Integer* y;
};

// An event that arrives while a hover's on(mouse) block waits to be queued
// by the step is held for the step to replay: true then. A second one
// before the replay goes through and the held one is forgotten. Nothing is
// held while the menu is open: the step that replays stands still then, and
// the menu does not depend on hover blocks.
bool holdback(Boolean& deferred, const Rheldevent& held, const std::string& button, Tshiftstate shift, int x, int y) {
  if (g.hoverqueued && !deferred && !g.menuopen) {
    *held.button = button;
    *held.shift = shift;
    *held.x = x;
    *held.y = y;
    deferred = true;
    return true;
  }
  deferred = false;
  return false;
}

}  // namespace

void handlemousedown(const std::string& button, Tshiftstate shift, int x, int y) {
  if (holdback(g.clickdeferred, {&g.heldclickbutton, &g.heldclickshift, &g.heldclickx, &g.heldclicky}, button, shift, x,
               y))
    return;
  if (g.fadestate != Tfadestate::voll) return;
  if (g.menuopen && menupress()) return;
  if (g.mousedisabled || g.textentry.active) return;

  const bool left = button == "mbleft";
  const bool right = button == "mbright";
  const bool cut = g.cutmode.incutscene;
  const Rmouse& m = g.mousedata;
  if (cut || rowspeechruns()) cutspeechshort();
  if (g.textmode.intextscene && g.textmode.phase == 2 && g.textmode.mouseover != -1) chooserow();
  if (right && m.rightclick == 1 && !cut && !(g.usecoin && g.rightclickcoin)) {
    selectslot(m.intelligent ? 2 : nextslot());
  }

  // A second press within the window, in the room of the first, on a target
  // with actions: its on(doubleclick) block (or the controlled character's
  // on(cantdoubleclick)) waits for the character to arrive.
  bool dblclick = false;
  if (g.dblclicktime > 0 && actiontarget()) {
    const bool sameroom = g.pressedroom == g.activeroom;
    if (sameroom) storeaction("doubleclick", {"cantdoubleclick"});
    dblclick = sameroom && !g.pendingaction.empty();
    if (!dblclick) g.dblclicktime = 0;
  }

  if (focusexists() && !dblclick && !cut && !rowspeechruns()) stopfocuschar();
  const bool floor = g.hovertarget == "walk";
  if (floor && right) floorcommand();
  if (floor && left && focusexists() && !cut && !dblclick) {
    floorcommand();
    walktofloor();
  }
  if ((left && !cut && !g.cutmode.fakecut && !dblclick) || (right && m.rightclick != 1) || g.usecoin) {
    clickevents(right);
  }
  if (right || !g.currentcommand.empty() || dblclick) {
    g.dblclicktime = 0;
  } else if (g.dblclicktime == 0) {
    g.dblclicktime = dblclicksteps;
  }
  if (g.coinactive && g.hovertarget.empty()) docommand("coinreturn()");
  handlemousemove(shift, x, y);
}

void handlemouseup(const std::string& button, Tshiftstate shift, int x, int y) {
  if (holdback(g.releasedeferred, {&g.heldreleasebutton, &g.heldreleaseshift, &g.heldreleasex, &g.heldreleasey}, button,
               shift, x, y))
    return;
  if (g.gamestate != Tgamestate::ingame || g.pressedtarget.empty()) return;
  if (!g.cutmode.incutscene) {
    // The rooms of the press, whatever is shown now.
    const std::string_view kind = std::string_view(g.pressedtarget).substr(0, 3);
    std::optional<int> room;
    if (kind == "obj") room = g.pressedroom;
    if (kind == "sub") room = g.pressedsubroom;
    if (kind == "coi") room = g.pressedcoinroom;
    queuetargetevent(g.pressedtarget, "release", room);
    noteclickeditem(g.pressedtarget);
  }
  g.pressedtarget.clear();
}

void handlewheeldown() {
  if (g.gamestate != Tgamestate::ingame) return;
  g.mousedata.wheelisdown = 10;
  const Rmouse& m = g.mousedata;
  if (m.usewheel && m.rightclick == 1 && !g.cutmode.incutscene && !m.intelligent) selectslot(nextslot());
}

void handlewheelup() {
  if (g.gamestate != Tgamestate::ingame) return;
  g.mousedata.wheelisup = 10;
  const Rmouse& m = g.mousedata;
  if (m.usewheel && m.rightclick == 1 && !g.cutmode.incutscene && !m.intelligent) selectslot(previousslot());
}

}  // namespace vm
