// The framework's archive files, the key-provider registry and the data
// helpers they rest on.
#include "gfx/archives.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "gfx/gfx_local.h"
#include "core/clock.h"
#include "core/codepage.h"
#include "core/convert.h"
#include "core/files.h"
#include "sys/deflate.h"

namespace vm {

// ---- data helpers ---------------------------------------------------------------------------

namespace {

// Stores named records in a single archive file, each packed with zlib and, when a password is
// set, enciphered with XTEA. Opening loads the key table and record heads into Records; reads
// fetch one record by its offset, decipher, unpack and check it. Each change first reloads the
// table, then writes a whole new file through Rewrite, which replaces the old one and loads the
// result. Keys come from subscribed callbacks, which set the archive's Password through TGfxAuth,
// so authorization must come before secure records are read or written.
constexpr std::uint32_t xteadelta = 0x9E3779B9u;

std::uint32_t getle32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void putle32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t getle64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(getle32(p)) | static_cast<std::uint64_t>(getle32(p + 4)) << 32;
}

void appendle(std::string& out, std::uint64_t v, int bytes) {
  // The low byte goes first and bytes above the given count are dropped: 0x0102 in 2 bytes is
  // appended as 02 01.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

const std::uint8_t* ubytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

// Works in place on 8 bytes taken as two little-endian words, so the result is the same on every
// machine. The sum picks one of four key words for each half and grows between the halves;
// XteaDecipherBlock depends on exactly this order.
void XteaEncipherBlock(std::uint8_t* Block, const TXteaKey& Key) {
  std::uint32_t v0 = getle32(Block), v1 = getle32(Block + 4), sum = 0;
  for (int i = 0; i < 32; ++i) {
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + Key[sum & 3]);
    sum += xteadelta;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + Key[(sum >> 11) & 3]);
  }
  putle32(Block, v0);
  putle32(Block + 4, v1);
}

void XteaDecipherBlock(std::uint8_t* Block, const TXteaKey& Key) {
  // Starts from the sum that enciphering ends with, 32 steps of the delta modulo 2^32
  // (0xC6EF3720), and undoes the halves in reverse order.
  std::uint32_t v0 = getle32(Block), v1 = getle32(Block + 4), sum = xteadelta * 32;
  for (int i = 0; i < 32; ++i) {
    v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + Key[(sum >> 11) & 3]);
    sum -= xteadelta;
    v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + Key[sum & 3]);
  }
  putle32(Block, v0);
  putle32(Block + 4, v1);
}

namespace {

// The key stream of a tail: the last cipher block enciphered, or the IV
// enciphered twice when there was no whole block.
void xteatail(std::uint8_t* Tail, std::size_t r, const std::uint8_t* Chain, bool HadBlock, const TXteaKey& Key) {
  // The key stream is made in a copy, so the caller's chain block stays unchanged. The tail is
  // only XORed with it, so the same call both enciphers and deciphers.
  std::uint8_t k[8];
  std::memcpy(k, Chain, 8);
  XteaEncipherBlock(k, Key);
  if (!HadBlock) XteaEncipherBlock(k, Key);
  for (std::size_t i = 0; i < r; ++i) Tail[i] ^= k[i];
}

}  // namespace

void XteaEncipherCbc(const std::uint8_t* Source, std::uint8_t* Dest, std::size_t Count, const std::uint8_t* InitVec,
                     const TXteaKey& Key) {
  std::uint8_t chain[8];
  std::memcpy(chain, InitVec, 8);
  // The output is as long as the input, with no padding: 20 bytes are two chained blocks and a
  // tail of 4 bytes at offset 16.
  const std::size_t blocks = Count / 8;
  for (std::size_t b = 0; b < blocks; ++b) {
    // The block is built in a local buffer, which lets Source and Dest be the same memory, as
    // WriteRecord has them.
    std::uint8_t c[8];
    for (int i = 0; i < 8; ++i) c[i] = static_cast<std::uint8_t>(Source[b * 8 + i] ^ chain[i]);
    XteaEncipherBlock(c, Key);
    std::memcpy(Dest + b * 8, c, 8);
    std::memcpy(chain, c, 8);
  }
  const std::size_t r = Count % 8;
  if (r == 0) return;
  if (Dest != Source) std::memmove(Dest + blocks * 8, Source + blocks * 8, r);
  xteatail(Dest + blocks * 8, r, chain, blocks > 0, Key);
}

