// The built-in save/load menu's slot names, kept in "saves.ini" in the saves
// folder, one name per line for slots 1 to 10.
#include <exception>
#include <string>
#include <vector>

#include "core/files.h"
#include "state/settings.h"
#include "world/world_local.h"

namespace vm {

namespace {

std::filesystem::path savesini() { return g.userfolder / "saves" / "saves.ini"; }

}  // namespace

void readsavenames() {
  try {
    TTextReader in = TTextReader::open(savesini());
    for (int slot = 1; slot <= 10 && !in.eof(); ++slot) g.savenames[slot] = in.readln();
  } catch (const std::exception&) {
    consolenotice("The save names could not be read from saves.ini.");
  }
}

void writesavenames() {
  std::vector<std::string> lines;
  for (int slot = 1; slot <= 10; ++slot) {
    // A name holds no line break or other control byte, whatever was read.
    std::string name;
    for (const char c : g.savenames[slot])
      if (static_cast<unsigned char>(c) >= 32 && c != '\x7F') name += c;
    lines.push_back(std::move(name));
  }
  try {
    writetextfile(savesini(), lines);
  } catch (const std::exception&) {
    consolenotice("The save names could not be written to saves.ini.");
  }
}

}  // namespace vm
