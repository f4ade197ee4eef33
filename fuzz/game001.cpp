// Fuzz target: member game.001, the game's settings, read after its version line.
#include "member.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vm::fuzz::readmember("game.001", data, size, [](vm::Tmember& m, vm::Tloadcontext& c) {
    using namespace vm;
    if (dataversion(m.line())) {
      resetforload();
      readgame001(m, c);
    }
  });
  return 0;
}
