// Room objects, rooms and characters in the step: light and alpha fades
// toward their targets, and objects moving toward theirs.
#include <algorithm>
#include <cmath>
#include <utility>

#include "script/script.h"
#include "world/world_local.h"

namespace vm {

namespace {

// Moves value toward target by 7, landing on it when within 7.
template <class T>
void fade7(T& value, T target) {
  if (std::abs(static_cast<int>(target) - static_cast<int>(value)) <= 7) {
    value = target;
  } else {
    value = static_cast<T>(value < target ? value + 7 : value - 7);
  }
}

// The objects with an instance name in the named rooms, less those known
// to be settled: the rest would not change (fades and moves only approach
// targets the commands set, and those wake the object).
template <class F>
void foreachobject(F f) {
  for (const Robjref& r : awakeobjects()) {
    Rroom& room = g.rooms[r.room];
    if (room.name.empty() || r.obj > std::clamp(room.maxobj, 0, Rroomobjects::high)) continue;
    Rroomobj& ob = room.objekt[r.obj];
    if (!ob.instance.empty()) f(ob);
  }
}

bool settled(const Rroomobj& o) {
  return o.lightist[1] == o.lightsoll[1] && o.lightist[2] == o.lightsoll[2] && o.lightist[3] == o.lightsoll[3] &&
         o.alphaist == o.alphasoll && o.position.x == static_cast<Single>(o.sollpos.x) &&
         o.position.y == static_cast<Single>(o.sollpos.y);
}

}  // namespace

void movetoward(Single& pos, Integer target, double share, double speed) {
  if (pos == static_cast<Single>(target)) return;
  const double d = std::fabs(target - pos) - speed * share;
  if (d < 1) {
    pos = static_cast<Single>(target);
  } else {
    pos = static_cast<Single>(pos > target ? target + d : target - d);
  }
}

void worldfades() {
  for (int j = 1; j <= 127; ++j) {
    if (std::as_const(g.roomchars)[j].instance.empty()) continue;
    Rroomchar& c = g.roomchars[j];
    for (int k = 1; k <= 3; ++k) fade7(c.lightist[k], c.lightsoll[k]);
  }
  if (g.fadestate != Tfadestate::leer && g.rooms.inrange(g.activeroom)) {
    Rroom& room = g.rooms[g.activeroom];
    for (int k = 1; k <= 3; ++k) fade7(room.lightist[k], room.light[k]);
  }
  foreachobject([](Rroomobj& o) {
    for (int k = 1; k <= 3; ++k) fade7(o.lightist[k], o.lightsoll[k]);
  });
  foreachobject([](Rroomobj& o) { fade7(o.alphaist, o.alphasoll); });
  for (int j = 1; j <= 127; ++j) {
    if (std::as_const(g.roomchars)[j].instance.empty()) continue;
    Rroomchar& c = g.roomchars[j];
    fade7(c.alphaist, c.alphasoll);
  }
}

void objectmotion() {
  foreachobject([](Rroomobj& o) {
    movetoward(o.position.x, o.sollpos.x, o.speedxy.x, o.movespeed);
    movetoward(o.position.y, o.sollpos.y, o.speedxy.y, o.movespeed);
  });
  sleepsettled(settled);
}

}  // namespace vm
