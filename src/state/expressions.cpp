// Placeholders in script arguments and text lines ("[name]" for a variable
// or a built-in quantity), the arithmetic of numeric arguments, the cache of
// recently used number variables, and the date and time of the placeholders.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "core/clock.h"
#include "core/convert.h"
#include "state/expressions.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "state/names.h"

namespace vm {

namespace {

constexpr std::string_view nofocus = "\"none\"";
constexpr std::size_t maxsubstituted = 1 << 20;  // bytes

// ---- searches of the placeholders -----------------------------------------------------

const Rroomchar* findroomchar(std::string_view instance) {
  const int i = findfirst(std::as_const(g.roomchars), &Rroomchar::instance, instance);
  return i == -1 ? nullptr : &std::as_const(g.roomchars)[i];
}

// The first match within a room; of the rooms that have one, the last.
const Rroomobj* findroomobj(std::string_view instance) {
  const int last = std::clamp(g.roomcount, 0, decltype(g.rooms)::high);
  for (int r = last; r >= 1; --r) {
    const Rroom& room = std::as_const(g.rooms)[r];
    const int maxobj = std::clamp(room.maxobj, 0, Rroomobjects::high);
    // Through a const reference: reading never allocates.
    const int o = findfirst(room.objekt, &Rroomobj::instance, instance, 1, maxobj);
    if (o != -1) return &room.objekt[o];
  }
  return nullptr;
}

const Rgameint* findvariable(std::string_view name) {
  const int i = variableindex(name);
  return i == -1 ? nullptr : &std::as_const(g.gameints)[i];
}

const Rroom* currentroom() { return g.rooms.inrange(g.activeroom) ? &std::as_const(g.rooms)[g.activeroom] : nullptr; }

std::string twodigits(int n) { return n >= 0 && n < 10 ? "0" + inttostr(n) : inttostr(n); }

// NAME after the colon of "charx:" and the like: at most 999 characters.
std::string_view aftercolon(std::string_view name, std::size_t prefix) { return name.substr(prefix, 999); }

bool startswith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

std::string charpos(const Rroomchar* c, bool x) {
  if (!c) return {};
  const double v =
      x ? static_cast<double>(c->position.x) - c->walkpixel.x : static_cast<double>(c->position.y) - c->walkpixel.y;
  return inttostr(roundint(v));
}

// The value of a built-in placeholder; empty when the name is none or its
// search finds nothing. nodefault: the name is one whose empty value stays
// empty ("actiontext", "currentroom").
std::string builtin(std::string_view name, bool inner, bool& nodefault) {
  if (name == "mousex") return inttostr(g.mousexy.x);
  if (name == "mousey") return inttostr(g.mousexy.y);
  if (name == "charx" || name == "chary") {
    if (g.focuschar == nofocus) return "0";
    return charpos(findroomchar(g.focuschar), name == "charx");
  }
  if (startswith(name, "charx:")) return charpos(findroomchar(aftercolon(name, 6)), true);
  if (startswith(name, "chary:")) return charpos(findroomchar(aftercolon(name, 6)), false);
  if (!inner && startswith(name, "obj:")) {
    const Rroomobj* o = findroomobj(aftercolon(name, 4));
    return o ? inttostr(o->zustand) : std::string();
  }
  if (startswith(name, "objx:") || startswith(name, "objy:")) {
    const Rroomobj* o = findroomobj(aftercolon(name, 5));
    if (!o) return {};
    return inttostr(roundint(name[3] == 'x' ? o->position.x : o->position.y));
  }
  if (name == "charzoom") {
    if (g.focuschar == nofocus) return "0";
    const Rroomchar* c = findroomchar(g.focuschar);
    return c ? realform(c->zoom) : std::string();
  }
  if (startswith(name, "charzoom:")) {
    const Rroomchar* c = findroomchar(aftercolon(name, 9));
    return c ? realform(c->zoom) : std::string();
  }
  if (name == "hour") return inttostr(nowtime(1));
  if (name == "minute") return twodigits(nowtime(2));
  if (name == "second") return twodigits(nowtime(3));
  if (name == "year") return inttostr(todaydate(1));
  if (name == "month") return inttostr(todaydate(2));
  if (name == "day") return inttostr(todaydate(3));
  if (name == "leftbracket") return "(";
  if (name == "rightbracket") return ")";
  if (name == "actiontext") {
    nodefault = true;
    return g.currentactiontext;
  }
  if (name == "currentroom") {
    nodefault = true;
    const Rroom* room = currentroom();
    if (!room) return {};
    std::string s = room->name;
    if (!s.empty()) s[0] = upperchar(s[0]);
    return s;
  }
  if (name == "roomx" || name == "roomy") {
    const Rroom* room = currentroom();
    if (!room) return {};
    // Before a game has set its cell size there is no cell to count.
    if (g.coarsecell <= 0) return "0";
    return inttostr((name == "roomx" ? room->position.x : room->position.y) / g.coarsecell);
  }
  if (!inner && (name == "roompx" || name == "roompy")) {
    const Rroom* room = currentroom();
    if (!room) return {};
    return inttostr(name == "roompx" ? room->position.x : room->position.y);
  }
  return {};
}

[[noreturn]] void toolong() {
  raiseerror(Errorkind::convert, "Text too long after placeholders (over " + inttostr(maxsubstituted) + " bytes)");
}

// The value that replaces the placeholder with the (lower-cased) name. A
// string variable's text longer than room (what the substituted text may
// still take) is refused before it is copied.
std::string placeholdervalue(std::string_view name, bool numeric, bool inner, std::size_t room) {
  bool nodefault = false;
  std::string value = builtin(name, inner, nodefault);
  const Rgameint* var = nullptr;
  if (value.empty()) {
    var = findvariable(name);
    if (var && var->isstring && var->text.size() > room && name != "empty") toolong();
    if (var) value = var->isstring ? var->text : numeric ? realform(var->kommawert) : inttostr(var->wert);
  }
  if (name == "empty") return {};
  // A name that names nothing counts as the number 0; an empty string
  // variable stays empty. Inside a placeholder's name nothing becomes 0.
  if (value.empty() && !inner && !nodefault && !(var && var->isstring)) value = "0";
  return value;
}

// inner: resolving the placeholders inside a placeholder's name (no nesting,
// fewer built-ins, no default "0").
std::string substitute(std::string_view text, bool numeric, bool inner) {
  if (text.find('[') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::string name;
  bool inside = false;
  bool nestedopen = false;  // a "[" inside the name waits for its "]"
  bool seennested = false;  // a nested "[" was met anywhere so far
  for (const char c : text) {
    if (!inside) {
      if (c == '[') {
        inside = true;
        nestedopen = false;
        name.clear();
      } else {
        out += c;
      }
    } else if (c == '[' && !inner) {
      name += c;
      nestedopen = true;
      seennested = true;
    } else if (c == ']' && nestedopen) {
      name += c;
      nestedopen = false;
    } else if (c == ']') {
      inside = false;
      for (char& ch : name) ch = lowerchar(ch);
      if (seennested) name = substitute(name, false, true);
      // A text that grows by placeholders (a string variable doubled again
      // and again) must not take all memory; measured before the value is
      // copied or appended, as a text that is refused would be copied for
      // nothing.
      const std::size_t bound = std::max(maxsubstituted, text.size());
      const std::string value =
          placeholdervalue(name, numeric, inner, out.size() >= bound ? 0 : bound - out.size());
      if (out.size() + value.size() > bound) toolong();
      out += value;
    } else {
      name += c;
    }
  }
  // A placeholder still open at the end is dropped with the rest of the text.
  // A negative value at the very start must not read as a relative
  // expression: evalexpression turns the "~" back into a minus sign.
  if (!inner && numeric && text.front() == '[' && !out.empty() && out.front() == '-') out.front() = '~';
  return out;
}

// ---- expressions -------------------------------------------------------------------------

bool isoperator(char c) { return c == '*' || c == '+' || c == '-' || c == '/' || c == ':'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether the "+" or "-" at i of the term that starts at a is the sign of an
// exponent, as in the real form's "1.5E-7", and so part of the number.
bool exponentsign(std::string_view s, std::size_t a, std::size_t i) {
  return i >= a + 2 && (s[i - 1] == 'E' || s[i - 1] == 'e') && (digit(s[i - 2]) || s[i - 2] == '.') &&
         i + 1 < s.size() && digit(s[i + 1]);
}

// A value without a finite result (a division by zero) is clamped to the
// 32-bit integer range; an undefined one (0/0) is 0. Finite values are kept
// whole, so that a result beyond 32 bits fails where a caller needs an
// integer instead of being changed to fit.
double boundvalue(double v) {
  if (std::isnan(v)) return 0;
  if (std::isfinite(v)) return v;
  constexpr double lo = std::numeric_limits<Integer>::min();
  constexpr double hi = std::numeric_limits<Integer>::max();
  return std::clamp(v, lo, hi);
}

// The rounded value in integer form, of any size (halves to even).
std::string integerform(double v) {
  const double r = std::nearbyint(v);
  if (std::fabs(r) < 9.0e18) return inttostr(static_cast<std::int64_t>(r));
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, r, std::chars_format::fixed, 0);
  return std::string(buffer, end.ptr);
}

}  // namespace

// ---- substitution --------------------------------------------------------------------------

std::string substitutevars(std::string_view text, bool numeric) { return substitute(text, numeric, false); }
std::string substituteinner(std::string_view text, bool numeric) { return substitute(text, numeric, true); }

// ---- evaluation ----------------------------------------------------------------------------

namespace {

// The most common expressions, an integer (after "<" or ">" in conditions)
// or an integer added to or taken from an integral base ("+1"), evaluated
// without text round trips. The value is the one the general evaluation
// gives: an integral base prints and reads back exactly, and sums this
// small need no rounding. Sets lastexprvalue; compared is the "<" or ">"
// before the number, or 0.
bool quickeval(std::string_view e, std::int64_t& value, char& compared) {
  std::size_t k = 0;
  compared = !e.empty() && (e[0] == '<' || e[0] == '>') ? e[0] : 0;
  const bool relative = !e.empty() && (e[0] == '+' || e[0] == '-');
  if (relative || compared) k = 1;
  if (e.size() - k < 1 || e.size() - k > 9) return false;
  std::int64_t n = 0;
  for (; k < e.size(); ++k) {
    if (e[k] < '0' || e[k] > '9') return false;
    n = n * 10 + (e[k] - '0');
  }
  if (relative) {
    const double base = g.exprbasereal;
    if (!(std::fabs(base) < 2147483648.0) || base != std::trunc(base)) return false;
    const auto b = static_cast<std::int64_t>(base);
    n = e[0] == '+' ? b + n : b - n;
  }
  g.lastexprvalue = static_cast<double>(n);
  value = n;
  return true;
}

}  // namespace

std::string evalexpression(std::string_view expression) {
  std::int64_t quick = 0;
  char compared = 0;
  if (quickeval(expression, quick, compared)) {
    std::string result = inttostr(quick);
    if (compared) result.insert(result.begin(), compared);
    return result;
  }
  std::string s = substitutevars(expression, true);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  if (s.empty()) return "0";
  // A leading operator continues from the base value the caller set.
  if (isoperator(s.front())) s.insert(0, realform(g.exprbasereal));
  std::string result;
  std::size_t start = 0;
  if (s.front() == '<' || s.front() == '>') {
    result += s.front();
    start = 1;
  }
  if (start < s.size() && s[start] == '~') s[start] = '-';

  // Products and quotients bind first; the sums run left to right. An
  // operator right after another (or first) is the sign of the next number;
  // an empty last term counts as 0.
  const std::string_view v = s;
  const std::size_t n = v.size();
  double total = 0;
  double product = 0;
  double sign = 1;
  char op = 0;  // the operator before the current term; none for the first
  std::size_t a = start;
  for (std::size_t i = start;; ++i) {
    const bool atend = i >= n;
    if (!atend && !(i > a && isoperator(v[i]) && !exponentsign(v, a, i))) continue;
    const double t = i > a ? strtoreal(v.substr(a, i - a)) : 0.0;
    switch (op) {
      case 0:
        product = t;
        break;
      case '*':
        product *= t;
        break;
      case '/':
        product /= t;
        break;
      case ':':
        product = std::nearbyint(product / t);
        break;
      default:  // '+' or '-'
        total += sign * product;
        sign = op == '-' ? -1 : 1;
        product = t;
        break;
    }
    if (atend) break;
    op = v[i];
    a = i + 1;
  }
  total += sign * product;

  const double value = boundvalue(total);
  g.lastexprvalue = roundto(value, 3);
  result += integerform(value);
  return result;
}

int evalinteger(std::string_view expression) {
  std::int64_t quick = 0;
  char compared = 0;
  if (quickeval(expression, quick, compared) && !compared && quick >= std::numeric_limits<Integer>::min() &&
      quick <= std::numeric_limits<Integer>::max()) {
    return static_cast<int>(quick);
  }
  return strtoint(evalexpression(expression));
}

int pushrecentnum(const std::string& name, int slot) {
  g.recentnums.push(name, slot);
  return 1;
}

// ---- date and time -------------------------------------------------------------------------

namespace {
bool leapyear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

int todaydate(int part) {
  // Day 1 is 2001-01-01 (day 36892 of the clock's count).
  const double today = std::floor(engineclock().now());
  if (!(today >= 36891.0) || today > 3.0e6) return 0;
  int n = static_cast<int>(today) - 36891;
  int year = 2001;
  while (n > (leapyear(year) ? 366 : 365)) {
    n -= leapyear(year) ? 366 : 365;
    ++year;
  }
  static constexpr int monthdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 1;
  for (;;) {
    const int days = month == 2 && leapyear(year) ? 29 : monthdays[month - 1];
    if (n <= days || month == 12) break;
    n -= days;
    ++month;
  }
  switch (part) {
    case 1:
      return year;
    case 2:
      return month;
    case 3:
      return n;
    default:
      return 0;
  }
}

int nowtime(int part) {
  const double now = engineclock().now();
  if (!std::isfinite(now)) return 0;
  // Rounded to whole seconds: within half a second of midnight this is 86400,
  // so the hour reads 24.
  const int s = roundint(std::fabs(now - std::trunc(now)) * 86400.0);
  switch (part) {
    case 1:
      return s / 3600;
    case 2:
      return s / 60 - (s / 3600) * 60;
    case 3:
      return s % 60;
    default:
      return 0;
  }
}

}  // namespace vm
