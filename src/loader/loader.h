// The game loader: turns the game archive into a running game's state; and
// the media-archive password of member game.005, which the game builder
// writes the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vm {

// Reads data/game.dat below appfolder into the global tables, sets the
// defaults every new game starts from and ends with gamestate
// "loadingdone". Runs once, inside the logic step that set "isloading".
// Refused or broken game data ends with startfailed set and the main
// window's close requested; gamestate then stays "isloading".
void loadgamedata();

// ---- the media-archive password ------------------------------------------------------
// game.005's first line holds 20 groups of three decimal digits, one group
// per password character. Group i (1..20) holds v = (c + 7 x i + 31) mod 256,
// where c is the byte of the password's i-th character (1..255), written
// with leading zeros; so the password is c = (v - 7 x i - 31) mod 256.
constexpr int passwordlength = 20;

// The password that the digit line stands for; nothing when the line does
// not hold 20 groups of three digits, a group is above 255, or a group
// stands for the byte 0. Characters after the 60th are ignored.
std::optional<std::string> passwordfromdigits(std::string_view line);
// The digit line for a password of exactly 20 non-zero bytes; nothing for
// any other password.
std::optional<std::string> digitsfrompassword(std::string_view password);

}  // namespace vm
