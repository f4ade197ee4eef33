// Members game.003 (the scripts of rooms, named scripts, items, room
// characters, room objects and walk-map cells) and game.006 (the sound names
// each of those owners uses): blocks of a "//" header and its body lines.
//
// Sections: block bodies - owners - the block loop
#include "core/convert.h"
#include "loader/loader_local.h"
#include "state/fields.h"
#include "state/globals.h"

namespace vm {

namespace {

// ---- block bodies ------------------------------------------------------------------------
// The body lines after a header, as they stand, without the empty ones; ends
// at the next header (left in current) or at the end of the file.
TStringList readbody(Tmember& m, std::string& current) {
  TStringList body;
  current.clear();
  while (!m.eof()) {
    const std::string_view line = m.line();
    if (startswith(line, "//")) {
      current = line;
      return body;
    }
    if (!line.empty()) body.Add(std::string(line));
  }
  // At the end of the file no header is left to be tested.
  current.clear();
  return body;
}

// ---- owners ------------------------------------------------------------------------------
// Which member is read: the scripts of game.003 or the sound lists of
// game.006. Both have the same blocks, found the same way, except that a
// game.003 cutscene block takes the next script slot and game.006 finds it
// by name, and walk-map cells have no sound lists.
enum class Tlistkind { scripts, sounds };

// The list an owner's block fills, with the arguments of its comment pass.
struct Rowner {
  TStringList* list = nullptr;
  int kind = 0, index = 0, sub1 = 0, sub2 = 0;
};

TStringList& pick(Tlistkind k, TStringList& script, TStringList& sounds) {
  return k == Tlistkind::scripts ? script : sounds;
}

Rowner roomowner(Tloadcontext& c, Tlistkind k, const std::string& header) {
  const int m = c.rooms().first(lowercase(textfrom(header, 8)));
  if (m < 0) return {};
  Rroom& r = g.rooms[m];
  return {&pick(k, r.skript, r.exlist), 1, m};
}

Rowner cutsceneowner(Tmember& mem, Tloadcontext& c, Tlistkind k, const std::string& header) {
  const std::string name = lowercase(textfrom(header, 12));
  if (k == Tlistkind::sounds) {
    const int n = c.scripts().first(name);
    if (n < 0) return {};
    return {&g.scripts[n].exlist, 2, n};
  }
  // Every cutscene block takes the next slot, even an empty one.
  const int n = ++c.scriptsread;
  mem.checkcapacity(n, g.scripts, "scripts");
  g.scripts[n].name = name;
  return {&g.scripts[n].skript, 2, n};
}

Rowner itemowner(Tloadcontext& c, Tlistkind k, const std::string& header) {
  const int i = c.items().first(lowercase(textfrom(header, 8)));
  if (i < 0) return {};
  RItem& it = g.items[i];
  return {&pick(k, it.skript, it.exlist), 3, i};
}

Rowner characterowner(Tloadcontext& c, Tlistkind k, const std::string& header) {
  const int r = c.roomchars().first(lowercase(textfrom(header, 13)));
  if (r < 0) return {};
  Rroomchar& rc = g.roomchars[r];
  return {&pick(k, rc.charskript, rc.exlist), 4, r};
}

// "instance;room": the instance in the last room of that name.
Rowner objectowner(Tloadcontext& c, Tlistkind k, const std::string& header) {
  const std::string s(textfrom(header, 10));
  const int m = c.rooms().last(lowercase(getfield(s, 2)));
  if (m < 0) return {};
  const int n = c.roomobjects(m).first(lowercase(getfield(s, 1)));
  if (n < 0) return {};
  Rroomobj& o = g.rooms[m].objekt[n];
  return {&pick(k, o.skript, o.exlist), 5, m, n};
}

// "#XXXYYY" + room or "XXYY" + room; the room name as written. A cell
// outside the 192 x 96 grid has no owner.
Rowner walkmapowner(Tmember& mem, Tloadcontext& c, const std::string& header) {
  int x = 0, y = 0;
  std::string room;
  if (textmid(header, 11, 1) == "#") {
    const std::string_view s = textfrom(header, 12);
    x = mem.integer(textmid(s, 1, 3));
    y = mem.integer(textmid(s, 4, 3));
    room = textfrom(s, 7);
  } else {
    const std::string_view s = textfrom(header, 11);
    x = mem.integer(textmid(s, 1, 2));
    y = mem.integer(textmid(s, 3, 2));
    room = textfrom(s, 5);
  }
  if (x < 1 || x > 192 || y < 1 || y > 96) return {};
  const int m = c.rooms().first(room);
  if (m < 0) return {};
  return {&g.rooms[m].cellscript(x, y), 6, m, x, y};
}

// ---- the block loop ------------------------------------------------------------------------
using Tfinder = Rowner (*)(Tmember&, Tloadcontext&, Tlistkind, const std::string&);

struct Rblockkind {
  const char* header;
  Tfinder find;
  bool sounds;  // has sound lists (game.006)
};

const Rblockkind blockkinds[] = {
    {"//Room", [](Tmember&, Tloadcontext& c, Tlistkind k, const std::string& h) { return roomowner(c, k, h); }, true},
    {"//Cutscene", cutsceneowner, true},
    {"//Item", [](Tmember&, Tloadcontext& c, Tlistkind k, const std::string& h) { return itemowner(c, k, h); }, true},
    {"//Character",
     [](Tmember&, Tloadcontext& c, Tlistkind k, const std::string& h) { return characterowner(c, k, h); }, true},
    {"//Object", [](Tmember&, Tloadcontext& c, Tlistkind k, const std::string& h) { return objectowner(c, k, h); },
     true},
    {"//Walkmap", [](Tmember& m, Tloadcontext& c, Tlistkind, const std::string& h) { return walkmapowner(m, c, h); },
     false},
};

// Reads the blocks from the current line on. The kinds are tested in their
// fixed order against the line each block leaves; a header of no kind of the
// member, or one that names no owner, has its block read and dropped.
void readblocks(Tmember& m, Tloadcontext& c, Tlistkind k) {
  std::string current(m.eof() ? std::string_view() : m.line());
  while (startswith(current, "//")) {
    bool handled = false;
    for (const Rblockkind& kind : blockkinds) {
      if (!startswith(current, kind.header) || (k == Tlistkind::sounds && !kind.sounds)) continue;
      const Rowner owner = kind.find(m, c, k, current);
      TStringList body = readbody(m, current);
      handled = true;
      if (!owner.list) continue;
      const bool strip = k == Tlistkind::scripts && !body.empty();
      *owner.list = std::move(body);
      if (strip) stripcomments(owner.kind, owner.index, owner.sub1, owner.sub2);
    }
    if (!handled) readbody(m, current);
  }
}

}  // namespace

void readgame003(Tmember& m, Tloadcontext& c) {
  m.skip(2);
  readblocks(m, c, Tlistkind::scripts);
}

void readgame006(Tmember& m, Tloadcontext& c) { readblocks(m, c, Tlistkind::sounds); }

}  // namespace vm