void XteaDecipherCbc(const std::uint8_t* Source, std::uint8_t* Dest, std::size_t Count, const std::uint8_t* InitVec,
                     const TXteaKey& Key) {
  std::uint8_t chain[8];
  std::memcpy(chain, InitVec, 8);
  const std::size_t blocks = Count / 8;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint8_t c[8], p[8];
    // The cipher block is saved before Dest is written, because it is the next chain value and
    // deciphering in place would overwrite it.
    std::memcpy(c, Source + b * 8, 8);
    std::memcpy(p, c, 8);
    XteaDecipherBlock(p, Key);
    for (int i = 0; i < 8; ++i) Dest[b * 8 + i] = static_cast<std::uint8_t>(p[i] ^ chain[i]);
    std::memcpy(chain, c, 8);
  }
  const std::size_t r = Count % 8;
  if (r == 0) return;
  if (Dest != Source) std::memmove(Dest + blocks * 8, Source + blocks * 8, r);
  // The chain now holds the last cipher block, or the IV if there was none, just as at the end of
  // enciphering, so the key stream is the same.
  xteatail(Dest + blocks * 8, r, chain, blocks > 0, Key);
}

std::uint32_t Crc32Of(const void* Data, long long Count) {
  // Zero is also the CRC-32 of empty data, so an empty record still passes the checksum test in
  // ReadRecord.
  if (Count <= 0 || Data == nullptr) return 0;
  return zlibcrc32(Data, static_cast<std::size_t>(Count));
}

long long ZlibPack(const void* Source, void* Dest, std::size_t SourceSize, int Level, std::size_t DestCapacity) {
  return zlibpack(Source, SourceSize, Dest, DestCapacity, Level);
}

long long ZlibUnpack(const void* Source, void* Dest, std::size_t SourceSize, std::size_t DestCapacity) {
  return zlibunpack(Source, SourceSize, Dest, DestCapacity);
}

void WriteByteClamped(std::string& Stream, int Value) {
  // Values above 255 are written as 255, so 300 does not wrap round to 44.
  Stream.push_back(static_cast<char>(std::min(Value, 255) & 0xFF));
}

void WriteUtf8Text(std::string& Stream, std::string_view Text, int MaxBytes) {
  const std::string utf8 = toutf8(Text);
  // The length is written in two bytes, so the text is cut at 65535 bytes, or earlier when
  // MaxBytes is positive. A MaxBytes of 0 sets no further limit.
  std::size_t n = std::min<std::size_t>(utf8.size(), 65535);
  if (MaxBytes > 0 && MaxBytes < 65535) n = std::min(n, static_cast<std::size_t>(MaxBytes));
  appendle(Stream, n, 2);
  Stream.append(utf8, 0, n);
}

bool ReadUtf8Text(std::string_view& Stream, std::string& Text) {
  if (Stream.size() < 2) return false;
  const std::size_t n = static_cast<unsigned char>(Stream[0]) | static_cast<std::size_t>(static_cast<unsigned char>(Stream[1])) << 8;
  // Neither the stream nor Text has changed when this fails. On success the view moves past the
  // length and the text: 03 00 and three letters take 5 bytes.
  if (Stream.size() - 2 < n) return false;
  Text = fromutf8(Stream.substr(2, n));
  Stream.remove_prefix(2 + n);
  return true;
}

TDateTime GfxNow() { return engineclock().now(); }

// ---- archives -------------------------------------------------------------------------------

std::uint8_t& ArchiveSourceMode() {
  // One mode for the whole process. Writing needs 0; at 2 only read-only archives can be read, and
  // from the program folder; at other values ReadPath gives nothing.
  static std::uint8_t mode = 0;
  return mode;
}

std::function<void()>& archivewritehook() {
  // When set, it is called by Rewrite after the kept records are copied and before the new one is
  // written, while the old file is still in place.
  static std::function<void()> hook;
  return hook;
}

