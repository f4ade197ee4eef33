// Mouse hover: the mouse in game coordinates, the built-in menu's button
// under it, the taskbar popping in and out, the hover target with its five
// object hit tests, and the mouseout and mouse events of a target change.
//
// Sections: coordinates - hit tests - built-in menu - targets - events
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "script/script.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "state/names.h"
#include "sys/host.h"
#include "world/world_local.h"

namespace vm {

namespace {

using Long = std::int64_t;  // mouse arithmetic: no overflow for any int input

// ---- coordinates --------------------------------------------------------------------------
// The window position in game pixels through the viewport, halves to even.
// A run without a window (an empty viewport) takes the window to be exactly
// the game picture: positions are game coordinates already.
TPoint gamepoint(int x, int y) {
  const TRect& v = g.viewport;
  if (v.right <= v.left || v.bottom <= v.top) return TPoint{x, y};
  const double sx = (static_cast<double>(v.right) - v.left) / g.gamewidth;
  const double sy = (static_cast<double>(v.bottom) - v.top) / g.gameheight;
  return TPoint{roundint((static_cast<double>(x) - v.left) / sx), roundint((static_cast<double>(y) - v.top) / sy)};
}

// ---- hit tests ----------------------------------------------------------------------------
// Strict on all four sides: a point on an edge is outside.
bool hoverinbox(double x, double y, double left, double top, double width, double height) {
  return left < x && x < left + width && top < y && y < top + height;
}

const Rroom* hoverroom(int index) { return g.rooms.inrange(index) ? &std::as_const(g.rooms)[index] : nullptr; }

// An object takes part in the search when it exists, is shown and has a script.
bool hoverable(const Rroomobj& o) { return !o.instance.empty() && o.zustand > 0 && !o.skript.empty(); }

// The object's box in room at its definition's size, the room scrolled by
// its position and, unless it is the coin room, moved by its side bar wx.
bool hoverobjecthit(const Rroom* room, const Rroomobj& o, double x, double y, bool withwx) {
  if (room == nullptr || !g.objects.inrange(o.sourcenum)) return false;
  const Robj& def = std::as_const(g.objects)[o.sourcenum];
  const double left = static_cast<double>(o.position.x) - room->position.x + (withwx ? room->wx : 0);
  const double top = static_cast<double>(o.position.y) - room->position.y;
  return hoverinbox(x, y, left, top, def.width, def.height);
}

bool hitroomobj(const Rroomobj& o, double x, double y) {
  return hoverobjecthit(hoverroom(g.activeroom), o, x, y, true);
}

bool hittaskbarobj(const Rroomobj& o, double x, double y) {
  const double shown = static_cast<double>(g.gameheight) - g.taskbary + g.taskbaroffset;
  return hoverobjecthit(hoverroom(g.taskbarroom), o, x, y - shown, true);
}

bool hitsubroomobj(const Rroomobj& o, double x, double y) {
  return hoverobjecthit(hoverroom(g.subroomindex), o, x, y, true);
}

bool hitcoinobj(const Rroomobj& o, double x, double y) {
  return hoverobjecthit(hoverroom(g.coinroom), o, x - g.coinpos.x, y - g.coinpos.y, false);
}

bool hitanyobj(const Rroomobj& o, double x, double y) { return hoverobjecthit(hoverroom(g.anyroom), o, x, y, true); }

// The last object 1..maxobj of the room that takes part and that hit finds
// under (x, y), or 0.
int lastobjecthit(int roomindex, bool (*hit)(const Rroomobj&, double, double), double x, double y) {
  const Rroom* room = hoverroom(roomindex);
  if (room == nullptr) return 0;
  int found = 0;
  const int maxobj = std::clamp(room->maxobj, 0, Rroomobjects::high);
  for (int n = 1; n <= maxobj; ++n) {
    const Rroomobj& o = room->objekt[n];
    if (hoverable(o) && hit(o, x, y)) found = n;
  }
  return found;
}

// A room character's box for its current state, scaled by its zoom about
// its middle point and mirrored when it faces left with pictures drawn for
// the right. (x, y) are room coordinates.
bool hovercharhit(const Rroomchar& c, const Rcharacter& def, double x, double y) {
  const int s = c.aktion;
  if (s < 1 || s > 36) return false;
  const double z = c.zoom;
  const double mx = def.middle[s].x * z;
  const double my = def.middle[s].y * z;
  const double w = def.width[s] * z;
  const double h = def.height[s] * z;
  const double px = static_cast<double>(c.position.x) - c.walkpixel.x;
  const double py = static_cast<double>(c.position.y) - c.walkpixel.y;
  const double left = c.startdirection == 4 && !def.useleft ? px + mx - w : px - mx;
  return hoverinbox(x, y, left, py - my, w, h);
}

// ---- built-in menu ------------------------------------------------------------------------
bool hoverbetween(Long v, Long low, Long high) { return low < v && v < high; }

// The answer of the "Really?" question under the mouse; at the middle
// column the answer is "no".
void confirmhover(Long x, Long y) {
  g.confirmbutton.clear();
  const Long w = gettextwidth("Really?", 1);
  const Long l = fontheight(1);
  const Long cx = g.gamewidth / 2;
  const Long cy = g.gameheight / 2;
  if (y < cy || y > cy + l + 3) return;
  if (cx - w / 2 - 10 <= x && x <= cx) g.confirmbutton = "yes";
  if (cx <= x && x <= cx + w / 2 + 10) g.confirmbutton = "no";
}

// The menu's button under the mouse; where two overlap the later one wins.
void menuhover(Long x, Long y) {
  g.menubutton.clear();
  const Long l = fontheight(1);
  const Long top = g.menutop;
  const Long bottom = g.menubottom;
  const Long left = g.menuleft;
  const Long right = g.menuright;
  if (l + 1 > 0 && hoverbetween(y, top, top + 10 * l + 10) &&
      hoverbetween(x, left, left + g.menuwidth2 + g.menuspacing))
    g.menubutton = "slot" + inttostr((y - top) / (l + 1) + 1);
  const Long bx1 = right - g.menuwidth1 - g.menuspacing;
  const Long bx2 = right - g.menuspacing / 2;
  struct Rbutton {
    const char* id;
    Long y1, y2;
  };
  const Rbutton buttons[] = {{"load", top + l, top + 2 * l + 10},
                             {"save", top + 3 * l, top + 4 * l + 10},
                             {"new", top + 6 * l, top + 7 * l + 10},
                             {"quit", top + 8 * l, top + 9 * l + 10}};
  for (const Rbutton& b : buttons) {
    if (hoverbetween(y, b.y1, b.y2) && hoverbetween(x, bx1, bx2)) g.menubutton = b.id;
  }
  if (!hoverbetween(x, left, right)) return;
  if (hoverbetween(y, bottom - 3 * l - 3, bottom - 2 * l - 3)) g.menubutton = "textspeed";
  if (g.menutextbutton && hoverbetween(y, bottom - 2 * l + 2, bottom - l + 2)) g.menubutton = "textonoff";
}

// ---- targets ------------------------------------------------------------------------------
enum class Thoverkind : std::uint8_t { none, obj, chr, any, bed, sub, coi, ite, tsi, walk };

constexpr std::string_view hoverprefix[] = {"", "obj", "chr", "any", "bed", "sub", "coi", "ite", "tsi", "walk"};

// The target while it is searched; its text is written once, at the end.
struct Rhoverhit {
  Thoverkind kind = Thoverkind::none;
  int n = 0;
};

// An automatic taskbar pops in when the mouse comes within 13 pixels of its
// screen edge; a popped one closes when the mouse is a fifteenth of the
// screen away from it, or a subroom is open.
void taskbarpop(Long y) {
  if (!g.taskbaron) return;
  const Long h = g.gameheight;
  if (!g.taskbarattop) {
    if (g.taskbarpopped) {
      if (y < h - g.taskbary - h / 15 || g.subroomopen) g.taskbarpopped = false;
    } else if (!g.subroomopen && g.taskbarauto && y > h - 13) {
      g.taskbarpopped = true;
    }
  } else if (g.taskbarpopped) {
    if (y > h / 15 + g.taskbarheight || g.subroomopen) g.taskbarpopped = false;
  } else if (!g.subroomopen && g.taskbarauto && y < 13) {
    g.taskbarpopped = true;
  }
}

// Whether y lies in the part of the screen that shows the world: all of it
// without a taskbar (bar false: one without a picture), else the part the
// taskbar's shown part leaves. The taskbar room is drawn from
// gameheight - taskbary + taskbaroffset down: a bottom bar's picture begins
// there, a top bar's picture (taskbary is 2 x gameheight - its height) ends
// one screen height further, so the world begins below that line. Sliding
// out moves the bar by its offset, leaving the world more room.
bool inworldband(Long y, bool bar) {
  if (!g.taskbaron || !bar) return true;
  const Long picturetop = static_cast<Long>(g.gameheight) - g.taskbary + g.taskbaroffset;
  return g.taskbarattop ? y >= picturetop + g.gameheight : y < picturetop;
}

// The world's target at (x, y) in drawing order: the shown room's objects
// behind the characters (viewstyle 0), then layer by layer 1..48 the
// objects on that layer (viewstyle 1 at middleplus) and the characters
// standing on it, then the objects in front (viewstyle 2). The one drawn
// last wins: each hit gets its rank in that order and the highest is kept,
// one pass over objects and characters instead of one per layer.
Rhoverhit worldtarget(double x, double y) {
  const Rroom* room = hoverroom(g.activeroom);
  if (room == nullptr) return {};
  constexpr Long front = 49;  // the band after layer 48
  Long best = -1;
  Rhoverhit hit;
  auto rank = [](Long band, bool character, int slot) { return (band * 2 + (character ? 1 : 0)) * 1000 + slot; };
  const int maxobj = std::clamp(room->maxobj, 0, Rroomobjects::high);
  for (int n = 1; n <= maxobj; ++n) {
    const Rroomobj& o = room->objekt[n];
    Long band = -1;
    if (o.viewstyle == 0) band = 0;
    if (o.viewstyle == 1 && o.middleplus >= 1 && o.middleplus <= 48) band = o.middleplus;
    if (o.viewstyle == 2) band = front;
    if (band == -1 || rank(band, false, n) < best || !hoverable(o) || !hitroomobj(o, x, y)) continue;
    best = rank(band, false, n);
    hit = {Thoverkind::obj, n};
  }
  // Characters in room coordinates: the room scrolled by its position, its
  // picture moved right by the side bar wx as the characters are drawn.
  const double rx = x + room->position.x - room->wx;
  const double ry = y + room->position.y;
  const auto& chars = std::as_const(g.roomchars);
  for (int j = 1; j <= 127; ++j) {
    const Rroomchar& c = chars[j];
    if (c.instance.empty() || c.iswhere != room->name || c.instance == g.focuschar) continue;
    const Long layer = std::max(1, roundint((static_cast<double>(c.position.y) - c.walkpixel.y) / g.coarsecell));
    if (layer > 48 || rank(layer, true, j) < best || !g.characters.inrange(c.sourcenum)) continue;
    if (!hovercharhit(c, std::as_const(g.characters)[c.sourcenum], rx, ry)) continue;
    best = rank(layer, true, j);
    hit = {Thoverkind::chr, j};
  }
  return hit;
}

// The item number 1..limit named name, or 0; the empty name is no item.
int hoveritem(std::string_view name, int limit) {
  if (name.empty()) return 0;
  return std::max(0, findfirst(std::as_const(g.items), &RItem::name, name, 1, limit));
}

// The item under (x, y) in the inventory grid of a room with an item map,
// its cells moved by (dx, dy); 0 when none. The inventory is the global
// one without a controlled character, else that character's.
int inventoryhit(int roomindex, Long dx, Long dy, Long x, Long y) {
  const Rroom* room = hoverroom(roomindex);
  const int inv = g.currentinventory;
  if (room == nullptr || inv < 1 || inv > 5) return 0;
  const TStringList* list = nullptr;
  Long pos = 0;
  if (g.focuschar == "\"none\"") {
    list = &std::as_const(g.globalinventory)[inv];
    pos = g.globalinventorypos[inv];
  } else {
    const int c = roomcharindex(g.focuschar);
    if (c == -1) return 0;
    const Rroomchar& ch = std::as_const(g.roomchars)[c];
    list = &ch.inventory[inv];
    pos = ch.inventory_pos[inv];
  }
  const Long columns = room->itemmap.right;
  const Long rows = room->itemmap.bottom;
  if (columns < 1 || rows < 1) return 0;
  const Long cw = roundint(room->itemwidth / 0.02);
  const Long ch = roundint(room->itemheight / 0.02);
  const Long sp = room->itemspacing;
  // Only the cells that show an entry: entry k sits in cell k - pos of the
  // grid, row by row, so the entries shown are walked rather than the cells.
  const Long first = std::max<Long>(1, pos);
  const Long last = std::min<Long>(list->Count(), pos + columns * rows - 1);
  int found = 0;
  for (Long k = first; k <= last; ++k) {
    const Long c = (k - pos) % columns;
    const Long r = (k - pos) / columns;
    const Long left = room->itemmap.left + room->wx + c * (sp + cw) - room->position.x + 30 + dx;
    const Long top = room->itemmap.top + r * (sp + ch) - room->position.y + 5 + dy;
    if (!(left < x && x < left + cw && top < y && y < top + ch)) continue;
    if (const int item = hoveritem((*list)[static_cast<int>(k - 1)], g.itemcount)) found = item;
  }
  return found;
}

// The dialogue row under the mouse (textmode.mouseover, -1 none) and, in
// item-row dialogues, the row's item as the target.
void dialoguerowhover(Rhoverhit& hit) {
  Rtextmode& tm = g.textmode;
  const Long mx = g.mousexy.x;
  const Long my = g.mousexy.y;
  if (g.textsceneitems) {
    const Long u = g.gamewidth == 320 ? 30 : 60;
    const Long t = (mx - tm.x - 10) / u;
    int over = 0 <= t && t + 1 <= tm.rowcount ? static_cast<int>(t + 1) : -1;
    const Long y0 = tm.y == 0 ? g.gameheight - u : tm.y;
    if (my < y0 || my > y0 + u) over = -1;
    tm.mouseover = over;
    if (over < 1 || over > decltype(g.textchoices)::high) return;
    const std::string& choice = g.textchoices[over];
    if (const int item = hoveritem(std::string_view(choice).substr(std::min<std::size_t>(1, choice.size())), 1000))
      hit = {Thoverkind::tsi, item};
    return;
  }
  const Long t = fontheight(g.mainfont);
  if (t <= 0) {
    tm.mouseover = -1;
    return;
  }
  const Long bottom = tm.y < 1 ? g.gameheight : tm.y + tm.rowcount * t;
  const Long u = (bottom - my) / t;
  int over = 0 <= u && u + 1 <= tm.rowcount ? static_cast<int>(tm.rowcount - u) : -1;
  const Long width = tm.width == 0 ? g.gamewidth : tm.width;
  if (mx < tm.x || mx > tm.x + width) over = -1;
  tm.mouseover = over;
}

// Everything under the mouse, later finds replacing earlier ones: the
// world, the always-present room, the taskbar, the subroom, the coin, the
// floor, the dialogue rows.
Rhoverhit findtarget(Long x, Long y) {
  Rhoverhit hit;
  const bool worldshown = !g.subroomopen && !g.coinactive && !g.textmode.intextscene;
  const Rroom* taskbar = hoverroom(g.taskbarroom);
  const bool barpicture = g.taskbaron && taskbar != nullptr && !taskbar->mainimage.empty();
  if (worldshown && inworldband(y, barpicture)) {
    const Long wx = g.effects.mirror ? g.gamewidth - x : x;
    const Long wy = g.effects.flip ? g.gameheight - y : y;
    hit = worldtarget(static_cast<double>(wx), static_cast<double>(wy));
    if (!g.anyroomname.empty() && g.anyroom > 0) {
      if (const int n = lastobjecthit(g.anyroom, hitanyobj, x, y)) hit = {Thoverkind::any, n};
    }
  }
  if (g.fadestate != Tfadestate::leer && !g.cutmode.incutscene && g.taskbaron && !g.subroomopen &&
      !g.textmode.intextscene) {
    if (const int n = lastobjecthit(g.taskbarroom, hittaskbarobj, x, y)) hit = {Thoverkind::bed, n};
    if (taskbar != nullptr && taskbar->has_itemmap) {
      const Long shown = static_cast<Long>(g.gameheight) + g.taskbaroffset - g.taskbary;
      if (const int item = inventoryhit(g.taskbarroom, 0, shown, x, y)) hit = {Thoverkind::ite, item};
    }
  }
  if (g.subroomopen) {
    if (const int n = lastobjecthit(g.subroomindex, hitsubroomobj, x, y)) hit = {Thoverkind::sub, n};
    const Rroom* sub = hoverroom(g.subroomindex);
    if (sub != nullptr && sub->has_itemmap) {
      if (const int item = inventoryhit(g.subroomindex, 0, 0, x, y)) hit = {Thoverkind::ite, item};
    }
  }
  if (g.coinactive) {
    if (const int n = lastobjecthit(g.coinroom, hitcoinobj, x, y)) hit = {Thoverkind::coi, n};
    // The coin's grid where the interface draws it: moved by the coin
    // position and, as every grid but the subroom's, by the game height.
    const Rroom* coin = hoverroom(g.coinroom);
    if (coin != nullptr && coin->has_itemmap) {
      const Long dy = static_cast<Long>(g.coinpos.y) + g.gameheight;
      if (const int item = inventoryhit(g.coinroom, g.coinpos.x, dy, x, y)) hit = {Thoverkind::ite, item};
    }
  }
  const Long fy = g.effects.flip ? g.gameheight - y : y;
  if (hit.kind == Thoverkind::none && worldshown && inworldband(fy, true))
    hit = {Thoverkind::walk, 0};
  if (g.textmode.intextscene) dialoguerowhover(hit);
  return hit;
}

void sethovertarget(const Rhoverhit& hit) {
  std::string& t = g.hovertarget;
  t.assign(hoverprefix[static_cast<int>(hit.kind)]);
  if (hit.kind == Thoverkind::none || hit.kind == Thoverkind::walk) return;
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, hit.n).ptr;
  t.append(digits, end);
}

// ---- events -------------------------------------------------------------------------------
// The script that receives a target's mouse and mouseout events: that of
// the click events, "obj" targets in objroom, and also "tsi" item rows.
const TStringList* hoverscript(std::string_view target, int objroom) {
  int n = 0;
  if (target.substr(0, 3) == "tsi")
    return tryint(target.substr(3), n) && g.items.inrange(n) ? &std::as_const(g.items)[n].skript : nullptr;
  return targetscript(target, target.substr(0, 3) == "obj" ? std::optional<int>(objroom) : std::nullopt);
}

void mouseout() {
  if (g.lasthovertarget == g.hovertarget || g.lasthovertarget.empty()) return;
  if (const TStringList* s = hoverscript(g.lasthovertarget, g.lasthoverroom)) getblock(*s, "mouseout", false, "on");
  g.lasthovertarget.clear();
}

// Objects shown in a temporary state (instobj) return to their own.
void restoretempstates() {
  const auto& rooms = std::as_const(g.rooms);
  for (const Robjref& r : tempstateobjects()) {
    if (!g.rooms.inrange(r.room)) continue;
    const Rroom& room = rooms[r.room];
    if (room.name.empty() || r.obj > std::clamp(room.maxobj, 0, Rroomobjects::high) || !room.objekt.allocated(r.obj) ||
        room.objekt[r.obj].inst_zustand == -1)
      continue;
    Rroomobj& o = g.rooms[r.room].objekt[r.obj];
    o.zustand = o.inst_zustand;
    for (int q = 1; q <= 10; ++q) {
      o.zustand_speicher[q] = 255;
      o.ani_step[q] = 1;
      o.ani_pos[q] = 1;
    }
    o.inst_zustand = -1;
  }
  cleartempstates();
}

void targetchange() {
  if (g.hovertarget == g.hovernamefor) return;
  g.infotext.clear();
  restoretempstates();
  Rmouse& m = g.mousedata;
  m.instmouse = 0;
  if (((m.intelligent && m.rightclick == 1) || m.donothing) && m.currentbefehl > 1 && g.currentcommand != "link" &&
      g.currentcommand != "givelink") {
    g.currentcommand.clear();
    g.commandreset = true;
  }
  if (!g.cutmode.incutscene) {
    if (const TStringList* s = hoverscript(g.hovertarget, g.activeroom)) getblock(*s, "mouse", false, "on");
    g.hoverqueued = true;
    g.lasthovertarget = g.hovertarget;
    g.lasthoverroom = g.activeroom;
  }
  g.hovernamefor = g.hovertarget;
}

}  // namespace

TPoint mousewindowposition() {
  if (const std::optional<TPoint> client = host().clientcursor()) return *client;
  const TRect& v = g.viewport;
  if (v.right <= v.left || v.bottom <= v.top || g.gamewidth <= 0 || g.gameheight <= 0) return g.mousexy;
  const double sx = (static_cast<double>(v.right) - v.left) / g.gamewidth;
  const double sy = (static_cast<double>(v.bottom) - v.top) / g.gameheight;
  return TPoint{roundint(v.left + g.mousexy.x * sx), roundint(v.top + g.mousexy.y * sy)};
}

void handlemousemove(Tshiftstate, int x, int y) {
  if (g.gamestate != Tgamestate::ingame) return;
  g.mousexy = gamepoint(x, y);
  const Long mx = g.mousexy.x;
  const Long my = g.mousexy.y;
  if (g.menuopen && g.menuconfirm) confirmhover(mx, my);
  if (g.menuopen && !g.menuconfirm) {
    menuhover(mx, my);
    return;
  }
  if (g.mousedisabled || (g.textentry.active && !g.menuroomopen)) return;
  taskbarpop(my);
  sethovertarget(findtarget(mx, my));
  mouseout();
  targetchange();
}

}  // namespace vm
