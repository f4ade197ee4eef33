// State dumps, one procedure per kind, found by name in one table: a new kind
// is one more procedure and one more row.
#include "host/dump.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <map>

#include "core/codepage.h"
#include "host/host.h"
#include "core/convert.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "sys/audio.h"
#include "sys/host.h"
#include "sys/imagelist.h"
#include "script/script.h"
#include "world/walking.h"

namespace vm {

namespace {

// Collects the lines of one kind; keys and values are engine text until
// written out.
class Tdump {
 public:
  // Keeps a reference to the caller's vector and only appends to it, so several kinds can write
  // one after another into the same output. The vector has to outlive this object.
  explicit Tdump(std::vector<Rdumpline>& out) : out_(out) {}

  // Stores the key twice, alone and as the start of the full text, because statehasline needs to
  // know where the key ends. A key "waitmain" with value "3" becomes the text "waitmain 3"; an
  // empty value leaves the bare key without a trailing blank.
  void line(const std::string& key, const std::string& value) {
    const std::string k = toutf8(key);
    out_.push_back({k, value.empty() ? k : k + " " + toutf8(value)});
  }
  void num(const std::string& key, std::int64_t v) { line(key, inttostr(v)); }
  void flag(const std::string& key, bool v) { line(key, v ? "1" : "0"); }
  // The quotes keep an empty string visible: it is written as a pair of quotes, where line() alone
  // would drop the value.
  void text(const std::string& key, const std::string& v) { line(key, quoted(v)); }

  static std::string quoted(const std::string& v) { return "\"" + v + "\""; }

 private:
  std::vector<Rdumpline>& out_;
};

// The key form of names in one table: a name as it stands for the first
// entry that has it (the one the scripts' name lookups find), and name "#"
// index for every later entry with the same name, so that no two entries
// share a key.
class Tkeynames {
 public:
  // emplace leaves an existing entry alone and returns it, so the stored index equals the given
  // one only for the first holder of the name. With "door" at 3 and again at 7 the results are
  // "door" and "door#7". Callers must go through their table in ascending order, or the plain name
  // lands on the wrong entry.
  std::string operator()(const std::string& name, int index) {
    const bool first = seen_.emplace(name, index).first->second == index;
    return first ? name : name + "#" + inttostr(index);
  }

