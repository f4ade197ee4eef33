// Lookups of rooms and room objects by name, the objects that may still
// fade or move, and the loading of a character's pictures.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "script/script.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "state/globals.h"

namespace vm {

namespace {

int roomlimit() { return std::clamp(g.roomcount, 0, decltype(g.rooms)::high); }
int objlimit(const Rroom& r) { return std::clamp(r.maxobj, 0, Rroomobjects::high); }

// ---- rooms ------------------------------------------------------------------------------

struct Roomindex {
  std::unordered_map<std::string, int> first;
  int count = -1;
};
Roomindex roomnames;

void buildroomindex() {
  roomnames.first.clear();
  roomnames.count = roomlimit();
  for (int i = roomnames.count; i >= 1; --i) {
    if (!g.rooms[i].name.empty()) roomnames.first[g.rooms[i].name] = i;
  }
}

// ---- objects ----------------------------------------------------------------------------

struct Objindex {
  std::unordered_map<std::string, std::vector<Robjref>> refs;
  std::int64_t stamp = -1;
};
Objindex objindex;

// What the index was built from: the rooms and their object counts. A
// game or save loaded changes them in the common case; the rest is
// forgetobjectindex()'s.
std::int64_t worldstamp() {
  const int n = roomlimit();
  std::int64_t s = n;
  const auto& rooms = std::as_const(g.rooms);
  for (int i = 1; i <= n; ++i) s = s * 31 + rooms[i].maxobj;
  return s;
}

void buildobjindex(std::int64_t stamp) {
  objindex.refs.clear();
  const auto& rooms = std::as_const(g.rooms);
  for (int r = 1; r <= roomlimit(); ++r) {
    const Rroom& room = rooms[r];
    if (room.name.empty()) continue;
    for (int o = 1; o <= objlimit(room); ++o) {
      const std::string& inst = room.objekt[o].instance;
      if (!inst.empty()) objindex.refs[inst].push_back({r, o});
    }
  }
  objindex.stamp = stamp;
}

// ---- sets of room objects ----------------------------------------------------------------
// The objects that may fade or move, and those that may hold a temporary
// state: room objects in the order added, with a membership table for
// constant-time adds; stamp: the world the set was built from, -1 none.
struct Robjset {
  std::vector<Robjref> refs;
  std::vector<std::uint8_t> member;  // objkey(room, obj)
  std::int64_t stamp = -1;
};
Robjset awake;
Robjset tempstates;

std::size_t objkey(int room, int obj) { return static_cast<std::size_t>(room) * 201 + static_cast<std::size_t>(obj); }

// The set anew: every object of the world that belongs.
void fillobjset(Robjset& set, std::int64_t stamp, bool (*belongs)(const Rroomobj&)) {
  set.refs.clear();
  set.member.assign(objkey(decltype(g.rooms)::high, Rroomobjects::high) + 1, 0);
  const auto& rooms = std::as_const(g.rooms);
  for (int r = 1; r <= roomlimit(); ++r) {
    const Rroom& room = rooms[r];
    if (room.name.empty()) continue;
    for (int o = 1; o <= objlimit(room); ++o) {
      if (!room.objekt.allocated(o) || !belongs(room.objekt[o])) continue;
      set.refs.push_back({r, o});
      set.member[objkey(r, o)] = 1;
    }
  }
  set.stamp = stamp;
}

// Adds to a built set; one not built yet takes the object when it is built.
void addtoobjset(Robjset& set, int room, int obj) {
  if (set.stamp == -1 || !g.rooms.inrange(room) || !Rroomobjects::inrange(obj)) return;
  if (set.member[objkey(room, obj)]) return;
  set.member[objkey(room, obj)] = 1;
  set.refs.push_back({room, obj});
}

bool objnamed(const Rroomobj& o) { return !o.instance.empty(); }
bool objintempstate(const Rroomobj& o) { return o.inst_zustand != -1; }

}  // namespace

int findroom(std::string_view name) {
  if (name.empty()) return -1;
  if (roomnames.count != roomlimit()) buildroomindex();
  const std::string key(name);
  auto it = roomnames.first.find(key);
  if (it != roomnames.first.end() && g.rooms[it->second].name == key) return it->second;
  // A miss, or a name changed since the index was built: the table decides.
  buildroomindex();
  it = roomnames.first.find(key);
  return it == roomnames.first.end() ? -1 : it->second;
}

void findobjects(std::string_view instance, bool first, std::vector<Robjref>& out) {
  out.clear();
  if (instance.empty()) return;
  const std::int64_t stamp = worldstamp();
  if (stamp != objindex.stamp) buildobjindex(stamp);
  const auto it = objindex.refs.find(std::string(instance));
  if (it == objindex.refs.end()) return;
  const auto& rooms = std::as_const(g.rooms);
  int lastroom = 0;
  for (const Robjref& ref : it->second) {
    if (first && ref.room == lastroom) continue;
    const Rroom& room = rooms[ref.room];
    // Objects renamed or rooms emptied since the build are no match.
    if (room.name.empty() || ref.obj > objlimit(room) || room.objekt[ref.obj].instance != instance) continue;
    out.push_back(ref);
    lastroom = ref.room;
  }
}

void forgetobjectindex() {
  objindex.stamp = -1;
  objindex.refs.clear();
  awake.stamp = -1;
  tempstates.stamp = -1;
}

void wakeobject(int room, int obj) { addtoobjset(awake, room, obj); }

std::vector<Robjref>& awakeobjects() {
  const std::int64_t stamp = worldstamp();
  if (stamp != awake.stamp) fillobjset(awake, stamp, objnamed);
  return awake.refs;
}

void sleepsettled(bool (*settled)(const Rroomobj&)) {
  const auto& rooms = std::as_const(g.rooms);
  std::erase_if(awake.refs, [settled, &rooms](const Robjref& r) {
    const Rroom& room = rooms[r.room];
    const bool gone = room.name.empty() || r.obj > objlimit(room) || room.objekt[r.obj].instance.empty();
    if (!gone && !settled(room.objekt[r.obj])) return false;
    awake.member[objkey(r.room, r.obj)] = 0;
    return true;
  });
}

void marktempstate(int room, int obj) { addtoobjset(tempstates, room, obj); }

const std::vector<Robjref>& tempstateobjects() {
  const std::int64_t stamp = worldstamp();
  if (stamp != tempstates.stamp) fillobjset(tempstates, stamp, objintempstate);
  return tempstates.refs;
}

void cleartempstates() {
  for (const Robjref& r : tempstates.refs) tempstates.member[objkey(r.room, r.obj)] = 0;
  tempstates.refs.clear();
}

void loadcharpictures(int slot) {
  if (slot < 1 || slot > 127) return;
  const Rroomchar& c = std::as_const(g.roomchars)[slot];
  const int k = g.loadedcharnames.IndexOf(c.instance);
  if (k != -1) {
    g.loadedcharstates[k] = "0";
    return;
  }
  std::vector<std::string> names;
  if (g.characters.inrange(c.sourcenum)) {
    const Rcharframes& frames = std::as_const(g.characters)[c.sourcenum].frame;
    for (int f = 1; f <= Rcharframes::high; ++f) {
      if (!frames.allocated(f)) continue;
      names.push_back(frames[f].image1);
      names.push_back(frames[f].image2);
    }
  }
  registerpictures("cha" + std::to_string(slot), names);
  preextractsounds("cha", slot, 0);
  g.loadedcharnames.Add(c.instance);
  g.loadedcharstates.Add("0");
  g.loadedcharsources.Add(c.source);
}

}  // namespace vm
