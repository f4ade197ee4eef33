// Object and group commands: states, movement, light, alpha and simulated
// clicks. Objects are found by instance name in every room; the motion and
// fades run in the step.
#include <algorithm>
#include <cmath>

#include "script/script_local.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "state/globals.h"

namespace vm {

namespace {

// The group named name (lower case) among all 25 slots, or -1.
int findgroup(const std::string& name) {
  if (name.empty()) return -1;
  for (int k = 1; k <= decltype(g.groups)::high; ++k) {
    if (g.groups[k].name == name) return k;
  }
  return -1;
}

// Each object a group command changes: the members of the group named by
// argument 1 in order, or the object of that name; member is the member's
// number (0 for a single object). f returns false to end the statement.
template <class F>
bool forgroup(const Tstatement& s, F f) {
  const std::string name = s.name(1);
  const int k = findgroup(name);
  std::vector<Robjref> refs;
  if (k == -1) {
    findobjects(s.text(1), true, refs);
    for (const Robjref& r : refs) {
      wakeobject(r.room, r.obj);  // its targets may change
      if (!f(g.rooms[r.room].objekt[r.obj], 0)) return false;
    }
    return true;
  }
  for (int m = 1; m <= 20; ++m) {
    const std::string member = g.groups[k].objs[m];
    if (member.empty()) break;
    findobjects(member, true, refs);
    for (const Robjref& r : refs) {
      wakeobject(r.room, r.obj);
      if (!f(g.rooms[r.room].objekt[r.obj], m)) return false;
    }
  }
  return true;
}

// Valid animation states of an object: 1..10.
bool objstate(int v) { return v >= 1 && v <= 10; }

int speedofdigit(int d) {
  static const int speeds[] = {9999, 25, 21, 18, 15, 13, 9, 6, 3, 1};
  return d >= 0 && d <= 9 ? speeds[d] : 9999;
}

// The click, command and fallback blocks of a simulated click.
void simclickblocks(const TStringList& script) {
  getblock(script, "click", false, "on");
  getblock(script, g.currentcommand, true, "on");
  if (g.focuschar == "\"none\"" || !g.pendingaction.empty()) return;
  const int j = roomcharindex(g.focuschar);
  if (j == -1) return;
  const TStringList& own = g.roomchars[j].charskript;
  getblock(own, "cant" + g.currentcommand, true, "on");
  if (g.pendingaction.empty()) getblock(own, "cantall", true, "on");
}

}  // namespace

int startmotion(const Tstatement& s, int n, const TPoint2& pos, const TPoint& soll, Integer& movetime,
                Double& movespeed, TPoint2& speedxy) {
  int wait = 0;
  const std::string t = s.text(n);
  const double dx = std::fabs(soll.x - pos.x);
  const double dy = std::fabs(soll.y - pos.y);
  if (t.size() >= 2 && lowercase(t.substr(t.size() - 2)) == "ms") {
    movetime = skipping() ? 0 : strictint(t.substr(0, t.size() - 2));
    const double big = std::max(dx, dy);
    movespeed = movetime < 1 ? 9999 : big / (movetime / 20.0);
    wait = movetime / 20 + 1;
  } else {
    movespeed = skipping() ? 9999 : speedofdigit(strictint(t));
    wait = roundint(std::max(dx, dy)) / roundint(movespeed) + 1;
  }
  // Already at the target on both axes: nothing to share between them.
  if (dx == 0 && dy == 0) {
    speedxy = TPoint2{1, 0};
  } else if (dy > dx) {
    speedxy = TPoint2{static_cast<Single>(dx / dy), 1};
  } else {
    speedxy = TPoint2{1, static_cast<Single>(dy / dx)};
  }
  return wait;
}

bool cmdgroup(Tstatement& s) {
  const std::string name = s.name(1);
  int k = findgroup(name);
  if (k == -1) {
    for (int i = 1; i <= decltype(g.groups)::high && k == -1; ++i) {
      if (g.groups[i].name.empty()) k = i;
    }
  }
  if (k == -1) k = 1;
  RGroup& grp = g.groups[k];
  grp.name = name;
  for (int m = 1; m <= 20; ++m) {
    grp.objs[m].clear();
    grp.objxy[m] = TPoint{9999, 9999};
  }
  int minx = 9999;
  int miny = 9999;
  std::vector<Robjref> refs;
  // Members beyond the twentieth are no members: the list ends there.
  for (int m = 1; m <= 20; ++m) {
    const std::string member = s.name(m + 1);
    grp.objs[m] = member;
    if (member.empty()) break;
    findobjects(member, true, refs);
    for (const Robjref& r : refs) {
      const Rroomobj& o = std::as_const(g.rooms)[r.room].objekt[r.obj];
      const TPoint p{roundint(o.position.x), roundint(o.position.y)};
      minx = std::min(minx, p.x);
      miny = std::min(miny, p.y);
      grp.objxy[m] = p;
    }
  }
  for (int m = 1; m <= 20; ++m) grp.objxy[m] = TPoint{grp.objxy[m].x - minx, grp.objxy[m].y - miny};
  return true;
}

bool cmdmoveobj(Tstatement& s) {
  int wait = 0;
  bool moved = false;
  const bool group = findgroup(s.name(1)) != -1;
  forgroup(s, [&](Rroomobj& o, int m) {
    moved = true;
    auto target = [&](int n, Integer& soll, int offset) {
      setexprbase(soll);
      const std::string raw = s.raw(n);
      const bool relative = !raw.empty() && (raw[0] == '+' || raw[0] == '-');
      soll = s.number(n) + (group && !relative ? offset : 0);
    };
    const TPoint off = m >= 1 ? g.groups[findgroup(s.name(1))].objxy[m] : TPoint{0, 0};
    target(2, o.sollpos.x, off.x);
    target(3, o.sollpos.y, off.y);
    setexprbase(o.movetime);
    wait = startmotion(s, 4, o.position, o.sollpos, o.movetime, o.movespeed, o.speedxy);
    return true;
  });
  // A negative time waits nothing.
  if (moved && s.name(5) == "wait" && !skipping()) return !routewait(std::max(wait, 0));
  return true;
}

bool cmdsetobj(Tstatement& s) {
  const std::string& l = s.lower();
  if (l.compare(0, 11, "setobjlight") == 0 || l.compare(0, 11, "setobjalpha") == 0) return true;
  std::vector<std::string> names;
  if (const int k = findgroup(s.name(1)); k != -1) {
    for (int m = 1; m <= 20 && !g.groups[k].objs[m].empty(); ++m) names.push_back(g.groups[k].objs[m]);
  } else {
    names.push_back(s.text(1));
  }
  std::vector<Robjref> refs;
  for (const std::string& name : names) {
    findobjects(name, false, refs);
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (i > 0 && refs[i].room == refs[i - 1].room) continue;  // the first of each room
      const int room = refs[i].room;
      Rroomobj& o = g.rooms[room].objekt[refs[i].obj];
      setexprbase(o.zustand);
      // "-1" as written removes; any other value is a state, relative or not.
      if (s.raw(2) == "-1") {
        // Every object of that name in the room loses its name.
        for (std::size_t k = i; k < refs.size() && refs[k].room == room; ++k)
          g.rooms[room].objekt[refs[k].obj].instance.clear();
        continue;
      }
      const int state = s.number(2);
      // A state outside the definition's ten ends the statement.
      if (!objstate(state)) return false;
      o.inst_zustand = -1;
      for (int q = 1; q <= 10; ++q) {
        o.zustand_speicher[q] = 255;
        o.ani_step[q] = 1;
        o.ani_pos[q] = 1;
      }
      o.doscriptline = true;
      o.zustand = state;
      for (int n = 3; n <= 12; ++n) {
        if (s.raw(n).empty()) continue;
        const int v = s.number(n);
        if (!objstate(v)) continue;
        if (skipping()) {
          o.zustand = v;
        } else {
          o.zustand_speicher[n - 2] = static_cast<Byte>(v);
        }
      }
    }
  }
  return true;
}

