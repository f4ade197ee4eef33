// Member game.002: cursors, items, object and character definitions, room
// characters, rooms with effect shapes, item maps, walk maps and room objects.
// Block lengths are fixed: item 261 lines, object definition 914, character
// definition 3431, room character 8, room 39, room object 8 (3.4) or 9 (3.5).
#include "core/convert.h"
#include "mkgame/mkgame_local.h"

namespace vm::mkgame {

// The fine grid doubles both directions, giving 192 * 96 = 18432 cells against 96 * 48 = 4608.
int walkwidth(bool fine) { return fine ? 192 : 96; }
int walkheight(bool fine) { return fine ? 96 : 48; }

// Builds the walk map as two characters per cell, the first for blocked and the second for a cell
// script. Cells run down each column before moving to the next. A given walkline is returned as it
// stands, without any check.
std::string roomwalkmap(const Rroomdesc& room) {
  if (room.walkline) return *room.walkline;
  const int w = walkwidth(room.walkfine), h = walkheight(room.walkfine);
  const std::size_t cells = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // An empty vector means that nothing is blocked; any other size must match the grid exactly,
  // because the loop below indexes every cell.
  if (!room.walkblocked.empty() && room.walkblocked.size() != cells) {
    fail("the walk map of room " + room.name + " has the wrong number of cells");
  }
  std::string line(2 * cells, '0');
  for (std::size_t c = 0; c < cells; ++c) {
    if (!room.walkblocked.empty() && room.walkblocked[c]) line[2 * c] = '1';
  }
  for (const auto& cs : room.cellscripts) {
    // Cell script positions count from 1. One outside the grid is skipped without an error.
    if (cs.x >= 1 && cs.x <= w && cs.y >= 1 && cs.y <= h) {
      // On the coarse grid x 2, y 3 is cell 1 * 48 + 2 = 50, so its script mark is character 101
      // and its blocked mark character 100.
      line[2 * (static_cast<std::size_t>(cs.x - 1) * h + static_cast<std::size_t>(cs.y - 1)) + 1] = '1';
    }
  }
  // Applied last, to cut the finished line short or extend it with zeros to a requested length.
  if (room.walklength) line.resize(static_cast<std::size_t>(*room.walklength), '0');
  return line;
}

// Turns a map drawn as text rows, with '#' for blocked, into the stored line. Rows or columns
// beyond the grid are ignored.
std::string walkmapline(const std::vector<std::string>& rows, bool fine) {
  Rroomdesc room;
  room.walkfine = fine;
  const int w = walkwidth(fine), h = walkheight(fine);
  // Everything starts blocked, so cells that short or absent rows do not cover stay blocked.
  room.walkblocked.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 1);
  for (std::size_t y = 0; y < rows.size() && y < static_cast<std::size_t>(h); ++y) {
    for (std::size_t x = 0; x < rows[y].size() && x < static_cast<std::size_t>(w); ++x) {
      // Drawn rows run across but stored cells run down, so the indices are swapped here: row 2,
      // column 1 of a coarse map lands in cell 50.
      room.walkblocked[x * static_cast<std::size_t>(h) + y] = rows[y][x] == '#';
    }
  }
  return roomwalkmap(room);
}