 private:
  std::map<std::string, int> seen_;
};

// The keys of the rooms and of the room characters, which more than one
// kind names.
std::vector<std::string> roomkeys() {
  // One element more than the highest room number, so that a room number indexes the vector
  // directly. Element 0 and the rooms without a name keep an empty key.
  std::vector<std::string> keys(static_cast<std::size_t>(decltype(g.rooms)::high) + 1);
  Tkeynames names;
  const auto& all = std::as_const(g.rooms);
  // The clamp keeps a negative or too large roomcount from reaching past the table; the other
  // loops over rooms do the same.
  for (int r = 1; r <= std::clamp(g.roomcount, 0, decltype(g.rooms)::high); ++r) {
    if (!all[r].name.empty()) keys[static_cast<std::size_t>(r)] = names(all[r].name, r);
  }
  return keys;
}
// Sized 128 so that the character numbers 1 to 127 index it directly. Element 0 stays empty, as do
// characters without an instance name, and callers skip those before they use the key.
std::array<std::string, 128> charkeys() {
  std::array<std::string, 128> keys;
  Tkeynames names;
  const auto& chars = std::as_const(g.roomchars);
  for (int j = 1; j <= 127; ++j) {
    if (!chars[j].instance.empty()) keys[static_cast<std::size_t>(j)] = names(chars[j].instance, j);
  }
  return keys;
}

void vars(Tdump& d) {
  Tkeynames ints;
  const auto& gameints = std::as_const(g.gameints);
  // Walks the whole table instead of stopping at the first empty name, since named entries may lie
  // behind a gap.
  for (int i = decltype(g.gameints)::low; i <= decltype(g.gameints)::high; ++i) {
    const Rgameint& v = gameints[i];
    if (v.name.empty()) continue;
    const std::string name = ints(v.name, i);
    // One variable is either text or number, and isstring decides which prefix and which fields
    // are shown. Both forms draw on the same name counter, so a text and a number of the same name
    // still get different suffixes.
    if (v.isstring) {
      d.text("str " + name, v.text);
    } else {
      d.line("num " + name, inttostr(v.wert) + " " + realform(v.kommawert));
    }
  }
  // A counter of its own: a flag named like a number is told apart by its prefix "bool" already
  // and needs no "#" suffix.
  Tkeynames bools;
  const auto& gamebools = std::as_const(g.gamebools);
  for (int i = decltype(g.gamebools)::low; i <= decltype(g.gamebools)::high; ++i) {
    if (!gamebools[i].name.empty()) d.flag("bool " + bools(gamebools[i].name, i), gamebools[i].checked);
  }
}

void console(Tdump& d) {
  const Rkonsole& c = g.console;
  // The log is a list: its lines share one key.
  d.num("consolelines", c.liste.Count());
  for (const std::string& l : c.liste) d.line("console", l);
  d.flag("consoleopen", c.active);
  d.text("consoleinput", c.zeile);
  d.num("consolehistory", c.pos);
  d.num("consolescroll", c.scrollpos);
}

void engine(Tdump& d) {
  d.text("gamestate", std::string(statetext(g.gamestate)));
  d.text("fadestate", std::string(statetext(g.fadestate)));
  // The range is tested before the table is read; with no valid active room the line shows an
  // empty name instead of indexing outside the table.
  d.text("room", g.activeroom >= 1 && g.activeroom <= 1000 ? g.rooms[g.activeroom].name : "");
  d.num("stepcounter", g.stepcounter);
  d.text("pendingcommand", g.pendingcommand);
  d.num("pendingcountdown", g.pendingcountdown);
  d.text("focuschar", g.focuschar);
  d.text("currentcommand", g.currentcommand);
  d.num("selfchar", g.selfchar);
  d.text("laststatement", g.laststatement);
  d.flag("realwaiting", g.realwaiting);
  // This value and closerequested come from the installed host, not from the global state, so they
  // can differ between a window and a headless run with the same game state.
  d.line("timerspeed", realform(host().timerspeed()));
  d.flag("closerequested", host().closeasked());
}

void waits(Tdump& d) {
  d.num("waitmain", g.waitmain);
  d.num("waitcut", g.waitcut);
  d.num("waitloop1", g.waitloop1);
  d.num("waitloop2", g.waitloop2);
}

void timers(Tdump& d) {
  int count = 0;
  // The total is counted first so that its line stands before the entries and is written even when
  // it is 0.
  for (const std::string& t : g.timercommands) count += t.empty() ? 0 : 1;
  d.num("timers", count);
  // The key carries the slot number, not a running number. With slots 2 and 5 in use the keys are
  // "timer 2" and "timer 5", and a timer keeps its key when another one ends.
  for (int t = 1; t <= 100; ++t) {
    if (!g.timercommands[t].empty())
      d.line("timer " + inttostr(t), inttostr(g.timercounts[t]) + " " + Tdump::quoted(g.timercommands[t]));
  }
}

void functions(Tdump& d) {
  int count = 0;
  for (const Rfunction& f : g.functionslots) count += f.scriptname.empty() ? 0 : 1;
  d.num("functions", count);
  // Slots are reported by their own number here too, which is the number positions() uses to find
  // the context of a function.
  for (int n = 1; n <= 100; ++n) {
    const Rfunction& f = g.functionslots[n];
    if (f.scriptname.empty()) continue;
    d.line("function " + inttostr(n), Tdump::quoted(f.scriptname) + " loopcount " + inttostr(f.loopcount) + " warten " +
                                          inttostr(f.warten) + " loop2 " + (f.loop2style ? "1" : "0") + " switch " +
                                          (f.switch_ ? "1" : "0"));
  }
}

void cutscene(Tdump& d) {
  const Rcutmode& c = g.cutmode;
  d.flag("incutscene", c.incutscene);
  d.flag("fakecut", c.fakecut);
  d.flag("jumpover", c.jumpover);
  d.flag("notalk", c.notalk);
  d.text("scene", c.name_of_scene);
  d.line("cutposition", inttostr(c.position.line) + " " + inttostr(c.position.column));
  d.text("lastmusic", c.lastmusic);
  d.text("lastroom", c.lastroom);
}

void textscene(Tdump& d) {
  const Rtextmode& t = g.textmode;
  d.flag("intextscene", t.intextscene);
  d.text("textscene", t.name_of_scene);
  d.num("level", t.currentlevel);
  d.num("phase", t.phase);
  d.num("rowcount", t.rowcount);
  d.num("mouseover", t.mouseover);
  d.num("rowdelay", g.rowdelay);
  d.flag("textscenevisible", g.tsvisible);
  d.flag("textsceneclosing", g.tsclosing);
  d.flag("textsceneitems", g.textsceneitems);
  for (int i = 1; i <= 9; ++i) {
    if (!g.textchoices[i].empty()) d.text("choice " + inttostr(i), g.textchoices[i]);
  }
  // The rows of the scene (running or last run) that have a state.
  const int s = t.name_of_scene.empty() ? -1 : scriptindex(t.name_of_scene);
  // The rows of a script are read only if they are allocated. Because this leaves the procedure,
  // any line that should appear for every text scene has to be written above it.
  if (s == -1 || !t.rows.allocated(s)) return;
  for (int level = 1; level <= 9; ++level) {
    for (int r = 1; r <= 9; ++r) {
      const ShortInt v = t.rows[s][level][r];
      // -1 marks a row without a state and is left out; 0 is a state and is written.
      if (v != -1) d.num("row " + inttostr(level) + " " + inttostr(r), v);
    }
  }
}

// The list counts from 0 but the keys count from 1. For the name "event" with two entries the
// lines are "eventqueue 2", then "event 1" and "event 2" with their quoted texts.
void queue(Tdump& d, const std::string& name, const TStringList& list) {
  d.num(name + "queue", list.Count());
  for (int i = 0; i < list.Count(); ++i) d.text(name + " " + inttostr(i + 1), list[i]);
}

void queues(Tdump& d) {
  queue(d, "event", g.eventqueue);
  queue(d, "enterexit", g.enterexitqueue);
  queue(d, "loop1", g.loop1queue);
  queue(d, "loop2", g.loop2queue);
  d.text("pendingaction", g.pendingaction);
}

void positions(Tdump& d) {
  d.line("mainpos", inttostr(g.mainpos.line) + " " + inttostr(g.mainpos.column));
  auto ctx = [&d](int i) { d.line("ctx " + inttostr(i), inttostr(g.ctxline[i]) + " " + inttostr(g.ctxcolumn[i])); };
  // These contexts are written on every dump, whether or not anything runs in them, so their keys
  // can be relied on.
  for (int i : {1, 2, 3, 5}) ctx(i);
  for (int n = 1; n <= 100; ++n) {
    // The context of function slot n lies at n + 5: slot 1 uses context 6 and slot 100 uses
    // context 105. Only slots with a script are shown, as the position of a free slot tells
    // nothing about a running function.
    if (!g.functionslots[n].scriptname.empty()) ctx(n + 5);
  }
}

// Single-precision fields in their shortest form ("0.4", not the double
// nearest to the float).
std::string flt(Single v) {
  // to_chars writes no terminating zero, so the string is built from the start of the buffer to
  // the returned end. The shortest form of a float fits well within 32 characters.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}
std::string pair(Single x, Single y) { return flt(x) + " " + flt(y); }
std::string ipair(int x, int y) { return inttostr(x) + " " + inttostr(y); }

void rooms(Tdump& d) {
  d.num("activeroom", g.activeroom);
  d.num("fadeprogress", g.fadeprogress);
  d.num("screenchange", g.screenchange);
  d.num("nextscreenchange", g.nextscreenchange);
  d.num("scrollstep", g.scrollstep);
  d.flag("camerafollow", g.camerafollow);
  d.line("slideoffset", ipair(g.slideoffset.x, g.slideoffset.y));
  d.line("subroom", inttostr(g.subroomindex) + " open " + (g.subroomopen ? "1" : "0") + " visible " +
                        (g.subroomvisible ? "1" : "0") + " fade " + inttostr(g.subroomfadecount) + " alpha " +
                        inttostr(g.subroomalpha));
  // Pictures registered, by the prefix of their keys ("roo", "cha1", ...):
  // every prefix the engine registers under, with 0 for none, and any other
  // prefix found.
  std::map<std::string, int> pictures;
  // The zeros are set before counting so that a prefix without pictures still has a line, and a
  // check for "pictures sub 0" can succeed.
  for (const char* prefix : {"any", "coi", "ite", "mou", "roo", "sub", "tas", "tbg"}) pictures[prefix] = 0;
  // The character prefixes depend on who exists: character 3 adds "cha3" with a count of 0 if it
  // has an instance name.
  for (int j = 1; j <= 127; ++j) {
    if (!std::as_const(g.roomchars)[j].instance.empty()) pictures["cha" + inttostr(j)] = 0;
  }
  for (const Rimg& img : g.imagetable) {
    // The prefix ends before the first underscore, so "cha1_x" counts for "cha1". A name without
    // an underscore counts under its whole self, since substr then takes everything. Entries with
    // the id -1 or without a name are skipped.
    if (img.id != -1 && !img.name.empty()) ++pictures[img.name.substr(0, img.name.find('_'))];
  }
  // The map is sorted, so the order of these lines does not depend on the order in which the
  // pictures were registered.
  for (const auto& [prefix, count] : pictures) d.num("pictures " + prefix, count);
  d.line("taskbar", std::string("on ") + (g.taskbaron ? "1" : "0") + " top " + (g.taskbarattop ? "1" : "0") +
                         " auto " + (g.taskbarauto ? "1" : "0") + " popped " + (g.taskbarpopped ? "1" : "0") +
                         " offset " + inttostr(g.taskbaroffset));
  const auto& all = std::as_const(g.rooms);
  const std::vector<std::string> roomkey = roomkeys();
  for (int r = 1; r <= std::clamp(g.roomcount, 0, decltype(g.rooms)::high); ++r) {
    const Rroom& room = all[r];
    if (room.name.empty()) continue;
    const std::string k = "room " + roomkey[static_cast<std::size_t>(r)] + " ";
    d.line(k + "scroll", ipair(room.position.x, room.position.y));
    d.line(k + "scrolltarget", ipair(room.sollpos.x, room.sollpos.y));
    d.line(k + "light",
           inttostr(room.lightist[1]) + " " + inttostr(room.lightist[2]) + " " + inttostr(room.lightist[3]));
  }
}

void chars(Tdump& d) {
  const std::array<std::string, 128> charkey = charkeys();
  for (int j = 1; j <= 127; ++j) {
    const Rroomchar& c = g.roomchars[j];
    if (c.instance.empty()) continue;
    const std::string k = "char " + charkey[static_cast<std::size_t>(j)] + " ";
    d.text(k + "room", c.iswhere);
    d.line(k + "position", pair(c.position.x, c.position.y));
    d.line(k + "walkpixel", pair(c.walkpixel.x, c.walkpixel.y));
    const int r = findroom(c.iswhere);
    // Rooms with doppelwalkmap are measured in fine cells, all others in coarse ones. A character
    // whose room is not found also gets the coarse size; the test for -1 has to come first, as it
    // guards the table access.
    const double cs = r != -1 && g.rooms[r].doppelwalkmap ? g.finecell : g.coarsecell;
    // Without a positive cell size there is no meaningful cell, so the line is left out and not
    // written with an invented value.
    if (cs > 0) {
      // The cell is that of the walk pixel, not of the position itself: the offset is taken off in
      // both axes before the division into cells.
      d.line(k + "cell",
             ipair(positioncell(c.position.x - c.walkpixel.x, cs), positioncell(c.position.y - c.walkpixel.y, cs)));
    }
    d.line(k + "walkto", ipair(c.walkto.x, c.walkto.y));
    d.num(k + "action", c.aktion);
    // anipos is read only for the actions 1 to 36; any other action reports frame 0, which keeps
    // the line present without reading outside the array.
    d.num(k + "frame", c.aktion >= 1 && c.aktion <= 36 ? c.anipos[c.aktion] : 0);
    d.num(k + "facing", c.startdirection);
    d.num(k + "lookto", c.lookto);
    d.num(k + "turndelay", c.turndelay);
    d.line(k + "zoom", realform(c.zoom) + " extra " + inttostr(c.charzoom_ist));
    d.num(k + "speaktime", c.speaktime);
    d.line(k + "idle", inttostr(c.boredcount1) + " " + inttostr(c.boredcount2));
    d.num(k + "alpha", c.alphaist);
    d.line(k + "light", inttostr(c.lightist[1]) + " " + inttostr(c.lightist[2]) + " " + inttostr(c.lightist[3]));
    d.flag(k + "linked", c.islinked);
    d.flag(k + "running", c.isrunning);
  }
}

void objects(Tdump& d) {
  const auto& all = std::as_const(g.rooms);
  const std::vector<std::string> roomkey = roomkeys();
  for (int r = 1; r <= std::clamp(g.roomcount, 0, decltype(g.rooms)::high); ++r) {
    const Rroom& room = all[r];
    if (room.name.empty()) continue;
    // A new counter for each room: the key already names the room, so "door" may occur in two
    // rooms without a suffix. Only a second "door" in the same room gets one.
    Tkeynames names;
    // maxobj is bounded by the size of the object table before it is used, for the same reason as
    // roomcount.
    for (int o = 1; o <= std::clamp(room.maxobj, 0, Rroomobjects::high); ++o) {
      const Rroomobj& ob = room.objekt[o];
      if (ob.instance.empty()) continue;
      const std::string k = "obj " + roomkey[static_cast<std::size_t>(r)] + " " + names(ob.instance, o) + " ";
      d.num(k + "state", ob.zustand);
      // The same guard as for the characters' frames, here with the states 1 to 10.
      d.num(k + "frame", ob.zustand >= 1 && ob.zustand <= 10 ? ob.ani_pos[ob.zustand] : 0);
      d.line(k + "position", pair(ob.position.x, ob.position.y));
      d.line(k + "target", ipair(ob.sollpos.x, ob.sollpos.y));
      d.line(k + "speed", realform(ob.movespeed) + " " + pair(ob.speedxy.x, ob.speedxy.y));
      d.num(k + "alpha", ob.alphaist);
      d.line(k + "light", inttostr(ob.lightist[1]) + " " + inttostr(ob.lightist[2]) + " " + inttostr(ob.lightist[3]));
    }
  }
}

// The name of a hover target: the instance of a room object or character,
// the item's name, "walk"; empty for nothing or a stale index.
std::string targetname(const std::string& target) {
  if (target == "walk") return target;
  // Three letters and at least one more character are needed; this also keeps the substr(3) below
  // within the string.
  if (target.size() < 4) return "";
  int n = 0;
  if (!tryint(std::string_view(target).substr(3), n)) return "";
  const std::string kind = target.substr(0, 3);
  const auto& rooms = std::as_const(g.rooms);
  // Checks the room as well as the object number, because the room numbers passed in below may
  // themselves be outside the table when no such room is set.
  const auto object = [&rooms, n](int room) -> std::string {
    if (room < 1 || room > decltype(g.rooms)::high || n < 1 || n > Rroomobjects::high) return "";
    return rooms[room].objekt[n].instance;
  };
  // These five kinds share one numbering of objects and differ only in the room that the number
  // refers to.
  if (kind == "obj") return object(g.activeroom);
  if (kind == "sub") return object(g.subroomindex);
  if (kind == "bed") return object(g.taskbarroom);
  if (kind == "any") return object(g.anyroom);
  if (kind == "coi") return object(g.coinroom);
  if (kind == "chr" && n >= 1 && n <= decltype(g.roomchars)::high) return std::as_const(g.roomchars)[n].instance;
  // Both kinds index the same item table, so "ite4" and "tsi4" give the same name.
  if ((kind == "ite" || kind == "tsi") && n >= 1 && n <= decltype(g.items)::high) return std::as_const(g.items)[n].name;
  return "";
}

// Splits the value from the lowest byte upward, which in a TColor is red, then green, then blue:
// 0x102030 is written as "48 32 16". Bits above the third byte are ignored.
std::string colour(TColor c) {
  return inttostr(c & 0xFF) + " " + inttostr((c >> 8) & 0xFF) + " " + inttostr((c >> 16) & 0xFF);
}

// One inventory: its entry count (0 included) and scroll position, then
// each entry with its count.
void inventorylines(Tdump& d, const std::string& k, const TStringList& list, const TIntegerList& counts, int pos) {
  d.line(k + "entries", inttostr(list.Count()) + " pos " + inttostr(pos));
  for (int e = 0; e < list.Count(); ++e) {
    // The names and the counts are two separate lists. If the counts are shorter, the remaining
    // entries show 0 and nothing is read past the end.
    const int count = e < counts.Count() ? counts[e] : 0;
    d.line(k + "entry " + inttostr(e + 1), Tdump::quoted(list[e]) + " " + inttostr(count));
  }
}

void inventory(Tdump& d) {
  d.num("currentinventory", g.currentinventory);
  d.flag("stackitems", g.stackitems);
  d.line("iteminsert", inttostr(g.iteminsertpos) + " delay " + inttostr(g.iteminsertdelay));
  // All five inventories are written even when empty, here and for each character below, so an
  // emptied inventory can be told from an absent one.
  for (int n = 1; n <= 5; ++n) {
    inventorylines(d, "globalinv " + inttostr(n) + " ", g.globalinventory[n], g.globalinventorycount[n],
                   g.globalinventorypos[n]);
  }
  const auto& chars = std::as_const(g.roomchars);
  const std::array<std::string, 128> charkey = charkeys();
  for (int j = 1; j <= 127; ++j) {
    const Rroomchar& c = chars[j];
    if (c.instance.empty()) continue;
    for (int n = 1; n <= 5; ++n) {
      inventorylines(d, "inv " + charkey[static_cast<std::size_t>(j)] + " " + inttostr(n) + " ", c.inventory[n],
                     c.inventorycount[n], c.inventory_pos[n]);
    }
  }
  const auto& items = std::as_const(g.items);
  Tkeynames names;
  // Unlike the inventories above, this goes over the item definitions: each named item is listed
  // with its state once, whether or not anyone carries it.
  for (int i = 1; i <= std::clamp(g.itemcount, 0, decltype(g.items)::high); ++i) {
    if (!items[i].name.empty()) d.num("item " + names(items[i].name, i) + " state", items[i].zustand);
  }
}

void hover(Tdump& d) {
  d.line("mousexy", ipair(g.mousexy.x, g.mousexy.y));
  d.line("viewport", ipair(g.viewport.left, g.viewport.top) + " " + ipair(g.viewport.right, g.viewport.bottom));
  d.text("hovertarget", g.hovertarget);
  d.text("hovername", targetname(g.hovertarget));
  d.text("lasthovertarget", g.lasthovertarget);
  d.num("lasthoverroom", g.lasthoverroom);
  d.text("hovernamefor", g.hovernamefor);
  d.flag("hoverqueued", g.hoverqueued);
  d.text("infotext", g.infotext);
}

void actiontext(Tdump& d) {
  d.text("actiontext", g.currentactiontext);
  d.text("clickactiontext", g.clickactiontext);
  // Two flags are joined into one: the line says 1 only when the action text is both switched on
  // and visible at the moment.
  d.flag("showactiontext", g.showactiontext && g.actiontextvisible);
  // The language the words are shown in, and the words themselves.
  d.line("language", inttostr(g.langindex) + " " +
                         Tdump::quoted(g.langs.inrange(g.langindex) ? std::as_const(g.langs)[g.langindex].name : ""));
  d.line("words", Tdump::quoted(g.walkword) + " " + Tdump::quoted(g.linkword) + " " + Tdump::quoted(g.giveword));
  Tkeynames ids;
  for (int i = 1; i <= g.commandtable.high; ++i) {
    const auto& c = g.commandtable[i];
    if (!c.id.empty()) d.text("command " + ids(c.id, i), c.text);
  }
}

void mouse(Tdump& d) {
  const Rmouse& m = g.mousedata;
  d.num("currentbefehl", m.currentbefehl);
  d.num("instmouse", m.instmouse);
  d.line("rightclickstyle", inttostr(m.rightclick) + " intelligent " + (m.intelligent ? "1" : "0") + " donothing " +
                                (m.donothing ? "1" : "0"));
  d.line("wheel", "up " + inttostr(m.wheelisup) + " down " + inttostr(m.wheelisdown));
  d.text("linkcommand", g.linkcommand);
  d.text("linkitem", g.linkitem);
  d.num("linkitemindex", g.linkitemindex);
  d.text("linkitemname", g.linkitemname);
  d.text("linktext", g.linktext);
  d.text("givelinkitem", g.givelinkitem);
  d.text("clicktarget", g.clicktarget);
  d.num("clickeditem", g.clickeditem);
  d.text("pressedtarget", g.pressedtarget);
  d.num("dblclicktime", g.dblclicktime);
  d.flag("actionfound", g.actionfound);
  d.line("actioncell", ipair(g.actioncell.x, g.actioncell.y));
  d.flag("rightclickhandled", g.rightclickhandled);
  d.flag("clickdeferred", g.clickdeferred);
  d.flag("releasedeferred", g.releasedeferred);
  d.flag("mousedisabled", g.mousedisabled);
  d.flag("cursorvisible", g.cursorvisible);
}

void texts(Tdump& d) {
  const auto& lines = std::as_const(g.textlines);
  Tkeynames names;
  for (int i = 1; i <= decltype(g.textlines)::high; ++i) {
    const RTextline& t = lines[i];
    // Unused lines are skipped before the key is made, so they take no part in the numbering of
    // equal names.
    if (t.name.empty()) continue;
    const std::string k = "text " + names(t.name, i) + " ";
    d.text(k + "shown", t.showntext);
    d.line(k + "position", pair(t.pos.x, t.pos.y));
    d.line(k + "font", inttostr(t.fontnum) + " colour " + colour(t.farbe) + " align " + inttostr(t.align));
    d.line(k + "visible", std::string(t.zeigen ? "1" : "0") + " fade " + inttostr(t.fadebyte) + " goesdown " +
                              (t.goesdown ? "1" : "0"));
    d.line(k + "bind", inttostr(t.binded) + " " + Tdump::quoted(t.bindtext));
  }
}

void speech(Tdump& d) {
  d.num("textpace", g.textpace);
  d.flag("speechtexton", g.speechtexton);
  const auto& chars = std::as_const(g.roomchars);
  const std::array<std::string, 128> charkey = charkeys();
  for (int j = 1; j <= 127; ++j) {
    const Rroomchar& c = chars[j];
    // Only characters who are speaking have lines here. Once speaktime reaches 0 both keys vanish
    // from the dump, even if the text is still stored.
    if (c.instance.empty() || c.speaktime <= 0) continue;
    const std::string& name = charkey[static_cast<std::size_t>(j)];
    d.text("speech " + name, c.speaktext);
    d.line("speechtime " + name, inttostr(c.speaktime) + " font " + inttostr(c.speakfont));
  }
  d.text("offspeech", g.offspeechtext);
  d.line("offspeechtime", inttostr(g.offspeechtime) + " voice " + (g.offspeechvoice ? "1" : "0"));
  d.line("offspeechpos", ipair(g.offspeechposx, g.offspeechposy));
}

void textentry(Tdump& d) {
  const Entertextstuff& t = g.textentry;
  d.flag("textentry", t.active);
  // giveover is the number of the variable that receives the entry. Outside the variable table
  // there is no such variable; v is then null and its name and text are written as empty strings.
  const bool variable = t.giveover >= 1 && t.giveover <= decltype(g.gameints)::high;
  const Rgameint* v = variable ? &std::as_const(g.gameints)[t.giveover] : nullptr;
  d.text("textentry variable", v ? v->name : "");
  // The entered text is read from the variable itself, while "textentry shown" further down is the
  // separate string held by the entry state.
  d.text("textentry text", v ? v->text : "");
  d.num("textentry cursor", t.cursorpos);
  d.num("textentry max", t.maxchar);
  d.text("textentry shown", t.showntext);
}

void menu(Tdump& d) {
  d.flag("menuopen", g.menuopen);
  d.flag("menushown", g.menushown);
  d.flag("menuconfirm", g.menuconfirm);
  d.text("menubutton", g.menubutton);
  d.text("confirmbutton", g.confirmbutton);
  d.num("menuslot", g.menuslot);
  d.flag("menuroomopen", g.menuroomopen);
  // Every slot has its line, also those with an empty name, so the keys are the same on each dump.
  for (int i = 1; i <= 10; ++i) d.text("savename " + inttostr(i), g.savenames[i]);
}

// Keys with a press pending, held or counting down.
void keys(Tdump& d) {
  for (int k = 0; k <= 255; ++k) {
    const Rkeystate& s = g.keystates[k];
    // A countdown of 0 or less counts as finished, so a key at rest leaves no line; with nothing
    // pressed the whole kind is empty.
    if (s.down == 0 && s.held == 0 && s.countdown <= 0) continue;
    d.line("key " + inttostr(k),
           "down " + inttostr(s.down) + " held " + inttostr(s.held) + " countdown " + inttostr(s.countdown));
  }
}

// ---- screen effects, bolts, particles and the shake ----------------------------------------
// Alphas as their alpha byte (0..255); reals in the engine's form.
std::string onoff(bool v) { return v ? "1" : "0"; }
// The alpha is the highest of the four bytes: 0x80FFFFFF gives 128. The value is unsigned, so the
// shift brings in zeros and the result stays within 0 to 255 for the cast.
std::string alphabyte(Cardinal v) { return inttostr(static_cast<int>(v >> 24)); }

void effects(Tdump& d) {
  const Reffects& e = g.effects;
  // Gives the overlays that fade one common form, with the alpha aimed at first and the present
  // one after "now", for example "on 1 alpha 128 now 64 fade 1".
  const auto overlay = [](bool on, Cardinal target, Cardinal now, bool fade) {
    return "on " + onoff(on) + " alpha " + alphabyte(target) + " now " + alphabyte(now) + " fade " + onoff(fade);
  };
  d.line("fx fog", overlay(e.fog, e.fogalpha, e.fognow, e.fogfade));
  d.line("fx noise", overlay(e.noise, e.noisealpha, e.noisenow, e.noisefade) + " frame " +
                         inttostr(e.noiseframe));
  d.line("fx colornoise", overlay(e.colornoise, e.colornoisealpha, e.colornoisenow, e.colornoisefade) +
                              " frame " + inttostr(e.colornoiseframe));
  d.line("fx scanlines", "on " + onoff(e.scanlines) + " alpha " + alphabyte(e.scanlinealpha));
  d.line("fx monitor", "on " + onoff(e.monitor) + " alpha " + alphabyte(e.monitoralpha) + " line " +
                           inttostr(e.monitorline));
  d.line("fx super8", "on " + onoff(e.super8) + " flicker " + inttostr(e.flicker) + " up " + onoff(e.flickerup) +
                          " dust " + inttostr(e.dustcount));
  d.line("fx slowmotion", "on " + onoff(e.slowmotion) + " target " + inttostr(e.slowtarget) + " now " +
                              inttostr(e.slownow) + " fade " + onoff(e.slowfade));
  d.line("fx flip", onoff(e.flip));
  d.line("fx mirror", onoff(e.mirror));
  d.line("fx pixelate", "on " + onoff(e.pixelate) + " level " + inttostr(e.pixellevel) + " blur " +
                            onoff(g.fxblurmode));
  d.line("fx glow", "on " + onoff(e.glow) + " type " + inttostr(e.glowtype) + " alpha " + alphabyte(e.glowalpha) +
                        " fade " + onoff(e.glowfade) + " shift " + realform(e.glowshift) + " rising " +
                        onoff(e.glowrising));
  d.line("fx heat", "on " + onoff(e.heat) + " level " + inttostr(e.heatlevel) + " fade " + onoff(e.heatfade) +
                        " count " + inttostr(e.heatcount) + " delay " + inttostr(e.heatdelay));
  // Lines 0..gameheight, one digit each.
  std::string lines;
  // The upper end is included, so a height of 480 gives 481 digits. The clamp stops at the end of
  // the array, and values above 9 are written as 9, which keeps one character per line and lets a
  // position in the string be read as a line number.
  for (int y = 0; y <= std::clamp<int>(g.gameheight, 0, decltype(e.heatlines)::high); ++y)
    lines += static_cast<char>('0' + std::min<int>(e.heatlines[y], 9));
  d.line("fx heatlines", lines);
  d.line("fx motionblur", "on " + onoff(e.motionblur) + " alpha " + alphabyte(e.motionalpha) + " count " +
                              inttostr(e.motioncount) + " capture " + onoff(e.ghostcapture) + " ghost " +
                              inttostr(e.ghostindex));
  std::string corners, targets;
  for (int c = 1; c <= 4; ++c) {
    // Each pair is added with a blank in front. The loop always adds four pairs, so the strings
    // are not empty and substr(1) below can drop the first blank.
    corners += " " + ipair(e.corners[c].x, e.corners[c].y);
    targets += " " + ipair(e.cornertargets[c].x, e.cornertargets[c].y);
  }
  d.line("fx drugged", "on " + onoff(e.drugged) + " strength " + inttostr(e.druggedstrength) + " keep " +
                           onoff(e.ghostkeepcorners));
  d.line("fx corners", corners.substr(1));
  d.line("fx cornertargets", targets.substr(1));
  d.line("fx underwater", "on " + onoff(e.underwater) + " count " + inttostr(e.underwatercount));
  d.line("fx classicdark", onoff(e.classicdark));
  d.line("fx whiteflash", "on " + onoff(e.whiteflash) + " in " + inttostr(e.flashin) + " out " +
                              inttostr(e.flashout) + " count " + inttostr(e.flashcount) + " alpha " +
                              inttostr(e.flashalpha));
  d.line("fx zoom", "on " + onoff(e.zoom) + " at " + ipair(e.zoomx, e.zoomy) + " target " + inttostr(e.zoomtarget) +
                        " now " + inttostr(e.zoomnow) + " fade " + onoff(e.zoomfade) + " slow " +
                        onoff(e.zoomfadeslow));
  d.line("fx negative", onoff(e.negative));
  d.line("fx warpspeed", "on " + onoff(e.warpspeed) + " strength " + inttostr(e.warpstrength));
  int bolts = 0;
  // Counts before listing, so that "bolts 0" is written when none is active.
  for (const Rbolt& b : std::as_const(g.bolts)) bolts += b.active ? 1 : 0;
  d.num("bolts", bolts);
  // The number in the key is the slot, so a bolt keeps its key while others start or end.
  for (int n = 1; n <= decltype(g.bolts)::high; ++n) {
    const Rbolt& b = std::as_const(g.bolts)[n];
    if (!b.active) continue;
    d.line("bolt " + inttostr(n), "from " + pair(b.x1, b.y1) + " to " + pair(b.x2, b.y2) + " color " +
                                      inttostr(b.color) + " points " + inttostr(b.points) + " jitter " +
                                      inttostr(b.jitter) + " interval " + inttostr(b.interval) + " countdown " +
                                      inttostr(b.countdown));
  }
  d.line("jiggle", "time " + inttostr(g.jiggletime) + " strength " + inttostr(g.jigglestrength) + " offset " +
                       ipair(g.jigglex, g.jiggley));
}

// The particle set, then each living particle.
void particles(Tdump& d) {
  const Rparticleset& p = g.particleset;
  d.line("particleset", "active " + onoff(p.active) + " source " + inttostr(p.source) + " speed " +
                            inttostr(p.speed) + " spawndelay " + inttostr(p.spawndelay) + " direction " +
                            inttostr(p.direction) + " rotation " + inttostr(p.rotation) + " variation " +
                            inttostr(p.speedvariation) + " states " + inttostr(p.statecount) + " layer " +
                            inttostr(p.layer));
  d.line("particledrift", realform(p.driftx) + " " + realform(p.drifty) + " target " + realform(p.targetdriftx) +
                              " " + realform(p.targetdrifty));
  d.line("particlespawn", "counter " + inttostr(p.spawncounter) + " index " + inttostr(g.particleindex) +
                              " warmup " + inttostr(g.particlewarmup));
  int alive = 0;
  // The same pattern as for the bolts: a total that is always present, then only the active slots
  // under their own numbers.
  for (const Rparticle& t : std::as_const(g.particles)) alive += t.active ? 1 : 0;
  d.num("particlesalive", alive);
  for (int n = 1; n <= decltype(g.particles)::high; ++n) {
    const Rparticle& t = std::as_const(g.particles)[n];
    if (!t.active) continue;
    d.line("particle " + inttostr(n), "at " + realform(t.x) + " " + realform(t.y) + " state " +
                                          inttostr(t.zustand) + " grace " + inttostr(t.grace));
  }
}

// Bounds the memory of a long run: the first 10,000 statements are kept and later ones are merely
// counted. tracestatement fills these variables, cleartrace empties them and trace() reads them.
constexpr std::size_t tracekept = 10'000;
std::vector<std::string> tracelines;
std::size_t tracecount = 0;

void trace(Tdump& d) {
  // This is the number of statements seen, not of lines kept. After 12,000 statements it says
  // 12000 while 10,000 trace lines follow, which shows that the end is missing.
  d.num("traced", static_cast<std::int64_t>(tracecount));
  for (std::size_t i = 0; i < tracelines.size(); ++i) d.line("trace " + inttostr(i + 1), tracelines[i]);
}

// ---- sound: the pools, the music slots and the volumes ----
std::string channelstate(audio::handle h) {
  if (h == 0) return "none";
  switch (audio::audiolayer().channelisactive(h)) {
    case audio::activeplaying: return "playing";
    case audio::activepaused: return "paused";
    default: return "stopped";
  }
}

void sound(Tdump& d) {
  d.line("soundslots", "next " + inttostr(g.nextsoundslot) + " loop " + inttostr(g.nextloopslot) + " speech " +
                           inttostr(g.speechslot));
  for (int k = 1; k <= 40; ++k) {
    const std::string& name = std::as_const(g.soundnames)[k];
    // The name decides whether a slot is listed, not the channel, so a sound that has ended still
    // appears as "stopped" or "none" as long as its name remains.
    if (!name.empty()) d.line("sound " + inttostr(k), Tdump::quoted(name) + " " + channelstate(g.soundchannels[k]));
  }
  for (int k = 1; k <= 10; ++k) {
    const std::string& name = std::as_const(g.loopnames)[k];
    if (!name.empty()) d.line("loop " + inttostr(k), Tdump::quoted(name) + " " + channelstate(g.loopchannels[k]));
  }
  for (int k = 1; k <= 20; ++k) {
    // Voices are listed by their handle, as no name is kept for them here.
    if (g.speechchannels[k] != 0) d.line("voice " + inttostr(k), channelstate(g.speechchannels[k]));
  }
  d.text("music", g.musicname);
  for (int k = 1; k <= 2; ++k) {
    // A slot may be fed by a module or a stream; if a module is set it is the one reported. With
    // neither, the handle is 0 and the line reads "none" without a word for the kind.
    const bool module = g.musicmodules[k] != 0;
    const audio::handle h = module ? g.musicmodules[k] : g.musicstreams[k];
    d.line("music " + inttostr(k), std::string(module ? "module " : h != 0 ? "stream " : "") + channelstate(h) +
                                       " volume " + inttostr(k == 1 ? g.musicvol1 : g.musicvol2));
  }
  d.line("crossfade", inttostr(g.crossfadepos) + " target " + inttostr(g.crossfadetarget) + " step " +
                          inttostr(g.musicfadestep));
  d.line("musicvolume", inttostr(g.musicvolnow) + " set " + inttostr(g.musicvolset));
  d.line("musicducking", realform(g.musicducking) + " speechactive " + (g.speechactive ? "1" : "0"));
  d.num("speechvolume", g.speechvol);
  d.num("dsp", g.currentdsp);
}

// What each seam of the engine holds (host/host.h's seamreport).
void seams(Tdump& d) {
  // Making the report briefly installs nullptr in some of the seams and then puts the old value
  // back, so this kind, and with it "all", belongs on the main thread.
  for (const std::string& l : seamreport()) {
    // A report line such as "seam host default" is split at its last blank into the key "seam
    // host" and the value "default". Splitting at the first blank would give all seams the same
    // key.
    const std::size_t value = l.rfind(' ');
    d.line(l.substr(0, value), l.substr(value + 1));
  }
}

// One row of the table: the word a caller asks for and the procedure that writes the lines for it.
struct Rdumpkind {
  std::string name;
  std::function<void(Tdump&)> write;
};

// The table is built on the first call and lives until the program ends. Its order is the order of
// the lines in an "all" dump and of the names from dumpkinds. The name "all" is taken by dumpstate
// and must not be used for a row.
const std::vector<Rdumpkind>& kinds() {
  static const std::vector<Rdumpkind> table = {
      {"vars", vars},       {"console", console},     {"engine", engine},     {"waits", waits},
      {"timers", timers},   {"functions", functions}, {"cutscene", cutscene}, {"textscene", textscene},
      {"queues", queues},   {"positions", positions}, {"rooms", rooms},       {"chars", chars},
      {"objects", objects}, {"inventory", inventory}, {"hover", hover},       {"actiontext", actiontext},
      {"mouse", mouse},     {"texts", texts},         {"speech", speech},     {"textentry", textentry},
      {"menu", menu},       {"keys", keys},           {"effects", effects},   {"particles", particles},
      {"sound", sound},     {"seams", seams},
      {"trace", trace},
  };
  return table;
}

}  // namespace

// Derived from the table once, so a new row shows up here by itself. The returned reference stays
// valid as long as the program runs.
const std::vector<std::string>& dumpkinds() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& k : kinds()) n.push_back(k.name);
    return n;
  }();
  return names;
}

