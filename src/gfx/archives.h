// The framework's own archive files ("ASVF"): named records (files, images,
// fonts), each zlib-compressed, optionally enciphered with XTEA, each checked
// with CRC-32; the registry of key providers; and the data helpers the
// archives use (XTEA, CRC-32, zlib, short texts in streams).
//
// Nothing here throws: operations report by a Boolean, -1 or an empty value.
// A damaged or hostile file (bad magic, counts or offsets beyond the file,
// records that overrun, keys that climb out of a folder) is refused when it
// is opened; a record that does not decompress to its size and checksum
// (also the result of a wrong key) reads as false. Every change is written
// to a temporary file beside the archive and renamed into place, so a write
// that fails or is cut short leaves the old archive as it was.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/gfx.h"

namespace vm {

// ---- data helpers ---------------------------------------------------------------------------
// An XTEA key: four 32-bit words, word i being the key's i-th little-endian
// word.
using TXteaKey = std::array<std::uint32_t, 4>;

// One 8-byte block in place; its first little-endian word is the cipher's
// first half.
void XteaEncipherBlock(std::uint8_t* Block, const TXteaKey& Key);
void XteaDecipherBlock(std::uint8_t* Block, const TXteaKey& Key);
// Cipher-block chaining over whole blocks; a tail of Count mod 8 bytes is
// XORed with the encipherment of the last cipher block (of the IV twice
// enciphered when there is no whole block). Source and Dest may be equal.
void XteaEncipherCbc(const std::uint8_t* Source, std::uint8_t* Dest, std::size_t Count, const std::uint8_t* InitVec,
                     const TXteaKey& Key);
void XteaDecipherCbc(const std::uint8_t* Source, std::uint8_t* Dest, std::size_t Count, const std::uint8_t* InitVec,
                     const TXteaKey& Key);

// CRC-32 in zlib's variant; 0 for Count <= 0.
std::uint32_t Crc32Of(const void* Data, long long Count);
// zlib streams at Level 0 (fastest), 1 (default), 2 (best): the bytes
// written, or -1 when the data does not fit or is damaged.
long long ZlibPack(const void* Source, void* Dest, std::size_t SourceSize, int Level, std::size_t DestCapacity);
long long ZlibUnpack(const void* Source, void* Dest, std::size_t SourceSize, std::size_t DestCapacity);

// Short texts in byte streams: a 16-bit little-endian byte count, then the
// text in UTF-8 (engine texts are converted both ways).
void WriteByteClamped(std::string& Stream, int Value);  // min(Value, 255), low 8 bits
// At most 65535 bytes, and at most MaxBytes when 0 < MaxBytes < 65535 (a
// character may be cut).
void WriteUtf8Text(std::string& Stream, std::string_view Text, int MaxBytes = 0);
// Reads from the front of Stream and advances it; false (Stream and Text
// untouched) when the count or the bytes run past its end.
bool ReadUtf8Text(std::string_view& Stream, std::string& Text);

// ---- archives -------------------------------------------------------------------------------
enum TArchiveRecordType : std::uint8_t { artFile = 0, artImage = 1, artFont = 2 };
enum TArchiveOpenMode : std::uint8_t { aomUpdate = 0, aomReadOnly = 1, aomOverwrite = 2 };

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;
// The current local date and time, from the engine's clock (engineclock()).
TDateTime GfxNow();

struct TArchiveRecord {
  std::string Key;  // engine text (stored as UTF-8)
  std::int64_t Offset = 0;
  TArchiveRecordType RecordType = artFile;
  std::uint32_t OrigSize = 0, PhysSize = 0;
  TDateTime DateTime = 0;
  std::uint32_t Checksum = 0;
  bool Secure = false;
  std::array<std::uint8_t, 8> InitVec{};
};

// Where archives opened read-only come from: 0 the file path; 1 a resource
// of the program (there are none here, so nothing opens); 2 the file of the
// same name in the program folder. Any value but 0 forbids every write.
std::uint8_t& ArchiveSourceMode();

// Records are limited to what fits a 32-bit size and what a reader can
// hold; a larger source is refused.
constexpr std::uint32_t ArchiveMaxRecordSize = 0x40000000;

class TGfxArchive {
 public:
  TGfxArchive() = default;
  TGfxArchive(const TGfxArchive&) = delete;
  TGfxArchive& operator=(const TGfxArchive&) = delete;

  TArchiveOpenMode OpenMode = aomUpdate;
  // The key of secure records; not owned, not copied: whoever hands it over
  // keeps it valid while the archive may use it.
  const TXteaKey* Password = nullptr;

