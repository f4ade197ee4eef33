// Fuzz target: member game.005, the media password.
#include "member.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vm::fuzz::readmember("game.005", data, size, [](vm::Tmember& m, vm::Tloadcontext& c) {
    using namespace vm;
    (void)c;
    readgame005(m);
  });
  return 0;
}
