// Fuzz target: a game font's data file, as the loader reads it after taking
// it out of data/fonts.dat. Broken data may fail the read, but the error
// must name the file and line.
#include "member.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vm::fuzz::readmember("fontdata.001", data, size,
                       [](vm::Tmember& m, vm::Tloadcontext&) { vm::readfontdata(m, vm::g.fontlist[1]); });
  return 0;
}
