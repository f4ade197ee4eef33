// The busy room of the world benchmark (support/busyroom.h): its whole
// state after some hundred steps equals the golden dump, so a faster step
// must leave every value as it was.
// VM_WRITE_GOLDEN=1 writes the golden instead of comparing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "script/script.h"
#include "state/globals.h"
#include "support/busyroom.h"
#include "support/enginefixture.h"
#include "world/world.h"

namespace vm {
namespace {

class BusyRoom : public Tenginetest {
 protected:
  void SetUp() override {
    busyroom::baseworld();
    // Relative and absolute number statements, with a condition and a
    // placeholder and a capitalised name.
    busyroom::build(300, {"  if_num(v1;>100) setnum(big;[v2])", "  setnum(V7;-2)"});
    gamestep();
  }
};

TEST_F(BusyRoom, ItsStateAfterFourHundredStepsIsTheGoldenOne) {
  for (int step = 1; step <= 400; ++step) {
    busyroom::keepbusy(step);
    gamestep();
  }
  // Every kind of the game's state: not the trace (the statements of the
  // last step alone) nor the seams (the engine's layers, not the game's).
  std::string state;
  {
    std::istringstream all(dump("all"));
    for (std::string l; std::getline(all, l);) {
      if (l.rfind("trace", 0) != 0 && l.rfind("seam ", 0) != 0) state += l + "\n";
    }
  }
  const std::filesystem::path golden = std::filesystem::path(VM_WORLD_GOLDEN_DIR) / "busyroom.txt";
  if (std::getenv("VM_WRITE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << state;
    GTEST_SKIP() << "wrote " << golden;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::stringstream want;
  want << in.rdbuf();
  // Line by line, so that a difference names its key.
  std::istringstream a(state), b(want.str());
  std::string got, expected;
  int line = 0;
  while (std::getline(b, expected)) {
    ++line;
    ASSERT_TRUE(std::getline(a, got)) << "the dump ends before line " << line << ": " << expected;
    ASSERT_EQ(got, expected) << "line " << line;
  }
  EXPECT_FALSE(std::getline(a, got)) << "more lines than the golden: " << got;
}

}  // namespace
}  // namespace vm
