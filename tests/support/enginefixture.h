// The engine fixture: a fresh engine for one test (host/host.h's Tengine,
// the same engine the headless runner's scenarios use), in a temp folder of
// its own, with a game built from a builder description; everything is put
// back when the fixture goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "world/world.h"
#include "mkgame/mkgame.h"
#include "support/tempdir.h"

namespace vm {

class Tenginefixture {
 public:
  explicit Tenginefixture(std::uint32_t seed = 1);
  Tenginefixture(const Tenginefixture&) = delete;
  Tenginefixture& operator=(const Tenginefixture&) = delete;

  // Builds the described game into gamefolder() and opens it (start-up as
  // far as the loader).
  void opengame(const mkgame::Rgamedesc& game);
  // opengame, then the loader; true when the game reached "loadingdone".
  bool loadgame(const mkgame::Rgamedesc& game);

  void exec(const std::string& statement) { engine.exec(statement); }
  void step(int n = 1) { engine.step(n); }
  // One logic step called directly, 20 ms of clock time after the last, as
  // the frame timer calls them: steps on a standing clock are a burst, which
  // the step's burst guard thins out.
  void gamestep() {
    engine.clock.advance(20);
    vm::gamestep();
  }
  std::string dump(std::string_view kind = "all") const { return engine.dump(kind); }

  std::filesystem::path gamefolder() const { return dir_.path() / "game"; }
  // The files directly in the temp game folder, sorted.
  std::vector<std::string> tempfiles() const;

 private:
  Ttempdir dir_;  // before the engine: it outlives it

 public:
  Tengine engine;
};

// The fixture as a GoogleTest fixture, for TEST_F.
class Tenginetest : public ::testing::Test, public Tenginefixture {};

}  // namespace vm
