// Character commands: walking, facing, focus, states, zoom, light, links and
// walk sounds. The walks themselves run in the logic step.
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "sys/audio.h"
#include "sys/zip.h"
#include "script/script_local.h"
#include "core/convert.h"
#include "core/files.h"
#include "state/lookups.h"
#include "state/names.h"
#include "state/globals.h"
#include "sys/host.h"
#include "sys/imagelist.h"

namespace vm {

namespace {

// The first room character 1..127 named c; -1 for nobody.
int charslot(const std::string& c) {
  // An empty name and the quoted "none", which cmdsetfocus stores when nobody has the focus, are
  // turned away here, so a "self" that resolves to nobody yields -1 without a search.
  if (c.empty() || c == "\"none\"") return -1;
  return roomcharindex(c);
}

// The first of all 300 room characters named c; -1 for nobody.
int anycharslot(const std::string& c) {
  if (c.empty() || c == "\"none\"") return -1;
  // The bound comes from the array type, so slots above 127, which charslot leaves out, can be
  // focused and unlinked as well.
  for (int i = 1; i <= decltype(g.roomchars)::high; ++i) {
    if (g.roomchars[i].instance == c) return i;
  }
  return -1;
}

// Null when sourcenum lies outside the character table, so callers test the result before they
// read names, frames or the ghost flag.
const Rcharacter* definition(const Rroomchar& c) {
  return g.characters.inrange(c.sourcenum) ? &std::as_const(g.characters)[c.sourcenum] : nullptr;
}

int cellof(double pos) { return positioncell(pos, g.cellsize); }

// A state argument of setchar: an extra animation name becomes its number.
std::string extrastate(const Rcharacter* def, std::string v, bool lastmatch) {
  // Without a definition there are no extra names to compare, and the text goes back unchanged for
  // the caller to read as a number.
  if (!def) return v;
  for (int k = 1; k <= 20; ++k) {
    if (!def->extranames[k].empty() && v == def->extranames[k]) {
      v = inttostr(k);
      if (!lastmatch) break;
    }
  }
  return v;
}

bool stateshown(const Rcharacter* def, int state) {
  if (!def || state < 1 || state > 36) return false;
  // A state owns 30 consecutive frames, so state 1 starts at frame 1 and state 17 at (17 - 1) * 30
  // + 1 = 481. Only that first frame is looked at, and one of its two images is enough.
  const int f = (state - 1) * 30 + 1;
  if (!def->frame.allocated(f)) return false;
  return !def->frame[f].image1.empty() || !def->frame[f].image2.empty();
}

// A walk set up here is waited for by the statement's context: a cutscene
// or text scene, a function, the loops and the main script. Event-queue
// statements outside scenes do not wait. True: the statement ends here.
bool waitforwalk(Rroomchar& c) {
  // In a cutscene the walk is waited for here only when no function, loop or main script is
  // running the statement, since those have wait marks of their own below. A text scene waits in
  // either case.
  const bool othercontext = g.infunction || g.inloop1 || g.inloop2 || g.inmainscript;
  if ((g.cutmode.incutscene && !othercontext) || g.textmode.intextscene) {
    g.waitcut = -1;
    c.dowait = true;
  }
  // A function takes precedence over the loops and the main script: it returns before their marks
  // are touched. With a slot number out of range no mark is set, yet the statement still ends.
  if (g.infunction) {
    if (g.functionslots.inrange(g.currentfunction)) {
      g.functionslots[g.currentfunction].warten = -1;
      c.dowait5[g.currentfunction] = true;
    }
    return true;
  }
  // These three tests are independent, so with several flags set, several contexts wait. The
  // character's matching dowait flag records which context its walk is holding up.
  if (g.inloop1) {
    g.waitloop1 = -1;
    c.dowait2 = true;
  }
  if (g.inloop2) {
    g.waitloop2 = -1;
    c.dowait3 = true;
  }
  if (g.inmainscript) {
    g.waitmain = -1;
    c.dowait4 = true;
  }
  return false;
}

// Forgets the states queued by cmdsetchar and the action it saved. With the backup at 0 the next
// cmdsetchar saves the current action afresh; a negative backup is left alone.
void resetqueue(Rroomchar& c) {
  for (Byte& q : c.zustandspeicher) q = 0;
  if (c.aktionbackup > 0) c.aktionbackup = 0;
}

// "Byte" light and alpha values keep their low eight bits.
Byte lowbyte(int v) { return static_cast<Byte>(v & 0xFF); }

}  // namespace

// Sets the shared g.cellsize as well as returning it. cellof reads that shared value, so this must
// run for the right room before cellof is called. A room number out of range gets the coarse size.
double setcellsize(int room) {
  const bool fine = g.rooms.inrange(room) && std::as_const(g.rooms)[room].doppelwalkmap;
  g.cellsize = fine ? g.finecell : static_cast<double>(g.coarsecell);
  return g.cellsize;
}

// Switches a character to an extra animation and queues up to ten more. False tells the caller
// that the statement was not carried out here: offset 7 is the length of "setchar", so
// setcharlight and setcharalpha are left to their own commands.
bool cmdsetchar(Tstatement& s) {
  const std::string& l = s.lower();
  if (l.compare(7, 5, "light") == 0 || l.compare(7, 5, "alpha") == 0) return false;
  setexprbase(0);
  const int j = charslot(s.character(1));
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  const Rcharacter* def = definition(c);
  const std::string st = extrastate(def, s.name(2), false);
  int state = 0;
  // Up to two characters are read as a number, so "1" gives state 17 and "20" gives 36. A longer
  // word that matched no extra name keeps the current action, but the steps below still run.
  if (st.size() < 3) {
    state = strictint(st) + 16;
    // Extra animations are states 17..36; others, and ones without
    // pictures, leave the character as it is.
    if (state < 1 || state > 36 || !stateshown(def, state)) return false;
  }
  // The action is saved only while no backup is held, so a second setchar during an extra
  // animation does not overwrite the action to return to.
  if (c.aktionbackup == 0) c.aktionbackup = c.aktion;
  if (st.size() < 3) c.aktion = state;
  if (c.aktion >= 1 && c.aktion <= 36) {
    // The animation starts again from its first position, even when the same state was already
    // showing.
    c.anistep[c.aktion] = 1;
    c.anipos[c.aktion] = 1;
  }
  c.doscriptline = true;
  // Arguments 3 to 12 fill queue places 1 to 10. A skipped argument leaves the former value in its
  // place and does not move later ones up.
  for (int n = 3; n <= 12; ++n) {
    if (s.raw(n).empty()) continue;
    const std::string q = extrastate(def, s.name(n), true);
    if (q.size() >= 3) continue;
    const int v = strictint(q) + 16;
    if (v >= 1 && v <= 36) c.zustandspeicher[n - 2] = static_cast<Byte>(v);
  }
  return true;
}

// Serves walkto and runto. It only sets the target cell and the flags; a character that cannot
// move or is linked counts as done. False comes back when waitforwalk ends the statement.
bool cmdwalkto(Tstatement& s) {
  const int j = charslot(s.character(1));
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  if (!c.moveable || c.islinked) return true;
  // The cell size must be that of the room the character stands in before cellof turns its
  // position into a base. The base is set again before the second number because x and y start
  // from different cells.
  setcellsize(findroom(c.iswhere));
  setexprbase(cellof(c.position.x));
  c.walkto.x = std::min(s.number(2), 192);
  setexprbase(cellof(c.position.y));
  c.walkto.y = std::min(s.number(3), 96);
  c.walkrest = TPoint2{0, 0};
  c.isrunning = s.startswith("runto");
  resetqueue(c);
  const std::string d = s.name(4);
  if (d == "1" || d == "2" || d == "3" || d == "4") c.lookto = d[0] - '0';
  // The facing is optional, so "dontwait" may stand fourth or fifth. The walk is already set up by
  // now; only the wait marks are skipped.
  if (d == "dontwait" || s.name(5) == "dontwait") return true;
  return !waitforwalk(c);
}

// Turns one step into a walkto statement with signed cell offsets and a facing, so "right" for a
// character bob becomes "walkto (bob;+1;+0;3)". An unknown direction does nothing.
bool cmdstepto(Tstatement& s) {
  const std::string who = s.character(1);
  const int j = charslot(who);
  if (j == -1) return true;
  const Rroomchar& c = g.roomchars[j];
  if (!c.moveable || c.islinked) return true;
  const std::string d = s.name(2);
  const char* step = d == "right" ? ";+1;+0;3)" : d == "left" ? ";-1;+0;4)" : d == "down" ? ";+0;+1;1)"
                   : d == "up"    ? ";+0;-1;2)"
                                  : nullptr;
  if (step) docommand("walkto (" + who + step);
  return true;
}

// Sends the first character to a free cell beside the second. It rebuilds the shared path grid
// from the target's room, blocks the cells around other characters there, then tries places around
// the target in widening steps.
bool cmdfollow(Tstatement& s) {
  const std::string a = s.character(1);
  const int b = charslot(s.character(2));
  if (b == -1) return true;
  const Rroomchar& target = g.roomchars[b];
  const int room = findroom(target.iswhere);
  if (room == -1) return true;
  // The grid: a blocked border around the walk map.
  auto& grid = g.pathgrid;
  // Everything is blocked first and the map's 192 by 96 cells are then written over it, which
  // leaves the border closed on all sides.
  for (int x = -2; x <= 197; ++x) {
    for (int y = -2; y <= 99; ++y) grid[x][y] = 1;
  }
  const Rwalkmap& map = std::as_const(g.rooms)[room].walkmap;
  for (int x = 1; x <= 192; ++x) {
    for (int y = 1; y <= 96; ++y) grid[x][y] = map[x][y].blocked ? 1 : 0;
  }
  const double cs = setcellsize(room);
  const int ja = charslot(a);
  if (ja == -1) return true;
  Rroomchar& f = g.roomchars[ja];
  if (!f.moveable || f.islinked) return true;
  const bool fine = g.rooms[room].doppelwalkmap;
  // A character near the edge may cover cells beyond the grid; the bounds test drops those instead
  // of writing outside the array.
  auto block = [&grid](int x, int y) {
    if (x >= -2 && x <= 197 && y >= -2 && y <= 99) grid[x][y] = 1;
  };
  for (int k = 1; k <= 127; ++k) {
    const Rroomchar& o = g.roomchars[k];
    // The follower must not block its own way, and the target is left out because the distances
    // below already keep clear of it.
    if (k == ja || k == b || o.instance.empty() || o.iswhere != target.iswhere) continue;
    const int cx = positioncell(o.position.x, cs);
    const int cy = positioncell(o.position.y, cs);
    // On a fine map a character covers seven cells in its row and five in the rows above and
    // below; on a coarse map it covers three cells in one row.
    if (fine) {
      for (int x = cx - 3; x <= cx + 3; ++x) block(x, cy);
      for (int x = cx - 2; x <= cx + 2; ++x) {
        block(x, cy - 1);
        block(x, cy + 1);
      }
    } else {
      for (int x = cx - 1; x <= cx + 1; ++x) block(x, cy);
    }
  }
  if (f.iswhere != target.iswhere) return true;
  const int u = positioncell(target.position.x, cs);
  const int v = positioncell(target.position.y, cs);
  const int d = fine ? 6 : 3;
  // True when the target is to the right of the follower. The left side of the target is then
  // tried first, so the follower need not walk around it.
  const bool right = u > f.position.x / cs + 1;
  // Cells outside the grid count as blocked.
  auto freecell = [&grid](int x, int y) { return x >= -2 && x <= 197 && y >= -2 && y <= 99 && grid[x][y] == 0; };
  TPoint found{-1, -1};
  // With a coarse map, the target at (50, 40) and the follower to its left, the first round tries
  // (46, 40), (50, 38), (54, 40) and (50, 42). An x of -1 can mean "not found" because that column
  // belongs to the blocked border.
  for (int t = 1; t <= 7 && found.x == -1; ++t) {
    const std::array<TPoint, 4> cands =
        right ? std::array<TPoint, 4>{TPoint{u - d - t, v}, TPoint{u, v - t - 1}, TPoint{u + d + t, v},
                                      TPoint{u, v + t + 1}}
              : std::array<TPoint, 4>{TPoint{u + d + t, v}, TPoint{u, v + t + 1}, TPoint{u - d - t, v},
                                      TPoint{u, v - t - 1}};
    for (const TPoint& p : cands) {
      if (freecell(p.x, p.y)) {
        found = p;
        break;
      }
    }
  }
  if (found.x != -1) {
    f.walkto = found;
    f.walkrest = TPoint2{0, 0};
    f.isrunning = false;
    resetqueue(f);
    // The turn towards the target is stored as statement text, since the follower has yet to walk
    // there.
    f.lookbackup = "lookto (" + f.instance + " ;" + target.instance + ")";
  }
  if (s.name(3) == "dontwait") return true;
  return !waitforwalk(f);
}

// Turns a character to a direction 1 to 4 or towards another character. Here 1 is down, 2 up, 3
// right and 4 left, the same numbers cmdstepto passes on.
bool cmdlookto(Tstatement& s) {
  std::string t = s.name(2);
  // As the thing to look at, "self" means the focused character, while in the first argument
  // Tstatement::character prefers g.selfchar.
  if (t == "self") {
    if (g.focuschar == "\"none\"") return true;
    t = g.focuschar;
  }
  int direction = 0;
  int target = -1;
  if (t.size() == 1 && t[0] >= '1' && t[0] <= '4') {
    direction = t[0] - '0';
  } else {
    target = charslot(t);
    if (target == -1) return true;  // nobody to look at
  }
  const int j = charslot(s.character(1));
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  if (target != -1) {
    const Rroomchar& o = g.roomchars[target];
    const double cs = setcellsize(findroom(o.iswhere));
    if (o.iswhere != c.iswhere) return false;
    const double u = positioncell(o.position.x, cs);
    const double v = positioncell(o.position.y, cs);
    const double cx = c.position.x / cs + 1;
    const double cy = c.position.y / cs + 1;
    // The larger distance decides and a tie goes sideways. With the target at (10, 12) and the
    // character at (7.5, 11), 2.5 beats 1 and the direction is 3.
    if (std::fabs(u - cx) >= std::fabs(v - cy)) {
      direction = u >= cx ? 3 : 4;
    } else {
      direction = v >= cy ? 1 : 2;
    }
  }
  c.startdirection = static_cast<Byte>(direction);
  // Directions 3 and 4 share one action number. The saved action is changed within its own group,
  // so a backup of 5 with direction 4 becomes 6 and the right facing is there when it is restored.
  const int h = direction == 4 ? 3 : direction;
  const int b = c.aktionbackup;
  if (b == 1 || b == 2 || b == 3 || b == 33) c.aktionbackup = h;
  if (b == 4 || b == 5 || b == 6 || b == 34) c.aktionbackup = h + 3;
  return true;
}

bool cmdbeamto(Tstatement& s) {
  const int j = charslot(s.character(1));
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  const int r = findroom(s.name(2));
  if (r == -1) return true;
  // Relative coordinates start from the cell the character stands on now, so the old room's cell
  // size is needed here. The size is switched to the new room only after both numbers are read.
  setcellsize(findroom(c.iswhere));
  setexprbase(cellof(c.position.x));
  const int x = s.number(3);
  setexprbase(cellof(c.position.y));
  const int y = s.number(4);
  // Cells off the map are no place to stand.
  if (x < 1 || x > 192 || y < 1 || y > 96) return true;
  const double cs = setcellsize(r);
  const Rroom& room = std::as_const(g.rooms)[r];
  for (int k = 1; k <= 127; ++k) {
    const Rroomchar& o = g.roomchars[k];
    if (o.instance.empty() || o.iswhere != room.name) continue;
    const Rcharacter* def = definition(o);
    if (def && def->ghost) continue;
    // A character in the same row blocks its own column and the two beside it: with one at column
    // 10, columns 9 to 11 are refused. Ghosts were skipped above.
    if (positioncell(o.position.y, cs) == y && std::abs(positioncell(o.position.x, cs) - x) <= 1) return true;
  }
  if (room.walkmap[x][y].blocked) return true;
  c.iswhere = room.name;
  // The middle of the cell: with a cell size of 10, column 5 covers 40 to 50 and gives 45. Setting
  // walkto to the same cell keeps the old walk target from pulling the character away.
  c.position = TPoint2{static_cast<Single>(roundint(x * cs - cs / 2)), static_cast<Single>(roundint(y * cs - cs / 2))};
  c.walkto = TPoint{x, y};
  for (Byte& q : c.zustandspeicher) q = 0;
  // An extra animation ends with the move: the action saved by cmdsetchar comes back before the
  // backup is cleared.
  if (c.aktionbackup > 0) c.aktion = c.aktionbackup;
  c.aktionbackup = 0;
  c.lastpos = c.walkto;
  c.walkpixel = TPoint2{0, 0};
  c.nextstep = TPoint{0, 0};
  if (!s.raw(5).empty()) {
    c.startdirection = static_cast<Byte>(s.number(5));
    c.lookto = 999;
  }
  g.waitcut = 1;
  return true;
}

bool cmdswitchchar(Tstatement& s) {
  const std::string an = s.character(1);
  if (an == "\"none\"") return true;
  const int a = charslot(an);
  const int b = charslot(s.character(2));
  if (a == -1 || b == -1 || a == b) return true;
  Rroomchar& x = g.roomchars[a];
  Rroomchar& y = g.roomchars[b];
  // The instance names stay in their slots while place, looks and belongings change over. Fields
  // not listed here, such as links, alpha and walk sound, stay with their character.
  std::swap(x.inventory, y.inventory);
  std::swap(x.inventorycount, y.inventorycount);
  std::swap(x.iswhere, y.iswhere);
  std::swap(x.charzoom_ist, y.charzoom_ist);
  std::swap(x.charzoom_soll, y.charzoom_soll);
  std::swap(x.aktion, y.aktion);
  std::swap(x.startdirection, y.startdirection);
  std::swap(x.zoom, y.zoom);
  std::swap(x.position, y.position);
  std::swap(x.lightist, y.lightist);
  std::swap(x.lightsoll, y.lightsoll);
  std::swap(x.lastpos, y.lastpos);
  std::swap(x.walkto, y.walkto);
  // The focus changes name along with the swap, so the player keeps the same place and inventory
  // under the other character.
  if (g.focuschar == x.instance) {
    g.focuschar = y.instance;
  } else if (g.focuschar == y.instance) {
    g.focuschar = x.instance;
  }
  return true;
}

bool cmdsetfocus(Tstatement& s) {
  const std::string n = s.name(1);
  if (n != "none" && n != "last" && anycharslot(n) == -1) return true;
  const std::string old = g.focuschar;
  // The old name is copied first because both fields change. Focus A with last B becomes focus B
  // with last A, so repeating "last" switches back and forth.
  g.focuschar = n == "none" ? "\"none\"" : n == "last" ? g.lastfocuschar : n;
  g.lastfocuschar = old;
  g.pendingaction.clear();
  g.actioncell = TPoint{-1, -1};
  return true;
}

bool cmdcharzoom(Tstatement& s) {
  const int j = charslot(s.character(1));
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  c.charzoom_soll = s.number(2);
  if (s.name(3) != "fade") c.charzoom_ist = c.charzoom_soll;
  return true;
}

bool cmdstopzooming(Tstatement& s) {
  const int j = charslot(s.character(1));
  if (j == -1) return true;
  g.roomchars[j].stopzoom = s.raw(2) != "false";
  return true;
}

bool cmdsetcharalpha(Tstatement& s) {
  const int j = charslot(s.character(1));
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  // Relative values start from the target, not from the value shown, so a change made during a
  // fade adds to where the fade is heading. The result keeps its low byte: 260 becomes 4.
  setexprbase(c.alphasoll);
  c.alphasoll = lowbyte(s.number(2));
  if (!fadesflag(s, 3)) c.alphaist = c.alphasoll;
  return true;
}

bool cmdsetcharlight(Tstatement& s) {
  const int j = charslot(s.character(1));
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  for (int k = 1; k <= 3; ++k) {
    setexprbase(c.lightsoll[k]);
    c.lightsoll[k] = lowbyte(s.number(k + 1));
  }
  if (!fadesflag(s, 5)) c.lightist = c.lightsoll;
  return true;
}

bool cmdlinkchar(Tstatement& s) {
  const std::string who = s.character(1);
  if (who.empty() || who == "\"none\"") return true;
  const std::string o = s.name(2);
  std::vector<Robjref> refs;
  findobjects(o, true, refs);
  if (refs.empty()) return true;
  // The last room in room order that holds the object gives the offset.
  const Rroomobj& obj = std::as_const(g.rooms)[refs.back().room].objekt[refs.back().obj];
  // There is no break: all slots with this instance name are linked, those above 127 included.
  for (int i = 1; i <= decltype(g.roomchars)::high; ++i) {
    Rroomchar& c = g.roomchars[i];
    if (c.instance != who) continue;
    c.islinked = true;
    c.linkedto = o;
    c.linkx = roundint(obj.position.x);
    c.linky = roundint(obj.position.y);
  }
  return true;
}

bool cmdunlinkchar(Tstatement& s) {
  const int j = anycharslot(s.character(1));
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  c.islinked = false;
  // It stays where it stands: the cell the walk step sees it on, so that no
  // step follows the release.
  const double cs = setcellsize(findroom(c.iswhere));
  c.walkto = TPoint{positioncell(c.position.x, cs), positioncell(c.position.y, cs)};
  c.walkrest = TPoint2{0, 0};
  return true;
}

bool cmdloadchar(Tstatement& s) {
  const std::string who = s.character(1);
  const int j = charslot(who);
  if (j == -1) return true;
  loadcharpictures(j);
  return true;
}

bool cmdsetwalksound(Tstatement& s) {
  const int j = charslot(s.character(1));
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  const std::string name = s.name(2);
  audio::Taudiolayer& layer = audio::audiolayer();
  // The old streams go first, whatever becomes of the new one.
  auto freeold = [&c, &layer] {
    // The effect is taken off while its channel still exists, then the streams are freed. The
    // handles are zeroed so that a later call does not free them twice.
    if (c.walksound_dsp != 0) layer.channelremovefx(c.walksound, c.walksound_dsp);
    c.walksound_dsp = 0;
    if (c.walksound != 0) layer.streamfree(c.walksound);
    if (c.walksound_decode != 0) layer.streamfree(c.walksound_decode);
    c.walksound = 0;
    c.walksound_decode = 0;
    c.iswalking = false;
  };
  freeold();
  c.walksound_name = name;
  c.walksound_on = false;
  const int k = findfirst(std::as_const(g.soundpool).name, std::identity{}, name);
  // The pool index is needed for the file ending, and the name becomes part of a path, so both
  // must pass before the file name is built.
  if (k == -1 || !plainname(name)) return true;
  const std::string file = name + "." + lowercase(g.soundpool.endung[k]);
  const auto path = datafile(g.tempfolder, file);
  if (!fileexists(path)) {
    Tzipcomponent& zip = soundarchive();
    zip.FSpecArgs.Add(file);
    zip.Extract();
    g.extractedsounds.Add(name);
    // Extraction is judged by its result: if the file is still not there, the character simply has
    // no walk sound, though its name is already recorded.
    if (!fileexists(path)) return true;
  }
  if (walksoundmaker) walksoundmaker(j, path);
  return true;
}

bool cmdrunspeed(Tstatement& s) {
  // The percentage is held between 50 and 300, so 20 gives a factor of 0.5, 150 gives 1.5 and 400
  // gives 3.0.
  const int p = std::clamp(strictint(s.text(1)), 50, 300);
  g.runfactor = p / 100.0;
  return true;
}

}  // namespace vm
