// Member game.002: the elements of a game (cursors, items, object and
// character definitions, room characters, rooms with their walk maps and
// room objects) with the per-record defaults the data does not carry.
//
// Sections: frames - cursors - items - definitions - room characters - rooms
// - the block loop
#include <algorithm>
#include <array>
#include <cstdint>

#include "core/convert.h"
#include "loader/loader_local.h"
#include "state/fields.h"
#include "state/globals.h"

namespace vm {

namespace {

// The running slots of game.002: the next slot of each table.
struct Telements {
  int item = 1, object = 1, character = 1, roomchar = 1, room = 1;
  Tgrowingindex objectnames{g.objects};
  Tgrowingindex characternames{g.characters};
};

// The block's name: the header's text from position k, lower-cased.
std::string blockname(const std::string& header, std::size_t k) { return lowercase(textfrom(header, k)); }

// ---- frames ---------------------------------------------------------------------------
// Three lines of a definition frame: image1, image2 and x1;y1;x2;y2;script.
// Only a frame with content is stored, so that the unused frames of a
// definition take no memory; the highest used frame of the state is returned
// through last.
template <class Frames>
void readframe(Tmember& m, Frames& frames, int slot, int j, int& last) {
  const std::string_view image1 = m.line();
  const std::string_view image2 = m.line();
  const auto fields = fieldsof<5>(m.line());
  const int x1 = m.integer(fields[0]);
  const int y1 = m.integer(fields[1]);
  const int x2 = m.integer(fields[2]);
  const int y2 = m.integer(fields[3]);
  const std::string_view script = fields[4];
  if (!image1.empty() || !image2.empty() || !script.empty()) last = j;
  if (image1.empty() && image2.empty() && script.empty() && x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0) return;
  Rframe& f = frames[slot];
  f.image1 = image1;
  f.image2 = image2;
  f.skriptzeile = unescapesemicolon(script);
  f.x1 = x1;
  f.y1 = y1;
  f.x2 = x2;
  f.y2 = y2;
}

// ---- cursors --------------------------------------------------------------------------
void readcursors(Tmember& m) {
  Rmouse& mouse = g.mousedata;
  for (int k = 1; k <= 10; ++k) {
    int last = 0;
    for (int j = 1; j <= 25; ++j) {
      mouse.frame[(k - 1) * 25 + j] = m.line();
      if (!mouse.frame[(k - 1) * 25 + j].empty()) last = j;
    }
    mouse.commands[k] = m.intline();
    mouse.animspeed[k] = m.intline();
    mouse.ani_step[k] = 1;
    mouse.ani_pos[k] = 1;
    if (last > 0) mouse.ani_count[k] = last;
    mouse.clickpoint[k].x = m.intline();
    mouse.clickpoint[k].y = m.intline();
  }
  mouse.currentbefehl = 1;
  mouse.rightclick = 2;
  if (!g.usecoin || !g.rightclickcoin) {
    for (int k = 2; k <= 9; ++k) {
      if (!mouse.frame[(k - 1) * 25 + 1].empty()) mouse.rightclick = 1;
    }
  }
  if (mouse.donothing) mouse.rightclick = 2;
}

// ---- items ------------------------------------------------------------------------------
void readitem(Tmember& m, const std::string& header, Telements& e) {
  m.checkcapacity(e.item, g.items, "items");
  RItem& it = g.items[e.item++];
  ++g.itemcount;
  it.name = blockname(header, 8);
  for (int k = 1; k <= 10; ++k) {
    int last = 0;
    for (int j = 1; j <= 25; ++j) {
      const std::string_view line = m.line();
      std::string picture = getfield(line, 1);
      std::string script = unescapesemicolon(getfield(line, 2));
      if (picture.empty() && script.empty()) continue;
      last = j;
      if (!picture.empty()) it.frame[(k - 1) * 50 + 2 * j - 1] = std::move(picture);
      if (!script.empty()) it.frame[(k - 1) * 50 + 2 * j] = std::move(script);
    }
    it.animspeed[k] = m.intline();
    it.ani_step[k] = 1;
    it.ani_pos[k] = 1;
    if (last > 0) it.ani_count[k] = last;
  }
  it.zustand = 1;
  it.doscriptline = true;
  for (int k = 1; k <= 10; ++k) it.zustand_speicher[k] = 0;
}

// ---- definitions ---------------------------------------------------------------------------
void readobject(Tmember& m, const std::string& header, Telements& e) {
  m.checkcapacity(e.object, g.objects, "object definitions");
  const int index = e.object++;
  Robj& o = g.objects[index];
  o.name = blockname(header, 10);
  e.objectnames.add(o.name, index);
  o.width = static_cast<Word>(m.intline());
  o.height = static_cast<Word>(m.intline());
  o.drawadd = m.boolline();
  for (int k = 1; k <= 10; ++k) {
    int last = 0;
    for (int j = 1; j <= 30; ++j) readframe(m, o.frame, (k - 1) * 30 + j, j, last);
    o.animspeed[k] = static_cast<Byte>(m.intline());
    if (last > 0) o.ani_count[k] = static_cast<Byte>(last);
  }
}

void readcharacter(Tmember& m, const std::string& header, Telements& e) {
  m.checkcapacity(e.character, g.characters, "character definitions");
  const int index = e.character++;
  Rcharacter& c = g.characters[index];
  c.name = blockname(header, 13);
  e.characternames.add(c.name, index);
  c.textcolor = static_cast<TColor>(m.intline());
  c.walkspeed = m.intline();
  c.dontzoom = m.boolline();
  c.useleft = m.boolline();
  c.memres = m.boolline();
  c.ghost = m.boolline();
  c.walksound_name = m.line();
  const std::string_view extras = m.line();
  for (int i = 1; i <= 20; ++i) c.extranames[i] = lowercase(getfield(extras, i));
  c.defaultfont = m.intline();
  c.charzoom = m.intline();
  for (int k = 1; k <= 36; ++k) {
    c.width[k] = static_cast<Word>(m.intline());
    c.height[k] = static_cast<Word>(m.intline());
    c.middle[k].x = m.intline();
    c.middle[k].y = m.intline();
    int last = 0;
    for (int j = 1; j <= 30; ++j) readframe(m, c.frame, (k - 1) * 30 + j, j, last);
    c.animspeed[k] = static_cast<Byte>(m.intline());
    if (last > 0) c.ani_count[k] = static_cast<Byte>(last);
  }
}

// ---- room characters -------------------------------------------------------------------------
bool hasimage(const Rcharacter& c, int slot) {
  const Rframe& f = std::as_const(c.frame)[slot];
  return !f.image1.empty() || !f.image2.empty();
}

// Defaults of a room character; those taken from its definition stay empty
// when the definition is missing.
void roomchardefaults(Rroomchar& r) {
  r.doscriptline = true;
  for (int k = 1; k <= 36; ++k) {
    r.anistep[k] = 1;
    r.anipos[k] = 1;
  }
  for (int k = 1; k <= 10; ++k) r.zustandspeicher[k] = 0;
  r.aktionbackup = 0;
  r.stepcount = 0;
  r.zoom = 1.0;
  r.walksound_on = false;
  r.stopzoom = false;
  r.boredcount1 = 1000;
  r.boredcount2 = 1;
  r.hasbored = false;
  if (g.characters.inrange(r.sourcenum)) {
    const Rcharacter& c = g.characters[r.sourcenum];
    r.walksound_name = c.walksound_name;
    // Idle animations live in states 13 and 14.
    r.hasbored = hasimage(c, 12 * 30 + 1) || hasimage(c, 13 * 30 + 1);
  }
  r.dowait = r.dowait2 = r.dowait3 = r.dowait4 = false;
  for (int k = 1; k <= 100; ++k) r.dowait5[k] = false;
  r.speaktime = 0;
  r.usefont = -1;
  r.islinked = false;
  r.iswalking = false;
  for (int k = 1; k <= 5; ++k) {
    r.inventory[k].Clear();
    r.inventorycount[k].Clear();
    r.inventory_pos[k] = 1;
  }
  for (int k = 1; k <= 3; ++k) {
    r.lightist[k] = 255;
    r.lightsoll[k] = 255;
  }
  r.alphasoll = r.alphaist = 255;
  r.lookto = 999;
  r.lookbackup.clear();
  r.lastwalkto = TPoint{-1, -1};
  r.walkpixel = TPoint2{};
  r.walkrest = TPoint2{};
  r.nextstep = TPoint{};
  r.isrunning = false;
}

void readroomchar(Tmember& m, const std::string& header, Telements& e) {
  m.checkcapacity(e.roomchar, g.roomchars, "room characters");
  Rroomchar& r = g.roomchars[e.roomchar++];
  ++g.roomcharcount;
  r.instance = blockname(header, 14);
  r.source = lowercase(m.line());
  r.sourcenum = e.characternames.find(r.source, e.character);
  r.iswhere = lowercase(m.line());
  r.position.x = static_cast<Single>(m.intline());
  r.position.y = static_cast<Single>(m.intline());
  r.startdirection = static_cast<Byte>(m.intline());
  r.aktion = r.startdirection == 4 ? 3 : r.startdirection;
  r.moveable = m.boolline();
  m.skip(1);
  // From the picture's corner to the definition's reference point.
  if (g.characters.inrange(r.sourcenum) && r.startdirection >= 1 && r.startdirection <= 36) {
    const TPoint middle = g.characters[r.sourcenum].middle[r.startdirection];
    r.position.x += static_cast<Single>(middle.x);
    r.position.y += static_cast<Single>(middle.y);
  }
  roomchardefaults(r);
}

// ---- rooms --------------------------------------------------------------------------------
void readfxshape(Tmember& m, Rfxshape& s) {
  const std::string_view flags = m.line();
  s.active = m.boolean(getfield(flags, 1));
  const std::string useroompos = getfield(flags, 2);
  if (!useroompos.empty()) s.useroompos = m.boolean(useroompos);
  s.style = m.intline();
  s.roomname = m.line();
  s.middle = m.intline();
  s.mirrorview.x = m.intline();
  s.mirrorview.y = m.intline();
  s.strength = static_cast<Cardinal>(m.intline());
  if (s.strength == 0) s.strength = 1;
  const std::string_view corners = m.line();
  for (int i = 1; i <= 4; ++i) {
    s.ecken[i].x = m.integer(getfield(corners, 2 * i - 1));
    s.ecken[i].y = m.integer(getfield(corners, 2 * i));
  }
}

void readitemmap(Tmember& m, Rroom& r) {
  r.has_itemmap = m.boolline();
  const std::string_view line = m.line();
  r.itemmap = TRect{m.integer(getfield(line, 1)), m.integer(getfield(line, 2)), m.integer(getfield(line, 3)),
                    m.integer(getfield(line, 4))};
  const std::string width = getfield(line, 5);
  r.itemwidth = width.empty() ? 1.0 : m.real(commatodot2(width));
  const std::string height = getfield(line, 6);
  r.itemheight = height.empty() ? 1.0 : m.real(commatodot2(height));
  const std::string spacing = getfield(line, 7);
  r.itemspacing = !spacing.empty() ? m.integer(spacing) : g.gamewidth == 320 ? 5 : 10;
}

// Two characters a cell, column by column; a line longer than 15000
// characters holds the fine 192 x 96 grid, a shorter one 96 x 48. Cells the
// line does not reach read as "not 1"; cells outside the grid stay blocked.
void readwalkmap(std::string_view line, Rroom& r) {
  const bool fine = line.size() > 15000;
  const int width = fine ? 192 : 96, height = fine ? 96 : 48;
  const std::size_t size = line.size();
  for (int x = 1; x <= 192; ++x) {
    auto& column = r.walkmap[x];
    for (int y = 1; y <= 96; ++y) {
      Rwalkcell cell{1, 0};
      if (x <= width && y <= height) {
        const std::size_t at = 2 * (static_cast<std::size_t>(x - 1) * height + static_cast<std::size_t>(y - 1));
        cell.blocked = at < size && line[at] == '1';
        cell.hasscript = at + 1 < size && line[at + 1] == '1';
      }
      column[y] = cell;
    }
  }
}

void readroomobject(Tmember& m, const std::string& header, Rroom& r, const Tloadcontext& c, const Telements& e) {
  m.checkcapacity(r.maxobj + 1, r.objekt, "room objects in a room");
  Rroomobj& o = r.objekt[++r.maxobj];
  o.instance = blockname(header, 14);
  o.definedinstance = o.instance;
  o.source = lowercase(m.line());
  o.sourcenum = e.objectnames.find(o.source, e.object);
  o.position.x = static_cast<Single>(m.intline());
  o.position.y = static_cast<Single>(m.intline());
  o.sollpos = TPoint{roundint(o.position.x), roundint(o.position.y)};
  o.zustand = m.intline();
  o.viewstyle = m.intline();
  o.viewpoint = m.intline();
  // Twice the viewpoint, wrapping as 32-bit arithmetic does: a huge
  // viewpoint in broken data cannot overflow.
  o.middleplus = static_cast<int>(static_cast<std::uint32_t>(o.viewpoint) * 2u);
  if (c.version == "3.5") o.middleplus = m.intline();
  m.skip(1);
  o.doscriptline = true;
  for (int k = 1; k <= 10; ++k) {
    o.ani_step[k] = 1;
    o.ani_pos[k] = 1;
    o.zustand_speicher[k] = 255;  // no queued state
  }
  o.inst_zustand = -1;
  for (int k = 1; k <= 3; ++k) {
    o.lightist[k] = 255;
    o.lightsoll[k] = 255;
  }
  o.alphasoll = o.alphaist = 255;
}

// A room and the room objects after its walk-map line; current is left at
// the line after the block (empty at the end of the file).
void readroom(Tmember& m, std::string& current, const Tloadcontext& c, Telements& e) {
  m.checkcapacity(e.room, g.rooms, "rooms");
  Rroom& r = g.rooms[e.room];
  ++g.roomcount;
  r.maxobj = 0;
  r.name = blockname(current, 8);
  r.width = m.intline();
  r.height = m.intline();
  // In 64 bits: the half of any difference fits, a very negative width's too.
  r.wx = g.widescreen && r.width < g.gamewidth ? static_cast<int>((Int64{g.gamewidth} - r.width) / 2) : 0;
  r.position.x = m.intline();
  r.position.y = m.intline();
  r.sollpos = r.position;
  r.deepline1 = m.intline();
  r.deepline2 = m.intline();
  r.zoomfactor = m.intline();
  r.mainimage = m.line();
  r.paraimage = m.line();
  r.doppelwalkmap = m.boolline();
  const std::string_view light = m.line();  // blue;green;red
  r.light[3] = m.integer(getfield(light, 1));
  r.light[2] = m.integer(getfield(light, 2));
  r.light[1] = m.integer(getfield(light, 3));
  r.lightist = r.light;
  for (int s = 1; s <= 3; ++s) readfxshape(m, r.fxshape[s]);
  readitemmap(m, r);
  readwalkmap(m.line(), r);

  current = m.eof() ? std::string_view() : m.line();
  while (startswith(current, ";;Roomobject")) {
    readroomobject(m, current, r, c, e);
    current = m.eof() ? std::string_view() : m.line();
  }
  ++e.room;
}

}  // namespace

// ---- the block loop ---------------------------------------------------------------------
// The five kinds of block in any order; each is tested in turn against the
// line the block before it left. A line that opens none of them is passed
// over; a block that ends the file leaves no line behind to be tested again.
void readgame002(Tmember& m, Tloadcontext& c) {
  Telements e;
  m.skip(2);
  readcursors(m);
  std::string current(m.line());
  auto next = [&m, &current] { current = m.eof() ? std::string_view() : m.line(); };
  while (!current.empty() || !m.eof()) {
    bool handled = false;
    if (startswith(current, "//Item")) {
      readitem(m, current, e);
      next();
      handled = true;
    }
    if (startswith(current, "//Object")) {
      readobject(m, current, e);
      next();
      handled = true;
    }
    if (startswith(current, "//Character")) {
      readcharacter(m, current, e);
      next();
      handled = true;
    }
    if (startswith(current, "//Rcharacter")) {
      readroomchar(m, current, e);
      next();
      handled = true;
    }
    if (startswith(current, "//Room")) {
      readroom(m, current, c, e);
      handled = true;
    }
    if (!handled) next();
  }
  c.objectsread = e.object - 1;
}

}  // namespace vm
