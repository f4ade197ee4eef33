// Temporary folders for the tests, removed with what they hold.
#include "support/tempdir.h"

#include <stdlib.h>

#include <stdexcept>

namespace vm {

Ttempdir::Ttempdir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vmtest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

Ttempdir::~Ttempdir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vm
