// Fuzz target: member game.003, the scripts.
#include "member.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vm::fuzz::readmember("game.003", data, size, [](vm::Tmember& m, vm::Tloadcontext& c) {
    using namespace vm;
    readgame003(m, c);
  });
  return 0;
}
