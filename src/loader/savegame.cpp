// Save games: the writer and the reader of the save file, section by section
// side by side, so that a field added to one is seen in the other. A save is
// written whole to a temporary file beside the target, synced and renamed
// over it; a save is read and checked whole before the running state changes.
//
// Sections: slots and files - the hooks - the output and the input - writer
// and reader of each part - the checks - applying a read save - the entry
// points
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/convert.h"
#include "core/files.h"
#include "loader/loader.h"
#include "loader/loader_local.h"
#include "sound/sound.h"
#include "state/fields.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "state/settings.h"
#include "sys/audio.h"
#include "sys/host.h"

namespace vm {

// ---- slots and files --------------------------------------------------------------------
std::optional<int> saveslotnumber(std::string_view text) {
  text = trimblanks(text);
  if (text.empty() || text.size() > 6) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

fs::path savefile(int slot) {
  if (slot == restartslot) return g.tempfolder / "restart.sav";
  if (slot < 0) return {};
  const std::string n = std::to_string(slot);
  return g.userfolder / "saves" / ("save." + std::string(slot < 10 ? "00" : "0") + n);
}

// ---- the hooks ----------------------------------------------------------------------------
namespace {

Tsavehooks& hooks() {
  static Tsavehooks h;
  return h;
}

void runstatement(const std::string& s) {
  if (hooks().run) hooks().run(s);
}

}  // namespace

void setsavehooks(Tsavehooks h) { hooks() = std::move(h); }
const Tsavehooks& installedsavehooks() { return hooks(); }

// ---- the output and the input -------------------------------------------------------------
namespace {

// A free text as one field (saveescapes.cpp): written straight into the
// output.
struct Tesc {
  std::string_view s;
};
Tesc esc(std::string_view s) { return {s}; }

std::string_view yesno(bool b) { return b ? "yes" : "no"; }

// The rooms index of the room a save names, or -1. The index lives in the
// state and follows its table, so a load does not sort the thousand names.
int roomnamed(std::string_view name) { return g.roomnameindex.first(g.rooms, name); }

// The entries of a table that may differ from a new table's. Every loop of
// the writer over a table skips entries without a name, as new ones are, so
// it need not go past the last entry the state ever wrote to.
template <class T, int Lo, int Hi>
std::span<const T> used(const TrackedTable<T, Lo, Hi>& table) {
  return {table.begin(), static_cast<std::size_t>(table.lasttouched() - Lo + 1)};
}
Cardinal unsig(std::int64_t v) { return static_cast<Cardinal>(v); }

// The output. Every piece is written where it ends up, through a pointer
// into a buffer that only grows: a save is a few thousand lines, and a text
// made per field or per line would be copied again for each of them. The
// buffer is the caller's, kept from save to save, so that a save is not
// written into fresh memory each time.
class Tout {
 public:
  explicit Tout(std::string& buffer) : buf_(buffer) {
    if (buf_.size() < 256) buf_.resize(256);
  }
  // Room for n more bytes; write them, then advance(n).
  char* room(std::size_t n) {
    if (buf_.size() - size_ < n) buf_.resize(std::max(buf_.size() * 2, size_ + n));
    return buf_.data() + size_;
  }
  void advance(std::size_t n) { size_ += n; }
  void text(std::string_view s) {
    if (!s.empty()) std::memcpy(room(s.size()), s.data(), s.size());
    size_ += s.size();
  }
  void number(std::int64_t v) {
    char* at = room(24);
    size_ += static_cast<std::size_t>(std::to_chars(at, at + 24, v).ptr - at);
  }
  // A free text as one field.
  void escaped(std::string_view s) {
    const bool quoted = savefieldquoted(s);
    if (quoted) text("\"");
    const std::size_t at = size_;
    text(s);
    escapesavefield(std::span<char>(buf_.data() + at, s.size()));
    if (quoted) text("\"");
  }
  void endline() { text("\r\n"); }
  void line(std::string_view s) {
    text(s);
    endline();
  }
  void line(std::int64_t v) {
    number(v);
    endline();
  }
  // A text that fills a line of its own.
  void oneline(std::string_view s) {
    const std::size_t at = size_;
    text(s);
    breakstoblanks(std::span<char>(buf_.data() + at, s.size()));
    endline();
  }
  std::string bytes() const { return std::string(view()); }
  std::string_view view() const { return std::string_view(buf_.data(), size_); }

 private:
  std::string& buf_;
  std::size_t size_ = 0;
};

// One line of fields, separated by ";", written into the output as it is
// built; done() ends the line.
class Tline {
 public:
  explicit Tline(Tout& o) : o_(o) {}
  Tline& operator<<(std::string_view f) {
    sep();
    o_.text(f);
    return *this;
  }
  Tline& operator<<(const std::string& f) { return *this << std::string_view(f); }
  Tline& operator<<(const char* f) { return *this << std::string_view(f); }
  Tline& operator<<(Tesc f) {
    if (first_ && f.s.empty()) o_.text(emptyfirstsavefield);
    sep();
    o_.escaped(f.s);
    return *this;
  }
  template <std::integral T>
  Tline& operator<<(T v) {
    sep();
    o_.number(static_cast<std::int64_t>(v));
    return *this;
  }
  void done() { o_.endline(); }

 private:
  void sep() {
    if (!first_) o_.text(";");
    first_ = false;
  }
  Tout& o_;
  bool first_ = true;
};

// The input: the save's lines; every failure raises the data error naming
// the line.
class Tin {
 public:
  // The lines are views into bytes, which outlive the reader and what it read.
  explicit Tin(std::string_view bytes) : bytes_(bytes) {}
  bool eof() const { return pos_ >= bytes_.size(); }
  // Lines end at LF, with a CR before it dropped; a last line without a line
  // end is still a line.
  std::string_view line() {
    if (eof()) fail("the file ends early");
    ++line_;
    const std::size_t first = pos_;
    const std::size_t lf = bytes_.find('\n', pos_);
    std::size_t stop = lf == std::string_view::npos ? bytes_.size() : lf;
    pos_ = lf == std::string_view::npos ? bytes_.size() : lf + 1;
    if (lf != std::string_view::npos && stop > first && bytes_[stop - 1] == '\r') --stop;
    return bytes_.substr(first, stop - first);
  }
  [[noreturn]] void fail(const std::string& what) const {
    raiseerror(Errorkind::data, "line " + std::to_string(line_) + ": " + what);
  }
  int integer(std::string_view s, int lo = INT32_MIN, int hi = INT32_MAX) const {
    int v = 0;
    if (!tryint(s, v)) fail("\"" + std::string(s) + "\" is not a number");
    if (v < lo || v > hi) fail(std::string(s) + " is outside " + inttostr(lo) + ".." + inttostr(hi));
    return v;
  }
  Cardinal unsig(std::string_view s) const {
    std::int64_t v = 0;
    if (!tryint64(s, v)) fail("\"" + std::string(s) + "\" is not a number");
    return static_cast<Cardinal>(v);
  }
  // Only finite values: an infinity or NaN in a position or a speed never
  // becomes finite again in the step.
  double real(std::string_view s) const {
    double v = 0;
    if (!tryreal(commatodot(s), v) || !std::isfinite(v)) fail("\"" + std::string(s) + "\" is not a finite number");
    return v;
  }
  // A real kept in single precision: also finite there.
  Single single(std::string_view s) const {
    const double v = real(s);
    if (std::fabs(v) > std::numeric_limits<Single>::max()) fail(std::string(s) + " is too large");
    return static_cast<Single>(v);
  }
  bool boolean(std::string_view s) const {
    bool v = false;
    if (!trybool(s, v)) fail("\"" + std::string(s) + "\" is not a truth value");
    return v;
  }
  int intline(int lo = INT32_MIN, int hi = INT32_MAX) { return integer(line(), lo, hi); }
  bool boolline() { return boolean(line()); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  int line_ = 0;
};

// A line taken apart once; field(l, n) and textfield(l, n) are getfield's
// fields of it (n from 1), the second a free text as it was written.
class Tfields {
 public:
  static constexpr int most = 24;  // a group record has 23
  explicit Tfields(std::string_view line) : f_(fieldsof<most>(line)) {}
  std::string_view operator[](int n) const {
    return n >= 1 && n <= most ? f_[static_cast<std::size_t>(n - 1)] : std::string_view();
  }

 private:
  std::array<std::string_view, most> f_;
};
std::string_view field(const Tfields& l, int n) { return l[n]; }
std::string textfield(const Tfields& l, int n) { return unescapesavefield(l[n]); }

using Tinventory = std::vector<std::pair<std::string, int>>;
using Tinventories = std::array<Tinventory, 5>;

// ---- header --------------------------------------------------------------------------------
struct Rheader {
  std::string focuschar, lastfocuschar;
  int activeroom = 0;
  std::optional<int> musicvolset, currentinventory;
  int mainfont = 0, screenchange = 0, textpace = 0;
  bool speechtexton = false, taskbaron = false, actiontextvisible = false;
  Cardinal offspeechcolor = 0;
};

// The writers read the state through a const reference (gs): an entry of a
// table reached for writing is rebuilt at the next reset of the state, and a
// save writes every table.
void writeheader(Tout& o) {
  const Rglobals& gs = g;
  o.oneline(gs.focuschar);
  o.oneline(gs.lastfocuschar);
  (Tline(o) << gs.activeroom << gs.musicvolset << gs.currentinventory).done();
  o.line(gs.mainfont);
  o.line(gs.screenchange);
  o.line(boolstr(gs.speechtexton));
  o.line(gs.textpace);
  o.line(unsig(gs.offspeechcolor));
  o.line(boolstr(gs.taskbaron));
  o.line(boolstr(gs.actiontextvisible));
}

void readheader(Tin& in, Rheader& h) {
  h.focuschar = in.line();
  h.lastfocuschar = in.line();
  const Tfields l(in.line());
  h.activeroom = in.integer(field(l, 1), -1, 1000);
  if (!field(l, 2).empty()) h.musicvolset = in.integer(field(l, 2));
  if (!field(l, 3).empty()) h.currentinventory = in.integer(field(l, 3), 1, 5);
  h.mainfont = in.intline(-1, 100);
  h.screenchange = in.intline(-1, 7);
  h.speechtexton = in.boolline();
  h.textpace = in.intline();
  h.offspeechcolor = in.unsig(in.line());
  h.taskbaron = in.boolline();
  h.actiontextvisible = in.boolline();
}

void applyheader(const Rheader& h) {
  g.focuschar = h.focuschar;
  g.lastfocuschar = h.lastfocuschar;
  g.activeroom = h.activeroom;
  if (h.musicvolset) g.musicvolset = *h.musicvolset;
  if (h.currentinventory) g.currentinventory = *h.currentinventory;
  g.mainfont = h.mainfont;
  g.screenchange = h.screenchange;
  g.speechtexton = h.speechtexton;
  g.textpace = h.textpace;
  g.offspeechcolor = static_cast<Integer>(h.offspeechcolor);
  g.taskbaron = h.taskbaron;
  g.actiontextvisible = h.actiontextvisible;
}

// ---- timers and the text scene ----------------------------------------------------------
void writetimers(Tout& o) {
  const Rglobals& gs = g;
  for (int i = 1; i <= 100; ++i) {
    if (gs.timercounts[i] <= 0) continue;
    o.oneline(gs.timercommands[i]);
    o.line(gs.timercounts[i]);
  }
  o.line("end");
}

void readtimers(Tin& in, std::vector<std::pair<std::string, int>>& timers) {
  for (std::string_view l = in.line(); l != "end"; l = in.line()) {
    if (timers.size() == 100) in.fail("more than 100 timers");
    const int count = in.intline();
    timers.emplace_back(l, count);
  }
}

struct Rtextscene {
  bool intextscene = false;
  int currentlevel = 0;
  std::string name_of_scene;
};

void writetextscene(Tout& o) {
  const Rglobals& gs = g;
  o.line(boolstr(gs.textmode.intextscene));
  o.line(gs.textmode.currentlevel);
  o.oneline(gs.textmode.name_of_scene);
}

void readtextscene(Tin& in, Rtextscene& t) {
  t.intextscene = in.boolline();
  t.currentlevel = in.intline(0, 9);
  t.name_of_scene = in.line();
}

// ---- inventories ---------------------------------------------------------------------------
void writeinventories(Tout& o, const Table<TStringList, 1, 5>& lists, const Table<TIntegerList, 1, 5>& counts) {
  for (int k = 1; k <= 5; ++k) {
    for (int i = 0; i < lists[k].Count(); ++i) {
      const int n = i < counts[k].Count() ? counts[k][i] : 1;
      (Tline(o) << (esc(lists[k][i])) << n).done();
    }
    o.line("next");
  }
  o.line("end");
}

// Item lines up to "end"; "next" moves to the next inventory (lines after
// the fifth are dropped).
void readinventories(Tin& in, Tinventories& inv) {
  std::size_t k = 0;
  for (std::string_view line = in.line(); line != "end"; line = in.line()) {
    if (line == "next") {
      ++k;
      continue;
    }
    if (k >= inv.size()) continue;
    if (inv[k].size() >= 100000) in.fail("an inventory of more than 100000 items");
    const Tfields l(line);
    const std::string_view n = field(l, 2);
    inv[k].emplace_back(textfield(l, 1), n.empty() ? 1 : in.integer(n));
  }
}

void applyinventories(const Tinventories& inv, Table<TStringList, 1, 5>& lists, Table<TIntegerList, 1, 5>& counts) {
  for (int k = 1; k <= 5; ++k) {
    lists[k].Clear();
    counts[k].Clear();
    for (const auto& [name, n] : inv[static_cast<std::size_t>(k - 1)]) {
      lists[k].Add(name);
      counts[k].Add(n);
    }
  }
}

// ---- keyed records ---------------------------------------------------------------------------
// t: the rows of a text scene, nine levels of nine values; "2" for a level
// never set.
using Rrows = Table<Table<ShortInt, 1, 9>, 1, 9>;
struct Rtrec {
  std::string name;
  Rrows rows;
};

void writerows(Tout& o) {
  const Rglobals& gs = g;
  const std::span<const Rcutscene> scripts = used(gs.scripts);  // of five thousand
  for (int s = 1; s <= static_cast<int>(scripts.size()); ++s) {
    const std::string& name = scripts[static_cast<std::size_t>(s - gs.scripts.low)].name;
    if (name.empty()) continue;
    (Tline(o) << "t" << esc(name)).done();
    const Rtextrows& rows = gs.textmode.rows;
    for (int level = 1; level <= 9; ++level) {
      const auto& r = std::as_const(rows)[s][level];
      bool unset = true;
      for (int i = 1; i <= 9; ++i) unset = unset && r[i] == -1;
      if (unset) {
        o.line("2");
        continue;
      }
      for (int i = 1; i <= 9; ++i) {
        o.number(r[i]);
        o.text(";");
      }
      o.endline();
    }
  }
}

void readrows(Tin& in, const Tfields& head, std::vector<Rtrec>& out) {
  Rtrec t{std::string(field(head, 2)), {}};
  for (int level = 1; level <= 9; ++level) {
    const Tfields l(in.line());
    for (int i = 1; i <= 9; ++i) {
      // -1 unset, 0 hidden, 1 shown: the dialogue shows a row only at 1 and
      // sets it only at -1, so any other number is a hidden row, kept as one.
      const int v = field(l, 1) == "2" ? -1 : in.integer(field(l, i));
      t.rows[level][i] = static_cast<ShortInt>(v >= -1 && v <= 1 ? v : 0);
    }
  }
  out.push_back(std::move(t));
}

// z: every text line slot, used or not.
struct Rzrec {
  int slot = 0;
  bool zeigen = false, goesdown = false;
  std::string realtext, showntext, bindtext, name;
  int posx = 0, posy = 0, fontnum = 0, binded = 0, align = 0;
  TColor farbe = 0;
  std::optional<int> sollx, solly;
  std::optional<double> movespeed;
};

void writetextline(Tout& o, int n, const RTextline& t) {
  (Tline(o) << "z" << n << yesno(t.zeigen) << esc(t.realtext) << esc(t.showntext) << roundint(t.pos.x)
            << roundint(t.pos.y) << t.fontnum << unsig(t.farbe) << t.binded << esc(t.bindtext) << t.sollpos.x
            << t.sollpos.y << yesno(t.goesdown) << t.align << realform(t.movespeed) << esc(t.name))
      .done();
}

// Whether a text line writes as a free slot does: most of the thousand are.
bool writesasfree(const RTextline& t) {
  return !t.zeigen && t.realtext.empty() && t.showntext.empty() && t.pos.x == 0 && t.pos.y == 0 && t.fontnum == 0 &&
         t.farbe == 0 && t.binded == 0 && t.bindtext.empty() && t.sollpos.x == 0 && t.sollpos.y == 0 && !t.goesdown &&
         t.align == 0 && t.movespeed == 0 && t.name.empty();
}

// The line of a free slot after its number, as the writer makes it.
const std::string& freetextlinetail() {
  static const std::string tail = [] {
    std::string buffer;
    Tout t(buffer);
    writetextline(t, 0, RTextline{});
    return t.bytes().substr(std::string_view("z;0").size());
  }();
  return tail;
}

void writetextlines(Tout& o) {
  // Every slot written as free, one after the other, and where each line
  // begins: a run of free slots is copied from it at once.
  struct Tallfree {
    std::string text;
    std::array<std::size_t, 1002> at{};
  };
  static const Tallfree allfree = [] {
    Tallfree a;
    std::string buffer;
    Tout t(buffer);
    for (int n = 1; n <= 1000; ++n) {
      a.at[static_cast<std::size_t>(n)] = t.view().size();
      t.text("z;");
      t.number(n);
      t.text(freetextlinetail());
    }
    a.text = t.bytes();
    a.at[1001] = a.text.size();
    return a;
  }();
  // Slots past the last one the state wrote to are new, so free.
  const std::span<const RTextline> lines = used(g.textlines);
  const int last = static_cast<int>(lines.size());
  int n = 1;
  while (n <= 1000) {
    int end = n;
    while (end <= last && writesasfree(lines[static_cast<std::size_t>(end - 1)])) ++end;
    if (end > last) end = 1001;
    if (end > n) {
      const std::size_t from = allfree.at[static_cast<std::size_t>(n)];
      o.text(std::string_view(allfree.text).substr(from, allfree.at[static_cast<std::size_t>(end)] - from));
      n = end;
      continue;
    }
    writetextline(o, n, lines[static_cast<std::size_t>(n - 1)]);
    ++n;
  }
}

// Whether applying a record would leave a text line exactly as it is.
bool leavesasis(const Rzrec& z, const RTextline& t) {
  const auto same = [](double a, double b) { return a == b && std::signbit(a) == std::signbit(b); };
  return z.zeigen == t.zeigen && z.realtext == t.realtext && z.showntext == t.showntext &&
         same(t.pos.x, static_cast<Single>(z.posx)) && same(t.pos.y, static_cast<Single>(z.posy)) &&
         z.fontnum == t.fontnum && z.farbe == t.farbe && z.binded == t.binded && z.bindtext == t.bindtext &&
         t.sollpos.x == z.sollx.value_or(z.posx) && t.sollpos.y == z.solly.value_or(z.posy) &&
         z.goesdown == t.goesdown && z.align == t.align && (!z.movespeed || same(*z.movespeed, t.movespeed)) &&
         z.name == t.name;
}

// A record that leaves its slot as the state has it, and names a slot not
// named before in the save, is left out: most of the thousand are such.
void readtextline(Tin& in, const Tfields& l, std::vector<Rzrec>& out, std::array<bool, 1001>& seen) {
  Rzrec z;
  z.slot = in.integer(field(l, 2));
  if (z.slot < 1 || z.slot > 1000) return;
  z.zeigen = field(l, 3) == "yes";
  z.realtext = textfield(l, 4);
  z.showntext = textfield(l, 5);
  z.posx = in.integer(field(l, 6));
  z.posy = in.integer(field(l, 7));
  z.fontnum = in.integer(field(l, 8), -1, 100);
  z.farbe = in.unsig(field(l, 9));
  z.binded = field(l, 10).empty() ? 0 : in.integer(field(l, 10), 0, 4);
  z.bindtext = textfield(l, 11);
  if (!field(l, 12).empty()) z.sollx = in.integer(field(l, 12));
  if (!field(l, 13).empty()) z.solly = in.integer(field(l, 13));
  z.goesdown = field(l, 14) == "yes";
  const std::string_view a = field(l, 15);
  z.align = (a == "1" || a == "2") ? a[0] - '0' : 0;
  if (!field(l, 16).empty()) z.movespeed = in.real(field(l, 16));
  z.name = textfield(l, 17);
  if (z.name.empty()) z.name = inttostr(z.slot);
  if (z.realtext.empty()) z.name.clear();
  const bool first = !seen[static_cast<std::size_t>(z.slot)];
  seen[static_cast<std::size_t>(z.slot)] = true;
  if (first && leavesasis(z, std::as_const(g.textlines)[z.slot])) return;
  out.push_back(std::move(z));
}

// The record a free slot's line (as freetextlinetail has it) reads as, but
// for its slot: its text is empty, so it has no name either.
const Rzrec& freetextrecord() {
  static const Rzrec free = [] {
    const std::string line = "z;1" + freetextlinetail().substr(0, freetextlinetail().size() - 2);
    Tin in(line);
    std::vector<Rzrec> out;
    std::array<bool, 1001> seen{};
    seen[1] = true;  // kept, not compared with the state
    readtextline(in, Tfields(line), out, seen);
    return out.front();
  }();
  return free;
}

// The slot of a line written exactly as a free slot is, or 0.
int freetextslot(std::string_view line) {
  if (line.size() < 3 || line[0] != 'z' || line[1] != ';' || line[2] < '1' || line[2] > '9') return 0;
  int slot = 0;
  std::size_t k = 2;
  for (; k < line.size() && k < 6 && line[k] >= '0' && line[k] <= '9'; ++k) slot = slot * 10 + (line[k] - '0');
  std::string_view tail = freetextlinetail();
  tail.remove_suffix(2);  // the line end, which the reader takes off
  if (slot > 1000 || line.substr(k) != tail) return 0;
  return slot;
}

// A free slot's line, as readtextline reads it, without taking it apart.
void readfreetextline(int slot, std::vector<Rzrec>& out, std::array<bool, 1001>& seen) {
  const Rzrec& free = freetextrecord();
  const bool first = !seen[static_cast<std::size_t>(slot)];
  seen[static_cast<std::size_t>(slot)] = true;
  if (first && leavesasis(free, std::as_const(g.textlines)[slot])) return;
  out.push_back(free);
  out.back().slot = slot;
}

void applytextline(const Rzrec& z) {
  // A slot reached for writing is rebuilt at the next reset of the state.
  if (leavesasis(z, std::as_const(g.textlines)[z.slot])) return;
  RTextline& t = g.textlines[z.slot];
  t.zeigen = z.zeigen;
  t.realtext = z.realtext;
  t.showntext = z.showntext;
  t.pos = {static_cast<Single>(z.posx), static_cast<Single>(z.posy)};
  t.fontnum = z.fontnum;
  t.farbe = z.farbe;
  t.binded = z.binded;
  t.bindtext = z.bindtext;
  t.sollpos.x = z.sollx.value_or(z.posx);
  t.sollpos.y = z.solly.value_or(z.posy);
  t.goesdown = z.goesdown;
  t.align = z.align;
  if (z.movespeed) t.movespeed = *z.movespeed;
  t.name = z.name;
}

// r: a room's scroll position and light, then its walk map.
struct Rrrec {
  std::string name;
  TPoint position, sollpos;
  std::array<std::optional<int>, 3> light, lightist;
  std::string_view walkmap;  // a line of the save's bytes, which outlive the record
};

// The walk map is kept column by column: each column is written down its
// place in the 96 rows, then the rows are closed up, an all-blocked row
// becoming "2".
void writewalkmap(Tout& o, const Rroom& room) {
  constexpr std::size_t rows = 96, cols = 192;
  char* const out = o.room(rows * cols + 2);
  for (std::size_t x = 0; x < cols; ++x) {
    const Rwalkcell* cell = room.walkmap[static_cast<int>(x) + 1].begin();
    char* at = out + x;
    for (std::size_t y = 0; y < rows; y += 8, cell += 8, at += 8 * cols) {
      at[0 * cols] = static_cast<char>('0' + cell[0].blocked);
      at[1 * cols] = static_cast<char>('0' + cell[1].blocked);
      at[2 * cols] = static_cast<char>('0' + cell[2].blocked);
      at[3 * cols] = static_cast<char>('0' + cell[3].blocked);
      at[4 * cols] = static_cast<char>('0' + cell[4].blocked);
      at[5 * cols] = static_cast<char>('0' + cell[5].blocked);
      at[6 * cols] = static_cast<char>('0' + cell[6].blocked);
      at[7 * cols] = static_cast<char>('0' + cell[7].blocked);
    }
  }
  std::size_t size = 0;
  for (std::size_t y = 0; y < rows; ++y) {
    const char* row = out + y * cols;
    if (!std::memchr(row, '0', cols)) {
      out[size++] = '2';
    } else {
      if (out + size != row) std::memmove(out + size, row, cols);
      size += cols;
    }
  }
  o.advance(size);
  o.endline();
}

// Decodes a walk-map line into the room's blocked bytes. A line that
// decodes to exactly 96 rows of 192 cells is of the current layout, also
// when nearly every row is "2"; otherwise the length decides (the older
// layout has 48 rows of 72 cells). Missing characters are free cells.
void decodewalkmap(std::string_view line, Rroom& room) {
  std::size_t p = 0;
  for (int y = 1; y <= 96 && p <= line.size(); ++y) p += (p < line.size() && line[p] == '2') ? 1 : 192;
  // Each "2" counts 48 cells, any other character one.
  std::size_t twos = 0;
  for (const char *c = line.data(), *end = c + line.size();
       (c = static_cast<const char*>(std::memchr(c, '2', static_cast<std::size_t>(end - c)))); ++c)
    ++twos;
  const std::size_t expanded = line.size() + 47 * twos;
  const bool current = p == line.size() || expanded >= 5001;
  const std::size_t rows = current ? 96 : 48, cols = current ? 192 : 72;
  // The cells are kept column by column: the columns are looked up once.
  std::array<Rwalkcell*, 192> column{};
  for (std::size_t x = 0; x < cols; ++x) column[x] = room.walkmap[static_cast<int>(x) + 1].begin();
  const char* const text = line.data();
  p = 0;
  for (std::size_t y = 0; y < rows; ++y) {
    if (p < line.size() && text[p] == '2') {
      for (std::size_t x = 0; x < cols; ++x) column[x][y].blocked = true;
      ++p;
    } else if (line.size() - std::min(p, line.size()) >= cols) {
      // A table in place of a comparison per cell.
      static constexpr auto blocked = [] {
        std::array<bool, 256> t{};
        t['1'] = true;
        return t;
      }();
      const char* row = text + p;
      for (std::size_t x = 0; x < cols; x += 8, row += 8) {
        column[x + 0][y].blocked = blocked[static_cast<unsigned char>(row[0])];
        column[x + 1][y].blocked = blocked[static_cast<unsigned char>(row[1])];
        column[x + 2][y].blocked = blocked[static_cast<unsigned char>(row[2])];
        column[x + 3][y].blocked = blocked[static_cast<unsigned char>(row[3])];
        column[x + 4][y].blocked = blocked[static_cast<unsigned char>(row[4])];
        column[x + 5][y].blocked = blocked[static_cast<unsigned char>(row[5])];
        column[x + 6][y].blocked = blocked[static_cast<unsigned char>(row[6])];
        column[x + 7][y].blocked = blocked[static_cast<unsigned char>(row[7])];
      }
      p += cols;
    } else {  // the line ends in this row: the missing cells are free
      for (std::size_t x = 0; x < cols; ++x, ++p) column[x][y].blocked = p < line.size() && text[p] == '1';
    }
  }
}

void writerooms(Tout& o) {
  const Rglobals& gs = g;
  for (const Rroom& r : used(gs.rooms)) {
    if (r.name.empty()) continue;
    (Tline(o) << "r" << esc(r.name) << r.position.x << r.position.y << r.sollpos.x << r.sollpos.y << r.light[1]
              << r.light[2] << r.light[3] << r.lightist[1] << r.lightist[2] << r.lightist[3])
        .done();
    writewalkmap(o, r);
  }
}

void readroom(Tin& in, const Tfields& l, std::vector<Rrrec>& out) {
  Rrrec r;
  r.name = textfield(l, 2);
  r.position = {in.integer(field(l, 3)), in.integer(field(l, 4))};
  r.sollpos = {in.integer(field(l, 5)), in.integer(field(l, 6))};
  for (int i = 0; i < 3; ++i) {
    if (!field(l, 7 + i).empty()) r.light[i] = in.integer(field(l, 7 + i));
    if (!field(l, 10 + i).empty()) r.lightist[i] = in.integer(field(l, 10 + i));
  }
  r.walkmap = in.line();
  out.push_back(std::move(r));
}

void applyroom(const Rrrec& r, Rroom& room) {
  room.position = r.position;
  room.sollpos = r.sollpos;
  for (int i = 0; i < 3; ++i) {
    if (r.light[i]) room.light[i + 1] = *r.light[i];
    if (r.lightist[i]) room.lightist[i + 1] = *r.lightist[i];
  }
  decodewalkmap(r.walkmap, room);
}

// o: a room object's states, position, light, speed and alpha, then its
// queued states.
struct Rorec {
  std::string room, instance;
  int zustand = 0, inst_zustand = 0;
  std::optional<int> sollx, solly;
  std::optional<double> posx, posy, movespeed;
  std::array<std::optional<int>, 3> lightist, lightsoll;
  std::optional<int> alphaist, alphasoll;
  std::array<Byte, 10> queued{};
};

void writequeued(Tout& o, const Table<Byte, 1, 10>& q) {
  for (const Byte v : q) {
    o.number(v);
    o.text(";");
  }
  o.endline();
}
void readqueued(Tin& in, std::array<Byte, 10>& q) {
  const Tfields l(in.line());
  for (int k = 1; k <= 10; ++k) {
    const std::string_view f = field(l, k);
    q[static_cast<std::size_t>(k - 1)] = static_cast<Byte>(f.empty() ? 0 : in.integer(f, 0, 255));
  }
}

void writeroomobjects(Tout& o) {
  const Rglobals& gs = g;
  for (const Rroom& r : used(gs.rooms)) {
    if (r.name.empty()) continue;
    forallocated(r.objekt, [&](const Rroomobj& ob) {
      if (ob.instance.empty()) {
        // An object of the game data that a script removed: a load of this
        // save removes it again, also in a game started afresh.
        if (!ob.definedinstance.empty()) (Tline(o) << "e" << esc(r.name) << esc(ob.definedinstance)).done();
        return;
      }
      (Tline(o) << "o" << esc(r.name) << esc(ob.instance) << ob.zustand << ob.inst_zustand << ob.sollpos.x
                << ob.sollpos.y << roundint(ob.position.x) << roundint(ob.position.y) << ob.lightist[1]
                << ob.lightist[2] << ob.lightist[3] << ob.lightsoll[1] << ob.lightsoll[2] << ob.lightsoll[3]
                << realform(ob.movespeed) << ob.alphaist << ob.alphasoll)
          .done();
      writequeued(o, ob.zustand_speicher);
    });
  }
}

void readroomobject(Tin& in, const Tfields& l, std::vector<Rorec>& out) {
  Rorec r;
  r.room = textfield(l, 2);
  r.instance = textfield(l, 3);
  r.zustand = in.integer(field(l, 4), 0, 10);
  r.inst_zustand = in.integer(field(l, 5));
  auto opt = [&](int n, std::optional<int>& v, int lo = INT32_MIN, int hi = INT32_MAX) {
    if (!field(l, n).empty()) v = in.integer(field(l, n), lo, hi);
  };
  auto optreal = [&](int n, std::optional<double>& v) {
    if (!field(l, n).empty()) v = in.real(field(l, n));
  };
  auto optsingle = [&](int n, std::optional<double>& v) {
    if (!field(l, n).empty()) v = in.single(field(l, n));
  };
  opt(6, r.sollx);
  opt(7, r.solly);
  optsingle(8, r.posx);
  optsingle(9, r.posy);
  for (int i = 0; i < 3; ++i) {
    opt(10 + i, r.lightist[static_cast<std::size_t>(i)]);
    opt(13 + i, r.lightsoll[static_cast<std::size_t>(i)]);
  }
  optreal(16, r.movespeed);
  opt(17, r.alphaist, 0, 255);
  opt(18, r.alphasoll, 0, 255);
  readqueued(in, r.queued);
  out.push_back(std::move(r));
}

// Which objects of the game data exist, as the save has them: an o record
// brings back an object that a script removed since the save was written
// (matched by the name the game data gave it), an e record removes one. A
// removal takes every object of that name in the room, as the command does,
// and so does the return. Objects the save names in neither kind of record
// are left as they are (files of older writers have no e records).
void applypresence(const std::vector<Rorec>& present, const std::vector<std::pair<std::string, std::string>>& removed) {
  struct Rnames {
    std::unordered_set<std::string> present, removed;
  };
  std::unordered_map<int, Rnames> rooms;
  for (const Rorec& o : present) {
    const int room = o.room.empty() || o.instance.empty() ? -1 : roomnamed(o.room);
    if (room >= 0) rooms[room].present.insert(o.instance);
  }
  for (const auto& [roomname, instance] : removed) {
    const int room = roomname.empty() || instance.empty() ? -1 : roomnamed(roomname);
    if (room >= 0) rooms[room].removed.insert(instance);
  }
  for (const auto& entry : rooms) {
    const Rnames& names = entry.second;
    forallocated(g.rooms[entry.first].objekt, [&](Rroomobj& ob) {
      if (ob.instance.empty() && !ob.definedinstance.empty() && names.present.contains(ob.definedinstance)) {
        ob.instance = ob.definedinstance;
      } else if (!ob.instance.empty() && names.removed.contains(ob.instance) && !names.present.contains(ob.instance)) {
        ob.instance.clear();
      }
    });
  }
}

void applyroomobject(const Rorec& r, Rroomobj& ob) {
  ob.zustand = r.zustand;
  ob.inst_zustand = r.inst_zustand;
  if (r.sollx) ob.sollpos.x = *r.sollx;
  if (r.solly) ob.sollpos.y = *r.solly;
  if (r.posx) ob.position.x = *r.posx;
  if (r.posy) ob.position.y = *r.posy;
  for (int i = 0; i < 3; ++i) {
    if (r.lightist[static_cast<std::size_t>(i)]) ob.lightist[i + 1] = *r.lightist[static_cast<std::size_t>(i)];
    if (r.lightsoll[static_cast<std::size_t>(i)]) ob.lightsoll[i + 1] = *r.lightsoll[static_cast<std::size_t>(i)];
  }
  if (r.movespeed) ob.movespeed = *r.movespeed;
  if (r.alphaist) ob.alphaist = static_cast<Byte>(*r.alphaist);
  if (r.alphasoll) ob.alphasoll = static_cast<Byte>(*r.alphasoll);
  for (int k = 1; k <= 10; ++k) ob.zustand_speicher[k] = r.queued[static_cast<std::size_t>(k - 1)];
}

// c: a room character, its queued states, the position of its first
// inventory and its five inventories.
struct Rcrec {
  std::string instance, iswhere, walksound;
  TPoint2 position;
  TPoint walkto;
  int lookto = 0, startdirection = 0, aktion = 0;
  std::array<std::optional<int>, 3> lightist, lightsoll;
  std::optional<int> usefont, charzoom, alphaist, alphasoll;
  std::array<Byte, 10> queued{};
  int inventorypos = 1;
  Tinventories inventories;
};

void writeroomchars(Tout& o) {
  const Rglobals& gs = g;
  for (const Rroomchar& c : used(gs.roomchars)) {
    if (c.instance.empty()) continue;
    (Tline(o) << "c" << esc(c.instance) << esc(c.iswhere) << realform(c.position.x) << realform(c.position.y)
              << c.walkto.x << c.walkto.y << c.lookto << c.startdirection << c.aktion << c.lightist[1] << c.lightist[2]
              << c.lightist[3] << c.lightsoll[1] << c.lightsoll[2] << c.lightsoll[3] << c.usefont << c.charzoom_soll
              << esc(c.walksound_name) << c.alphaist << c.alphasoll)
        .done();
    writequeued(o, c.zustandspeicher);
    o.line(c.inventory_pos[1]);
    writeinventories(o, c.inventory, c.inventorycount);
  }
}

void readroomchar(Tin& in, const Tfields& l, std::vector<Rcrec>& out) {
  Rcrec c;
  c.instance = textfield(l, 2);
  c.iswhere = textfield(l, 3);
  c.position = {in.single(field(l, 4)), in.single(field(l, 5))};
  c.walkto = {in.integer(field(l, 6), -2, 197), in.integer(field(l, 7), -2, 99)};
  c.lookto = in.integer(field(l, 8));
  if (c.lookto != 999 && (c.lookto < -1 || c.lookto > 36))
    in.fail("facing " + std::string(field(l, 8)) + " is outside -1..36");
  c.startdirection = in.integer(field(l, 9), 0, 36);
  c.aktion = in.integer(field(l, 10), 0, 36);
  auto opt = [&](int n, std::optional<int>& v, int lo, int hi) {
    if (!field(l, n).empty()) v = in.integer(field(l, n), lo, hi);
  };
  for (int i = 0; i < 3; ++i) {
    opt(11 + i, c.lightist[static_cast<std::size_t>(i)], 0, 255);
    opt(14 + i, c.lightsoll[static_cast<std::size_t>(i)], 0, 255);
  }
  opt(17, c.usefont, -1, 100);
  opt(18, c.charzoom, INT32_MIN, INT32_MAX);
  c.walksound = textfield(l, 19);
  opt(20, c.alphaist, 0, 255);
  opt(21, c.alphasoll, 0, 255);
  readqueued(in, c.queued);
  c.inventorypos = in.intline();
  readinventories(in, c.inventories);
  out.push_back(std::move(c));
}

void applyroomchar(const Rcrec& r, Rroomchar& c) {
  c.iswhere = r.iswhere;
  c.position = r.position;
  c.walkto = r.walkto;
  c.lookto = r.lookto;
  c.lookbackup.clear();
  c.startdirection = static_cast<Byte>(r.startdirection);
  c.aktion = r.aktion;
  for (int i = 0; i < 3; ++i) {
    if (r.lightist[static_cast<std::size_t>(i)])
      c.lightist[i + 1] = static_cast<Byte>(*r.lightist[static_cast<std::size_t>(i)]);
    if (r.lightsoll[static_cast<std::size_t>(i)])
      c.lightsoll[i + 1] = static_cast<Byte>(*r.lightsoll[static_cast<std::size_t>(i)]);
  }
  if (r.usefont) c.usefont = *r.usefont;
  if (r.charzoom) {
    c.charzoom_soll = *r.charzoom;
  } else if (c.sourcenum >= 1 && c.sourcenum <= g.characters.high) {
    c.charzoom_soll = g.characters[c.sourcenum].charzoom;
  }
  if (!r.walksound.empty()) runstatement("setwalksound (" + c.instance + " ; " + r.walksound + ")");
  if (r.alphaist) c.alphaist = static_cast<Byte>(*r.alphaist);
  if (r.alphasoll) c.alphasoll = static_cast<Byte>(*r.alphasoll);
  c.charzoom_ist = c.charzoom_soll;
  c.lastwalkto = {99, 99};
  for (int k = 1; k <= 10; ++k) c.zustandspeicher[k] = r.queued[static_cast<std::size_t>(k - 1)];
  for (int k = 2; k <= 5; ++k) c.inventory_pos[k] = 1;
  c.inventory_pos[1] = r.inventorypos;
  applyinventories(r.inventories, c.inventory, c.inventorycount);
}

// b, i, u, m, g: variables, running functions, item states and groups.
void writevariables(Tout& o) {
  const Rglobals& gs = g;
  for (const RGamebool& b : used(gs.gamebools)) {
    if (!b.name.empty()) (Tline(o) << "b" << esc(b.name) << boolstr(b.checked)).done();
  }
  for (const Rgameint& v : used(gs.gameints)) {
    if (!v.name.empty())
      (Tline(o) << "i" << esc(v.name) << v.wert << yesno(v.isstring) << esc(v.text) << realform(v.kommawert)).done();
  }
  for (const Rfunction& f : used(gs.functionslots)) {
    if (!f.scriptname.empty()) (Tline(o) << "u" << esc(f.scriptname) << f.loopcount).done();
  }
}

void writeitems(Tout& o) {
  const Rglobals& gs = g;
  for (const RItem& it : used(gs.items)) {
    if (!it.name.empty()) (Tline(o) << "m" << esc(it.name) << it.zustand).done();
  }
}

void writegroups(Tout& o) {
  const Rglobals& gs = g;
  for (int n = 1; n <= 25; ++n) {
    const RGroup& gr = gs.groups[n];
    if (gr.name.empty()) continue;
    Tline l(o);
    l << "g" << n << esc(gr.name);
    for (int k = 1; k <= 20; ++k) l << esc(gr.objs[k]);
    l.done();
  }
}

struct Rvar {
  std::string name, text;
  int wert = 0;
  bool isstring = false;
  double kommawert = 0;
};
struct Rgroup {
  int slot = 0;
  std::string name;
  std::array<std::string, 20> objs;
};

// ---- once-only blocks --------------------------------------------------------------------
void writeparticles(Tout& o) {
  const Rglobals& gs = g;
  const Rparticleset& p = gs.particleset;
  o.line("x");
  o.line(boolstr(p.active));
  for (int v :
       {p.spawndelay, p.speed, p.direction, p.speedvariation, p.source, p.statecount, p.rotation, p.spawncounter})
    o.line(v);
  for (double v : {p.targetdriftx, p.targetdrifty, p.driftx, p.drifty}) o.line(realform(v));
}

void readparticles(Tin& in, Rparticleset& p) {
  p.active = in.boolline();
  for (Integer* v : {&p.spawndelay, &p.speed, &p.direction, &p.speedvariation, &p.source, &p.statecount, &p.rotation,
                     &p.spawncounter})
    *v = in.intline();
  if (p.source < -1 || p.source > 3000) in.fail("particle object " + inttostr(p.source) + " is outside -1..3000");
  for (Double* v : {&p.targetdriftx, &p.targetdrifty, &p.driftx, &p.drifty}) *v = in.real(in.line());
}

struct Reffectsread {
  Reffects e;
  double timerspeed = 0;
  bool antialias = false;
};

void writeeffects(Tout& o) {
  const Rglobals& gs = g;
  const Reffects& e = gs.effects;
  const auto b = [](bool v) { return boolstr(v); };
  o.line("f");
  o.line("-1");
  (Tline(o) << (b(e.fog)) << unsig(e.fogalpha) << unsig(e.fognow) << b(e.fogfade)).done();
  (Tline(o) << (b(e.noise)) << unsig(e.noisealpha) << unsig(e.noisenow) << b(e.noisefade) << e.noiseframe).done();
  (Tline(o) << (b(e.colornoise)) << unsig(e.colornoisealpha) << unsig(e.colornoisenow) << b(e.colornoisefade)
            << e.colornoiseframe)
      .done();
  (Tline(o) << (b(e.scanlines)) << unsig(e.scanlinealpha)).done();
  (Tline(o) << (b(e.monitor)) << unsig(e.monitoralpha) << e.monitorline << e.monitorcount).done();
  (Tline(o) << (b(e.super8)) << e.flicker).done();
  (Tline(o) << (b(e.slowmotion)) << e.slowtarget << e.slownow << b(e.slowfade) << realform(e.lastspeed)
            << realform(host().timerspeed()))
      .done();
  (Tline(o) << (b(e.flip)) << b(e.mirror)).done();
  const bool aa = hooks().antialias ? hooks().antialias() : false;
  (Tline(o) << (b(e.pixelate)) << e.pixellevel << b(aa)).done();
  (Tline(o) << (b(e.glow)) << unsig(e.glowalpha) << e.glowtype << b(e.glowfade) << b(e.glowrising)
            << realform(e.glowshift))
      .done();
  (Tline(o) << (b(e.heat)) << b(e.heatfade)).done();
  (Tline(o) << (b(e.motionblur)) << unsig(e.motionalpha)).done();
  (Tline(o) << (b(e.drugged)) << e.druggedstrength).done();
  (Tline(o) << (b(e.underwater)) << b(e.negative) << b(e.warpspeed) << e.warpstrength).done();
}

void readeffects(Tin& in, Reffectsread& r) {
  Reffects& e = r.e;
  in.line();  // "-1"
  Tfields l(in.line());
  const auto B = [&](int n) { return in.boolean(field(l, n)); };
  const auto I = [&](int n, int lo = INT32_MIN, int hi = INT32_MAX) { return in.integer(field(l, n), lo, hi); };
  const auto U = [&](int n) { return in.unsig(field(l, n)); };
  e.fog = B(1), e.fogalpha = U(2), e.fognow = U(3), e.fogfade = B(4);
  l = Tfields(in.line());
  e.noise = B(1), e.noisealpha = U(2), e.noisenow = U(3), e.noisefade = B(4), e.noiseframe = I(5, 0, 15);
  l = Tfields(in.line());
  e.colornoise = B(1), e.colornoisealpha = U(2), e.colornoisenow = U(3), e.colornoisefade = B(4);
  e.colornoiseframe = I(5, 0, 15);
  l = Tfields(in.line());
  e.scanlines = B(1), e.scanlinealpha = U(2);
  l = Tfields(in.line());
  e.monitor = B(1), e.monitoralpha = U(2), e.monitorline = I(3), e.monitorcount = I(4, 0, 50);
  l = Tfields(in.line());
  e.super8 = B(1), e.flicker = I(2, 0, 5);
  l = Tfields(in.line());
  e.slowmotion = B(1), e.slowtarget = I(2, 0, 255), e.slownow = I(3, 0, 255), e.slowfade = B(4);
  e.lastspeed = in.real(field(l, 5));
  r.timerspeed = in.single(field(l, 6));
  l = Tfields(in.line());
  e.flip = B(1), e.mirror = B(2);
  l = Tfields(in.line());
  e.pixelate = B(1), e.pixellevel = I(2, 0, 3), r.antialias = B(3);
  l = Tfields(in.line());
  e.glow = B(1), e.glowalpha = U(2), e.glowtype = I(3, 0, 5), e.glowfade = B(4), e.glowrising = B(5);
  e.glowshift = in.real(field(l, 6));
  l = Tfields(in.line());
  e.heat = B(1), e.heatfade = B(2);
  l = Tfields(in.line());
  e.motionblur = B(1), e.motionalpha = U(2);
  l = Tfields(in.line());
  e.drugged = B(1), e.druggedstrength = I(2);
  l = Tfields(in.line());
  e.underwater = B(1);
  e.negative = !field(l, 2).empty() && B(2);
  e.warpspeed = !field(l, 3).empty() && B(3);
  e.warpstrength = field(l, 4).empty() ? 60 : I(4);
}

struct Rzoomread {
  bool classicdark = false, zoom = false;
  int zoomx = 0, zoomy = 0, zoomtarget = 0, zoomnow = 0;
};

void writezoom(Tout& o) {
  const Rglobals& gs = g;
  const Reffects& e = gs.effects;
  o.line("1");
  o.line(boolstr(e.classicdark));
  (Tline(o) << (boolstr(e.zoom)) << e.zoomx << e.zoomy << e.zoomtarget << e.zoomnow).done();
}

void readzoom(Tin& in, Rzoomread& z) {
  z.classicdark = in.boolean(field(Tfields(in.line()), 1));
  const Tfields l(in.line());
  z.zoom = in.boolean(field(l, 1));
  z.zoomx = in.integer(field(l, 2));
  z.zoomy = in.integer(field(l, 3));
  z.zoomtarget = in.integer(field(l, 4));
  z.zoomnow = in.integer(field(l, 5));
}

void writebolts(Tout& o) {
  const Rglobals& gs = g;
  o.line("2");
  for (const Rbolt& b : gs.bolts) {
    (Tline(o) << (boolstr(b.active)) << realform(b.x1) << realform(b.y1) << realform(b.x2) << realform(b.y2) << b.points
              << b.jitter << b.interval << unsig(b.color))
        .done();
  }
}

void readbolts(Tin& in, std::array<Rbolt, 10>& bolts) {
  for (Rbolt& b : bolts) {
    const Tfields l(in.line());
    b.active = in.boolean(field(l, 1));
    b.x1 = in.single(field(l, 2));
    b.y1 = in.single(field(l, 3));
    b.x2 = in.single(field(l, 4));
    b.y2 = in.single(field(l, 5));
    b.points = in.integer(field(l, 6), 0, 20);
    b.jitter = in.integer(field(l, 7));
    b.interval = in.integer(field(l, 8), 0, 10);
    b.color = static_cast<Integer>(in.unsig(field(l, 9)));
  }
}

// "cla", "int" or "not"; with both flags set (which no command does) "int".
std::string rightclickstyle() {
  const Rglobals& gs = g;
  if (gs.mousedata.intelligent) return "int";
  return gs.mousedata.donothing ? "not" : "cla";
}

void writesettings(Tout& o) {
  const Rglobals& gs = g;
  (Tline(o) << "l" << gs.langindex).done();
  (Tline(o) << "d" << realform(gs.runfactor)).done();
  (Tline(o) << "3" << rightclickstyle()).done();
  (Tline(o) << "4" << esc(gs.offspeechalign)).done();
}

// ---- the whole save -------------------------------------------------------------------------
struct Rsave {
  Rheader header;
  std::vector<std::pair<std::string, int>> timers;
  Rtextscene textscene;
  Tinventories globalinventories;
  std::vector<Rtrec> t;
  std::vector<std::pair<std::string, bool>> b;
  std::vector<Rvar> i;
  std::vector<std::pair<std::string, int>> u;
  std::vector<Rzrec> z;
  std::array<bool, 1001> zseen{};  // text-line slots named so far
  std::vector<std::pair<std::string, int>> m;
  std::vector<Rrrec> r;
  std::vector<Rorec> o;
  std::vector<std::pair<std::string, std::string>> e;  // removed objects: room, instance
  std::vector<Rgroup> groups;
  std::vector<Rcrec> c;
  std::optional<Rparticleset> particles;
  std::optional<Reffectsread> effects;
  std::optional<Rzoomread> zoom;
  std::optional<std::array<Rbolt, 10>> bolts;
  std::optional<int> langindex;
  std::optional<double> runfactor;
  std::optional<std::string> rightclick;
  std::optional<std::string> offspeechalign;
};

// The most records of each kind the tables can take: one per slot of the
// table a kind fills (room objects and their removals together: 200 a
// room). A file with more was not written by this engine, and is refused as
// soon as it shows, before the rest of it is read. What the game holds is
// no bound: a save of an older version of the game may name rooms, objects
// and characters that this one no longer has, which the load skips.
std::size_t mostrecords(char key) {
  switch (key) {
    case 'r':
      return decltype(g.rooms)::capacity;
    case 'c':
      return decltype(g.roomchars)::capacity;
    case 'o':  // o and e together
      return std::size_t{decltype(g.rooms)::capacity} * Rroomobjects::capacity;
    case 'z':
      return decltype(g.textlines)::capacity;
    case 't':
      return decltype(g.scripts)::capacity;
    case 'b':
      return decltype(g.gamebools)::capacity;
    case 'i':
      return decltype(g.gameints)::capacity;
    case 'u':
      return decltype(g.functionslots)::capacity;
    case 'm':
      return decltype(g.items)::capacity;
    case 'g':
      return decltype(g.groups)::capacity;
    default:
      return std::numeric_limits<std::size_t>::max();
  }
}

const char* recordkind(char key) {
  switch (key) {
    case 'r':
      return "rooms";
    case 'c':
      return "room characters";
    case 'o':
      return "room objects";
    case 'z':
      return "text lines";
    case 't':
      return "text scenes";
    case 'b':
      return "flags";
    case 'i':
      return "variables";
    case 'u':
      return "running functions";
    case 'm':
      return "items";
    case 'g':
      return "groups";
    default:
      return "records";
  }
}

void countrecord(Tin& in, char key, std::size_t n) {
  if (n > mostrecords(key)) in.fail(std::string("the save holds more ") + recordkind(key) + " than the game can hold");
}

// The parts every save ends with, in the order written: a file without one
// of them was cut short.
constexpr std::string_view closingparts = "xf12ld34";

void readrecords(Tin& in, Rsave& s) {
  std::array<std::size_t, 256> counts{};
  while (!in.eof()) {
    const std::string_view line = in.line();
    // Most of a save is free text-line slots: those lines are recognised
    // whole rather than taken apart.
    if (const int slot = freetextslot(line); slot != 0) {
      countrecord(in, 'z', ++counts[static_cast<unsigned char>('z')]);
      readfreetextline(slot, s.z, s.zseen);
      continue;
    }
    const Tfields l(line);
    const std::string_view key = field(l, 1);
    if (key.size() != 1) continue;
    // Removals count with the objects.
    const char counted = key[0] == 'e' ? 'o' : key[0];
    countrecord(in, counted, ++counts[static_cast<unsigned char>(counted)]);
    switch (key[0]) {
      case 'z':
        readtextline(in, l, s.z, s.zseen);
        break;
      case 't':
        readrows(in, l, s.t);
        break;
      case 'b':
        s.b.emplace_back(textfield(l, 2), in.boolean(field(l, 3)));
        break;
      case 'u':
        s.u.emplace_back(field(l, 2), in.integer(field(l, 3)));
        break;
      case 'i': {
        // Without its real value a number continues from its integer one.
        const std::string_view isstring = field(l, 4);
        const int wert = in.integer(field(l, 3));
        s.i.push_back(Rvar{textfield(l, 2), textfield(l, 5), wert, isstring == "yes",
                           field(l, 6).empty() ? double(wert) : in.real(field(l, 6))});
        break;
      }
      case 'r':
        readroom(in, l, s.r);
        break;
      case 'o':
        readroomobject(in, l, s.o);
        break;
      case 'e':
        s.e.emplace_back(textfield(l, 2), textfield(l, 3));
        break;
      case 'm':
        s.m.emplace_back(textfield(l, 2), in.integer(field(l, 3), 0, 10));
        break;
      case 'g': {
        Rgroup gr;
        gr.slot = in.integer(field(l, 2));
        if (gr.slot < 1 || gr.slot > 25) break;
        gr.name = textfield(l, 3);
        for (int k = 1; k <= 20; ++k) gr.objs[static_cast<std::size_t>(k - 1)] = textfield(l, k + 3);
        s.groups.push_back(std::move(gr));
        break;
      }
      case 'l':
        s.langindex = in.integer(field(l, 2), 0, 10);
        break;
      case 'c':
        readroomchar(in, l, s.c);
        break;
      case 'x':
        readparticles(in, s.particles.emplace());
        break;
      case 'f':
        readeffects(in, s.effects.emplace());
        break;
      case '1':
        readzoom(in, s.zoom.emplace());
        break;
      case '2':
        readbolts(in, s.bolts.emplace());
        break;
      case '3':
        s.rightclick = field(l, 2);
        break;
      case '4':
        s.offspeechalign = textfield(l, 2);
        break;
      case 'd':
        s.runfactor = in.real(field(l, 2));
        break;
      default:
        break;
    }
  }
  for (char part : closingparts) {
    if (counts[static_cast<unsigned char>(part)] == 0)
      in.fail(std::string("the file ends early: its \"") + part + "\" part is missing");
  }
}

// ---- the checks -----------------------------------------------------------------------------
// A save that names rooms but none of this game's was not written by it.
void checkbelongs(Tin& in, const Rsave& s) {
  if (s.r.empty()) return;
  for (const Rrrec& r : s.r) {
    if (!r.name.empty() && roomnamed(r.name) >= 0) return;
  }
  in.fail("the save belongs to another game");
}

// ---- applying a read save ---------------------------------------------------------------------
// Only entries that change are reached for writing: each one reached is
// rebuilt at the next reset of the state. Entries past the last one the
// state ever wrote to are new and need no reset.
void resetdynamic() {
  const Rglobals& gs = g;
  for (int n = 1, last = gs.roomchars.lasttouched(); n <= last; ++n) {
    if (!gs.roomchars[n].instance.empty() && gs.roomchars[n].speaktime != 0) g.roomchars[n].speaktime = 0;
  }
  g.waitcut = 0;
  g.ctxcolumn[2] = 1;
  g.ctxcolumn[3] = 1;
  g.waitloop1 = 0;
  g.waitloop2 = 0;
  g.pendingaction.clear();
  g.offspeechtime = 0;
  // Every speech and effect channel: a sound of the left game never plays
  // on into the loaded one. Looping sounds and music keep playing.
  sound::stopspeechandeffects();
  for (int n = 1, last = gs.particles.lasttouched(); n <= last; ++n) {
    if (gs.particles[n].active) g.particles[n].active = false;
  }
  g.cutmode.jumpover = false;
  g.cutmode.lastmusic.clear();
  g.cutmode.lastroom.clear();
  for (int n = 1, last = gs.functionslots.lasttouched(); n <= last; ++n) {
    if (!gs.functionslots[n].scriptname.empty()) g.functionslots[n].scriptname.clear();
  }
  for (int n = 1, last = gs.gameints.lasttouched(); n <= last; ++n) {
    const Rgameint& c = gs.gameints[n];
    if (c.name.empty() && c.text.empty() && !c.isstring && c.wert == 0 && c.kommawert == 0 &&
        !std::signbit(c.kommawert))
      continue;
    Rgameint& v = g.gameints[n];
    v.name.clear();
    v.text.clear();
    v.isstring = false;
    v.wert = 0;
    // Relative arithmetic starts from kommawert: a variable that the save
    // does not hold starts from 0 again, not from the value its slot had.
    v.kommawert = 0;
  }
  // Flags the scripts made are the save's alone, like the variables; those
  // of the game data keep their slots and take the save's values.
  for (int n = 1, last = gs.gamebools.lasttouched(); n <= last; ++n) {
    const RGamebool& b = gs.gamebools[n];
    if (b.defined || (b.name.empty() && !b.checked)) continue;
    g.gamebools[n].name.clear();
    g.gamebools[n].checked = false;
  }
  const std::string unnamed(25, '-');
  for (int n = 1; n <= decltype(g.recentnums)::high; ++n) {
    if (gs.recentnums[n].name != unnamed) g.recentnums[n].name = unnamed;
  }
  for (int n = 1; n <= decltype(g.groups)::high; ++n) {
    const RGroup& c = gs.groups[n];
    bool empty = c.name.empty();
    for (const std::string& o : c.objs) empty = empty && o.empty();
    if (empty) continue;
    RGroup& gr = g.groups[n];
    gr.name.clear();
    for (std::string& o : gr.objs) o.clear();
  }
}

void restoreeffects() {
  Reffects& e = g.effects;
  if (e.super8) {
    e.flicker = 1;
    for (int i = 1; i <= 3; ++i) {
      e.scratchx[i] = g.gamewidth > 0 ? random(g.gamewidth) : 0;
      e.scratchspeed[i] = 0;
    }
    e.dustcount = 5;
    e.flickerup = true;
  }
  if (e.heat) {
    const int h = std::clamp(g.gameheight, 0, e.heatlines.high);
    e.heatlevel = 0;
    if (e.heatfade) {
      for (int y = 0; y <= h; ++y) e.heatlines[y] = 0;
    } else {
      int prev = 0;
      bool first = true;
      for (int y = 0; y <= h;) {
        int v = random(3);
        if (v == 2 && (first || prev == 0)) v = 1;
        if (v == 0 && !first && prev == 2) v = 1;
        const int run = random(10) + 1;
        for (int k = 0; k < run && y <= h; ++k, ++y) e.heatlines[y] = static_cast<Byte>(v);
        prev = v;
        first = false;
      }
    }
    e.heatlevel = e.heatlines[h];
    e.heatcount = e.heatfade ? h : 1;
    e.heatdelay = 0;
  }
  if (e.motionblur) {
    e.ghostindex = 1;
    e.motioncount = 0;
    e.ghostcapture = false;
  }
  if (e.underwater) e.underwatercount = 1;
  for (int i = 1; i <= 4; ++i) {
    e.corners[i] = {0, 0};
    e.cornertargets[i] = {0, 0};
  }
  if (e.drugged) e.ghostkeepcorners = false;
}

// A flag the game has takes the save's value; one it has not (a flag a
// script made) takes the first free slot, as the script's first use did.
// With no slot free the rest are dropped.
void applyflags(const std::vector<std::pair<std::string, bool>>& flags) {
  const auto& bools = std::as_const(g.gamebools);
  std::unordered_map<std::string, int> slots;
  for (int n = 1; n <= bools.high; ++n) {
    if (!bools[n].name.empty()) slots.try_emplace(bools[n].name, n);
  }
  int free = 1;
  for (const auto& [name, checked] : flags) {
    if (name.empty()) continue;
    auto it = slots.find(name);
    if (it == slots.end()) {
      while (free <= bools.high && !bools[free].name.empty()) ++free;
      if (free > bools.high) continue;
      g.gamebools[free].name = name;
      it = slots.emplace(name, free).first;
    }
    g.gamebools[it->second].checked = checked;
  }
}

void applyrightclick(const std::string& style) {
  Rmouse& m = g.mousedata;
  if (style == "cla") m.intelligent = false, m.donothing = false;
  if (style == "int") m.intelligent = true, m.donothing = false;
  if (style == "not") m.intelligent = false, m.donothing = true;
  m.rightclick = 2;
  if (!(g.usecoin && g.rightclickcoin)) {
    for (int k = 2; k <= 9; ++k) {
      if (!m.frame[(k - 1) * 25 + 1].empty()) m.rightclick = 1;
    }
  }
  if (m.donothing) m.rightclick = 2;
}

// What a save names that this game does not have (a save of an older
// version of the game), which the load skips, counted for the notice.
struct Rskipped {
  int rooms = 0, objects = 0, characters = 0, items = 0, scripts = 0;
};

void noticeskipped(const Rskipped& k) {
  std::string list;
  const auto add = [&](int n, const char* one, const char* many) {
    if (n == 0) return;
    if (!list.empty()) list += ", ";
    list += inttostr(n) + " " + (n == 1 ? one : many);
  };
  add(k.rooms, "room", "rooms");
  add(k.objects, "room object", "room objects");
  add(k.characters, "room character", "room characters");
  add(k.items, "item", "items");
  add(k.scripts, "script", "scripts");
  if (!list.empty()) consolenotice("The save names what this game does not have, skipped: " + list + ".");
}

// Whether the game's rooms are those the save's room records name, in
// their order.
bool roomsasthesave(const std::vector<Rrrec>& saved) {
  std::size_t k = 0;
  for (const Rroom& r : used(std::as_const(g.rooms))) {
    if (r.name.empty()) continue;
    if (k == saved.size() || saved[k].name != r.name) return false;
    ++k;
  }
  return k == saved.size();
}

// The active room, which the header gives by its place in the room table.
// The room records follow that table, so the place names a room: when the
// game's rooms are no longer those of the save, the room of that name is
// taken; where the game has it no more, the room that was shown stays.
int activeroomof(const Rsave& s, int shown) {
  const int n = s.header.activeroom;
  if (n < 1 || n > static_cast<int>(s.r.size()) || roomsasthesave(s.r)) return n;
  const std::string& name = s.r[static_cast<std::size_t>(n - 1)].name;
  const int now = name.empty() ? -1 : roomnamed(name);
  return now >= 1 ? now : shown;
}

// Whether the room has an object that the game data named so, present or
// removed.
bool hasobject(int room, const std::string& instance) {
  bool found = false;
  forallocated(std::as_const(g.rooms)[room].objekt,
               [&](const Rroomobj& ob) { found = found || ob.instance == instance || ob.definedinstance == instance; });
  return found;
}

void applysave(const Rsave& s, Tloadcontext& c) {
  Rskipped skipped;
  const int shown = g.activeroom;
  resetdynamic();
  applyheader(s.header);
  g.activeroom = activeroomof(s, shown);
  for (int i = 1; i <= 100; ++i) {
    g.timercommands[i].clear();
    g.timercounts[i] = 0;
  }
  for (std::size_t i = 0; i < s.timers.size(); ++i) {
    g.timercommands[static_cast<int>(i) + 1] = s.timers[i].first;
    g.timercounts[static_cast<int>(i) + 1] = s.timers[i].second;
  }
  g.textmode.intextscene = s.textscene.intextscene;
  g.textmode.currentlevel = s.textscene.currentlevel;
  g.textmode.name_of_scene = s.textscene.name_of_scene;
  g.textmode.phase = 1;
  applyinventories(s.globalinventories, g.globalinventory, g.globalinventorycount);

  for (const Rzrec& z : s.z) applytextline(z);
  for (const Rtrec& t : s.t) {
    const int n = t.name.empty() ? -1 : scriptindex(t.name);
    if (n >= 0) {
      g.textmode.rows[n] = t.rows;
    } else {
      ++skipped.scripts;
    }
  }
  applyflags(s.b);
  std::unordered_set<std::string> running;
  int slot = 1;
  for (const auto& [name, loops] : s.u) {
    if (name.empty() || !running.insert(name).second || slot > 100) continue;
    const int n = scriptindex(name);
    if (n < 0) {
      ++skipped.scripts;
      continue;
    }
    Rfunction& f = g.functionslots[slot];
    f.scriptname = name;
    f.loopcount = loops;
    f.scriptpart = g.scripts[n].skript;
    g.ctxline[5 + slot] = 0;
    g.ctxcolumn[5 + slot] = 1;
    ++slot;
  }
  for (std::size_t k = 0; k < s.i.size() && k < 3000; ++k) {
    Rgameint& v = g.gameints[static_cast<int>(k) + 1];
    v.name = s.i[k].name;
    v.wert = s.i[k].wert;
    v.isstring = s.i[k].isstring;
    v.text = s.i[k].text;
    v.kommawert = s.i[k].kommawert;
  }
  for (const Rrrec& r : s.r) {
    const int n = r.name.empty() ? -1 : roomnamed(r.name);
    if (n >= 0) {
      applyroom(r, g.rooms[n]);
    } else {
      ++skipped.rooms;
    }
  }
  applypresence(s.o, s.e);
  for (const auto& [roomname, instance] : s.e) {
    const int room = roomname.empty() ? -1 : roomnamed(roomname);
    if (room < 0 || instance.empty() || !hasobject(room, instance)) ++skipped.objects;
  }
  for (const Rorec& o : s.o) {
    const int room = o.room.empty() ? -1 : roomnamed(o.room);
    const int n = room < 0 || o.instance.empty() ? -1 : c.roomobjects(room).first(o.instance);
    if (n >= 1) {
      applyroomobject(o, g.rooms[room].objekt[n]);
    } else {
      ++skipped.objects;
    }
  }
  for (const auto& [name, state] : s.m) {
    const int n = name.empty() ? -1 : g.itemnameindex.first(g.items, name);
    if (n < 0) {
      ++skipped.items;
      continue;
    }
    g.items[n].zustand = state;
    for (int k = 1; k <= 10; ++k) g.items[n].zustand_speicher[k] = 0;
  }
  for (const Rgroup& gr : s.groups) {
    g.groups[gr.slot].name = gr.name;
    for (int k = 1; k <= 20; ++k) g.groups[gr.slot].objs[k] = gr.objs[static_cast<std::size_t>(k - 1)];
  }
  // The room objects are the save's now: what indexed the old ones forgets them
  // before any statement of the load looks an object up.
  if (hooks().replaced) hooks().replaced();
  if (s.langindex) {
    g.langindex = *s.langindex;
    retranslatewords();
  }
  for (const Rcrec& r : s.c) {
    const int n = r.instance.empty() ? -1 : g.roomcharnameindex.first(g.roomchars, r.instance);
    if (n >= 0) {
      applyroomchar(r, g.roomchars[n]);
    } else {
      ++skipped.characters;
    }
  }
  if (s.particles) {
    const Integer keep = g.particleset.layer;
    g.particleset = *s.particles;
    g.particleset.layer = keep;
    const Rparticleset& p = g.particleset;
    std::string source;
    if (p.source < 1) source = "nix";  // no set: a name, so the fields keep their places
    if (p.source >= 1 && p.source <= 3000) source = g.objects[p.source].name;
    runstatement("setparticles (" + source + ";" + inttostr(p.speed) + ";" + inttostr(151 - p.spawndelay) + ";" +
                 inttostr(p.direction) + ";" + inttostr(p.rotation) + ";" + inttostr(p.speedvariation) + ")");
  }
  if (s.effects) {
    Reffects& e = g.effects;
    const Reffects& r = s.effects->e;
    e.ghostcapture = false;
    e.fog = r.fog, e.fogalpha = r.fogalpha, e.fognow = r.fognow, e.fogfade = r.fogfade;
    e.noise = r.noise, e.noisealpha = r.noisealpha, e.noisenow = r.noisenow, e.noisefade = r.noisefade;
    e.noiseframe = r.noiseframe;
    e.colornoise = r.colornoise, e.colornoisealpha = r.colornoisealpha, e.colornoisenow = r.colornoisenow;
    e.colornoisefade = r.colornoisefade, e.colornoiseframe = r.colornoiseframe;
    e.scanlines = r.scanlines, e.scanlinealpha = r.scanlinealpha;
    e.monitor = r.monitor, e.monitoralpha = r.monitoralpha, e.monitorline = r.monitorline;
    e.monitorcount = r.monitorcount;
    e.super8 = r.super8, e.flicker = r.flicker;
    e.slowmotion = r.slowmotion, e.slowtarget = r.slowtarget, e.slownow = r.slownow, e.slowfade = r.slowfade;
    e.lastspeed = r.lastspeed;
    host().settimerspeed(static_cast<float>(s.effects->timerspeed));
    e.flip = r.flip, e.mirror = r.mirror;
    e.pixelate = r.pixelate, e.pixellevel = r.pixellevel;
    if (hooks().setantialias) hooks().setantialias(s.effects->antialias);
    e.glow = r.glow, e.glowalpha = r.glowalpha, e.glowtype = r.glowtype, e.glowfade = r.glowfade;
    e.glowrising = r.glowrising, e.glowshift = r.glowshift;
    e.heat = r.heat, e.heatfade = r.heatfade;
    e.motionblur = r.motionblur, e.motionalpha = r.motionalpha;
    e.drugged = r.drugged, e.druggedstrength = r.druggedstrength;
    e.underwater = r.underwater, e.negative = r.negative, e.warpspeed = r.warpspeed;
    e.warpstrength = r.warpstrength;
    restoreeffects();
  }
  if (s.zoom) {
    Reffects& e = g.effects;
    e.classicdark = s.zoom->classicdark;
    e.zoom = s.zoom->zoom, e.zoomx = s.zoom->zoomx, e.zoomy = s.zoom->zoomy;
    e.zoomtarget = s.zoom->zoomtarget, e.zoomnow = s.zoom->zoomnow;
  }
  if (s.bolts) {
    for (int k = 1; k <= 10; ++k) {
      const Rbolt& b = (*s.bolts)[static_cast<std::size_t>(k - 1)];
      Rbolt& t = g.bolts[k];
      t.active = b.active, t.x1 = b.x1, t.y1 = b.y1, t.x2 = b.x2, t.y2 = b.y2;
      t.points = b.points, t.jitter = b.jitter, t.interval = b.interval, t.color = b.color;
    }
  }
  if (s.rightclick) applyrightclick(*s.rightclick);
  if (s.offspeechalign) g.offspeechalign = *s.offspeechalign;
  if (s.runfactor) g.runfactor = *s.runfactor;
  noticeskipped(skipped);
}

}  // namespace

// ---- the entry points ------------------------------------------------------------------------
std::string savebytes() { return std::string(savebytesview()); }

std::string_view savebytesview() {
  thread_local std::string buffer;
  // Most of a save is the thousand text lines and the walk map of each
  // room: a buffer that has not yet held a save of this size gets room for
  // them at once rather than by doubling.
  std::size_t rooms = 0;
  for (const Rroom& r : used(g.rooms)) rooms += !r.name.empty();
  const std::size_t expected = (64 << 10) + rooms * (96 * 192 + 128);
  if (buffer.size() < expected) buffer.resize(expected);
  Tout o(buffer);
  writeheader(o);
  writetimers(o);
  writetextscene(o);
  writeinventories(o, g.globalinventory, g.globalinventorycount);
  writerows(o);
  writevariables(o);
  writetextlines(o);
  writeitems(o);
  writerooms(o);
  writeroomobjects(o);
  writegroups(o);
  writeroomchars(o);
  writeparticles(o);
  writeeffects(o);
  writezoom(o);
  writebolts(o);
  writesettings(o);
  return o.view();
}

namespace {

// Temporary files that writers of this slot killed before their rename left
// beside it (".save.003.XXXXXX"); only this process writes the game's saves.
void removestaletemporaries(const fs::path& file) {
  const std::string prefix = "." + file.filename().string() + ".";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.rfind(prefix, 0) == 0) fs::remove(e.path(), ec);
  }
}

}  // namespace

bool savegame(int slot) {
  const fs::path file = savefile(slot);
  if (file.empty()) {
    consolenotice("Slot " + inttostr(slot) + " names no save file.");
    return false;
  }
  try {
    removestaletemporaries(file);
    writefilebytes(file, savebytesview());
  } catch (const std::exception& e) {
    consolenotice("The game could not be saved to slot " + inttostr(slot) + ": " + e.what());
    return false;
  }
  consolenotice("Game saved to slot " + inttostr(slot) + ".");
  if (g.subroomopen) runstatement("return()");
  g.menushown = false;
  g.menuroomopen = false;
  return true;
}

bool loadsavebytes(std::string_view bytes) {
  Rsave s;
  try {
    Tin in(bytes);
    readheader(in, s.header);
    readtimers(in, s.timers);
    readtextscene(in, s.textscene);
    readinventories(in, s.globalinventories);
    readrecords(in, s);
    checkbelongs(in, s);
  } catch (const std::exception& e) {
    consolenotice(std::string("The save was not loaded: ") + e.what());
    return false;
  }
  Tloadcontext c;
  applysave(s, c);
  return true;
}

void loadgame(int slot) {
  if (slot < 0 && slot != pendingslotvalue) return;
  if (slot >= 0 && slot != restartslot && !fileexists(savefile(slot))) return;
  if (g.fadestate != Tfadestate::leer) {
    if (slot != pendingslotvalue) g.pendingslot = slot;
    g.fadeprogress = 255;
    g.screenchange = 0;
    g.fadestate = Tfadestate::fadeout;
    g.pendingcommand = "\"loadgame\"";
    return;
  }
  if (slot == pendingslotvalue) slot = g.pendingslot;
  const fs::path file = savefile(slot);
  std::string bytes;
  try {
    if (file.empty()) raiseerror(Errorkind::io, "slot " + inttostr(slot) + " names no save file");
    bytes = readfilebytes(file);
  } catch (const std::exception& e) {
    consolenotice(std::string("The save was not loaded: ") + e.what());
    return;
  }
  if (!loadsavebytes(bytes)) return;
  consolenotice("Saveslot " + inttostr(slot) + " loaded.");
  if (g.subroomopen) runstatement("return()");
  g.menushown = false;
  g.menuroomopen = false;
  if (slot == restartslot) return;
  if (g.activeroom >= 1 && g.activeroom <= g.rooms.high && !g.rooms[g.activeroom].name.empty())
    runstatement("loadroom (" + g.rooms[g.activeroom].name + ")");
}

void restart() { loadgame(restartslot); }

void Tmainwin::savegame(int slot) { vm::savegame(slot); }
void Tmainwin::loadgame(int slot) { vm::loadgame(slot); }

void writerestartpoint() { savegame(restartslot); }

}  // namespace vm
