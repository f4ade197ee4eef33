// Fuzz target: member game.004, the language lists.
#include "member.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vm::fuzz::readmember("game.004", data, size, [](vm::Tmember& m, vm::Tloadcontext& c) {
    using namespace vm;
    (void)c;
    readgame004(m);
  });
  return 0;
}
