// The twenty conditions of the script language, tested on the lower-cased
// statement in a fixed order; ifnot_ inverts them.
#include <algorithm>
#include <string>
#include <utility>

#include "script/script_local.h"
#include "core/convert.h"
#include "state/expressions.h"
#include "state/fields.h"
#include "state/lookups.h"
#include "state/settings.h"
#include "state/globals.h"

namespace vm {

namespace {

// The quotes are part of the value, just as cmdsetfocus stores it, so the bare word none from a
// script must be translated before it is compared.
constexpr std::string_view nofocus = "\"none\"";

bool istrue(std::string_view s) { return s == "true" || s == "1"; }
bool isfalse(std::string_view s) { return s == "false" || s == "0"; }

std::string subst(std::string_view s) { return substitutevars(s, false); }

// A value: "<n" less than n, ">n" greater than n, else equal to n, the
// argument evaluated first. A number that is no integer fails the test.
bool compare(double x, std::string_view argument) {
  const std::string v = evalexpression(argument);
  std::string_view n = v;
  char op = '=';
  // The sign is looked for in the evaluated text, so a variable may supply it. For "<5" the number
  // is 5 and an x of 4.5 passes; without a sign, 4.5 does not equal 4.
  if (!n.empty() && (n.front() == '<' || n.front() == '>')) {
    op = n.front();
    n.remove_prefix(1);
  }
  int k = 0;
  if (!tryint(n, k)) return false;
  if (op == '<') return x < k;
  if (op == '>') return x > k;
  return x == k;
}

// Windows virtual-key numbers of the key names (upper case).
int keycode(std::string_view key) {
  // For digits and capital letters the key number is the character code itself, so no table entry
  // is needed.
  if (key.size() == 1 && ((key[0] >= '0' && key[0] <= '9') || (key[0] >= 'A' && key[0] <= 'Z'))) return key[0];
  static const std::pair<std::string_view, int> names[] = {
      {"ESC", 27},   {"SPACE", 32}, {"UP", 38},   {"DOWN", 40}, {"RIGHT", 39}, {"LEFT", 37},
      {"ENTER", 13}, {"CTRL", 17},  {"STRG", 17}, {"ALT", 18},  {"SHIFT", 16}, {"BACKSPACE", 8},
  };
  for (const auto& [name, code] : names) {
    if (key == name) return code;
  }
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int n = 0;
    // F1 to F10 become 112 to 121. The test on the first digit refuses spellings such as F01, and
    // F11 and above fall through to -1.
    if (tryint(key.substr(1), n) && n >= 1 && n <= 10 && key[1] != '0') return 111 + n;
  }
  return -1;
}

const Rroomchar* roomchar(std::string_view instance) {
  const int i = roomcharindex(instance);
  return i == -1 ? nullptr : &std::as_const(g.roomchars)[i];
}

// The first room object of that instance name: rooms in table order,
// objects 1..maxobj of each (through the world's object index).
const Rroomobj* roomobject(std::string_view instance) {
  static std::vector<Robjref> refs;
  findobjects(instance, true, refs);
  if (refs.empty()) return nullptr;
  // The first match counts here, whereas cmdlinkchar takes the last one.
  return &std::as_const(g.rooms)[refs.front().room].objekt[refs.front().obj];
}

// Removes at most one bracket from each end, so "[month]" and "month" name the same built-in
// value.
std::string stripbrackets(std::string_view s) {
  if (!s.empty() && s.front() == '[') s.remove_prefix(1);
  if (!s.empty() && s.back() == ']') s.remove_suffix(1);
  return std::string(s);
}

bool hasitem(std::string who, const std::string& item) {
  // "self" is resolved before the test for nobody, so with no focus it searches the global
  // inventories instead of a character's.
  if (who == "self") who = g.focuschar;
  if (who == "off" || who == nofocus) {
    for (const TStringList& inv : g.globalinventory) {
      if (inv.IndexOf(item) != -1) return true;
    }
    return false;
  }
  const Rroomchar* c = roomchar(who);
  if (!c) return false;
  for (const TStringList& inv : c->inventory) {
    if (inv.IndexOf(item) != -1) return true;
  }
  return false;
}

bool ifstring(const std::string& a1, const std::string& a2) {
  const std::string bare = stripbrackets(a1);
  std::string value;
  if (bare == "currentroom" || bare == "month") {
    value = subst("[" + bare + "]");
  } else {
    // The argument is substituted first, so a placeholder can supply the variable's name. An
    // unknown variable leaves the value empty, which equals an empty second argument.
    const int slot = variableindex(subst(a1));
    if (slot != -1) value = std::as_const(g.gameints)[slot].text;
  }
  // The statement was lower-cased before it got here, so the stored text must be too, or a capital
  // letter would make the test fail.
  return lowercase(value) == subst(a2);
}

bool ifnum(const std::string& a1, const std::string& a2) {
  static const std::string_view builtins[] = {"mousex", "mousey", "day",    "year",  "charx", "chary",  "charzoom",
                                              "hour",   "second", "minute", "roomx", "roomy", "roompx", "roompy"};
  static const std::string_view prefixes[] = {"charx:", "chary:", "objx:", "objy:", "charzoom:"};
  const std::string bare = stripbrackets(a1);
  std::string value;
  bool found = std::find(std::begin(builtins), std::end(builtins), bare) != std::end(builtins);
  // Here the text up to the colon decides, and whatever follows it is passed on inside the
  // brackets for substitution.
  for (const std::string_view p : prefixes) found = found || bare.compare(0, p.size(), p) == 0;
  if (found) {
    value = subst("[" + bare + "]");
  } else {
    const std::string name = subst(a1);
    int slot = std::as_const(g.recentnums).newest(name, g.gameints.low, g.gameints.high);
    // The table's last slot is not searched.
    if (slot == -1) slot = variableindex(name);
    if (slot == decltype(g.gameints)::high) slot = -1;
    if (slot != -1) {
      value = inttostr(std::as_const(g.gameints)[slot].wert);
    } else {
      // A variable that was not found counts as 0, so a test against 0 holds. The name is
      // remembered so that the console warns once and not at each test.
      value = "0";
      if (g.numwarnings.IndexOf(name) == -1) {
        g.numwarnings.Add(name);
        consoleadd("Warning : Variable " + name + " was used with if_num before being set with setnum!");
      }
    }
  }
  int v = 0;
  if (value.empty() || !tryint(value, v)) return false;
  return compare(v, a2);
}

bool iftextscene(std::string scene, const std::string& level, const std::string& row, const std::string& state) {
  if (scene == "self") scene = g.textmode.name_of_scene;
  const int s = scriptindex(scene);
  int l = 0, r = 0;
  // Both numbers must lie in 1 to 9 before they index the rows. A stored value other than 0 or 1
  // matches neither true nor false.
  if (s == -1 || !tryint(level, l) || !tryint(row, r) || l < 1 || l > 9 || r < 1 || r > 9) return false;
  const ShortInt shown = std::as_const(g.textmode).rows[s][l][r];
  return (shown == 1 && istrue(state)) || (shown == 0 && isfalse(state));
}

bool ifbool(const std::string& name, const std::string& state) {
  RGamebool* b = nullptr;
  for (RGamebool& v : g.gamebools) {
    if (v.name == name) {
      b = &v;
      break;
    }
  }
  // Testing an unknown name also creates it: it takes the first unnamed slot and starts as false.
  // With no slot left the condition fails whichever state was asked for.
  if (!b) {
    for (RGamebool& v : g.gamebools) {
      if (v.name.empty()) {
        b = &v;
        b->name = name;
        b->checked = false;
        break;
      }
    }
  }
  if (!b) return false;
  return (b->checked && istrue(state)) || (!b->checked && isfalse(state));
}

// The test of the condition the lower-cased statement names; none when it
// names none.
Tcondition evaluate(std::string_view l) {
  auto is = [&](std::string_view name) { return l.compare(0, name.size(), name) == 0; };
  // Other statements leave here before their arguments are taken apart; none tells the caller that
  // this was no condition.
  if (!is("if_")) return Tcondition::none;
  const std::string args = getargs(l);
  auto a = [&](int n) { return getfield(args, n); };
  bool holds = false;
  if (is("if_room")) {
    holds = g.activeroom > 0 && g.rooms.inrange(g.activeroom) && g.rooms[g.activeroom].name == lowercase(subst(a(1)));
  } else if (is("if_touch")) {
    g.touchcache = touchflags();
    const bool touch = (g.touchcache & (2 | 8)) != 0;
    holds = (touch && a(1) == "true") || (!touch && a(1) == "false");
  } else if (is("if_ischar")) {
    holds = g.selfchar >= 1 && g.selfchar <= 127 && g.roomchars[g.selfchar].instance == subst(a(1));
  } else if (is("if_mousewheel")) {
    const std::string dir = uppercase(a(1));
    Integer* count = dir == "DOWN" ? &g.mousedata.wheelisdown : dir == "UP" ? &g.mousedata.wheelisup : nullptr;
    // A counted wheel turn is used up by the test that sees it, so a second test of the same
    // direction needs a new turn.
    if (count && *count > 0) {
      *count = 0;
      holds = true;
    }
  } else if (is("if_keypressed")) {
    const int k = keycode(uppercase(subst(a(1))));
    // Reading the held state changes nothing, so this condition can hold again while the key stays
    // down.
    holds = k >= 0 && g.keystates[k].held != 0;
  } else if (is("if_keydown")) {
    const int k = keycode(uppercase(subst(a(1))));
    // Unlike if_keypressed, this uses up the press: the mark is cleared, and the next test fails
    // until it is set again.
    if (k >= 0 && g.keystates[k].down != 0) {
      g.keystates[k].down = 0;
      g.keystates[k].countdown = -1;
      holds = true;
    }
  } else if (is("if_hasitem")) {
    holds = hasitem(subst(a(1)), subst(a(2)));
  } else if (is("if_yobj") || is("if_xobj")) {
    const Rroomobj* o = roomobject(subst(a(1)));
    holds = o && compare(is("if_yobj") ? o->position.y : o->position.x, a(2));
  } else if (is("if_string")) {
    holds = ifstring(a(1), a(2));
  } else if (is("if_num")) {
    holds = ifnum(a(1), a(2));
  } else if (is("if_charin")) {
    std::string who = subst(a(1));
    if (who == "self") who = g.focuschar;
    const Rroomchar* c = roomchar(who);
    holds = c && c->iswhere == subst(a(2));
  } else if (is("if_focus")) {
    // The whole argument text is taken here, not the first field, so a semicolon would become part
    // of the name.
    std::string who = subst(args);
    if (who == "none") who = nofocus;
    holds = g.focuschar == who;
  } else if (is("if_textscene")) {
    holds = iftextscene(subst(a(1)), a(2), a(3), a(4));
  } else if (is("if_givelink")) {
    holds = lowercase(g.givelinkitem) == args;
  } else if (is("if_link")) {
    const std::string item = a(1);
    // "[empty]" holds with no link item and "[any]" or "any" with some item; other text must equal
    // the item's name.
    holds = (g.linkitem.empty() && item == "[empty]") || (!g.linkitem.empty() && (item == "[any]" || item == "any")) ||
            g.linkitem == item;
  } else if (is("if_bool")) {
    holds = ifbool(subst(a(1)), subst(a(2)));
  } else if (is("if_obj")) {
    const Rroomobj* o = roomobject(subst(a(1)));
    holds = o && compare(o->zustand, a(2));
  } else if (is("if_item")) {
    const std::string name = subst(a(1));
    // The count is held to the table's size before the loop, so a count that is too large cannot
    // lead past the last item.
    const int count = std::clamp(g.itemcount, 0, decltype(g.items)::high);
    for (int i = 1; i <= count; ++i) {
      if (g.items[i].name == name) {
        holds = compare(g.items[i].zustand, a(2));
        break;
      }
    }
  } else if (is("if_command")) {
    holds = g.currentcommand == a(1);
  } else {
    return Tcondition::none;
  }
  return holds ? Tcondition::holds : Tcondition::fails;
}

}  // namespace

// Tests one statement on a lower-cased copy and reports holds, fails or none. An "ifnot" form is
// rewritten to its plain form, so "ifnot_room" is evaluated as "if_room" and the answer is turned
// round at the end.
Tcondition testcondition(std::string_view statement) {
  Tkepttext lowered;
  std::string& l = lowered.text;
  lowercase(statement, l);
  bool invert = false;
  if (l.compare(0, 5, "ifnot") == 0) {
    invert = true;
    l.erase(2, 3);  // "if" and what follows "ifnot"
  }
  Tcondition result = Tcondition::none;
  try {
    result = evaluate(l);
  } catch (const std::exception& e) {
    scriptnotice(std::string(e.what()) + " in: " + std::string(statement.substr(0, 80)));
    // An error fails the condition for "ifnot" too, because this returns before the inversion. The
    // notice carries at most 80 characters of the statement.
    return Tcondition::fails;
  }
  // None is not inverted: a statement that is no condition must not turn into one that holds.
  if (invert && result != Tcondition::none) {
    result = result == Tcondition::holds ? Tcondition::fails : Tcondition::holds;
  }
  return result;
}

}  // namespace vm
