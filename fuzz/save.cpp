// Fuzz target: the save file reader. Any input either is refused with the
// running state left exactly as it was, or loads into a state whose save
// loads back to the same save. Seeds: the golden saves of the loader tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "loader/loader.h"
#include "state/globals.h"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// The names the golden saves refer to.
void skeleton() {
  using vm::g;
  vm::resetglobals();
  g.fadestate = vm::Tfadestate::leer;
  g.scripts[1].name = "Talk";
  g.scripts[2].name = "Intro";
  g.scripts[2].skript.Add("say(bob;Hi)");
  g.gamebools[1].name = "door";
  g.gamebools[2].name = "Lamp";
  g.items[1].name = "key";
  g.rooms[1].name = "Hall";
  g.rooms[2].name = "Cellar";
  g.rooms[1].objekt[1].instance = "Door";
  g.roomchars[1].instance = "Bob";
  g.roomchars[2].instance = "ghost";
  g.objects[1].name = "Door";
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