namespace {

// The mark "ASVF" (4 bytes), the record count (4) and the offset of the key table (8).
constexpr std::int64_t headersize = 16;
// Flags and type (1), original size (4), stored size (4), date (8) and checksum (4) make 21. A
// secure record has its 8-byte start vector after these.
constexpr std::int64_t recordheadsize = 21;
constexpr std::int64_t minkeyentry = 10;  // count and offset of an empty key

// A key names a record, never a place: one that could climb out of a folder
// or hide control bytes is refused, in files read and in writes.
bool safekey(std::string_view Key) {
  // A leading slash would make the key an absolute path, and an empty key names nothing.
  if (Key.empty() || Key.front() == '\\' || Key.front() == '/') return false;
  for (char c : Key)
    if (static_cast<unsigned char>(c) < 0x20 || c == ':') return false;
  std::size_t start = 0;
  // Walks the parts between slashes of either kind. "a/../b" is refused for its middle part, while
  // "a..b" passes as one plain part. After a trailing slash start equals the size, and one last
  // empty part is looked at before the loop ends.
  while (start <= Key.size()) {
    std::size_t end = Key.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = Key.size();
    if (Key.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// A file closed at the end of its scope.
class Tarchivefile {
 public:
  Tarchivefile(const std::filesystem::path& Path, const char* Mode) : f_(std::fopen(Path.c_str(), Mode)) {}
  // A stream of its own over a copy of the descriptor.
  Tarchivefile(int Fd, const char* Mode) {
    // fclose closes the descriptor under its stream, and replacefile must keep its own open for
    // the sync, so the stream gets a duplicate. Both share one file offset.
    const int copy = ::dup(Fd);
    f_ = copy < 0 ? nullptr : ::fdopen(copy, Mode);
    // A failed fdopen leaves the descriptor open, so it is closed here.
    if (f_ == nullptr && copy >= 0) ::close(copy);
  }
  ~Tarchivefile() { close(); }
  Tarchivefile(const Tarchivefile&) = delete;
  Tarchivefile& operator=(const Tarchivefile&) = delete;
  explicit operator bool() const { return f_ != nullptr; }
  // Returns -1 on failure and leaves the position at the end of the file, so the next read must be
  // a readat, not a readmore.
  std::int64_t size() {
    if (f_ == nullptr || fseeko(f_, 0, SEEK_END) != 0) return -1;
    return ftello(f_);
  }
  bool readat(std::int64_t Offset, void* Dest, std::size_t Count) {
    return f_ != nullptr && fseeko(f_, Offset, SEEK_SET) == 0 && std::fread(Dest, 1, Count, f_) == Count;
  }
  // Goes on from where the last read ended; ReadArchive uses it for the start vector right behind
  // a record head.
  bool readmore(void* Dest, std::size_t Count) { return f_ != nullptr && std::fread(Dest, 1, Count, f_) == Count; }
  bool seek(std::int64_t Offset) { return f_ != nullptr && fseeko(f_, Offset, SEEK_SET) == 0; }
  bool write(const void* Source, std::size_t Count) {
    return f_ != nullptr && std::fwrite(Source, 1, Count, f_) == Count;
  }
  bool write(std::string_view s) { return write(s.data(), s.size()); }
  bool close() {
    if (f_ == nullptr) return true;
    // fclose writes out what is still buffered, so a full disk may show only here. The pointer is
    // cleared either way, which makes a second close, such as the destructor's, do nothing.
    const bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  std::FILE* f_ = nullptr;
};

std::string recordhead(const TArchiveRecord& r) {
  std::string h;
  // The type takes the low four bits and a secure record sets the high four: type 1 is stored as
  // 0x01, or 0xF1 when secure. ReadArchive therefore takes a byte above 15 as secure.
  h.push_back(static_cast<char>((r.RecordType & 0x0F) + (r.Secure ? 0xF0 : 0)));
  appendle(h, r.OrigSize, 4);
  appendle(h, r.PhysSize, 4);
  std::uint64_t date = 0;
  // The date is kept bit for bit, so reading and rewriting a record never rounds it.
  std::memcpy(&date, &r.DateTime, 8);
  appendle(h, date, 8);
  appendle(h, r.Checksum, 4);
  if (r.Secure) h.append(reinterpret_cast<const char*>(r.InitVec.data()), 8);
  return h;
}

std::int64_t recordlength(const TArchiveRecord& r) {
  // The whole space a record takes in the file: 100 stored bytes need 121, or 129 when secure.
  return recordheadsize + (r.Secure ? 8 : 0) + static_cast<std::int64_t>(r.PhysSize);
}

}  // namespace

// One record to carry into a rewritten file: its position in the present Records and the key it
// gets there, which differs from the old one only in a rename.
struct TGfxArchive::Tcopy {
  int Index;
  std::string Key;
};

// The pointer leads into Records and is good only until the list is loaded again or cleared, which
// every write does. The accessors below turn null into an empty or zero value, so a bad index
// looks like an empty record.
const TArchiveRecord* TGfxArchive::Record(int Index) const {
  return Index >= 0 && Index < RecordCount() ? &Records[static_cast<std::size_t>(Index)] : nullptr;
}
std::string TGfxArchive::RecordKey(int Index) const {
  const TArchiveRecord* r = Record(Index);
  return r ? r->Key : std::string();
}
std::uint32_t TGfxArchive::RecordPhysSize(int Index) const {
  const TArchiveRecord* r = Record(Index);
  return r ? r->PhysSize : 0;
}
std::uint32_t TGfxArchive::RecordOrigSize(int Index) const {
  const TArchiveRecord* r = Record(Index);
  return r ? r->OrigSize : 0;
}
TArchiveRecordType TGfxArchive::RecordType(int Index) const {
  const TArchiveRecord* r = Record(Index);
  return r ? r->RecordType : artFile;
}
TDateTime TGfxArchive::RecordDate(int Index) const {
  const TArchiveRecord* r = Record(Index);
  return r ? r->DateTime : 0;
}
bool TGfxArchive::RecordSecure(int Index) const {
  const TArchiveRecord* r = Record(Index);
  return r ? r->Secure : false;
}
std::uint32_t TGfxArchive::RecordChecksum(int Index) const {
  const TArchiveRecord* r = Record(Index);
  return r ? r->Checksum : 0;
}

// Drops only what is in memory. No file handle is held between calls, and the name is left for
// OpenFile to clear.
void TGfxArchive::Close() {
  Records.clear();
  FFileSize = 0;
  TableOffset = 0;
  FReady = false;
  SearchDirty = true;
}

bool TGfxArchive::OpenFile(std::string_view AFileName) {
  const std::string name = backslashed(AFileName);
  // An empty name means closing the archive and counts as success.
  if (name.empty()) {
    if (!FFileName.empty() || FReady) Close();
    FFileName.clear();
    return true;
  }
  // The name already set is not read again; Refresh does that.
  if (!FFileName.empty() && sameic(name, FFileName)) return true;
  FFileName = name;
  FReady = OpenStep();
  return FReady;
}

void TGfxArchive::SetFileName(std::string_view AFileName) {
  // Clearing the name lets a later open of the same name try again instead of being taken as
  // already open.
  if (!OpenFile(AFileName)) FFileName.clear();
}

bool TGfxArchive::Refresh() { return !FFileName.empty() && OpenStep(); }

bool TGfxArchive::Writable() const { return OpenMode != aomReadOnly && ArchiveSourceMode() == 0; }

std::filesystem::path TGfxArchive::WritePath() const { return MediaPath(FFileName); }

std::filesystem::path TGfxArchive::ReadPath() const {
  // An empty path means that reading is refused. It is so in overwrite mode, where CreateEmpty
  // must first make the file and switch the mode to update.
  if (FFileName.empty() || OpenMode == aomOverwrite) return {};
  if (ArchiveSourceMode() == 0) return MediaPath(FFileName);
  if (OpenMode != aomReadOnly || ArchiveSourceMode() != 2) return {};
  // Only the part after the last backslash is looked up in the program folder: "data\a.dat"
  // becomes "a.dat".
  const std::size_t slash = FFileName.find_last_of('\\');
  const std::string bare = slash == std::string::npos ? FFileName : FFileName.substr(slash + 1);
  if (bare.empty()) return {};
  return GfxProgramFolder() / MediaPath(bare);
}

bool TGfxArchive::OpenStep() {
  switch (OpenMode) {
    case aomOverwrite:
      return CreateEmpty();
    case aomReadOnly:
      return ReadArchive();
    case aomUpdate:
    default: {
      std::error_code ec;
      // Update mode creates a missing file, but an existing one that cannot be read makes the open
      // fail and is left alone.
      if (ArchiveSourceMode() == 0 && !std::filesystem::exists(WritePath(), ec)) return CreateEmpty();
      return ReadArchive();
    }
  }
}

bool TGfxArchive::ReadArchive() { return ReadArchive(ReadPath()); }

// The old list is dropped first, so a failed read leaves the archive without records. The new one
// is built in a local vector and taken over only when every entry has passed its checks.
bool TGfxArchive::ReadArchive(const std::filesystem::path& path) {
  Records.clear();
  SearchDirty = true;
  if (path.empty()) return false;
  Tarchivefile f(path, "rb");
  if (!f) return false;
  const std::int64_t size = f.size();
  std::uint8_t head[headersize];
  if (size < headersize || !f.readat(0, head, sizeof head) || std::memcmp(head, "ASVF", 4) != 0) return false;
  // Read as signed, so that a count of 2^31 or more turns negative and is refused. The limit comes
  // from the space left: 100 bytes of key table hold at most 10 entries.
  const auto count = static_cast<std::int32_t>(getle32(head + 4));
  const auto table = static_cast<std::int64_t>(getle64(head + 8));
  // Every count and offset must lie inside the file before anything is
  // sized by it.
  if (count < 0 || table < headersize || table > size || count > (size - table) / minkeyentry) return false;
  std::string keys(static_cast<std::size_t>(size - table), '\0');
  if (!keys.empty() && !f.readat(table, keys.data(), keys.size())) return false;

  std::vector<TArchiveRecord> records(static_cast<std::size_t>(count));
  std::size_t pos = 0;
  for (TArchiveRecord& r : records) {
    // Compares with the bytes left rather than adding to pos, which never passes the end of the
    // table.
    if (keys.size() - pos < 2) return false;
    const std::size_t n = ubytes(keys)[pos] | static_cast<std::size_t>(ubytes(keys)[pos + 1]) << 8;
    pos += 2;
    if (keys.size() - pos < n + 8) return false;
    r.Key = fromutf8(std::string_view(keys).substr(pos, n));
    pos += n;
    r.Offset = static_cast<std::int64_t>(getle64(ubytes(keys) + pos));
    pos += 8;
    // The offset must leave room for a full record head before the key table, so the second loop
    // can read each head whole.
    if (!safekey(r.Key) || r.Offset < headersize || r.Offset > table - recordheadsize) return false;
  }
  // The table holds only keys and offsets; sizes, dates and checksums come from the heads in front
  // of the stored bytes.
  for (TArchiveRecord& r : records) {
    std::uint8_t h[recordheadsize];
    if (!f.readat(r.Offset, h, sizeof h)) return false;
    r.Secure = h[0] > 15;
    r.RecordType = static_cast<TArchiveRecordType>(h[0] & 0x0F);
    r.OrigSize = getle32(h + 1);
    r.PhysSize = getle32(h + 5);
    std::uint64_t date = getle64(h + 9);
    std::memcpy(&r.DateTime, &date, 8);
    r.Checksum = getle32(h + 17);
    // The start vector follows the 21 bytes just read, so no seek is needed.
    if (r.Secure && !f.readmore(r.InitVec.data(), 8)) return false;
    // The stored bytes lie before the key table.
    if (recordlength(r) > table - r.Offset) return false;
  }
  Records = std::move(records);
  FFileSize = size;
  TableOffset = table;
  SearchDirty = true;
  return true;
}

bool TGfxArchive::CreateEmpty() {
  if (!Writable() || FFileName.empty()) return false;
  Records.clear();
  SearchDirty = true;
  // With nothing to keep or add, the file is just the 16-byte header, with its table offset
  // pointing at its own end.
  if (!Rewrite({}, nullptr, {})) {
    FFileSize = 0;
    TableOffset = 0;
    return false;
  }
  // Overwriting happens once. Without the switch the next open would empty the archive again, and
  // ReadRecord would go on refusing.
  if (OpenMode == aomOverwrite) OpenMode = aomUpdate;
  return true;
}

// Callers that keep records must have loaded the table from the present file, since Keep's indexes
// and the offsets behind them are used to copy from it. If replacing fails, the old file and
// Records stay as they were.
bool TGfxArchive::Rewrite(const std::vector<Tcopy>& Keep, const TArchiveRecord* Added, std::string_view AddedData) {
  const std::filesystem::path target = WritePath();
  // With nothing to keep there may be no old file, so none is opened and the null stream is never
  // read.
  Tarchivefile in(Keep.empty() ? std::filesystem::path() : target, "rb");
  if (!Keep.empty() && !in) return false;
  const bool written = replacefile(target, [&](int fd) {
    Tarchivefile out(fd, "wb");
    if (!out) return false;
    std::vector<TArchiveRecord> table;
    std::string head("ASVF");
    appendle(head, Keep.size() + (Added ? 1 : 0), 4);
    // A placeholder: the real table offset is known only after all records are written, and is
    // filled in at offset 8 below.
    appendle(head, headersize, 8);
    bool ok = out.write(head);
    std::int64_t pos = headersize;
    std::string buffer;
    for (const Tcopy& c : Keep) {
      if (!ok) break;
      TArchiveRecord r = Records[static_cast<std::size_t>(c.Index)];
      const std::int64_t length = recordlength(r);
      buffer.resize(static_cast<std::size_t>(length));
      // Head, start vector and stored bytes are copied as they are, still packed and enciphered,
      // so no password is needed for the records kept.
      ok = in.readat(r.Offset, buffer.data(), buffer.size()) && out.write(buffer);
      r.Key = c.Key;
      // Records are laid end to end from offset 16: a first one of 129 bytes puts the next at 145.
      // Space of records left out is not carried over.
      r.Offset = pos;
      pos += length;
      table.push_back(std::move(r));
    }
    if (ok && archivewritehook()) archivewritehook()();
    if (ok && Added != nullptr) {
      TArchiveRecord r = *Added;
      r.Offset = pos;
      ok = out.write(recordhead(r)) && out.write(AddedData);
      pos += recordlength(r);
      table.push_back(std::move(r));
    }
    std::string keys;
    for (const TArchiveRecord& r : table) {
      const std::string key = toutf8(r.Key);
      // The key's length is stored in two bytes; a longer key fails the whole rewrite and the old
      // file stays.
      ok = ok && key.size() <= 65535;
      appendle(keys, key.size(), 2);
      keys += key;
      appendle(keys, static_cast<std::uint64_t>(r.Offset), 8);
    }
    std::string offset;
    appendle(offset, static_cast<std::uint64_t>(pos), 8);
    // The table was appended at pos, so the stream can now go back to the header and put pos in
    // place of the placeholder.
    ok = ok && out.write(keys) && out.seek(8) && out.write(offset);
    // close comes first so that it runs even after an earlier failure.
    return out.close() && ok;  // flushed before the sync
  });
  in.close();
  if (!written) return false;
  // Loads the new offsets. The path is passed in because ReadPath is still empty when CreateEmpty
  // comes here in overwrite mode.
  return ReadArchive(target);
}

int TGfxArchive::IndexOf(std::string_view Key) {
  // SearchList holds positions in Records, sorted by key, and is rebuilt only at the first search
  // after the records changed. The result is a position in Records, not in the sorted list.
  if (SearchDirty) {
    SearchList.resize(Records.size());
    for (std::size_t i = 0; i < SearchList.size(); ++i) SearchList[i] = static_cast<int>(i);
    std::sort(SearchList.begin(), SearchList.end(), [this](int a, int b) {
      return lessic(Records[static_cast<std::size_t>(a)].Key, Records[static_cast<std::size_t>(b)].Key);
    });
    SearchDirty = false;
  }
  const int at = searchbyname(SearchList, Key,
                              [this](int i) -> const std::string& { return Records[static_cast<std::size_t>(i)].Key; });
  return at < 0 ? -1 : SearchList[static_cast<std::size_t>(at)];
}

bool TGfxArchive::WriteRecord(std::string_view Key, const void* Source, int SourceSize, TArchiveRecordType RecType,
                              TDateTime RecDate) {
  // Checked before anything is touched, so a refused key or size leaves the file as it was.
  if (!Writable() || FFileName.empty() || !safekey(Key) || toutf8(Key).size() > 65535) return false;
  if (SourceSize < 0 || static_cast<std::uint32_t>(SourceSize) > ArchiveMaxRecordSize ||
      (Source == nullptr && SourceSize > 0))
    return false;
  // The table is taken from the file as it is now; a file that is there but
  // cannot be read is never replaced.
  std::error_code ec;
  if (std::filesystem::exists(WritePath(), ec)) {
    if (!ReadArchive()) return false;
  } else if (!CreateEmpty()) {
    return false;
  }

  TArchiveRecord r;
  r.Key = std::string(Key);
  r.RecordType = static_cast<TArchiveRecordType>(RecType & 0x0F);
  r.OrigSize = static_cast<std::uint32_t>(SourceSize);
  // Taken over the plain bytes, before packing and enciphering, so ReadRecord can check the final
  // result of undoing both.
  r.Checksum = Crc32Of(Source, SourceSize);
  r.DateTime = RecDate == 0 ? GfxNow() : RecDate;
  // Packing can make small or random data larger, so the buffer has room to spare: 1306 bytes for
  // a source of 1000.
  std::string data(static_cast<std::size_t>(std::ceil(SourceSize * 1.05)) + 256, '\0');
  const long long packed = ZlibPack(Source, data.data(), static_cast<std::size_t>(SourceSize), 2, data.size());
  if (packed < 0) return false;
  data.resize(static_cast<std::size_t>(packed));
  r.PhysSize = static_cast<std::uint32_t>(packed);
  if (Password != nullptr) {
    // Each secure record gets a new start vector, so that equal data under one key is not stored
    // as equal bytes. It is kept openly in the record head, where reading needs it.
    static std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 4; ++i) {
      const auto w = static_cast<std::uint16_t>(random());
      r.InitVec[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(w);
      r.InitVec[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(w >> 8);
    }
    auto* p = reinterpret_cast<std::uint8_t*>(data.data());
    // Enciphered after packing, because cipher bytes hardly pack at all. The length does not
    // change, so PhysSize stays right.
    XteaEncipherCbc(p, p, data.size(), r.InitVec.data(), *Password);
    r.Secure = true;
  }
  // A record whose key differs at most in case is left out, so the new one replaces it. The new
  // record goes last, and the positions of later records move down by one.
  std::vector<Tcopy> keep;
  for (int i = 0; i < RecordCount(); ++i)
    if (!sameic(Records[static_cast<std::size_t>(i)].Key, Key))
      keep.push_back(Tcopy{i, Records[static_cast<std::size_t>(i)].Key});
  return Rewrite(keep, &r, data);
}

bool TGfxArchive::WriteStream(std::string_view Key, std::string_view Bytes, TArchiveRecordType RecType,
                              TDateTime RecDate) {
  // Tested before the size is narrowed to int.
  if (Bytes.size() > ArchiveMaxRecordSize) return false;
  return WriteRecord(Key, Bytes.data(), static_cast<int>(Bytes.size()), RecType, RecDate);
}

// Works from the table loaded last and opens the file anew for each record. Data is changed only
// when every step has succeeded.
bool TGfxArchive::ReadRecord(std::string_view Key, std::string& Data) {
  if (OpenMode == aomOverwrite) return false;
  const int i = IndexOf(Key);
  if (i < 0) return false;
  const TArchiveRecord& r = Records[static_cast<std::size_t>(i)];
  // A secure record cannot be read until a key provider has set Password.
  if (r.Secure && Password == nullptr) return false;
  // No zlib stream grows by more than about 1:1032; a size beyond that is
  // a lie and sizes nothing.
  if (r.OrigSize > ArchiveMaxRecordSize || r.OrigSize > static_cast<std::uint64_t>(r.PhysSize) * 1100 + 1024)
    return false;
  const std::filesystem::path path = ReadPath();
  if (path.empty()) return false;
  Tarchivefile f(path, "rb");
  std::string stored(r.PhysSize, '\0');
  // The stored bytes begin after the 21-byte head, or after 29 bytes when the record is secure.
  if (!f || !f.readat(r.Offset + recordheadsize + (r.Secure ? 8 : 0), stored.data(), stored.size())) return false;
  if (r.Secure) {
    auto* p = reinterpret_cast<std::uint8_t*>(stored.data());
    XteaDecipherCbc(p, p, stored.size(), r.InitVec.data(), *Password);
  }
  std::string plain(r.OrigSize, '\0');
  // The unpacked length must match the head exactly; a wrong password usually shows here or in the
  // checksum below.
  if (ZlibUnpack(stored.data(), plain.data(), stored.size(), plain.size()) != static_cast<long long>(r.OrigSize))
    return false;
  if (Crc32Of(plain.data(), static_cast<long long>(plain.size())) != r.Checksum) return false;
  Data = std::move(plain);
  return true;
}

bool TGfxArchive::ReadStream(std::string_view Key, std::string& Stream) {
  std::string data;
  if (!ReadRecord(Key, data)) return false;
  // Appends to what the caller already has, unlike ReadRecord, which replaces it.
  Stream += data;
  return true;
}

bool TGfxArchive::RenameRecord(std::string_view Key, std::string_view NewKey) {
  if (OpenMode != aomUpdate || !Writable() || FFileName.empty() || !safekey(NewKey) || toutf8(NewKey).size() > 65535)
    return false;
  // Reloads the table, so that the positions fit the file about to be copied.
  if (!ReadArchive()) return false;
  const int i = IndexOf(Key);
  // A new key that is already taken is refused, since two records under one key could not be told
  // apart.
  if (i < 0 || IndexOf(NewKey) >= 0) return false;
  std::vector<Tcopy> keep;
  for (int j = 0; j < RecordCount(); ++j)
    keep.push_back(Tcopy{j, j == i ? std::string(NewKey) : Records[static_cast<std::size_t>(j)].Key});
  return Rewrite(keep, nullptr, {});
}

bool TGfxArchive::RemoveRecord(std::string_view Key) {
  if (OpenMode != aomUpdate || !Writable() || FFileName.empty()) return false;
  if (!ReadArchive()) return false;
  const int i = IndexOf(Key);
  if (i < 0) return false;
  std::vector<Tcopy> keep;
  for (int j = 0; j < RecordCount(); ++j)
    if (j != i) keep.push_back(Tcopy{j, Records[static_cast<std::size_t>(j)].Key});
  // Copies all other records into a smaller file, so later positions move down by one.
  return Rewrite(keep, nullptr, {});
}

// ---- key providers --------------------------------------------------------------------------

std::uint32_t TGfxAuth::Subscribe(TAuthCallback Callback) {
  Items.push_back(Titem{std::move(Callback), CurrentID});
  // The id is a running number, separate from the position in Items, so it still fits after other
  // entries are removed.
  return CurrentID++;
}

void TGfxAuth::Unsubscribe(std::uint32_t EventID) {
  // Must come before the erase: AuthIndex is a position in Items, and removing an entry could make
  // the burn call reach the wrong callback or none.
  Unauthorize();
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i].ItemID == EventID) {
      Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

bool TGfxAuth::Authorize(void* Sender, TGfxArchive* Archive) {
  FAuthorized = false;
  // Set before the callbacks run, because ProvideKey puts the key into AuthArchive. The first
  // callback that provides one ends the loop and is remembered for the burn call.
  AuthArchive = Archive;
  AuthSender = Sender;
  AuthIndex = -1;
  for (std::size_t i = 0; i < Items.size() && !FAuthorized; ++i) {
    const TAuthCallback callback = Items[i].Callback;  // a callback may change the list
    if (callback) callback(Sender, *this, Archive, atProvideKey);
    if (FAuthorized) AuthIndex = static_cast<int>(i);
  }
  if (!FAuthorized) {
    AuthArchive = nullptr;
    AuthSender = nullptr;
  }
  return FAuthorized;
}

void TGfxAuth::ProvideKey(const TXteaKey* Key) {
  if (AuthArchive == nullptr) return;
  // Only the pointer is kept, so the key must outlive the archive's use of it. Outside an
  // authorization there is no archive and the call does nothing.
  AuthArchive->Password = Key;
  FAuthorized = true;
}

void TGfxAuth::Unauthorize() {
  // Only the callback that provided the key is told to burn it. The fields are cleared after that
  // call, so a ProvideKey made within it still reaches the archive.
  if (FAuthorized && AuthIndex >= 0 && AuthIndex < Count()) {
    const TAuthCallback callback = Items[static_cast<std::size_t>(AuthIndex)].Callback;
    if (callback) callback(AuthSender, *this, AuthArchive, atBurnKey);
  }
  FAuthorized = false;
  AuthIndex = -1;
  AuthArchive = nullptr;
}

TGfxAuth& GfxAuth() {
  static TGfxAuth auth;
  return auth;
}

// ---- what the rest of the framework reads and writes through archives -----------------------

std::unique_ptr<TXMLNode> ReadXMLArchiveRecord(std::string_view Key, TGfxArchive* Archive) {
  if (Archive == nullptr) return nullptr;
  std::string bytes;
  {
    // The block ends the scope before the bytes are parsed, as parsing no longer needs the
    // archive.
    TAuthScope auth(nullptr, Archive);
    if (!Archive->ReadStream(Key, bytes)) return nullptr;
  }
  return ReadXMLBytes(bytes);
}

bool readarchiverecord(const std::filesystem::path& Archive, std::string_view Key, std::string& Bytes,
                       void* Sender) {
  TGfxArchive archive;
  // Read-only, so that a missing archive makes the open fail instead of being created.
  archive.OpenMode = aomReadOnly;
  if (!archive.OpenFile(fromutf8(Archive.generic_string()))) return false;
  // Declared after the archive, so it is destroyed first and never outlives the object it points
  // to.
  TAuthScope auth(Sender, &archive);
  return archive.ReadRecord(Key, Bytes);
}

bool TXMLNode::SaveToArchive(std::string_view Key, TGfxArchive& Archive) const {
  std::string code;
  // The text is made in full first; if that fails the archive is not touched.
  if (!SaveToStream(code)) return false;
  TAuthScope auth(const_cast<TXMLNode*>(this), &Archive);
  return Archive.WriteStream(Key, code, artFile, 0);
}

bool TXMLNode::SaveToArchive(std::string_view Key, std::string_view ArchiveName) const {
  TGfxArchive archive;
  // An empty archive name opens successfully as no archive, and the write is then refused by
  // WriteRecord.
  return archive.OpenFile(ArchiveName) && SaveToArchive(Key, archive);
}

}  // namespace vm
