// The developer console: opening and closing, scrolling the log, the history
// of typed lines, and the console commands, which report on rooms, objects,
// characters, functions, variables and text lines; any other line runs as a
// script statement.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert.h"
#include "script/script.h"
#include "state/settings.h"
#include "world/world_local.h"

namespace vm {

namespace {

constexpr char consolemark = '\xA6';  // "¦": engine lines, skipped by the history
constexpr unsigned char consolebackspace = 8;
constexpr unsigned char consoledelete = 127;
constexpr unsigned char consolepilcrow = 182;

void consoleseparator() { consolenotice("--------------------------------"); }

std::string inquotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

template <class Channels>
std::string lighttext(const Channels& light) {
  return inttostr(light[1]) + ";" + inttostr(light[2]) + ";" + inttostr(light[3]);
}

// The pos-th line (1 = the newest) among the log lines that do not begin
// with "¦"; empty when there are fewer.
std::string historyline(int pos) {
  const TStringList& log = g.console.liste;
  int seen = 0;
  for (int i = log.Count() - 1; i >= 0; --i) {
    const std::string& line = log[i];
    if (!line.empty() && line.front() == consolemark) continue;
    if (++seen == pos) return line;
  }
  return {};
}

// ---- the console commands ----------------------------------------------------------------------
// "room " + name (case kept): size, scroll position in coarse cells, light.
void reportroom(const std::string& line) {
  consoleadd(line);
  const std::string name(trimblanks(std::string_view(line).substr(5)));
  const int r = findroom(name);
  if (r < 1) {
    consolenotice("Room " + inquotes(name) + " not found.");
    return;
  }
  const Rroom& room = std::as_const(g.rooms)[r];
  // No game loaded: no cell size, the position reads 0/0.
  const int cell = g.coarsecell;
  consoleseparator();
  consolenotice("Room " + inquotes(name));
  consoleseparator();
  consolenotice("Width : " + inttostr(room.width) + " Height : " + inttostr(room.height));
  consolenotice("Viewposition : " + inttostr(cell > 0 ? room.position.x / cell : 0) + "/" +
                inttostr(cell > 0 ? room.position.y / cell : 0));
  consolenotice("Light : " + lighttext(room.light));
}

// "object" + name (case kept): the first room object of that instance name.
void reportobject(const std::string& line) {
  consoleadd(line);
  const std::string name(trimblanks(std::string_view(line).substr(6)));
  static std::vector<Robjref> found;
  findobjects(name, true, found);
  if (found.empty()) {
    consolenotice("Object " + inquotes(name) + " not found.");
    return;
  }
  const Rroomobj& obj = std::as_const(g.rooms)[found.front().room].objekt[found.front().obj];
  consoleseparator();
  consolenotice("Object " + inquotes(name));
  consoleseparator();
  consolenotice("State : " + inttostr(obj.zustand));
  consolenotice("Position : " + inttostr(roundint(obj.position.x)) + "/" + inttostr(roundint(obj.position.y)));
  consolenotice("Light : " + lighttext(obj.lightist));
}

// "char " + name (lower-cased): the room character 1..127 of that instance
// name, with its cell on the walk map of its room.
void reportcharacter(const std::string& line) {
  consoleadd(line);
  const std::string name(trimblanks(std::string_view(lowercase(line)).substr(4)));
  const Rroomchar* found = nullptr;
  for (int j = 1; j <= 127 && !name.empty(); ++j) {
    const Rroomchar& c = std::as_const(g.roomchars)[j];
    if (c.instance == name) {
      found = &c;
      break;
    }
  }
  if (!found) {
    consolenotice("Character " + inquotes(name) + " not found.");
    return;
  }
  const Rroomchar& c = *found;
  // A character in no known room counts in coarse cells.
  const int r = findroom(c.iswhere);
  const bool fine = r >= 1 && std::as_const(g.rooms)[r].doppelwalkmap;
  const double cell = fine ? g.finecell : g.coarsecell;
  const auto walkcell = [cell](double pixel) { return std::int64_t{truncint(pixel / cell)} + 1; };
  consoleseparator();
  consolenotice("Character " + inquotes(name));
  consoleseparator();
  consolenotice("Where : " + c.iswhere);
  consolenotice("Char Zoom : " + inttostr(c.charzoom_ist) + "%");
  consolenotice("Position  (Pixel): " + inttostr(roundint(c.position.x)) + "/" + inttostr(roundint(c.position.y)));
  consolenotice("Position  (Walkmap): " + inttostr(walkcell(c.position.x - c.walkpixel.x)) + "/" +
                inttostr(walkcell(c.position.y - c.walkpixel.y)));
  consolenotice("Light : " + lighttext(c.lightist));
}

void reportfunctions(const std::string& line) {
  consoleadd(line);
  consoleseparator();
  consolenotice("Functions currently running");
  consoleseparator();
  bool any = false;
  for (const Rfunction& f : std::as_const(g.functionslots)) {
    if (f.scriptname.empty()) continue;
    consolenotice("   -" + f.scriptname);
    any = true;
  }
  if (!any) consolenotice("The are no functions in progress.");
}

void reportvariables(const std::string& line) {
  consoleadd(line);
  int named = 0;
  for (const Rgameint& v : std::as_const(g.gameints))
    if (!v.name.empty()) ++named;
  consolenotice("There are currently " + inttostr(named) + " numbers and strings in use.");
}

// The text lines' own texts are logged as typed lines, without "¦".
void reporttextouts(const std::string& line) {
  consoleadd(line);
  consoleseparator();
  consolenotice("Textout Strings used so far");
  consoleseparator();
  for (const RTextline& t : std::as_const(g.textlines))
    if (!t.showntext.empty()) consoleadd(inquotes(t.name) + " : " + t.showntext);
}

// The first command whose word begins the line (compared in lower case) is
// carried out; a line that begins with none is a script statement.
void consolecommand(std::string line) {
  std::string lower = lowercase(line);
  const auto is = [&lower](std::string_view word) { return lower.starts_with(word); };
  if (is("room ")) return reportroom(line);
  if (is("object")) return reportobject(line);
  if (is("character")) {
    line = "char " + line.substr(9);
    lower = lowercase(line);
  }
  if (is("char ")) return reportcharacter(line);
  if (is("functions")) return reportfunctions(line);
  if (is("variables")) return reportvariables(line);
  if (is("textouts")) return reporttextouts(line);
  if (is("fpsgraph")) {
    g.showfpsgraph = !g.showfpsgraph;
    consolenotice("fpsgraph");
    return;
  }
  if (is("timer")) return;
  docommand(line);
  consoleadd(line);
}

// Enter: the input line, trimmed, runs; the line is emptied first, so that a
// statement that reaches the keyboard again finds it empty.
void runconsoleline() {
  Rkonsole& c = g.console;
  c.pos = 0;
  c.scrollpos = 0;
  std::string line(trimblanks(c.zeile));
  c.zeile.clear();
  if (!line.empty()) consolecommand(std::move(line));
}

}  // namespace

void toggleconsole() {
  Rkonsole& c = g.console;
  if (!c.active) {
    c.active = true;
    g.mousedisabled = true;
    g.cursorvisible = false;
  } else {
    c.active = false;
    g.mousedisabled = false;
    c.pos = 0;
    c.scrollpos = 0;
    g.cursorvisible = true;
  }
}

void closeconsole() {
  g.console.active = false;
  g.mousedisabled = false;
  g.cursorvisible = true;
}

void consolekey(int key) {
  Rkonsole& c = g.console;
  switch (key) {
    case vk::pageup:
      if (c.scrollpos + 2 < c.liste.Count()) c.scrollpos += 2;
      break;
    case vk::pagedown:
      if (c.scrollpos > 0) c.scrollpos = std::max(c.scrollpos - 2, 0);
      break;
    case vk::up:
      if (c.pos < c.maxpos) c.zeile = historyline(++c.pos);
      break;
    case vk::down:
      if (c.pos > 0) c.zeile = --c.pos > 0 ? historyline(c.pos) : std::string();
      break;
    case vk::enter:
      runconsoleline();
      break;
    default:
      break;
  }
}

void consoletype(char character) {
  std::string& line = g.console.zeile;
  const auto b = static_cast<unsigned char>(character);
  if (b == consolebackspace) {
    if (!line.empty()) line.pop_back();
    return;
  }
  if (b < 32 || character == devkeychar || character == '{' || character == '}' || b == consoledelete ||
      b == consolepilcrow)
    return;
  line += character;
}

}  // namespace vm
