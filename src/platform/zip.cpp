// The zip component over libzip: a cache of open archives, flat extraction
// by base name, and the writer used by the game builder and the tests.
//
// Sections: names - archive cache - extraction - TZipMaster - TZipWriter
#include "platform/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/codepage.h"
#include "core/convert.h"
#include "core/files.h"

namespace vm {

namespace {

// ---- names -------------------------------------------------------------------
// Archives made on Windows store folders with "/" or "\"; members are
// extracted flat, so only the part after the last separator counts.
std::string_view basename(std::string_view stored) {
  const auto cut = stored.find_last_of("/\\");
  return cut == std::string_view::npos ? stored : stored.substr(cut + 1);
}

// ---- archive cache ---------------------------------------------------------------
// One open archive and its directory. Stored names are the raw bytes of the
// game's code page (never decoded by libzip).
struct Tarchive {
  zip_t* zip = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  std::shared_ptr<const std::vector<std::string>> names;
  std::vector<std::string> bases;                         // plain base names; empty for members never written
  std::unordered_map<std::string, zip_uint64_t> bylower;  // lower-case base -> first member

  Tarchive() = default;
  Tarchive(const Tarchive&) = delete;
  Tarchive& operator=(const Tarchive&) = delete;
  ~Tarchive() {
    if (zip) zip_discard(zip);
  }

  bool sameas(const struct stat& st) const {
    return st.st_dev == dev && st.st_ino == ino && st.st_size == size && st.st_mtim.tv_sec == mtime.tv_sec &&
           st.st_mtim.tv_nsec == mtime.tv_nsec;
  }
};

std::unique_ptr<Tarchive> openarchive(const fs::path& path, const struct stat& st) {
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!zip) return nullptr;
  auto a = std::make_unique<Tarchive>();
  a->zip = zip;
  a->dev = st.st_dev;
  a->ino = st.st_ino;
  a->size = st.st_size;
  a->mtime = st.st_mtim;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  auto names = std::make_shared<std::vector<std::string>>();
  names->reserve(static_cast<std::size_t>(count));
  a->bases.reserve(static_cast<std::size_t>(count));
  a->bylower.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    names->emplace_back(raw ? raw : "");
    const std::string_view base = basename(names->back());
    a->bases.emplace_back(plainname(base) ? base : std::string_view());
    if (!a->bases.back().empty()) a->bylower.try_emplace(lowercase(base), static_cast<zip_uint64_t>(i));
  }
  a->names = std::move(names);
  return a;
}

// Open archives by path, the least recently used first to go. The game opens
// a handful of media archives again and again, and the nested font archives
// once each; a small bound keeps file descriptors in check.
class Tarchivecache {
 public:
  static constexpr std::size_t limit = 8;

  // The archive at path, reopened when the file changed since it was opened;
  // null when it is missing or unreadable.
  Tarchive* get(const fs::path& path) {
    const std::string key = path.string();
    auto it = find(key);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      if (it != entries_.end()) entries_.erase(it);
      return nullptr;
    }
    if (it != entries_.end()) {
      if (it->second->sameas(st)) {
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().second.get();
      }
      entries_.erase(it);
    }
    auto a = openarchive(path, st);
    if (!a) return nullptr;
    entries_.emplace_front(key, std::move(a));
    if (entries_.size() > limit) entries_.pop_back();
    return entries_.front().second.get();
  }

  // Takes the other cache's archives that this one does not hold, behind its
  // own and only while there is room; the other is left empty.
  void adopt(Tarchivecache& other) {
    for (auto& entry : other.entries_) {
      if (entries_.size() >= limit) break;
      if (find(entry.first) == entries_.end()) entries_.emplace_back(std::move(entry));
    }
    other.entries_.clear();
  }

 private:
  using Tentries = std::list<std::pair<std::string, std::unique_ptr<Tarchive>>>;
  Tentries::iterator find(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->first == key) return it;
    return entries_.end();
  }
  Tentries entries_;
};

