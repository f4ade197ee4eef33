// State dumps, one procedure per kind; a later kind (characters, objects,
// rooms, inventories) is one more procedure and one more row of the table.
#include "host/dump.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "core/codepage.h"
#include "core/convert.h"
#include "state/globals.h"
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
  explicit Tdump(std::vector<Rdumpline>& out) : out_(out) {}

  void line(const std::string& key, const std::string& value) {
    const std::string k = toutf8(key);
    out_.push_back({k, value.empty() ? k : k + " " + toutf8(value)});
  }
  void num(const std::string& key, std::int64_t v) { line(key, inttostr(v)); }
  void flag(const std::string& key, bool v) { line(key, v ? "1" : "0"); }
  void text(const std::string& key, const std::string& v) { line(key, quoted(v)); }

  static std::string quoted(const std::string& v) { return "\"" + v + "\""; }

 private:
  std::vector<Rdumpline>& out_;
};

void vars(Tdump& d) {
  for (const Rgameint& v : g.gameints) {
    if (v.name.empty()) continue;
    if (v.isstring) {
      d.text("str " + v.name, v.text);
    } else {
      d.line("num " + v.name, inttostr(v.wert) + " " + realform(v.kommawert));
    }
  }
  for (const RGamebool& b : g.gamebools) {
    if (!b.name.empty()) d.flag("bool " + b.name, b.checked);
  }
}

void console(Tdump& d) {
  for (const std::string& l : g.console.liste) d.line("console", l);
}

void engine(Tdump& d) {
  d.text("gamestate", std::string(statetext(g.gamestate)));
  d.text("fadestate", std::string(statetext(g.fadestate)));
  d.text("room", g.activeroom >= 1 && g.activeroom <= 1000 ? g.rooms[g.activeroom].name : "");
  d.num("stepcounter", g.stepcounter);
  d.text("pendingcommand", g.pendingcommand);
  d.num("pendingcountdown", g.pendingcountdown);
  d.text("focuschar", g.focuschar);
  d.text("currentcommand", g.currentcommand);
  d.num("selfchar", g.selfchar);
  d.text("laststatement", g.laststatement);
  d.flag("realwaiting", g.realwaiting);
  d.line("timerspeed", realform(host().timerspeed()));
  d.flag("closerequested", headlesshost().closerequested);
}

void waits(Tdump& d) {
  d.num("waitmain", g.waitmain);
  d.num("waitcut", g.waitcut);
  d.num("waitloop1", g.waitloop1);
  d.num("waitloop2", g.waitloop2);
}

void timers(Tdump& d) {
  int count = 0;
  for (const std::string& t : g.timercommands) count += t.empty() ? 0 : 1;
  d.num("timers", count);
  for (int t = 1; t <= 100; ++t) {
    if (!g.timercommands[t].empty())
      d.line("timer " + inttostr(t), inttostr(g.timercounts[t]) + " " + Tdump::quoted(g.timercommands[t]));
  }
}

void functions(Tdump& d) {
  int count = 0;
  for (const Rfunction& f : g.functionslots) count += f.scriptname.empty() ? 0 : 1;
  d.num("functions", count);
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
  for (int i = 1; i <= 9; ++i) {
    if (!g.textchoices[i].empty()) d.text("choice " + inttostr(i), g.textchoices[i]);
  }
}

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
  for (int i : {1, 2, 3, 5}) ctx(i);
  for (int n = 1; n <= 100; ++n) {
    if (!g.functionslots[n].scriptname.empty()) ctx(n + 5);
  }
}

// Single-precision fields in their shortest form ("0.4", not the double
// nearest to the float).
std::string flt(Single v) {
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
  // Pictures registered, by the prefix of their keys ("roo", "cha1", ...).
  std::map<std::string, int> pictures;
  for (const Rimg& img : g.imagetable) {
    if (img.id != -1 && !img.name.empty()) ++pictures[img.name.substr(0, img.name.find('_'))];
  }
  for (const auto& [prefix, count] : pictures) d.num("pictures " + prefix, count);
  const auto& all = std::as_const(g.rooms);
  for (int r = 1; r <= std::clamp(g.roomcount, 0, decltype(g.rooms)::high); ++r) {
    const Rroom& room = all[r];
    if (room.name.empty()) continue;
    const std::string k = "room " + room.name + " ";
    d.line(k + "scroll", ipair(room.position.x, room.position.y));
    d.line(k + "scrolltarget", ipair(room.sollpos.x, room.sollpos.y));
    d.line(k + "light", inttostr(room.lightist[1]) + " " + inttostr(room.lightist[2]) + " " + inttostr(room.lightist[3]));
  }
}

