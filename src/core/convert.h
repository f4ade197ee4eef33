// Conversions between engine texts and numbers, and the small text rules
// every reader shares: ASCII-only case, blank trimming, the real form.
//
// Engine texts are bytes of the game's code page; nothing here depends on the
// C locale. Rounding is to the nearest integer with halves to the even
// neighbour; float-to-integer conversions map NaN to 0 and clamp the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vm {

// ---- rounding --------------------------------------------------------------
int roundint(double x);  // halves to even; NaN -> 0; clamped to int32
std::int64_t roundint64(double x);
int truncint(double x);                // toward zero; NaN -> 0; clamped to int32
double roundto(double x, int places);  // halves to even at the given decimal place

// ---- numbers to text ---------------------------------------------------------
std::string inttostr(std::int64_t v);
// The shortest general form with up to 15 significant digits and "." as the
// separator: fixed notation from 0.0001 up to 15 integer digits, otherwise
// scientific as "1.5E-7" or "1E20".
std::string realform(double v);

// ---- text to numbers ---------------------------------------------------------
// Integers: optional leading blanks, an optional sign, decimal digits or "$"
// (or "0x") followed by hex digits; a hex text up to $FFFFFFFF gives tryint
// the int of that 32-bit pattern. Reals: optional blanks around an optional sign,
// digits with "." as the separator and an optional exponent. Truth values:
// an integer (0 false, anything else true) or "true"/"false" in any case.
bool tryint(std::string_view s, int& out);
bool tryint64(std::string_view s, std::int64_t& out);
bool tryreal(std::string_view s, double& out);
bool trybool(std::string_view s, bool& out);
// The same, raising the conversion error on a text that does not convert.
int strtoint(std::string_view s);
std::int64_t strtoint64(std::string_view s);
double strtoreal(std::string_view s);
bool strtobool(std::string_view s);
// "-1" or "0": how the engine's files write a truth value.
inline std::string boolstr(bool b) { return b ? "-1" : "0"; }

// ---- case and blanks -----------------------------------------------------------
// Only the letters A-Z and a-z change; every other byte stays as it is.
inline char lowerchar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char upperchar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
std::string lowercase(std::string_view s);
// The same into out, whose storage is reused; s must not lie in out.
void lowercase(std::string_view s, std::string& out);
std::string uppercase(std::string_view s);
bool sameic(std::string_view a, std::string_view b);  // equal without regard to ASCII case
bool startsic(std::string_view s, std::string_view prefix);
// Orders names without regard to ASCII case: letters folded to upper case
// (so "_" sorts after every letter), every other byte by its value, a prefix
// first; <0, 0, >0. compareic(a, b) == 0 exactly when sameic(a, b).
int compareic(std::string_view a, std::string_view b);
inline bool lessic(std::string_view a, std::string_view b) { return compareic(a, b) < 0; }
// The position in Items (sorted by compareic of their names) of an item
// whose name is Name, by binary search; -1 when none. nameof(item) gives an
// item's name.
template <class Items, class NameOf>
int searchbyname(const Items& items, std::string_view name, NameOf nameof) {
  int lo = 0, hi = static_cast<int>(items.size()) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = compareic(nameof(items[static_cast<std::size_t>(mid)]), name);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}
// Drops leading and trailing blanks (the space character only; a tab is no blank).
std::string_view trimblanks(std::string_view s);

}  // namespace vm