void tracestatement(const std::string& context, const std::string& statement) {
  // The count goes up before the comparison: statement 10,000 is still kept, and 10,001 is counted
  // only. The context and the statement are joined by "|", as in "main|wait".
  if (++tracecount <= tracekept) tracelines.push_back(context + "|" + statement);
}

// Both have to be reset together. If the count stayed at the limit, no statement would be kept
// after clearing.
void cleartrace() {
  tracelines.clear();
  tracecount = 0;
}

// Appends to out without clearing it, so a caller can collect several kinds by repeated calls. An
// unknown kind returns false and leaves out as it was.
bool dumpstate(std::string_view kind, std::vector<Rdumpline>& out) {
  Tdump d(out);
  bool found = false;
  for (const auto& k : kinds()) {
    if (kind != "all" && kind != k.name) continue;
    k.write(d);
    found = true;
  }
  return found;
}

// Looks for one exact line in a complete dump. On failure, found receives the lines that have the
// same key, so a caller can show the actual values next to the expected one. Keys and texts are
// UTF-8 at this point, so line has to be as well.
bool statehasline(const std::string& line, std::vector<std::string>& found) {
  std::vector<Rdumpline> all;
  dumpstate("all", all);
  // The line's key is the longest key of the state that begins it.
  std::size_t keylength = 0;
  for (const auto& l : all) {
    // An exact match returns before found is cleared, so its contents mean something only after a
    // false result.
    if (l.text == line) return true;
    // A key counts only if the line ends there or goes on with a blank: "pictures cha12 1" does
    // not begin with the key "pictures cha1". The length is compared first so that the index stays
    // inside the line.
    const bool begins = line.size() == l.key.size() || (line.size() > l.key.size() && line[l.key.size()] == ' ');
    // Keys may begin one another: "textentry cursor 5" fits both "textentry" and "textentry
    // cursor". Taking the longest picks the cursor line and not the flag.
    if (begins && line.compare(0, l.key.size(), l.key) == 0) keylength = std::max(keylength, l.key.size());
  }
  found.clear();
  // No key fits the line, so found stays empty; this tells an unknown or absent entry from one
  // with another value.
  if (keylength == 0) return false;
  const std::string key = line.substr(0, keylength);
  for (const auto& l : all) {
    // More than one line can match, since all lines of the console log share the key "console";
    // they are added in the order of the dump.
    if (l.key == key) found.push_back(l.text);
  }
  return false;
}

}  // namespace vm
