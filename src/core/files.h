// Files of the engine: the one path joiner for names that come from game
// data, and the text-file reader and writer (code-page bytes, CR LF written,
// CR LF or LF read). Every file is opened by an absolute path; the process
// never changes its current folder.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

namespace fs = std::filesystem;

// A name from game data, scripts or save files is a plain base name: not
// empty, no "/", "\\" or NUL, not "." or "..". Anything else counts as missing.
bool plainname(std::string_view name);
// folder / name, the name converted from the engine's code page; an empty
// path when the name is not plain.
fs::path datafile(const fs::path& folder, std::string_view name);
bool fileexists(const fs::path& path);

// Reads a text file line by line. Lines end at LF, with a CR before it
// dropped; a last line without a line end is still a line. A file is read in
// blocks, so that a large member never sits in memory whole.
class TTextReader {
 public:
  TTextReader() = default;
  explicit TTextReader(std::string content) : text_(std::move(content)), drained_(true) {}
  // Opens the file; raises the input/output error when it cannot be read.
  static TTextReader open(const fs::path& path);

  bool eof() const;
  // The next line; an empty text at the end of the file.
  std::string readln() { return std::string(readview()); }
  // The same without a copy: the view stays valid until the next read.
  std::string_view readview();
  // Lines read so far (the number of the line readln returned last).
  int linenumber() const { return line_; }

 private:
  struct Tclose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Reads the next block after what is left of the buffer; false at the end
  // of the file.
  bool fill() const;

  mutable std::string text_;
  mutable std::size_t pos_ = 0;
  mutable std::unique_ptr<std::FILE, Tclose> file_;
  mutable bool drained_ = false;  // nothing more to read from the file
  mutable std::size_t left_ = 0;  // bytes the file has left by its size at opening
  fs::path path_;
  int line_ = 0;
};

std::string readfilebytes(const fs::path& path);  // raises the input/output error
// Writes the lines with CR LF ends through a temporary file in the same
// folder and an atomic rename, so that a failed write leaves the old file
// whole. Raises the input/output error on failure.
void writetextfile(const fs::path& path, const std::vector<std::string>& lines);
void writefilebytes(const fs::path& path, std::string_view bytes);

// Replaces the file at path with what write puts into a fresh temporary file
// beside it (".NAME.XXXXXX", mode 0644; write gets its descriptor, open for
// writing at offset 0, and must not close it), synced to the disk before it
// is renamed over path: readers see the old file or the new one, whole, also
// after a crash. When write returns false or a step fails, the temporary is
// removed, path is left as it was, and the result is false with errno
// telling why.
bool replacefile(const fs::path& path, const std::function<bool(int fd)>& write);

}  // namespace vm
