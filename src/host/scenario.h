// Scenarios: a game run headless by a file of directives, one a line, that
// run statements, queue blocks, step the game, dump its state and check
// lines of it. The form is documented in the README ("Scenarios").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "world/world.h"

namespace vm {

// The window's input handlers through which the input directives reach the
// engine; tests put recorders in their place.
struct Rinputhandlers {
  std::function<void(Tshiftstate, int, int)> mousemove = handlemousemove;
  std::function<void(const std::string&, Tshiftstate, int, int)> mousedown = handlemousedown;
  std::function<void(const std::string&, Tshiftstate, int, int)> mouseup = handlemouseup;
  std::function<void()> wheeldown = handlewheeldown;
  std::function<void()> wheelup = handlewheelup;
  std::function<void(int, Tshiftstate)> keydown = handlekeydown;
  std::function<void(char)> keypress = handlekeypress;
  std::function<void(int)> keyup = handlekeyup;
};

// The control character a key types as it goes down (the window passes it
// on to the key-press handler, as Windows does), or -1.
int typedcontrol(int key);

struct Tscenariorun {
  std::filesystem::path gamefolder;
  std::filesystem::path file;
  std::optional<std::uint32_t> seed;
  bool trace = false;  // print every statement handed to docommand, with its context
  bool developermode = false;
  bool keeptemp = false;
  Rinputhandlers input;
};

// Runs the scenario on stdout and ends with "N passed, M failed". Returns 0
// when every expectation passed, 1 when one failed or the game did not
// start, 2 for a scenario file that cannot be read or holds a bad directive
// (reported on stderr with its line).
int runscenario(const Tscenariorun& run);

}  // namespace vm