namespace {

void word(int value, const std::string& what) {
  if (value < 0 || value > 65535) fail(what + " must fit 16 bits");
}
void byte(int value, const std::string& what) {
  if (value < 0 || value > 255) fail(what + " must fit 8 bits");
}

void header(Ttext& t, const char* kind, const std::string& name) { t.line(std::string(kind) + " " + name); }

// Writes three lines for every slot up to capacity, used or not, because the reader relies on
// fixed block lengths. A capacity of 30 always gives 90 lines.
void framelines(Ttext& t, const std::vector<Rframedesc>& frames, std::size_t capacity, const std::string& owner) {
  if (frames.size() > capacity) fail(owner + " has more than " + std::to_string(capacity) + " frames in a state");
  for (std::size_t j = 0; j < capacity; ++j) {
    if (j >= frames.size()) {  // most frames of a definition are empty
      t.line("");
      t.line("");
      // An empty slot keeps the four coordinates and the final semicolon, the same shape as a used
      // frame with an empty script.
      t.line("0;0;0;0;");
      continue;
    }
    const Rframedesc& f = frames[j];
    t.line(f.image1);
    t.line(f.image2);
    // The script is the last field, and its own semicolons are escaped so that they do not look
    // like separators.
    t.line(inttostr(f.x1) + ";" + inttostr(f.y1) + ";" + inttostr(f.x2) + ";" + inttostr(f.y2) + ";" +
           escapesemicolons(f.script));
  }
}

void cursors(Ttext& t, const Rgamedesc& game) {
  for (const auto& c : game.cursors) {
    if (c.frames.size() > 25) fail("a cursor has more than 25 frames");
    // Always 25 frame lines, blank past the last frame; with the four lines below a cursor takes
    // 29.
    for (std::size_t j = 0; j < 25; ++j) t.line(j < c.frames.size() ? c.frames[j] : std::string());
    t.line(c.command);
    t.line(c.animspeed);
    t.line(c.clickx);
    t.line(c.clicky);
  }
}

// A state takes 25 frame lines and a speed, 26 in all, so the 261 lines of an item are the header
// and ten states.
void item(Ttext& t, const Ritemdesc& it) {
  header(t, "//Item", it.name);
  for (const auto& st : it.states) {
    if (st.frames.size() > 25) fail("item " + it.name + " has more than 25 frames in a state");
    static const Ritemframedesc none;
    for (std::size_t j = 0; j < 25; ++j) {
      const Ritemframedesc& f = j < st.frames.size() ? st.frames[j] : none;
      if (f.picture.find(';') != std::string::npos) fail("item picture \"" + f.picture + "\" holds a \";\"");
      // The reader skips a leading ";", so a frame line ";script" would name
      // a picture after the script.
      if (f.picture.empty() && !f.script.empty()) fail("item " + it.name + " has a frame script without a picture");
      // Without a script the semicolon is left out too, so an unused slot is an empty line.
      t.line(f.script.empty() ? f.picture : f.picture + ";" + escapesemicolons(f.script));
    }
    t.line(st.animspeed);
  }
}

// Four lines precede the states and each state takes 90 frame lines plus a speed, so ten states
// make 4 + 10 * 91 = 914 lines.
void object(Ttext& t, const Robjectdesc& o) {
  header(t, "//Object", o.name);
  word(o.width, "the width of object " + o.name);
  word(o.height, "the height of object " + o.name);
  t.line(o.width);
  t.line(o.height);
  t.flag(o.drawadd);
  for (const auto& st : o.states) {
    framelines(t, st.frames, 30, "object " + o.name);
    byte(st.animspeed, "the animspeed of object " + o.name);
    t.line(st.animspeed);
  }
}

// Header and general values take 11 lines. A state adds four size and middle lines, 90 frame lines
// and a speed, so 36 states make 11 + 36 * 95 = 3431.
void character(Ttext& t, const Rcharacterdesc& c) {
  header(t, "//Character", c.name);
  t.line(c.textcolor);
  t.line(c.walkspeed);
  t.flag(c.dontzoom);
  t.flag(c.useleft);
  t.flag(c.memres);
  t.flag(c.ghost);
  t.line(c.walksound);
  if (c.extranames.size() > 20) fail("character " + c.name + " has more than 20 extra names");
  std::string extras;
  // All extra names share one line, which is written even when there are none, to keep the block
  // length.
  for (std::size_t i = 0; i < c.extranames.size(); ++i) extras += (i ? ";" : "") + c.extranames[i];
  t.line(extras);
  t.line(c.defaultfont);
  t.line(c.charzoom);
  for (const auto& st : c.states) {
    word(st.width, "a state width of character " + c.name);
    word(st.height, "a state height of character " + c.name);
    t.line(st.width);
    t.line(st.height);
    t.line(st.middlex);
    t.line(st.middley);
    framelines(t, st.frames, 30, "character " + c.name);
    byte(st.animspeed, "the animspeed of character " + c.name);
    t.line(st.animspeed);
  }
}

void roomchar(Ttext& t, const Rroomchardesc& r) {
  header(t, "//Rcharacter", r.instance);
  t.line(r.source);
  t.line(r.room);
  t.line(r.x);
  t.line(r.y);
  byte(r.direction, "the start direction of " + r.instance);
  t.line(r.direction);
  t.flag(r.moveable);
  t.line("0");
}

// Always eight lines. An unset useroompos leaves the field after the semicolon empty, which keeps
// it distinct from a stored false.
void fxshape(Ttext& t, const Rfxshapedesc& s) {
  t.line(boolstr(s.active) + ";" + (s.useroompos ? boolstr(*s.useroompos) : std::string()));
  t.line(s.style);
  t.line(s.roomname);
  t.line(s.middle);
  t.line(s.mirrorx);
  t.line(s.mirrory);
  t.line(s.strength);
  std::string corners;
  for (std::size_t i = 0; i < s.corners.size(); ++i) corners += (i ? ";" : "") + inttostr(s.corners[i]);
  t.line(corners);
}

// Twelve lines, three effect shapes of eight lines each and three map lines make the fixed 39; the
// room objects follow without a count.
void room(Ttext& t, const Rroomdesc& r, bool layout35) {
  header(t, "//Room", r.name);
  t.line(r.width);
  t.line(r.height);
  t.line(r.posx);
  t.line(r.posy);
  t.line(r.deepline1);
  t.line(r.deepline2);
  t.line(r.zoomfactor);
  t.line(r.mainimage);
  t.line(r.paraimage);
  t.flag(r.fine);
  // The stored order is the reverse of the array: light values 10, 20, 30 are written as
  // "30;20;10".
  t.line(inttostr(r.light[2]) + ";" + inttostr(r.light[1]) + ";" + inttostr(r.light[0]));  // blue;green;red
  for (const auto& s : r.fxshapes) fxshape(t, s);
  t.flag(r.hasitemmap);
  t.line(r.itemmapline);
  t.line(roomwalkmap(r));
  // More than the 200 room objects a room holds are written as given: the
  // loader's refusal of such a room is tested with them.
  for (const auto& o : r.objects) {
    header(t, ";;Roomobject", o.instance);
    t.line(o.source);
    t.line(o.x);
    t.line(o.y);
    t.line(o.state);
    t.line(o.viewstyle);
    t.line(o.viewpoint);
    // This line exists only in the newer layout and makes the block nine lines instead of eight.
    // Without an explicit value it is twice the viewpoint, so 40 gives 80.
    if (layout35) t.line(o.middleplus ? *o.middleplus : 2 * o.viewpoint);
    t.line("0");
  }
}

}  // namespace

