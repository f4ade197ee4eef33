// Fuzz target: the save file reader. Any input either is refused with the
// running state left exactly as it was, or loads into a state whose save
// loads back to the same save. Seeds: saves of the game the golden saves of
// the loader tests belong to, with every kind of record but few text-line
// slots and short walk maps, so that an input reads quickly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "loader/loader.h"
#include "state/globals.h"
#include "support/goldensave.h"
#include "sys/host.h"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// The state every input starts from: the names the golden saves refer to,
// and the frame timer's speed, which a loaded save sets outside the state.
// The state is fresh: the program starts with it, and every input ends by
// resetting it.
void skeleton() {
  static const float timerspeed = vm::host().timerspeed();
  vm::goldensaveskeleton();
  vm::g.objects[1].name = "Door";
  vm::host().settimerspeed(timerspeed);
}

void run(std::string_view input) {
  skeleton();
  // Every input starts from the same state, so its save is written once.
  static const std::string before = vm::savebytes();
  if (!vm::loadsavebytes(input)) {
    check(vm::savebytesview() == before);
    return;
  }
  const std::string once = vm::savebytes();
  check(vm::loadsavebytes(once));
  check(vm::savebytesview() == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run(std::string_view(reinterpret_cast<const char*>(data), size));
  // Nothing the input allocated outlives it: libFuzzer runs an input whose
  // allocations outnumber its frees a second time, to look for a leak.
  vm::resetglobals();
  return 0;
}
