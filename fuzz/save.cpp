// Fuzz target: the save file reader. Any input either is refused with the
// running state left exactly as it was, or loads into a state whose save
// loads back to the same save. Seeds: the golden saves of the loader tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "loader/loader.h"
#include "state/globals.h"
#include "support/goldensave.h"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// The names the golden saves refer to.
void skeleton() {
  vm::resetglobals();
  vm::goldensaveskeleton();
  vm::g.objects[1].name = "Door";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  skeleton();
  const std::string before = vm::savebytes();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!vm::loadsavebytes(input)) {
    check(vm::savebytes() == before);
    return 0;
  }
  const std::string once = vm::savebytes();
  check(vm::loadsavebytes(once));
  check(vm::savebytes() == once);
  return 0;
}