std::string game002(const Rgamedesc& game) {
  // Growing a string of some 70 MB by doubling costs more than writing it.
  std::size_t size = 10000 + game.items.size() * 261 * 8 + game.objects.size() * 914 * 8 +
                     game.characters.size() * 3431 * 8 + game.roomchars.size() * 100;
  // An estimate that assumes the fine walk map, 36864 characters, for every room. It only sets the
  // reserved space and does not limit the text.
  for (const auto& r : game.rooms) size += 1000 + 2 * 192 * 96 + r.objects.size() * 100;
  Ttext t;
  t.reserve(size);
  t.line("0");
  t.line("0");
  cursors(t, game);
  // The order of these loops is the order of the blocks in the member: definitions first, then the
  // room characters and rooms.
  for (const auto& i : game.items) item(t, i);
  for (const auto& o : game.objects) object(t, o);
  for (const auto& c : game.characters) character(t, c);
  for (const auto& r : game.roomchars) roomchar(t, r);
  // Only a version beginning with "3.4" selects the older room object layout; every other version
  // text gets the extra line.
  const bool layout35 = game.version.rfind("3.4", 0) != 0;
  for (const auto& r : game.rooms) room(t, r, layout35);
  return std::move(t.bytes());
}

}  // namespace vm::mkgame
