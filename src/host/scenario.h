// Scenarios: a game run headless by a file of directives, one a line, that
// run statements, queue blocks, step the game, dump its state and check
// lines of it. The form is documented in the README ("Scenarios").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/host.h"

namespace vm {

struct Tscenariorun {
  std::filesystem::path gamefolder;
  std::filesystem::path file;
  std::optional<std::uint32_t> seed;
  bool trace = false;  // print every statement handed to docommand, with its context
  bool developermode = false;
  bool keeptemp = false;
  Rinputhandlers input;
  Rplatformmedia media;  // as Tengineoptions::media
};

// Runs the scenario on stdout and ends with "N passed, M failed". Returns 0
// when every expectation passed, 1 when one failed or the game did not
// start, 2 for a scenario file that cannot be read or holds a bad directive
// (reported on stderr with its line).
int runscenario(const Tscenariorun& run);

}  // namespace vm