// ---- extraction ---------------------------------------------------------------
class Tfd {
 public:
  explicit Tfd(int fd) : fd_(fd) {}
  ~Tfd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Tfd(const Tfd&) = delete;
  Tfd& operator=(const Tfd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool writeall(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A fresh file in the folder that nothing else can have opened or linked:
// created exclusively and never through a symbolic link.
int createtemp(int dirfd, std::string& name) {
  static unsigned counter = 0;
  static const std::string prefix = ".vmzip-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix + std::to_string(++counter);
    const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Traditional zip decryption with table-driven key updates. libzip's own
// makes two full crc32 calls per byte, which made protected media slower to
// extract than unzip; this is the same cipher at a fraction of the cost.
class Ttradcipher {
 public:
  static constexpr std::size_t headerlength = 12;

  explicit Ttradcipher(std::string_view password) : crc_(get_crc_table()) {
    for (const char c : password) update(static_cast<std::uint8_t>(c));
  }
  void decrypt(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t t = (k2_ | 2) & 0xFFFF;
      p[i] = static_cast<std::uint8_t>(p[i] ^ ((t * (t ^ 1)) >> 8));
      update(p[i]);
    }
  }

 private:
  void update(std::uint8_t c) {
    k0_ = crc_[(k0_ ^ c) & 0xFF] ^ (k0_ >> 8);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = crc_[(k2_ ^ (k1_ >> 24)) & 0xFF] ^ (k2_ >> 8);
  }
  const z_crc_t* crc_;
  std::uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

// Output of one member: its bytes go to fd, counted and checksummed.
struct Tsink {
  int fd;
  zip_uint64_t total = 0;
  uLong crc = crc32(0, nullptr, 0);
  bool put(const char* p, std::size_t n) {
    total += n;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
    return writeall(fd, p, n);
  }
};

// Copies a member that libzip decodes itself. libzip compares the size only
// at the end, so a member that inflates beyond its stated size (a zip bomb)
// is given up here as soon as it passes it, not written out whole.
bool copydecoded(zip_file_t* member, const zip_stat_t& st, int fd, std::vector<char>& buffer) {
  const bool sized = (st.valid & ZIP_STAT_SIZE) != 0;
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(member, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return !sized || total == st.size;
    total += static_cast<zip_uint64_t>(n);
    if ((sized && total > st.size) || !writeall(fd, buffer.data(), static_cast<std::size_t>(n))) return false;
  }
}

// Decrypts and inflates a traditionally encrypted deflate member read raw.
// The header's check byte is not trusted on its own (it lets one wrong
// password in 256 through); the CRC and size of the whole member decide.
bool copytraddeflate(zip_file_t* raw, const zip_stat_t& st, const std::string& password, Tsink& sink,
                     std::vector<char>& in, std::vector<char>& out) {
  Ttradcipher cipher(password);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  std::size_t header = Ttradcipher::headerlength;
  int zs = Z_OK;
  bool ok = true;
  while (ok && zs != Z_STREAM_END) {
    const zip_int64_t n = zip_fread(raw, in.data(), in.size());
    if (n <= 0) {
      ok = false;  // the data ended before the deflate stream did
      break;
    }
    auto* p = reinterpret_cast<std::uint8_t*>(in.data());
    cipher.decrypt(p, static_cast<std::size_t>(n));
    const std::size_t skip = std::min(header, static_cast<std::size_t>(n));
    header -= skip;
    z.next_in = p + skip;
    z.avail_in = static_cast<uInt>(static_cast<std::size_t>(n) - skip);
    // A call that fills the whole output may have more to give, even with
    // no input left; Z_BUF_ERROR only says that this call could not move.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      zs = inflate(&z, Z_NO_FLUSH);
      if (zs != Z_OK && zs != Z_STREAM_END && zs != Z_BUF_ERROR) ok = false;
      const std::size_t produced = out.size() - z.avail_out;
      if (ok && produced > 0) ok = sink.put(out.data(), produced);
      if (sink.total > st.size) ok = false;
    } while (ok && zs != Z_STREAM_END && z.avail_out == 0);
  }
  inflateEnd(&z);
  return ok && zs == Z_STREAM_END && sink.total == st.size && sink.crc == st.crc;
}

// Writes member index of the archive as target (a file-system name) in the
// folder. A failed member (a CRC, inflate or password error) never leaves a
// file under its name, and whatever was at the name, a link included, is
// replaced, never followed. A name that is free is written in place:
// created exclusively, never through a link, and removed again if the
// member fails (a fresh temp folder takes one directory change a member,
// not three). A name already taken gets the member decoded in full into a
// temporary file first, moved to the name only when every byte read back,
// so that the older file stays until then.
bool extractmember(zip_t* zip, zip_uint64_t index, int dirfd, const std::string& target, const std::string& password,
                   bool overwrite, std::vector<char>& buffer, std::vector<char>& outbuffer) {
  struct stat existing {};
  if (!overwrite && ::fstatat(dirfd, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip, index, 0, &st) != 0) return false;
  const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  if (encrypted && password.empty()) return false;
  // libzip keeps memory behind on every failed open of a member whose
  // encryption or compression it cannot undo: such a member is refused here,
  // before it is opened, like one that does not open.
  if (encrypted && !zip_encryption_method_supported(st.encryption_method, 0)) return false;
  if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) return false;
  constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  const bool ours = encrypted && st.encryption_method == ZIP_EM_TRAD_PKWARE && (st.valid & needed) == needed &&
                    st.comp_method == ZIP_CM_DEFLATE;
  zip_file_t* member = ours        ? zip_fopen_index(zip, index, ZIP_FL_ENCRYPTED)
                       : encrypted ? zip_fopen_index_encrypted(zip, index, 0, password.c_str())
                                   : zip_fopen_index(zip, index, 0);
  if (!member) return false;
  std::string temp;
  const int fd = ::openat(dirfd, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  const bool inplace = fd >= 0;
  Tfd out(inplace ? fd : createtemp(dirfd, temp));
  bool ok = out.get() >= 0;
  if (ok && ours) {
    Tsink sink{out.get()};
    ok = copytraddeflate(member, st, password, sink, buffer, outbuffer);
  } else if (ok) {
    ok = copydecoded(member, st, out.get(), buffer);
  }
  zip_fclose(member);
  if (out.get() >= 0 && ::close(out.release()) != 0) ok = false;
  if (inplace) {
    if (!ok) ::unlinkat(dirfd, target.c_str(), 0);
    return ok;
  }
  // Renaming over an existing file makes ext4 write the new file's data out
  // at once (its guard for replace-by-rename); an unlinked name avoids that.
  if (ok) ::unlinkat(dirfd, target.c_str(), 0);
  if (ok && ::renameat(dirfd, temp.c_str(), dirfd, target.c_str()) != 0) ok = false;
  if (!ok && !temp.empty()) ::unlinkat(dirfd, temp.c_str(), 0);
  return ok;
}

}  // namespace

// ---- TZipMaster -------------------------------------------------------------------
struct TZipMaster::Impl {
  Tarchivecache cache;
  std::shared_ptr<const std::vector<std::string>> listed;
  std::vector<char> buffer = std::vector<char>(64 * 1024);
  std::vector<char> outbuffer = std::vector<char>(64 * 1024);
};

TZipMaster::TZipMaster() : impl_(std::make_unique<Impl>()) {}
TZipMaster::~TZipMaster() = default;

void TZipMaster::adoptarchives(Tzipcomponent& other) {
  auto* from = dynamic_cast<TZipMaster*>(&other);
  if (from == nullptr || from == this) return;
  impl_->cache.adopt(from->impl_->cache);
}

int TZipMaster::List() {
  Tarchive* a = impl_->cache.get(ZipFileName);
  impl_->listed = a ? a->names : nullptr;
  return a ? static_cast<int>(a->names->size()) : 0;
}

std::vector<std::string> TZipMaster::Members() const {
  return impl_->listed ? *impl_->listed : std::vector<std::string>();
}

int TZipMaster::Extract() {
  Tarchive* a = impl_->cache.get(ZipFileName);
  if (!a || ExtrBaseDir.empty()) return 0;
  Tfd dir(::open(ExtrBaseDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return 0;

  // What to write: (member, name in the folder), each target once. Exact
  // names are written under the spelling asked for, patterns under the
  // stored base names.
  std::vector<std::pair<zip_uint64_t, std::string>> jobs;
  std::set<std::string> targets;
  auto want = [&](zip_uint64_t index, std::string_view name) {
    if (targets.emplace(name).second) jobs.emplace_back(index, std::string(name));
  };
  for (const std::string& spec : FSpecArgs) {
    if (spec == "*.*" || (!spec.empty() && spec.back() == '*')) {
      const std::string_view prefix =
          spec == "*.*" ? std::string_view() : std::string_view(spec).substr(0, spec.size() - 1);
      if (!prefix.empty() && !plainname(prefix)) continue;
      for (std::size_t i = 0; i < a->bases.size(); ++i) {
        const std::string& base = a->bases[i];
        if (!base.empty() && startsic(base, prefix) && a->bylower.at(lowercase(base)) == i) want(i, base);
      }
    } else if (plainname(spec)) {
      const auto it = a->bylower.find(lowercase(spec));
      if (it != a->bylower.end()) want(it->second, spec);
    }
  }

  const bool overwrite = (ExtrOptions & ExtrOverWrite) != 0;
  int written = 0;
  for (const auto& [index, name] : jobs)
    if (extractmember(a->zip, index, dir.get(), toutf8(name), Password, overwrite, impl_->buffer, impl_->outbuffer))
      ++written;
  return written;
}

// ---- TZipWriter -------------------------------------------------------------------
struct TZipWriter::Impl {
  fs::path path;
  zip_t* zip = nullptr;
  std::deque<std::string> data;  // libzip reads the members' bytes only when the archive is closed
  bool failed = false;
};

TZipWriter::TZipWriter(const fs::path& archive) : impl_(std::make_unique<Impl>()) {
  impl_->path = archive;
  int err = 0;
  impl_->zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  impl_->failed = impl_->zip == nullptr;
}

TZipWriter::~TZipWriter() {
  if (impl_->zip) zip_discard(impl_->zip);
}

void TZipWriter::add(const std::string& name, std::string bytes, const std::string& password) {
  if (!impl_->zip || impl_->failed) return;
  if (name.find('\0') != std::string::npos || password.find('\0') != std::string::npos) {
    impl_->failed = true;
    return;
  }
  const std::string& kept = impl_->data.emplace_back(std::move(bytes));
  zip_source_t* source = zip_source_buffer(impl_->zip, kept.data(), kept.size(), 0);
  if (!source) {
    impl_->failed = true;
    return;
  }
  // The name goes in as raw bytes; libzip marks it UTF-8 only when it happens
  // to be valid UTF-8, which readers that take raw names ignore.
  const zip_int64_t index = zip_file_add(impl_->zip, name.c_str(), source, ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    impl_->failed = true;
    return;
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(impl_->zip, i, ZIP_CM_DEFLATE, 0) != 0) impl_->failed = true;
  if (!password.empty() && zip_file_set_encryption(impl_->zip, i, ZIP_EM_TRAD_PKWARE, password.c_str()) != 0)
    impl_->failed = true;
}

bool TZipWriter::close() {
  zip_t* zip = std::exchange(impl_->zip, nullptr);
  if (!zip) return false;
  if (impl_->failed) {
    zip_discard(zip);
    return false;
  }
  if (zip_get_num_entries(zip, 0) == 0) {
    // libzip deletes an archive without members instead of writing one;
    // an empty archive is just the end record.
    zip_discard(zip);
    static const char endrecord[22] = {'P', 'K', 5, 6};
    try {
      writefilebytes(impl_->path, std::string_view(endrecord, sizeof endrecord));
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return false;
  }
  impl_->data.clear();
  return true;
}

}  // namespace vm
