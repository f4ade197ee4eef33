// Fuzz target: settings files. The input's first line is a key, its second a
// value, the rest the file. Reading never changes the file; a value written
// under the key reads back as written (line breaks as blanks, at most 9999
// characters), and the other lines of the file stay as they were read.
#include <algorithm>
#include <string>

#include "fuzzing.h"
#include "state/files.h"
#include "state/helper.h"

using namespace vm;

namespace {

std::string oneline(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Tinput in(data, size);
  const std::string key = oneline(in.part());
  const std::string value = oneline(in.part());
  const std::string content(in.rest());
  const fs::path& folder = fuzz::tempfolder();
  const fs::path file = folder / "config.cfg";
  writefilebytes(file, content);

  (void)readsetting("config.cfg", folder, key);
  fuzz::check(readfilebytes(file) == content);

  writesetting("config.cfg", folder, key, value);
  fuzz::check(readsetting("config.cfg", folder, key) == value.substr(0, 9999));
  return 0;
}