  // An engine text; "/" is stored as "\\". Empty closes the archive; the
  // current name (ASCII case ignored) changes nothing. Otherwise the open
  // step of the mode runs: aomOverwrite creates a new empty archive (and the
  // mode becomes aomUpdate), aomReadOnly reads it, aomUpdate reads it or
  // creates it when the file is missing.
  bool OpenFile(std::string_view AFileName);
  // As OpenFile, but a failed open empties the name again.
  void SetFileName(std::string_view AFileName);
  const std::string& FileName() const { return FFileName; }
  bool Refresh();  // repeats the open step; Ready stays as it was
  bool Ready() const { return FReady; }
  std::int64_t FileSize() const { return FFileSize; }

  int RecordCount() const { return static_cast<int>(Records.size()); }
  const TArchiveRecord* Record(int Index) const;  // nullptr out of range
  std::string RecordKey(int Index) const;         // empty out of range
  std::uint32_t RecordPhysSize(int Index) const;  // 0 out of range
  std::uint32_t RecordOrigSize(int Index) const;
  TArchiveRecordType RecordType(int Index) const;
  TDateTime RecordDate(int Index) const;
  bool RecordSecure(int Index) const;
  std::uint32_t RecordChecksum(int Index) const;

  int IndexOf(std::string_view Key);  // ASCII case ignored; -1

  // A record with the same key is replaced. RecDate 0: now. With a
  // Password the record is enciphered.
  bool WriteRecord(std::string_view Key, const void* Source, int SourceSize, TArchiveRecordType RecType,
                   TDateTime RecDate);
  bool WriteStream(std::string_view Key, std::string_view Bytes, TArchiveRecordType RecType, TDateTime RecDate);
  // Data becomes the record's original bytes; untouched on false.
  bool ReadRecord(std::string_view Key, std::string& Data);
  // Appends the record's bytes to Stream; untouched on false.
  bool ReadStream(std::string_view Key, std::string& Stream);
  bool RenameRecord(std::string_view Key, std::string_view NewKey);
  bool RemoveRecord(std::string_view Key);

 private:
  struct Tcopy;
  bool OpenStep();
  bool ReadArchive();
  bool ReadArchive(const std::filesystem::path& path);
  bool CreateEmpty();
  bool Writable() const;
  std::filesystem::path ReadPath() const;
  std::filesystem::path WritePath() const;
  bool Rewrite(const std::vector<Tcopy>& Keep, const TArchiveRecord* Added, std::string_view AddedData);
  void Close();

  std::string FFileName;
  std::int64_t FFileSize = 0;
  std::vector<TArchiveRecord> Records;
  std::int64_t TableOffset = 16;
  bool FReady = false;
  std::vector<int> SearchList;
  bool SearchDirty = false;
};

// ---- key providers --------------------------------------------------------------------------
// Before a secure record is read or written, the reading code asks the
// registry to authorize the archive; the first subscriber that calls
// ProvideKey hands over the key. Unauthorize lets that subscriber burn its
// copy.
enum TAuthType : std::uint8_t { atProvideKey = 0, atBurnKey = 1 };
class TGfxAuth;
using TAuthCallback = std::function<void(void* Sender, TGfxAuth& Auth, TGfxArchive* Archive, TAuthType AuthType)>;

class TGfxAuth {
 public:
  std::uint32_t Subscribe(TAuthCallback Callback);  // the subscription's number
  void Unsubscribe(std::uint32_t EventID);          // unauthorizes first
  bool Authorize(void* Sender, TGfxArchive* Archive);
  void ProvideKey(const TXteaKey* Key);  // only while an archive is being authorized
  void Unauthorize();
  bool Authorized() const { return FAuthorized; }
  int Count() const { return static_cast<int>(Items.size()); }

 private:
  struct Titem {
    TAuthCallback Callback;
    std::uint32_t ItemID = 0;
  };
  std::vector<Titem> Items;
  std::uint32_t CurrentID = 0;
  bool FAuthorized = false;
  TGfxArchive* AuthArchive = nullptr;
  void* AuthSender = nullptr;
  int AuthIndex = -1;
};
TGfxAuth& GfxAuth();

// Authorizes an archive for one access and unauthorizes at the end of the
// scope.
class TAuthScope {
 public:
  TAuthScope(void* Sender, TGfxArchive* Archive) { GfxAuth().Authorize(Sender, Archive); }
  ~TAuthScope() { GfxAuth().Unauthorize(); }
  TAuthScope(const TAuthScope&) = delete;
  TAuthScope& operator=(const TAuthScope&) = delete;
};

// An XML document from a record of an open archive (authorized for the
// read); nullptr for no archive or a record that cannot be read.
std::unique_ptr<TXMLNode> ReadXMLArchiveRecord(std::string_view Key, TGfxArchive* Archive);

}  // namespace vm
