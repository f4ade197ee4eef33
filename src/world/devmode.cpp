// Developer mode in the step: the developer key, the frame-time graph, the
// burst guard, and the two files a game's author drops into the program
// folder while the game runs: the quit request and the live script update.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/clock.h"
#include "core/convert.h"
#include "core/files.h"
#include "state/fields.h"
#include "state/lookups.h"
#include "state/names.h"
#include "state/settings.h"
#include "sys/host.h"
#include "world/world_local.h"

namespace vm {

namespace {

namespace fs = std::filesystem;

constexpr double msperday = 86400000.0;

// The steps one frame of the frame timer may run at most.
constexpr int burststeps = 8;

// The clock in whole milliseconds: the resolution at which the burst guard
// sees it move.
double clockms() { return std::round(engineclock().now() * msperday); }

// One logic step as a fraction of a day; start-up sets it, 20 ms until then.
double stepunit() { return g.steptimeunit > 0 ? g.steptimeunit : 20.0 / msperday; }

// Only a regular file is a request: a folder or a pipe of the same name is
// left alone (a pipe would block the step).
bool requestfile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

void removerequest(const fs::path& p) {
  std::error_code ec;
  if (!fs::remove(p, ec) || ec) consolenotice("Could not delete " + p.filename().string() + ".");
}

// The update's lines after the first, as the file holds them (LF or CR LF).
std::vector<std::string> filelines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

// A field of decimal digits only, else nothing.
std::optional<int> decimal(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

void replacescript(TStringList& script, const std::vector<std::string>& lines) {
  script.Clear();
  for (std::size_t i = 1; i < lines.size(); ++i) script.Add(lines[i]);
}

// The element line 1 names gets the file's further lines as its script,
// comments removed. The notice is written whether or not it exists; a
// number field that is no decimal number (or names no slot) changes
// nothing.
void applyupdate(const std::vector<std::string>& lines) {
  if (lines.empty() || lines[0].empty()) return;
  const char kind = lines[0][0];
  const std::string key = lowercase(std::string_view(lines[0]).substr(1));
  if (kind == '0') {
    consolenotice("Script-Update received for Script : " + key + ".");
    const int n = scriptindex(key);
    if (n == -1) return;
    replacescript(g.scripts[n].skript, lines);
    stripcomments(2, n);
  } else if (kind == '1') {
    consolenotice("Script-Update received for Item : " + key + ".");
    const int n = findfirst(std::as_const(g.items), &RItem::name, key);
    if (n == -1) return;
    replacescript(g.items[n].skript, lines);
    stripcomments(3, n);
  } else if (kind == '8') {
    consolenotice("Script-Update received for Room : " + key + ".");
    const int r = roomindex(key);
    if (r == -1) return;
    replacescript(g.rooms[r].skript, lines);
    stripcomments(1, r);
  } else if (kind == '7') {
    consolenotice("Script-Update received for Character : " + key + ".");
    const std::optional<int> n = decimal(key);
    if (!n || !decltype(g.roomchars)::inrange(*n) || std::as_const(g.roomchars)[*n].instance.empty()) return;
    replacescript(g.roomchars[*n].charskript, lines);
    stripcomments(4, *n);
  } else if (kind == '6') {
    consolenotice("Script-Update received for Roomobject.");
    const std::optional<int> o = decimal(std::string_view(key).substr(0, std::min<std::size_t>(3, key.size())));
    if (!o || key.size() < 3 || !Rroomobjects::inrange(*o)) return;
    const int r = roomindex(std::string_view(key).substr(3));
    if (r == -1 || std::as_const(g.rooms)[r].objekt[*o].instance.empty()) return;
    replacescript(g.rooms[r].objekt[*o].skript, lines);
    stripcomments(5, r, *o);
  } else if (kind == '5') {
    consolenotice("Script-Update received for Walkmapscript.");
    if (key.size() < 4) return;
    const std::optional<int> x = decimal(std::string_view(key).substr(0, 2));
    const std::optional<int> y = decimal(std::string_view(key).substr(2, 2));
    if (!x || !y || *x < 1 || *x > Rwalkmap::high || *y < 1 || *y > 96) return;
    const int r = roomindex(std::string_view(key).substr(4));
    if (r == -1) return;
    const Rroom& room = std::as_const(g.rooms)[r];
    if (!room.walkmap[*x][*y].hasscript || room.findcellscript(*x, *y) == nullptr) return;
    replacescript(*g.rooms[r].findcellscript(*x, *y), lines);
    stripcomments(6, r, *x, *y);
  }
}

}  // namespace

// Steps the developer key has been held while developer mode is off; its
// release starts developer mode after more than 100 (keyboard.cpp).
void devkeycount() {
  if (g.developermode) return;
  if (!g.devkeyheld)
    g.devkeysteps = 0;
  else if (g.devkeysteps < std::numeric_limits<Integer>::max())
    ++g.devkeysteps;
}

// One entry a step, in steps per second: 50 for a step 20 ms after the one
// before, 0 for steps run back to back in one frame.
void fpsgraphvalue() {
  const int width = std::clamp<int>(g.gamewidth, 1, decltype(g.fpsvalues)::high);
  g.fpsindex = g.fpsindex >= width || g.fpsindex < 0 ? 1 : g.fpsindex + 1;
  const double now = engineclock().now();
  if (g.laststeptime != 0) {
    const double d = now - g.laststeptime;
    const double unit = stepunit();
    g.fpsvalues[g.fpsindex] = d > unit / 3 ? roundint(50 / (d / unit)) : 0;
  }
  g.laststeptime = now;
}

// At normal speed at most burststeps steps run within one tick of the
// clock; after a dropped run one tick allows one fewer. The frame timer runs
// the steps a frame owes back to back, up to 8 of them: a smaller allowance
// would drop owed steps of every frame slower than 60 ms, and the game would
// fall behind the clock. Only a pile beyond what one frame may owe is
// dropped.
bool burstguard() {
  const double now = clockms();
  const bool moved = now != std::round(g.lastclock * msperday);
  if (!moved)
    g.burstcount = std::min<int>(g.burstcount + 1, burststeps);
  else
    g.burstcount = g.burstcount == burststeps ? 1 : 0;
  g.lastclock = now / msperday;
  return g.burstcount > burststeps - 1 && host().timerspeed() < 51.0f;
}

void quitandupdate() {
  const fs::path quit = g.appfolder / "twowhales";
  if (requestfile(quit)) {
    removerequest(quit);
    host().requestclose();
  }
  const fs::path update = g.appfolder / "updatescript.txt";
  if (!requestfile(update)) return;
  // The whole file is read before it goes; one that cannot be read changes
  // nothing.
  std::optional<std::string> bytes;
  try {
    bytes = readfilebytes(update);
  } catch (const TEngineError& e) {
    consolenotice(std::string("Could not read updatescript.txt: ") + e.what());
  }
  removerequest(update);
  if (bytes) applyupdate(filelines(*bytes));
}

}  // namespace vm
