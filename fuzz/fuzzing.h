// What the fuzz targets share: the check that stops a run when a property
// breaks, the cutting of one input into parts, and a private temp folder.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vm::fuzz {

// A broken property is a crash for the fuzzer: it keeps the input.
inline void check(bool holds) {
  if (!holds) __builtin_trap();
}

// The input as text, cut at its first line ends: part() returns the text up
// to the next LF (without it), rest() what is left.
class Tinput {
 public:
  Tinput(const std::uint8_t* data, std::size_t size) : text_(reinterpret_cast<const char*>(data), size) {}
  std::string_view part() {
    const auto lf = text_.find('\n');
    const std::string_view p = text_.substr(0, lf);
    text_.remove_prefix(lf == std::string_view::npos ? text_.size() : lf + 1);
    return p;
  }
  std::string_view rest() const { return text_; }

 private:
  std::string_view text_;
};

// A folder of this process's own below the system temp folder, made on
// first use and left for the system to clear.
inline const std::filesystem::path& tempfolder() {
  static const std::filesystem::path folder = [] {
    std::string t = (std::filesystem::temp_directory_path() / "vellumark-fuzz-XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    return std::filesystem::path(t);
  }();
  return folder;
}

}  // namespace vm::fuzz
