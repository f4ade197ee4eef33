// Text files and data-derived file names.
#include "core/files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "core/base.h"
#include "core/codepage.h"

namespace vm {

// Builds paths from names found in data, reads files whole or line by line, and writes them by
// replacement. A name must be a single path component before datafile joins it to a folder.
// TTextReader keeps unread bytes in text_ from pos_ on; eof and readview call fill when they need
// more. Writing runs from writetextfile through writefilebytes to replacefile, which puts a
// finished temporary file in place of the target.
bool plainname(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

fs::path datafile(const fs::path& folder, std::string_view name) {
  // A refused name gives an empty path, which fileexists reports as missing.
  if (!plainname(name)) return {};
  return folder / fs::path(toutf8(name));
}

bool fileexists(const fs::path& path) {
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing.
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string readfilebytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) raiseerror(Errorkind::io, "Cannot open file \"" + path.string() + "\"");
  std::string content;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size > 0) {
    content.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(content.data(), size);
  }
  if (!in && !in.eof()) raiseerror(Errorkind::io, "Cannot read file \"" + path.string() + "\"");
  return content;
}

TTextReader TTextReader::open(const fs::path& path) {
  TTextReader r;
  r.file_.reset(std::fopen(path.c_str(), "rb"));
  if (!r.file_) raiseerror(Errorkind::io, "Cannot open file \"" + path.string() + "\"");
  r.path_ = path;
  // A file without a size (a pipe, a device) is read in whole blocks.
  struct stat st {};
  const bool sized = ::fstat(::fileno(r.file_.get()), &st) == 0 && S_ISREG(st.st_mode);
  r.left_ = sized ? static_cast<std::size_t>(st.st_size) : SIZE_MAX;
  return r;
}

bool TTextReader::fill() const {
  if (drained_) return false;
  // A block of at most a megabyte, no larger than what the file has left
  // by its size at opening: a settings file of twenty bytes takes twenty,
  // and the buffer is never cleared ahead for bytes that do not come. At
  // the stated end one more byte is asked for, so that a file that grew
  // since is still read whole.
  constexpr std::size_t block = 1 << 20;
  // For a twenty-byte file the first call asks for 20 and gets them; the next asks for 1, gets
  // none and marks the end.
  const std::size_t want = std::clamp<std::size_t>(left_, 1, block);
  // Drops the lines already read, which moves the buffer, so views handed out earlier no longer
  // hold.
  text_.erase(0, pos_);
  pos_ = 0;
  const std::size_t had = text_.size();
  text_.resize(had + want);
  const std::size_t got = std::fread(text_.data() + had, 1, want, file_.get());
  text_.resize(had + got);
  // The min keeps left_ from wrapping below zero when the file has grown.
  left_ -= std::min(left_, got);
  if (got < want) {
    if (std::ferror(file_.get())) raiseerror(Errorkind::io, "Cannot read file \"" + path_.string() + "\"");
    drained_ = true;
    file_.reset();
  }
  return got > 0;
}

bool TTextReader::eof() const {
  while (pos_ >= text_.size()) {
    if (!fill()) return true;
  }
  return false;
}

// The view points into text_ and lasts only until the reader next fills its buffer. An empty view
// can be a blank line or the end, so ask eof() to tell them apart.
std::string_view TTextReader::readview() {
  if (eof()) return {};
  ++line_;
  std::size_t lf = text_.find('\n', pos_);
  while (lf == std::string::npos && !drained_) {
    // Kept relative to pos_, because fill moves the unread bytes to the front; the search then
    // resumes at the new bytes only.
    const std::size_t scanned = text_.size() - pos_;
    fill();
    lf = text_.find('\n', pos_ + scanned);
  }
  const std::size_t first = pos_;
  std::size_t stop = lf == std::string::npos ? text_.size() : lf;
  pos_ = lf == std::string::npos ? text_.size() : lf + 1;
  // For "ab\r\n" stop moves from 3 to 2 and pos_ becomes 4. A last line without a line feed keeps
  // its carriage return.
  if (lf != std::string::npos && stop > first && text_[stop - 1] == '\r') --stop;
  return std::string_view(text_).substr(first, stop - first);
}

bool replacefile(const fs::path& path, const std::function<bool(int fd)>& write) {
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  errno = 0;
  // The data is synced before the rename, so the new name does not appear ahead of its contents.
  bool ok = write(fd) && ::fsync(fd) == 0;
  // Saved at once, as close and unlink below may change errno.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // mkstemp creates the file for its owner alone, so the mode is widened before the rename.
  if (ok && (::chmod(temp.c_str(), 0644) != 0 || std::rename(temp.c_str(), path.c_str()) != 0)) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    // A callback that fails without setting errno is reported as EIO.
    errno = err != 0 ? err : EIO;
  }
  return ok;
}

void writefilebytes(const fs::path& path, std::string_view bytes) {
  const bool ok = replacefile(path, [&](int fd) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // write may take only part of the bytes, so the loop goes on from done; an interrupted call
      // is repeated.
      const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  });
  if (!ok) raiseerror(Errorkind::io, "Cannot write file \"" + path.string() + "\": " + std::strerror(errno));
}

void writetextfile(const fs::path& path, const std::vector<std::string>& lines) {
  std::string bytes;
  std::size_t size = 0;
  // The 2 counts the line ending, which the last line gets too; an empty list gives an empty file.
  for (const auto& l : lines) size += l.size() + 2;
  bytes.reserve(size);
  for (const auto& l : lines) {
    bytes += l;
    bytes += "\r\n";
  }
  writefilebytes(path, bytes);
}

}  // namespace vm
