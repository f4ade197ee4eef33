// A fresh folder under the system temp folder, removed with its contents.
#pragma once

#include <filesystem>
#include <string>

namespace vm {

class Ttempdir {
 public:
  Ttempdir();
  ~Ttempdir();
  Ttempdir(const Ttempdir&) = delete;
  Ttempdir& operator=(const Ttempdir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vm
