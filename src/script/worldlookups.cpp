// Lookups of rooms and room objects by name, and the registration of room,
// object and character pictures through the image list.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sys/zip.h"
#include "script/script.h"
#include "core/convert.h"
#include "core/files.h"
#include "state/lookups.h"
#include "state/settings.h"
#include "state/globals.h"
#include "sys/host.h"
#include "sys/imagelist.h"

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

// ---- pictures ---------------------------------------------------------------------------

std::string picturekey(std::string_view prefix, std::string_view name) {
  std::string key;
  key.reserve(prefix.size() + 1 + name.size());
  key.append(prefix).append("_").append(name);
  return key;
}

void releaseslot(Rimg& img) {
  img.name.clear();
  imagelist().remove(img.id);
  img.id = -1;
}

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

int pictureslot(std::string_view prefix, std::string_view name) {
  const std::string key = picturekey(prefix, name);
  for (int slot = 1; slot <= g.imagetable.high; ++slot) {
    const Rimg& img = g.imagetable[slot];
    if (img.id != -1 && img.name == key) return slot;
  }
  return -1;
}

void registerpictures(std::string_view prefix, const std::vector<std::string>& names) {
  // One pass over the image table: what is loaded, and where the free slots are.
  std::unordered_set<std::string> loaded;
  std::vector<int> freeslots;
  for (int slot = g.imagetable.high; slot >= 1; --slot) {
    const Rimg& img = g.imagetable[slot];
    if (img.id == -1) {
      freeslots.push_back(slot);  // the lowest free slot last, taken first
    } else if (!img.name.empty()) {
      loaded.insert(img.name);
    }
  }
  struct Rwanted {
    std::string key;
    std::string file;
  };
  // The media table's member names, read once: a name is looked up in lower
  // case and compared exactly, as imagefilename does, without a scan each.
  std::unordered_map<std::string, std::string> members;
  const Rmediaspeicher& pool = std::as_const(g.imagepool);
  for (int i = 1; i <= pool.name.high; ++i) {
    if (!pool.name.allocated(i)) {
      i += pool.name.chunksize - 1 - (i - 1) % pool.name.chunksize;
      continue;
    }
    if (!pool.name[i].empty()) members.emplace(pool.name[i], pool.name[i] + "." + pool.endung[i]);
  }
  std::vector<Rwanted> wanted;
  std::unordered_set<std::string> seen;
  Tzipcomponent& zip = zipmaster();
  zip.FSpecArgs.Clear();
  std::unordered_set<std::string> requested;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    std::string key = picturekey(prefix, name);
    if (loaded.count(key) || !seen.insert(key).second) continue;
    const auto member = members.find(lowercase(name));
    if (member == members.end() || !plainname(member->second)) continue;
    const std::string& file = member->second;
    if (!fileexists(datafile(g.tempfolder, file)) && requested.insert(file).second) zip.FSpecArgs.Add(file);
    wanted.push_back({std::move(key), file});
  }
  if (!zip.FSpecArgs.empty()) {
    zip.ZipFileName = g.appfolder / "data" / "gfx.dat";
    zip.List();
    zip.ExtrBaseDir = g.tempfolder;
    zip.ExtrOptions = ExtrOverWrite;
    zip.Extract();
  }
  for (Rwanted& w : wanted) {
    // With no free slot nothing more is loaded (as registerimage does).
    if (freeslots.empty()) break;
    Rimg& img = g.imagetable[freeslots.back()];
    img.id = imagelist().addfromfile(datafile(g.tempfolder, w.file), w.key, true);
    if (img.id == -1) continue;  // missing or unreadable: the slot stays free
    freeslots.pop_back();
    img.name = std::move(w.key);
    img.width = imagelist().texturewidthsum(img.id);
    img.height = imagelist().textureheightsum(img.id);
  }
}

void releasepictures(std::string_view prefix) {
  for (int slot = 1; slot <= g.imagetable.high; ++slot) {
    Rimg& img = g.imagetable[slot];
    if (img.id != -1 && img.name.size() >= prefix.size() && img.name.compare(0, prefix.size(), prefix) == 0)
      releaseslot(img);
  }
}

void releasepictures(std::string_view prefix, const std::vector<std::string>& names) {
  std::unordered_set<std::string> keys;
  for (const std::string& n : names) {
    if (!n.empty()) keys.insert(picturekey(prefix, n));
  }
  for (int slot = 1; slot <= g.imagetable.high; ++slot) {
    Rimg& img = g.imagetable[slot];
    if (img.id != -1 && keys.count(img.name)) releaseslot(img);
  }
}

void loadcharpictures(int slot) {
  if (slot < 1 || slot > 127) return;
  const Rroomchar& c = g.roomchars[slot];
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
