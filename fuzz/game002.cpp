// Fuzz target: member game.002, the elements of the game.
#include "member.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vm::fuzz::readmember("game.002", data, size, [](vm::Tmember& m, vm::Tloadcontext& c) {
    using namespace vm;
    readgame002(m, c);
  });
  return 0;
}
