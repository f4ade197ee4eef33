// The game.005 digit groups <-> the media-archive password.
#include "loader/loader.h"

namespace vm {

namespace {
// The offset grows with the position i, counted from 1: 38, then 45. Both directions must use the
// same one.
int shift(int i) { return 7 * i + 31; }
}  // namespace

std::optional<std::string> passwordfromdigits(std::string_view line) {
  // Characters past the last digit group are ignored.
  if (line.size() < 3 * passwordlength) return std::nullopt;
  std::string password;
  for (int i = 1; i <= passwordlength; ++i) {
    int v = 0;
    for (int k = 0; k < 3; ++k) {
      const char d = line[static_cast<std::size_t>(3 * (i - 1) + k)];
      if (d < '0' || d > '9') return std::nullopt;
      v = v * 10 + (d - '0');
    }
    if (v > 255) return std::nullopt;
    // Adding 256 keeps the result in 0..255 when the shift exceeds v: at i = 1, "010" gives -28,
    // so 228.
    const int c = ((v - shift(i)) % 256 + 256) % 256;
    if (c == 0) return std::nullopt;
    password += static_cast<char>(c);
  }
  return password;
}

std::optional<std::string> digitsfrompassword(std::string_view password) {
  if (password.size() != passwordlength) return std::nullopt;
  std::string line;
  for (int i = 1; i <= passwordlength; ++i) {
    const int c = static_cast<unsigned char>(password[static_cast<std::size_t>(i - 1)]);
    // The reader refuses a zero byte, so none is written.
    if (c == 0) return std::nullopt;
    const int v = (c + shift(i)) % 256;
    // Leading zeros stay, since groups are found by position: 250 at i = 1 becomes 288 % 256 = 32,
    // written "032".
    line += static_cast<char>('0' + v / 100);
    line += static_cast<char>('0' + v / 10 % 10);
    line += static_cast<char>('0' + v % 10);
  }
  return line;
}

}  // namespace vm
