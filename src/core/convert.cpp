// Number and text conversions shared by every reader and writer.
#include "core/convert.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/base.h"

namespace vm {

namespace {

// Turns numbers into text and back, and compares text with only ASCII letters folded. The integer
// roundings first round the double and then pass through one clamp, so NaN and values out of range
// have defined results. Parsing is layered: tryint narrows what tryint64 read, trybool tries
// tryint before the words, and the strto functions wrap the try functions and raise an error on
// failure. The try functions write their result only on success, so a caller's default survives a
// bad text.
template <class I>
I clampedinteger(double x) {
  if (std::isnan(x)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
  if (x <= lo) return std::numeric_limits<I>::min();
  // For 64 bits, hi rounds up to 2^63, one above the largest integer. Comparing with >= therefore
  // keeps 2^63 itself away from the cast, which would be undefined there.
  if (x >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(x);
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

int roundint(double x) { return clampedinteger<int>(std::nearbyint(x)); }
std::int64_t roundint64(double x) { return clampedinteger<std::int64_t>(std::nearbyint(x)); }
int truncint(double x) { return clampedinteger<int>(std::trunc(x)); }

double roundto(double x, int places) {
  static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  const double scale = places >= 0 && places <= 8 ? powers[places] : std::pow(10.0, places);
  // With one place, 0.25 scales to 2.5, rounds to 2 and gives 0.2.
  const double r = std::nearbyint(x * scale) / scale;
  // When scaling overflows, x comes back unrounded instead of as infinity or NaN.
  return std::isfinite(r) ? r : x;
}

std::string inttostr(std::int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string realform(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Negative zero compares equal to 0 as well, so it is written without a sign.
  if (v == 0) return "0";
  // 15 significant digits in scientific form: "d.ddddddddddddddde+XX".
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const auto epos = sci.find('e');
  int exponent = 0;
  // from_chars accepts no plus sign, so the one in "e+03" is stepped over.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent < 15) {
    if (exponent < 0) {
      out += "0.";
      // 0.00015 has exponent -4 and digits "15": three zeros follow "0.".
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto intdigits = static_cast<std::size_t>(exponent + 1);
      if (digits.size() <= intdigits) {
        out += digits;
        // Puts back zeros that were stripped as trailing: 1200 has digits "12" and needs four, so
        // two are added.
        out.append(intdigits - digits.size(), '0');
      } else {
        out += digits.substr(0, intdigits);
        out += '.';
        out += digits.substr(intdigits);
      }
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'E';
    out += inttostr(exponent);
  }
  return out;
}

bool tryint64(std::string_view s, std::int64_t& out) {
  std::size_t p = 0;
  while (p < s.size() && s[p] == ' ') ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '-' || s[p] == '+')) {
    negative = s[p] == '-';
    ++p;
  }
  int base = 10;
  if (p < s.size() && s[p] == '$') {
    base = 16;
    ++p;
  } else if (p + 1 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (p >= s.size()) return false;
  // Read without a sign, because the size of the lowest int64, 2^63, does not fit in a signed
  // value.
  std::uint64_t magnitude = 0;
  auto res = std::from_chars(s.data() + p, s.data() + s.size(), magnitude, base);
  // The whole text must be used up, so a trailing blank or letter makes it fail.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return false;
    // The unsigned subtraction wraps, which also gives the right bits for 2^63.
    out = static_cast<std::int64_t>(0 - magnitude);
  } else {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

bool tryint(std::string_view s, int& out) {
  std::int64_t v = 0;
  if (!tryint64(s, v)) return false;
  // Hexadecimal texts may spell the 32-bit pattern of a negative value.
  const bool hex = s.find('$') != std::string_view::npos || s.find("0x") != std::string_view::npos ||
                   s.find("0X") != std::string_view::npos;
  // "$FFFFFFFF" reads as 4294967295, and taking away 2^32 leaves -1. The same number in decimal
  // stays out of range and fails.
  if (hex && v > std::numeric_limits<int>::max() && v <= 0xFFFFFFFFLL) v -= 0x100000000LL;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

bool tryreal(std::string_view s, double& out) {
  s = trimblanks(s);
  if (s.empty()) return false;
  std::string_view body = s;
  // from_chars takes a minus but no plus, so a plus is removed here. The check that follows turns
  // away "+" alone, "++1" and "+ 1".
  if (body.front() == '+') body.remove_prefix(1);
  if (body.empty() || body.front() == '+' || body.front() == ' ') return false;
  double v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow and underflow still name a number: the C library says which
    // (infinity or zero), read in the "C" locale whatever the process's is.
    static const locale_t clocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // The copy supplies the terminating zero that strtod_l needs and a string_view does not
    // promise.
    v = strtod_l(std::string(body).c_str(), nullptr, clocale);
  } else if (res.ec != std::errc()) {
    return false;
  }
  // Also holds after an out-of-range result, where ptr still marks the end of the number: "1e999x"
  // fails.
  if (res.ptr != body.data() + body.size()) return false;
  out = v;
  return true;
}

// Any integer tryint accepts decides by being nonzero, so "$10" is true. A number outside the int
// range matches neither word and fails.
bool trybool(std::string_view s, bool& out) {
  int v = 0;
  if (tryint(s, v)) {
    out = v != 0;
    return true;
  }
  const auto t = trimblanks(s);
  if (sameic(t, "true")) {
    out = true;
    return true;
  }
  if (sameic(t, "false")) {
    out = false;
    return true;
  }
  return false;
}

// A number too large for int raises the same error as a malformed text.
int strtoint(std::string_view s) {
  int v = 0;
  if (!tryint(s, v)) raiseerror(Errorkind::convert, quoted(s) + " is not a valid integer value");
  return v;
}

std::int64_t strtoint64(std::string_view s) {
  std::int64_t v = 0;
  if (!tryint64(s, v)) raiseerror(Errorkind::convert, quoted(s) + " is not a valid integer value");
  return v;
}

double strtoreal(std::string_view s) {
  double v = 0;
  if (!tryreal(s, v)) raiseerror(Errorkind::convert, quoted(s) + " is not a valid floating point value");
  return v;
}

bool strtobool(std::string_view s) {
  bool v = false;
  if (!trybool(s, v)) raiseerror(Errorkind::convert, quoted(s) + " is not a valid boolean value");
  return v;
}

std::string lowercase(std::string_view s) {
  std::string out;
  lowercase(s, out);
  return out;
}

void lowercase(std::string_view s, std::string& out) {
  out.assign(s);
  for (char& c : out) c = lowerchar(c);
}

std::string uppercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upperchar(c);
  return out;
}

bool sameic(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerchar(a[i]) != lowerchar(b[i])) return false;
  }
  return true;
}

int compareic(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, bytes from 0x80 up sort after all ASCII; as signed chars they would
    // come first.
    const auto x = static_cast<unsigned char>(upperchar(a[i])), y = static_cast<unsigned char>(upperchar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool startsic(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && sameic(s.substr(0, prefix.size()), prefix);
}

// The result points into the caller's text and is valid only as long as that text.
std::string_view trimblanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace vm
