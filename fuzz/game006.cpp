// Fuzz target: member game.006, the sound names each script owner uses.
#include "member.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vm::fuzz::readmember("game.006", data, size, [](vm::Tmember& m, vm::Tloadcontext& c) {
    using namespace vm;
    readgame006(m, c);
  });
  return 0;
}