bool cmdinstobj(Tstatement& s) {
  if (skipping()) return true;
  std::vector<Robjref> refs;
  findobjects(s.text(1), false, refs);
  for (const Robjref& r : refs) {
    Rroomobj& o = g.rooms[r.room].objekt[r.obj];
    setexprbase(o.zustand);
    const int state = s.number(2);
    if (!objstate(state)) continue;
    if (o.inst_zustand == -1) {
      o.inst_zustand = o.zustand;
      marktempstate(r.room, r.obj);  // the next hover change restores it
    }
    o.zustand = state;
    for (Byte& q : o.zustand_speicher) q = 255;
    for (int n = 3; n <= 12; ++n) {
      if (s.raw(n).empty()) continue;
      const int v = s.number(n);
      if (objstate(v)) o.zustand_speicher[n - 2] = static_cast<Byte>(v);
    }
  }
  return true;
}

bool cmdsetobjalpha(Tstatement& s) {
  return forgroup(s, [&s](Rroomobj& o, int) {
    setexprbase(o.alphasoll);
    o.alphasoll = static_cast<Byte>(s.number(2) & 0xFF);
    if (!fadesflag(s, 3)) o.alphaist = o.alphasoll;
    return true;
  });
}

bool cmdsetobjlight(Tstatement& s) {
  return forgroup(s, [&s](Rroomobj& o, int) {
    for (int k = 1; k <= 3; ++k) {
      setexprbase(o.lightsoll[k]);
      o.lightsoll[k] = s.number(k + 1);
    }
    if (!fadesflag(s, 5)) o.lightist = o.lightsoll;
    return true;
  });
}

bool cmdsimclick(Tstatement& s) {
  std::vector<Robjref> refs;
  findobjects(s.name(1), true, refs);
  for (const Robjref& r : refs) simclickblocks(std::as_const(g.rooms)[r.room].objekt[r.obj].skript);
  return true;
}

bool cmdcharsimclick(Tstatement& s) {
  const std::string c = s.name(1);
  const int j = c.empty() ? -1 : roomcharindex(c);
  if (j != -1) simclickblocks(g.roomchars[j].charskript);
  return true;
}

bool cmditemsimclick(Tstatement& s) {
  const std::string name = s.name(1);
  const int count = std::clamp(g.itemcount, 0, decltype(g.items)::high);
  for (int i = 1; i <= count; ++i) {
    if (!name.empty() && g.items[i].name == name) {
      simclickblocks(g.items[i].skript);
      break;
    }
  }
  return true;
}

}  // namespace vm
