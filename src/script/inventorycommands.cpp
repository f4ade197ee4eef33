// Inventory, item and verb commands: the five inventories of each character
// and the global ones, item states, the pick-up animation, the use-with and
// give modes of the held item, and the selected verb with its cursor.
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "script/script_local.h"
#include "core/convert.h"
#include "state/expressions.h"
#include "state/lookups.h"
#include "state/names.h"
#include "state/globals.h"

namespace vm {

namespace {

// ---- inventories ---------------------------------------------------------------------
// One inventory: item names and their counts, entry by entry, and the first
// row shown. A character's position is an Integer, a global one a Word.
struct Tinventory {
  TStringList& names;
  TIntegerList& counts;
  Integer* charpos;
  Word* globalpos;

  std::int64_t pos() const { return charpos ? *charpos : *globalpos; }
  // Rows are 1-based: a position below 1 would make the grid read entry 0,
  // and the global position must not wrap in its 16 bits.
  void setpos(std::int64_t p) {
    const std::int64_t top = charpos ? std::numeric_limits<Integer>::max() : std::numeric_limits<Word>::max();
    p = std::clamp<std::int64_t>(p, 1, top);
    if (charpos) {
      *charpos = static_cast<Integer>(p);
    } else {
      *globalpos = static_cast<Word>(p);
    }
  }
  // A position past the last entry starts the inventory again at its top.
  void keepinside() {
    if (names.Count() < pos()) setpos(1);
  }
};

// The room character 1..127 of that instance; -1 for nobody.
int invcharslot(const std::string& c) {
  if (c.empty() || c == "\"none\"") return -1;
  return roomcharindex(c);
}

// The owner an additem or delitem names: 0 for the global inventories
// ("off", "none", or nobody controlled behind "self"), else the room
// character, -1 when there is no such character.
int inventoryowner(const std::string& c) {
  if (c == "off" || c == "none" || c == "\"none\"") return 0;
  return invcharslot(c);
}

// Inventory n (1..5) of owner (0: the global ones).
Tinventory inventoryof(int owner, int n) {
  if (owner == 0) return {g.globalinventory[n], g.globalinventorycount[n], nullptr, &g.globalinventorypos[n]};
  Rroomchar& c = g.roomchars[owner];
  return {c.inventory[n], c.inventorycount[n], &c.inventory_pos[n], nullptr};
}

// The inventory shown: the controlled character's, or the global one while
// nobody is controlled; none while currentinventory lies outside 1..5.
std::optional<Tinventory> showninventory() {
  const int n = g.currentinventory;
  if (n < 1 || n > 5) return std::nullopt;
  const int j = invcharslot(g.focuschar);
  return inventoryof(j == -1 ? 0 : j, n);
}

// An inventory number written as one digit 1..5; 0 for anything else.
int inventorydigit(const std::string& evaluated) {
  const std::string v = lowercase(evaluated);
  return v.size() == 1 && v[0] >= '1' && v[0] <= '5' ? v[0] - '0' : 0;
}

// Argument 3 of additem and delitem: inventory 1 unless it names 2..5.
int inventoryargument(const Tstatement& s) {
  const int n = inventorydigit(evalexpression(s.raw(3)));
  return n == 0 ? 1 : n;
}

// An item argument: "givelink" stands for the item being given.
std::string itemargument(const Tstatement& s, int n) {
  std::string item = s.name(n);
  return item == "givelink" ? g.givelinkitem : item;
}

// ---- verbs and link modes ------------------------------------------------------------
// The number n of a target "ite" + n; -1 when it is no item.
int itemtargetnumber(const std::string& target) {
  int n = 0;
  if (target.size() <= 3 || target.compare(0, 3, "ite") != 0 || !tryint(target.substr(3), n)) return -1;
  return n;
}

// The held item's number: the coin's item target while the coin is popped,
// else the clicked item target; kept when neither is an item.
void setlinkitemindex() {
  const int coin = g.coinpopped ? itemtargetnumber(g.cointarget) : -1;
  const int clicked = itemtargetnumber(g.clicktarget);
  if (coin != -1) {
    g.linkitemindex = coin;
  } else if (clicked != -1) {
    g.linkitemindex = clicked;
  }
}

// The action text of a link mode: the verb that was current when the mode
// began, the held item's name (whose first character is a flag) and the
// joining word ("with", "to").
void setlinktext(const std::string& word) {
  for (const Rcommand& c : g.commandtable) {
    if (c.id != g.linkcommand) continue;
    const std::string item = g.linkitemname.size() > 1 ? g.linkitemname.substr(1) : std::string();
    g.linktext = c.text + " " + item + " " + word + " ";
    return;
  }
}

// The statement that clicks the coin's target with the selected command;
// empty when the target names nothing clickable.
std::string coinclickstatement() {
  const std::string& t = g.cointarget;
  int n = 0;
  if (t.size() <= 3 || !tryint(t.substr(3), n)) return "";
  const std::string kind = t.substr(0, 3);
  auto build = [](const char* command, const std::string& name) {
    return name.empty() ? std::string() : std::string(command) + " (" + name + ")";
  };
  if (kind == "ite") return g.items.inrange(n) ? build("itemsimclick", std::as_const(g.items)[n].name) : "";
  if (kind == "chr") return g.roomchars.inrange(n) ? build("charsimclick", std::as_const(g.roomchars)[n].instance) : "";
  int room = -1;
  if (kind == "obj") room = g.activeroom;
  if (kind == "sub") room = g.subroomindex;
  if (kind == "any") room = g.anyroom;
  if (kind == "bed") room = g.taskbarroom;
  if (!g.rooms.inrange(room) || !Rroomobjects::inrange(n)) return "";
  return build("simclick", std::as_const(g.rooms)[room].objekt[n].instance);
}

// Item states 1..10.
bool itemstate(int v) { return v >= 1 && v <= 10; }

// Frame 1 of a character definition's state has a picture.
bool firstframeshown(const Rroomchar& c, int state) {
  if (!g.characters.inrange(c.sourcenum)) return false;
  const Rframe& f = std::as_const(g.characters)[c.sourcenum].frame[(state - 1) * 30 + 1];
  return !f.image1.empty() || !f.image2.empty();
}

}  // namespace

// ---- inventories ---------------------------------------------------------------------

bool cmdadditem(Tstatement& s) {
  const int n = inventoryargument(s);
  const std::string item = itemargument(s, 2);
  const int owner = inventoryowner(s.character(1));
  // Nobody to give it to, or nothing to give (givelink with no item).
  if (owner == -1 || item.empty()) return true;
  Tinventory inv = inventoryof(owner, n);
  if (g.stackitems) {
    if (const int k = inv.names.IndexOf(item); k != -1) {
      const Integer count = inv.counts.Get(k);
      if (count < std::numeric_limits<Integer>::max()) inv.counts.Put(k, count + 1);
      return true;
    }
  }
  // The counts first: a failure leaves both lists as they were.
  const int at = g.iteminsertpos;
  if (at < 0 || at >= inv.names.Count()) {
    inv.counts.Add(1);
    inv.names.Add(item);
  } else {
    inv.counts.Insert(at, 1);
    inv.names.Insert(at, item);
  }
  g.iteminsertpos = -1;
  g.iteminsertdelay = 0;
  return true;
}

bool cmddelitem(Tstatement& s) {
  const int n = inventoryargument(s);
  const std::string item = itemargument(s, 2);
  const int owner = inventoryowner(s.character(1));
  if (owner == -1) return true;
  Tinventory inv = inventoryof(owner, n);
  const int k = inv.names.IndexOf(item);
  if (g.stackitems && k != -1) {
    if (const Integer count = inv.counts.Get(k); count > 1) {
      inv.counts.Put(k, count - 1);
      return true;
    }
  }
  if (k != -1) {
    inv.counts.Delete(k);
    inv.names.Delete(k);
    // An item added soon after takes the removed one's place.
    g.iteminsertpos = k;
    g.iteminsertdelay = 50;
  }
  // A character's inventory is checked whether or not the item was there.
  if (k != -1 || owner != 0) inv.keepinside();
  return true;
}

bool cmdexchange(Tstatement& s) {
  const std::string an = s.character(1);
  if (an == "\"none\"") return true;
  const int a = invcharslot(an);
  const int b = invcharslot(s.character(2));
  if (a == -1 || b == -1 || a == b) return true;
  Rroomchar& x = g.roomchars[a];
  Rroomchar& y = g.roomchars[b];
  for (int k = 1; k <= 5; ++k) {
    std::swap(x.inventory[k], y.inventory[k]);
    std::swap(x.inventorycount[k], y.inventorycount[k]);
    // Each keeps its scroll position unless it now lies past the end.
    inventoryof(a, k).keepinside();
    inventoryof(b, k).keepinside();
  }
  return true;
}

bool cmdshowinv(Tstatement& s) {
  if (const int n = inventorydigit(evalexpression(s.raw(1))); n != 0) g.currentinventory = n;
  return true;
}

bool cmdinvup(Tstatement& s) {
  const std::int64_t rows = strictint(s.raw(1));
  std::optional<Tinventory> inv = showninventory();
  if (!inv) return true;
  inv->setpos(inv->pos() - rows);
  return true;
}

bool cmdinvdown(Tstatement& s) {
  const std::int64_t rows = strictint(s.raw(1));
  std::optional<Tinventory> inv = showninventory();
  if (!inv) return true;
  const std::int64_t p = inv->pos() + rows;
  if (inv->names.Count() >= p) inv->setpos(p);
  return true;
}

// ---- items ---------------------------------------------------------------------------

bool cmdsetitem(Tstatement& s) {
  const std::string name = itemargument(s, 1);
  const int state = s.number(2);
  if (name.empty()) return true;
  const int i = findfirst(std::as_const(g.items), &RItem::name, name);
  // An item has ten states; 0 keeps the state and restarts its animation.
  if (i == -1 || (state != 0 && !itemstate(state))) return true;
  RItem& item = g.items[i];
  for (int q = 1; q <= 10; ++q) {
    item.zustand_speicher[q] = 0;
    item.ani_step[q] = 1;
    item.ani_pos[q] = 1;
  }
  item.doscriptline = true;
  if (state != 0) item.zustand = state;
  for (int n = 3; n <= 12; ++n) {
    if (s.raw(n).empty()) continue;
    const int v = s.number(n);
    if (!itemstate(v)) continue;
    // A skipped cutscene ends in the last queued state.
    if (skipping()) {
      item.zustand = v;
    } else {
      item.zustand_speicher[n - 2] = static_cast<Byte>(v);
    }
  }
  return true;
}

bool cmdpickup(Tstatement& s) {
  const int j = invcharslot(s.character(1));
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  int state = 0;
  if (c.startdirection == 1) state = 15;                           // towards the viewer
  if (c.startdirection == 3 || c.startdirection == 4) state = 16;  // sideways
  // Facing away, nothing is picked up in view.
  if (state == 0) return true;
  if (!firstframeshown(c, state)) return false;
  c.aktionbackup = c.aktion;
  c.aktion = state;
  return true;
}

// ---- link and give modes -------------------------------------------------------------

bool cmdlink(Tstatement& s) {
  g.currentcommand = "link";
  g.linkitem = s.name(1);
  setlinkitemindex();
  setlinktext(g.linkword);
  return true;
}

bool cmdgivelink(Tstatement&) {
  g.currentcommand = "givelink";
  g.linkitem = "give";
  // No item clicked yet: nothing is being given.
  g.givelinkitem = g.items.inrange(g.clickeditem) ? std::as_const(g.items)[g.clickeditem].name : std::string();
  setlinkitemindex();
  setlinktext(g.giveword);
  return true;
}

// ---- verbs and cursors ---------------------------------------------------------------

bool cmdcommand(Tstatement& s) {
  const std::string id = lowercase(s.raw(1));
  Rmouse& m = g.mousedata;
  if (m.rightclick == 1 || g.coinpopped) {
    for (int k = 2; k <= 9; ++k) {
      const int e = cursorcommandentry(k);
      if (e != -1 && g.commandtable[e].id == id) {
        m.currentbefehl = k;
        break;
      }
    }
    if (m.rightclick == 1 && id.empty()) m.currentbefehl = 1;
  }
  g.currentcommand = id;
  if (g.coinpopped) {
    if (const std::string click = coinclickstatement(); !click.empty()) docommand(click);
    docommand("coinreturn()");
  }
  return true;
}

bool cmdinstmouse(Tstatement& s) {
  const int n = s.number(1);
  Rmouse& m = g.mousedata;
  if (n < 1 || n > 8) return true;
  // The classic style has no cursor to pick.
  if (!m.intelligent && !m.donothing) return true;
  if (m.rightclick == 2 && !m.donothing) return true;
  m.instmouse = n;
  if (!g.currentcommand.empty()) return true;
  m.currentbefehl = n + 1;
  g.currentcommand = slotcommand(n + 1);
  g.commandreset = false;
  return true;
}

bool cmdrightclickstyle(Tstatement& s) {
  const std::string style = s.name(1).substr(0, 3);
  Rmouse& m = g.mousedata;
  if (style == "cla") {
    m.intelligent = false;
    m.donothing = false;
  } else if (style == "int") {
    m.intelligent = true;
    m.donothing = false;
  } else if (style == "not") {
    m.intelligent = false;
    m.donothing = true;
  }
  // The right button cycles the cursors when the game has cursors to cycle
  // and does not open the coin with it.
  m.rightclick = 2;
  if (!(g.usecoin && g.rightclickcoin)) {
    for (int k = 2; k <= 9; ++k) {
      if (!m.frame[(k - 1) * 25 + 1].empty()) {
        m.rightclick = 1;
        break;
      }
    }
  }
  if (m.donothing) m.rightclick = 2;
  return true;
}

}  // namespace vm