void chars(Tdump& d) {
  for (int j = 1; j <= 127; ++j) {
    const Rroomchar& c = g.roomchars[j];
    if (c.instance.empty()) continue;
    const std::string k = "char " + c.instance + " ";
    d.text(k + "room", c.iswhere);
    d.line(k + "position", pair(c.position.x, c.position.y));
    d.line(k + "walkpixel", pair(c.walkpixel.x, c.walkpixel.y));
    const int r = findroom(c.iswhere);
    const double cs = r != -1 && g.rooms[r].doppelwalkmap ? g.finecell : g.coarsecell;
    if (cs > 0) {
      d.line(k + "cell", ipair(positioncell(c.position.x - c.walkpixel.x, cs), positioncell(c.position.y - c.walkpixel.y, cs)));
    }
    d.line(k + "walkto", ipair(c.walkto.x, c.walkto.y));
    d.num(k + "action", c.aktion);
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
  for (int r = 1; r <= std::clamp(g.roomcount, 0, decltype(g.rooms)::high); ++r) {
    const Rroom& room = all[r];
    if (room.name.empty()) continue;
    for (int o = 1; o <= std::clamp(room.maxobj, 0, Rroomobjects::high); ++o) {
      const Rroomobj& ob = room.objekt[o];
      if (ob.instance.empty()) continue;
      const std::string k = "obj " + room.name + " " + ob.instance + " ";
      d.num(k + "state", ob.zustand);
      d.num(k + "frame", ob.zustand >= 1 && ob.zustand <= 10 ? ob.ani_pos[ob.zustand] : 0);
      d.line(k + "position", pair(ob.position.x, ob.position.y));
      d.line(k + "target", ipair(ob.sollpos.x, ob.sollpos.y));
      d.line(k + "speed", realform(ob.movespeed) + " " + pair(ob.speedxy.x, ob.speedxy.y));
      d.num(k + "alpha", ob.alphaist);
      d.line(k + "light", inttostr(ob.lightist[1]) + " " + inttostr(ob.lightist[2]) + " " + inttostr(ob.lightist[3]));
    }
  }
}

constexpr std::size_t tracekept = 10'000;
std::vector<std::string> tracelines;
std::size_t tracecount = 0;

void trace(Tdump& d) {
  d.num("traced", static_cast<std::int64_t>(tracecount));
  for (std::size_t i = 0; i < tracelines.size(); ++i) d.line("trace " + inttostr(i + 1), tracelines[i]);
}

struct Rdumpkind {
  std::string name;
  std::function<void(Tdump&)> write;
};

const std::vector<Rdumpkind>& kinds() {
  static const std::vector<Rdumpkind> table = {
      {"vars", vars},     {"console", console},     {"engine", engine},     {"waits", waits},
      {"timers", timers}, {"functions", functions}, {"cutscene", cutscene}, {"textscene", textscene},
      {"queues", queues}, {"positions", positions}, {"rooms", rooms},   {"chars", chars},
      {"objects", objects}, {"trace", trace},
  };
  return table;
}

}  // namespace

const std::vector<std::string>& dumpkinds() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& k : kinds()) n.push_back(k.name);
    return n;
  }();
  return names;
}

void tracestatement(const std::string& context, const std::string& statement) {
  if (++tracecount <= tracekept) tracelines.push_back(context + "|" + statement);
}

void cleartrace() {
  tracelines.clear();
  tracecount = 0;
}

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

bool statehasline(const std::string& line, std::vector<std::string>& found) {
  std::vector<Rdumpline> all;
  dumpstate("all", all);
  // The line's key is the longest key of the state that begins it.
  std::size_t keylength = 0;
  for (const auto& l : all) {
    if (l.text == line) return true;
    const bool begins = line.size() == l.key.size() || (line.size() > l.key.size() && line[l.key.size()] == ' ');
    if (begins && line.compare(0, l.key.size(), l.key) == 0) keylength = std::max(keylength, l.key.size());
  }
  found.clear();
  if (keylength == 0) return false;
  const std::string key = line.substr(0, keylength);
  for (const auto& l : all) {
    if (l.key == key) found.push_back(l.text);
  }
  return false;
}

}  // namespace vm
