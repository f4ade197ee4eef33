// Conversions between the engine's code page, UTF-8 and UTF-16.
#include "core/codepage.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vm {

namespace {

// Translates engine text byte by byte. Bytes below 0x80 pass unchanged both ways; the upper half
// goes through the table of the current code page. toutf8 and toutf16 map each byte to a code
// point with enginechar, while fromutf8 decodes code points and finds their bytes by binary search
// in a reverse table. These conversions take the code page from enginecodepage, which settles
// chosencodepage on its first call; 0 means not yet settled.
int chosencodepage = 0;

// Reverse tables, built on first use: code point -> byte, per code page.
struct Reverse {
  // Entry i of chars pairs with entry i of bytes. Only the first size[cp] entries count; the zeros
  // behind them would break the order the binary search relies on.
  std::array<std::array<char32_t, 128>, 9> chars{};  // sorted code points
  std::array<std::array<unsigned char, 128>, 9> bytes{};
  std::array<int, 9> size{};
};

const Reverse& reverse() {
  static const Reverse table = [] {
    Reverse r;
    for (int cp = 0; cp < 9; ++cp) {
      std::array<std::pair<char32_t, unsigned char>, 128> pairs{};
      int n = 0;
      for (int b = 0; b < 128; ++b) {
        const char16_t u = codepagedata::upper[cp][b];
        // A zero in the table marks an undefined byte, which gets no reverse entry.
        if (u != 0) pairs[static_cast<std::size_t>(n++)] = {u, static_cast<unsigned char>(0x80 + b)};
      }
      // Sorts the n filled pairs only, since the zero pairs behind them would otherwise move to
      // the front.
      std::sort(pairs.begin(), pairs.begin() + n);
      for (int i = 0; i < n; ++i) {
        r.chars[cp][static_cast<std::size_t>(i)] = pairs[static_cast<std::size_t>(i)].first;
        r.bytes[cp][static_cast<std::size_t>(i)] = pairs[static_cast<std::size_t>(i)].second;
      }
      r.size[cp] = n;
    }
    return r;
  }();
  return table;
}

// Appends u in one to four bytes: U+20AC takes the three-byte branch and gives E2 82 AC.
void appendutf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[p]; malformed input yields U+FFFD.
char32_t nextutf8(std::string_view s, std::size_t& p) {
  const auto c = static_cast<unsigned char>(s[p++]);
  if (c < 0x80) return c;
  int extra = 0;
  char32_t u = 0;
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    u = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    u = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    u = c & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int i = 0; i < extra; ++i) {
    // The byte that breaks a sequence is not consumed, so it is decoded next on its own: C3 41
    // gives U+FFFD and then "A".
    if (p >= s.size() || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80) return 0xFFFD;
    u = (u << 6) | (static_cast<unsigned char>(s[p++]) & 0x3F);
  }
  return u;
}

char32_t enginechar(int codepage, unsigned char b) {
  if (b < 0x80) return b;
  const int u = codepagechar(codepage, b);
  return u < 0 ? char32_t{b} : static_cast<char32_t>(u);
}

}  // namespace

int enginecodepage() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (chosencodepage != 0) return;
    chosencodepage = 1252;
    // Text that is no number makes atoi return 0, which fails the range check and leaves 1252.
    if (const char* env = std::getenv("VELLUMARK_CODEPAGE")) {
      const int cp = std::atoi(env);
      if (cp >= 1250 && cp <= 1258) chosencodepage = cp;
    }
  });
  return chosencodepage;
}

void setenginecodepage(int codepage) {
  // Settles the one-time choice first, so the environment cannot replace the value set here.
  enginecodepage();
  if (codepage >= 1250 && codepage <= 1258) chosencodepage = codepage;
}

int codepagechar(int codepage, unsigned char b) {
  if (b < 0x80) return b;
  if (codepage < 1250 || codepage > 1258) return -1;
  const char16_t u = codepagedata::upper[codepage - 1250][b - 0x80];
  return u == 0 ? -1 : u;
}

int codepagebyte(int codepage, char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  if (codepage < 1250 || codepage > 1258) return -1;
  const Reverse& r = reverse();
  const int cp = codepage - 1250;
  const auto* first = r.chars[cp].data();
  const auto* last = first + r.size[cp];
  const auto* it = std::lower_bound(first, last, u);
  // lower_bound stops at the first code point not below u, so a missing character shows as the end
  // or a larger neighbour.
  if (it == last || *it != u) return -1;
  return r.bytes[cp][static_cast<std::size_t>(it - first)];
}

std::string toutf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const int cp = enginecodepage();
  for (char c : text) appendutf8(out, enginechar(cp, static_cast<unsigned char>(c)));
  return out;
}

std::string fromutf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const int cp = enginecodepage();
  std::size_t p = 0;
  while (p < utf8.size()) {
    const char32_t u = nextutf8(utf8, p);
    int b = codepagebyte(cp, u);
    // Undefined bytes travel as the control code point of the same value.
    if (b < 0 && u >= 0x80 && u < 0x100 && codepagechar(cp, static_cast<unsigned char>(u)) < 0) {
      // The test for an undefined byte matters: in 1252 byte 0x80 is the euro sign, so U+0080
      // becomes "?" and not a euro.
      b = static_cast<int>(u);
    }
    out += static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}

std::u16string toutf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const int cp = enginecodepage();
  // One unit is enough for each byte, as the table itself holds 16-bit values.
  for (char c : text) out += static_cast<char16_t>(enginechar(cp, static_cast<unsigned char>(c)));
  return out;
}

}  // namespace vm
