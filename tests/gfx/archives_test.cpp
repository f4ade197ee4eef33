// The framework's archive files, key providers and data helpers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/clock.h"
#include "core/codepage.h"
#include "core/files.h"
#include "gfx/archives.h"
#include "gfx/gfx_local.h"
#include "support/tempdir.h"

namespace vm {
namespace {

// Writes archives into a temporary folder, reopens them through other TGfxArchive objects and
// compares records or raw bytes. The tests before that cover what the records are built from:
// cipher, checksum, compression and short texts. The Archives fixture puts the process-wide source
// mode and write hook back after each test, since a leftover value would change the next one. Keys
// for secure records come from subscribers of an authorization object, which is asked for a key
// when a TAuthScope opens and tells the provider to burn it when the scope closes.
std::string filebytes(const std::filesystem::path& p) {
  std::string s;
  readwholefile(p, s);
  return s;
}

// Prints the high half of a byte first and keeps memory order, so 0xCA 0xE7 becomes "cae7"
// whatever the machine's byte order.
std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Paths hold UTF-8 on disk, while OpenFile takes text in the engine's code page.
std::string enginepath(const std::filesystem::path& p) { return fromutf8(p.string()); }

// A provider that hands over one key for every archive and counts the burns.
struct Tkeyprovider {
  // Handed out by address, so the provider must stay alive as long as an archive may use the key.
  TXteaKey key{0x01234567u, 0x89ABCDEFu, 0x0F1E2D3Cu, 0x4B5A6978u};
  std::uint32_t id = 0;
  int provided = 0, burnt = 0;
  Tkeyprovider() {
    // The callback keeps this, so a subscribed provider must stay at its address. A copy would
    // also unsubscribe the same id a second time.
    id = GfxAuth().Subscribe([this](void*, TGfxAuth& auth, TGfxArchive*, TAuthType type) {
      if (type == atProvideKey) {
        ++provided;
        auth.ProvideKey(&key);
      } else {
        ++burnt;
      }
    });
  }
  // GfxAuth() is shared by the whole program and would otherwise go on calling into a destroyed
  // object.
  ~Tkeyprovider() { GfxAuth().Unsubscribe(id); }
};

// Writes the tests' archives as seeds of the archive fuzz target when
// VM_ARCHIVE_SEEDS names a folder.
void seed(const std::filesystem::path& archive, std::string_view name) {
  const char* folder = std::getenv("VM_ARCHIVE_SEEDS");
  if (folder == nullptr || *folder == 0) return;
  // Passing an error code keeps a failed copy from throwing, so a missing seed folder does not
  // fail the test.
  std::error_code ec;
  std::filesystem::copy_file(archive, std::filesystem::path(folder) / name,
                             std::filesystem::copy_options::overwrite_existing, ec);
}

// ---- data helpers ---------------------------------------------------------------------------

TEST(ArchiveData, XteaKnownAnswers) {
  // Little-endian words, as the archives use them.
  TXteaKey key{0x03020100u, 0x07060504u, 0x0B0A0908u, 0x0F0E0D0Cu};
  std::uint8_t block[8] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48};
  XteaEncipherBlock(block, key);
  EXPECT_EQ(hex(block, 8), "cae7697e006ee921");
  XteaDecipherBlock(block, key);
  EXPECT_EQ(hex(block, 8), "4142434445464748");

  // The published vector packs key and block big-endian.
  auto swapped = [](std::uint32_t v) { return __builtin_bswap32(v); };
  // The cipher loads words little-endian. Storing 44 43 42 41 therefore gives it the word
  // 0x41424344, which a big-endian reader gets from "ABCD". The key words are swapped for the same
  // reason, and the result is swapped back before the comparison.
  TXteaKey bekey{swapped(key[0]), swapped(key[1]), swapped(key[2]), swapped(key[3])};
  std::uint8_t be[8] = {0x44, 0x43, 0x42, 0x41, 0x48, 0x47, 0x46, 0x45};
  XteaEncipherBlock(be, bekey);
  const std::uint8_t back[8] = {be[3], be[2], be[1], be[0], be[7], be[6], be[5], be[4]};
  EXPECT_EQ(hex(back, 8), "497df3d072612cb5");
}

TEST(ArchiveData, CbcBlocksAndTails) {
  const TXteaKey key{1, 2, 3, 4};
  const std::uint8_t iv[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  std::uint8_t plain[13];
  for (int i = 0; i < 13; ++i) plain[i] = static_cast<std::uint8_t>(i * 37 + 1);
  // Five bytes are a tail alone, 8 one whole block, 13 a block with a tail, and 0 must write
  // nothing.
  for (std::size_t count : {std::size_t{5}, std::size_t{8}, std::size_t{13}, std::size_t{0}}) {
    SCOPED_TRACE(count);
    std::uint8_t c[13] = {}, p[13] = {};
    XteaEncipherCbc(plain, c, count, iv, key);
    // Expected by hand: whole blocks chained from the IV, the tail keyed by
    // the last cipher block, or by the IV enciphered twice.
    std::uint8_t chain[8], expect[13] = {};
    std::memcpy(chain, iv, 8);
    std::size_t at = 0;
    for (; at + 8 <= count; at += 8) {
      // Each block is mixed with the cipher block before it, or with the IV at the start, and only
      // then enciphered.
      for (int i = 0; i < 8; ++i) expect[at + i] = plain[at + i] ^ chain[i];
      XteaEncipherBlock(expect + at, key);
      std::memcpy(chain, expect + at, 8);
    }
    if (at < count) {
      XteaEncipherBlock(chain, key);
      // A text shorter than one block has no cipher block to key its tail, so the IV goes through
      // the cipher a second time.
      if (at == 0) XteaEncipherBlock(chain, key);
      // The tail keeps its length: for 13 bytes, bytes 8 to 12 are combined with the first five
      // bytes of chain.
      for (std::size_t i = at; i < count; ++i) expect[i] = plain[i] ^ chain[i - at];
    }
    EXPECT_EQ(hex(c, count), hex(expect, count));
    XteaDecipherCbc(c, p, count, iv, key);
    EXPECT_EQ(hex(p, count), hex(plain, count));
    // In place gives the same.
    std::memcpy(p, plain, count);
    XteaEncipherCbc(p, p, count, iv, key);
    EXPECT_EQ(hex(p, count), hex(c, count));
  }
}

TEST(ArchiveData, Crc32IsZlibs) {
  // The customary check value of CRC-32 for these nine digits. Zero and negative counts both give
  // 0.
  EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Of("x", 0), 0u);
  EXPECT_EQ(Crc32Of("x", -3), 0u);
  std::string big(100000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 >> 3);
  EXPECT_EQ(Crc32Of(big.data(), static_cast<long long>(big.size())),
            crc32(0, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
}

TEST(ArchiveData, ZlibRoundTripAndDamage) {
  const std::string text(5000, 'a');
  // The extra 256 bytes are room for the stream's own overhead; the last argument of ZlibPack
  // tells it how much it may fill.
  std::string packed(text.size() + 256, '\0');
  const long long n = ZlibPack(text.data(), packed.data(), text.size(), 2, packed.size());
  ASSERT_GT(n, 0);
  packed.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);  // a zlib stream, not raw deflate
  std::string out(text.size(), '\0');
  EXPECT_EQ(ZlibUnpack(packed.data(), out.data(), packed.size(), out.size()), 5000);
  EXPECT_EQ(out, text);
  // Too little room, a cut stream, a damaged one: no size is reported.
  EXPECT_EQ(ZlibUnpack(packed.data(), out.data(), packed.size(), 4999), -1);
  // A zlib stream ends in a four-byte checksum, so losing a single byte already makes it
  // incomplete.
  EXPECT_EQ(ZlibUnpack(packed.data(), out.data(), packed.size() - 1, out.size()), -1);
  packed[packed.size() / 2] ^= 0x55;
  EXPECT_EQ(ZlibUnpack(packed.data(), out.data(), packed.size(), out.size()), -1);
}

TEST(ArchiveData, ShortTextsInStreams) {
  std::string s;
  // 300 is clamped to 255. Plain truncation would have stored 300 - 256 = 44.
  WriteByteClamped(s, 300);
  WriteByteClamped(s, 0x41);
  EXPECT_EQ(s, std::string("\xFF\x41"));
  s.clear();
  WriteUtf8Text(s, "caf\xE9");  // é in the engine's code page: two bytes in UTF-8
  // The count is 16 bits, low byte first, and counts UTF-8 bytes: three letters and two bytes for
  // the accented one make 5. The literal is split because "ca" would otherwise be read as more hex
  // digits of \x00.
  EXPECT_EQ(s, std::string("\x05\x00" "caf\xC3\xA9", 7));
  // The third argument limits the text to three characters.
  WriteUtf8Text(s, "abcdef", 3);
  // Both texts lie back to back in s. Each successful read moves the view past one of them, so s
  // must not change while the view is in use.
  std::string_view in(s);
  std::string t;
  ASSERT_TRUE(ReadUtf8Text(in, t));
  EXPECT_EQ(t, "caf\xE9");
  ASSERT_TRUE(ReadUtf8Text(in, t));
  EXPECT_EQ(t, "abc");
  EXPECT_TRUE(in.empty());
  // A count beyond the bytes fails and consumes nothing.
  std::string_view cut("\x09\x00" "abc", 5);
  EXPECT_FALSE(ReadUtf8Text(cut, t));
  EXPECT_EQ(cut.size(), 5u);
}

// ---- archives -------------------------------------------------------------------------------

class Archives : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveSourceMode() = 0;
    // This merely names the file; OpenFile creates it in the tests that write.
    file = dir.path() / "data.asvf";
  }
  void TearDown() override {
    ArchiveSourceMode() = 0;
    archivewritehook() = nullptr;
  }
  // The framework builds a new fixture object for each test, so every test starts with a folder of
  // its own.
  Ttempdir dir;
  std::filesystem::path file;
};

TEST_F(Archives, NewArchiveIsAnEmptyHeader) {
  TGfxArchive a;
  ASSERT_TRUE(a.OpenFile(enginepath(file)));
  EXPECT_TRUE(a.Ready());
  // The header is the magic, a 32-bit record count of 0 and a 64-bit key table offset of 16, which
  // places the empty table right behind the header.
  EXPECT_EQ(filebytes(file), std::string("ASVF\0\0\0\0\x10\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(a.FileSize(), 16);
  EXPECT_EQ(a.RecordCount(), 0);
  seed(file, "empty");
  // The same name again changes nothing; an empty one closes.
  EXPECT_TRUE(a.OpenFile(enginepath(file)));
  EXPECT_TRUE(a.OpenFile(""));
  EXPECT_FALSE(a.Ready());
  EXPECT_EQ(a.FileName(), "");
}

TEST_F(Archives, PlainAndSecureRecordsRoundTrip) {
  Tkeyprovider provider;
  // 70000 does not fit in 16 bits, so a size field cut to two bytes would show up.
  std::string big(70000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * i) >> 5);
  {
    TGfxArchive a;
    ASSERT_TRUE(a.OpenFile(enginepath(file)));
    EXPECT_TRUE(a.WriteStream("plain.txt", "hello, archive", artFile, 45000.5));
    EXPECT_TRUE(a.WriteStream("empty", "", artFile, 45000.5));
    {
      // Records written while the scope is open are secure. Two writes share one scope, which is
      // why the provider is asked once and told to burn once.
      TAuthScope auth(nullptr, &a);
      EXPECT_TRUE(a.WriteStream("fonts\\secret", big, artFont, 0));
      EXPECT_TRUE(a.WriteStream("five", "12345", artFile, 1));
    }
    seed(file, "plain-and-secure");
    EXPECT_EQ(provider.provided, 1);
    EXPECT_EQ(provider.burnt, 1);
  }
  TGfxArchive r;
  // The mode has to be set before OpenFile, which acts on it.
  r.OpenMode = aomReadOnly;
  ASSERT_TRUE(r.OpenFile(enginepath(file)));
  ASSERT_EQ(r.RecordCount(), 4);
  const int plain = r.IndexOf("PLAIN.TXT"), secret = r.IndexOf("Fonts\\Secret");
  ASSERT_GE(plain, 0);
  ASSERT_GE(secret, 0);
  EXPECT_FALSE(r.RecordSecure(plain));
  EXPECT_TRUE(r.RecordSecure(secret));
  EXPECT_EQ(r.RecordType(secret), artFont);
  EXPECT_EQ(r.RecordOrigSize(secret), 70000u);
  EXPECT_EQ(r.RecordDate(plain), 45000.5);
  // Written with date 0: the time of writing (within a day of now).
  EXPECT_NEAR(r.RecordDate(secret), GfxNow(), 1.0);
  // The checksum covers the original text, not its stored form.
  EXPECT_EQ(r.RecordChecksum(plain), Crc32Of("hello, archive", 14));
  EXPECT_EQ(r.RecordKey(99), "");

  std::string data = "keep";
  EXPECT_TRUE(r.ReadRecord("plain.txt", data));
  EXPECT_EQ(data, "hello, archive");
  EXPECT_TRUE(r.ReadRecord("empty", data));
  EXPECT_EQ(data, "");
  // Without a key the secure records do not read, and the data stays.
  data = "keep";
  EXPECT_FALSE(r.ReadRecord("fonts\\secret", data));
  EXPECT_EQ(data, "keep");
  // With the wrong key they fail the stream or the checksum.
  const TXteaKey wrong{1, 2, 3, 4};
  // Password holds an address, so the wrong key must outlive its use here.
  r.Password = &wrong;
  EXPECT_FALSE(r.ReadRecord("fonts\\secret", data));
  EXPECT_FALSE(r.ReadRecord("five", data));
  {
    // Authorization replaces the wrong key's address with that of the provider's key.
    TAuthScope auth(nullptr, &r);
    EXPECT_TRUE(r.ReadRecord("fonts\\secret", data));
    EXPECT_EQ(data, big);
    std::string stream = ">";
    // ReadStream appends to what the string holds, whereas ReadRecord above replaced it.
    EXPECT_TRUE(r.ReadStream("five", stream));
    EXPECT_EQ(stream, ">12345");
  }
  // Read-only: no write of any kind.
  EXPECT_FALSE(r.WriteStream("x", "y", artFile, 0));
  EXPECT_FALSE(r.RenameRecord("plain.txt", "other"));
  EXPECT_FALSE(r.RemoveRecord("plain.txt"));
}

TEST_F(Archives, KeysDifferingInCaseNameOneRecord) {
  TGfxArchive a;
  ASSERT_TRUE(a.OpenFile(enginepath(file)));
  EXPECT_TRUE(a.WriteStream("Hero.PNG", "first", artImage, 1));
  EXPECT_TRUE(a.WriteStream("hero.png", "second", artImage, 1));
  ASSERT_EQ(a.RecordCount(), 1);
  // The later write replaces the data and also the spelling of the key.
  EXPECT_EQ(a.RecordKey(0), "hero.png");
  std::string data;
  EXPECT_TRUE(a.ReadRecord("HERO.png", data));
  EXPECT_EQ(data, "second");
}

TEST_F(Archives, RenameAndRemove) {
  TGfxArchive a;
  ASSERT_TRUE(a.OpenFile(enginepath(file)));
  for (const char* k : {"a", "b", "c"}) ASSERT_TRUE(a.WriteStream(k, std::string(k) + "-data", artFile, 1));
  EXPECT_TRUE(a.RenameRecord("b", "bee"));
  EXPECT_FALSE(a.RenameRecord("b", "x"));    // gone
  EXPECT_FALSE(a.RenameRecord("a", "BEE"));  // taken
  EXPECT_FALSE(a.RenameRecord("a", "..\\escape"));
  EXPECT_TRUE(a.RemoveRecord("a"));
  EXPECT_FALSE(a.RemoveRecord("a"));
  // A second object reads the file while a is still open, so each change must already be complete
  // on disk.
  TGfxArchive r;
  r.OpenMode = aomReadOnly;
  ASSERT_TRUE(r.OpenFile(enginepath(file)));
  ASSERT_EQ(r.RecordCount(), 2);
  std::string data;
  EXPECT_TRUE(r.ReadRecord("bee", data));
  EXPECT_EQ(data, "b-data");
  EXPECT_TRUE(r.ReadRecord("c", data));
  EXPECT_EQ(data, "c-data");
  EXPECT_TRUE(a.RemoveRecord("bee"));
  EXPECT_TRUE(a.RemoveRecord("c"));
  // Removing the last record brings back the bare 16-byte header, byte for byte the same as in a
  // new archive.
  EXPECT_EQ(filebytes(file), std::string("ASVF\0\0\0\0\x10\0\0\0\0\0\0\0", 16));
  // No temporary file is left beside the archive.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(Archives, OverwriteModeStartsAfreshAndBecomesUpdate) {
  {
    TGfxArchive a;
    ASSERT_TRUE(a.OpenFile(enginepath(file)));
    ASSERT_TRUE(a.WriteStream("old", "x", artFile, 1));
  }
  TGfxArchive a;
  a.OpenMode = aomOverwrite;
  ASSERT_TRUE(a.OpenFile(enginepath(file)));
  // Overwriting applies to the one open; from then on the object works in update mode.
  EXPECT_EQ(a.OpenMode, aomUpdate);
  EXPECT_EQ(a.RecordCount(), 0);
  EXPECT_EQ(std::filesystem::file_size(file), 16u);
}

TEST_F(Archives, SourceModeTwoReadsFromTheProgramFolderAndForbidsWrites) {
  {
    TGfxArchive a;
    ASSERT_TRUE(a.OpenFile(enginepath(file)));
    ASSERT_TRUE(a.WriteStream("k", "v", artFile, 1));
  }
  // TearDown does not restore this global, so the last line of the test must be reached. The
  // checks in between are EXPECTs because a failing ASSERT would return early.
  const std::filesystem::path saved = GfxProgramFolder();
  GfxProgramFolder() = dir.path();
  ArchiveSourceMode() = 2;
  TGfxArchive r;
  r.OpenMode = aomReadOnly;
  // Both kinds of slash are cut off and just the file name is looked up in the program folder; the
  // folder in this path plays no part.
  EXPECT_TRUE(r.OpenFile("C:\\somewhere\\else/data.asvf"));
  std::string data;
  EXPECT_TRUE(r.ReadRecord("k", data));
  EXPECT_EQ(data, "v");
  TGfxArchive w;
  EXPECT_FALSE(w.OpenFile(enginepath(file)));  // update mode reads nothing and creates nothing
  EXPECT_FALSE(w.WriteStream("k2", "v", artFile, 1));
  ArchiveSourceMode() = 1;  // no program resources here
  TGfxArchive res;
  res.OpenMode = aomReadOnly;
  EXPECT_FALSE(res.OpenFile("data.asvf"));
  GfxProgramFolder() = saved;
}

TEST_F(Archives, HostileFilesAreRefused) {
  {
    TGfxArchive a;
    ASSERT_TRUE(a.OpenFile(enginepath(file)));
    ASSERT_TRUE(a.WriteStream("one", std::string(300, 'q'), artFile, 1));
    ASSERT_TRUE(a.WriteStream("two", "second record", artFile, 1));
  }
  const std::string good = filebytes(file);
  // Layout: header, "one" at 16, "two" after it, then the key table.
  const auto le32 = [](std::string& s, std::size_t at, std::uint32_t v) {
    // Stores the value low byte first. At offset 8 this changes the lower half of the 64-bit table
    // offset and leaves the upper half as it was.
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  std::uint64_t table = 0;
  // A key entry starts with a two-byte length, so table + 2 is the first letter of "one".
  // Replacing three letters with "../" keeps that length valid, and the key itself is what gets
  // refused. The last eight bytes of the file are the record offset of the last entry.
  std::memcpy(&table, good.data() + 8, 8);
  struct Tcase {
    const char* name;
    std::function<void(std::string&)> damage;
    // Damage to the header, the key table or a stored size stops the open. Damage to the original
    // size, the data or the checksum is found when the record is read.
    bool opens;  // refused at the open, or only the damaged record's read
  };
  // Within the record at 16, the original size starts at 1, the stored size at 5, the checksum at
  // 17 and the data at 21. Adding 3 reaches the top byte of a little-endian size, so 0x40 there
  // claims at least 0x40000000 bytes.
  const Tcase cases[] = {
      {"bad magic", [](std::string& s) { s[0] = 'Z'; }, false},
      {"truncated header", [](std::string& s) { s.resize(10); }, false},
      {"negative count", [&](std::string& s) { le32(s, 4, 0xFFFFFFFFu); }, false},
      {"count beyond the file", [&](std::string& s) { le32(s, 4, 0x7FFFFFFFu); }, false},
      {"table offset below 16", [&](std::string& s) { le32(s, 8, 8); }, false},
      {"table offset beyond the file", [&](std::string& s) { le32(s, 8, 1u << 30); }, false},
      {"truncated key table", [](std::string& s) { s.resize(s.size() - 3); }, false},
      {"record offset beyond the table", [&](std::string& s) { le32(s, s.size() - 8, 0x10000000u); }, false},
      {"stored size beyond the file", [](std::string& s) { s[16 + 5 + 3] = 0x40; }, false},
      {"key climbing out of its folder",
       [&](std::string& s) { s.replace(table + 2, 3, "../"); }, false},
      {"key with a control byte", [&](std::string& s) { s[table + 3] = '\n'; }, false},
      {"original size beyond any stream", [](std::string& s) { s[16 + 1 + 3] = 0x3F; }, true},
      {"damaged data", [](std::string& s) { s[16 + 21 + 5] ^= 0x20; }, true},
      {"wrong checksum", [](std::string& s) { s[16 + 17] ^= 1; }, true},
  };
  for (const Tcase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the undamaged bytes, so damage does not add up.
    std::string bad = good;
    c.damage(bad);
    writefilebytes(file, bad);
    TGfxArchive r;
    r.OpenMode = aomReadOnly;
    EXPECT_EQ(r.OpenFile(enginepath(file)), c.opens);
    std::string data;
    EXPECT_FALSE(r.ReadRecord("one", data));
    // Damage inside "one" must leave its neighbour readable.
    if (c.opens) {
      EXPECT_TRUE(r.ReadRecord("two", data));
    }
    std::string seedname = std::string("hostile-") + c.name;
    // "bad magic" becomes the seed name "hostile-bad-magic".
    std::replace(seedname.begin(), seedname.end(), ' ', '-');
    seed(file, seedname);
    // An update never replaces a file it cannot read.
    TGfxArchive u;
    // A new TGfxArchive is in update mode, which could write, so the file is compared byte for
    // byte after the refused open and write.
    if (!c.opens) {
      EXPECT_FALSE(u.OpenFile(enginepath(file)));
      EXPECT_FALSE(u.WriteStream("three", "x", artFile, 1));
      EXPECT_EQ(filebytes(file), bad);
    }
  }
}

// A record written with date 0 takes the engine's clock, so a test can fix
// it; the rewrite leaves nothing but the archive in its folder.
TEST_F(Archives, DateZeroComesFromTheEngineClock) {
  Tsimulatedclock clock(45678.25);
  setengineclock(&clock);
  TGfxArchive a;
  // The results are kept and checked later, because a failing ASSERT here would return with the
  // engine still pointing at the local clock.
  const bool opened = a.OpenFile(enginepath(file));
  const bool written = opened && a.WriteStream("dated", "x", artFile, 0);
  setengineclock(nullptr);
  ASSERT_TRUE(written);
  // 45678.25 is exact in binary, so the date can be compared for equality.
  EXPECT_EQ(a.RecordDate(a.IndexOf("dated")), 45678.25);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(Archives, AWriterKilledMidWriteLeavesTheOldArchive) {
  {
    TGfxArchive a;
    ASSERT_TRUE(a.OpenFile(enginepath(file)));
    ASSERT_TRUE(a.WriteStream("kept", "old contents", artFile, 1));
  }
  const std::string before = filebytes(file);
  // The child has its own copy of memory, so the hook set there does not reach the parent.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGKILL cannot be caught, so no destructor or cleanup runs in the child, much as in a sudden
    // crash.
    archivewritehook() = [] { raise(SIGKILL); };
    TGfxArchive a;
    a.OpenFile(enginepath(file));
    a.WriteStream("new", std::string(100000, 'n'), artFile, 1);
    // If the hook did not fire, the child would leave here without running the remaining tests,
    // and the WIFSIGNALED check in the parent would fail.
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(filebytes(file), before);
  TGfxArchive r;
  r.OpenMode = aomReadOnly;
  ASSERT_TRUE(r.OpenFile(enginepath(file)));
  std::string data;
  EXPECT_TRUE(r.ReadRecord("kept", data));
  EXPECT_EQ(data, "old contents");
  EXPECT_EQ(r.IndexOf("new"), -1);
}

TEST(ArchiveAuth, FirstProviderWinsAndIsAskedToBurn) {
  // A local authorization object keeps these subscribers apart from those of GfxAuth().
  TGfxAuth auth;
  TGfxArchive archive;
  const TXteaKey key{};
  std::vector<std::string> log;
  // Each log entry is the subscriber's letter and the request type: 0 asks for a key, 1 asks to
  // burn it.
  const auto a = auth.Subscribe([&](void*, TGfxAuth&, TGfxArchive*, TAuthType t) { log.push_back("a" + std::to_string(t)); });
  const auto b = auth.Subscribe([&](void*, TGfxAuth& self, TGfxArchive*, TAuthType t) {
    log.push_back("b" + std::to_string(t));
    if (t == atProvideKey) self.ProvideKey(&key);
  });
  const auto c = auth.Subscribe([&](void*, TGfxAuth&, TGfxArchive*, TAuthType t) { log.push_back("c" + std::to_string(t)); });
  // Ids count up from 0 in the order of subscription.
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(c, 2u);
  EXPECT_TRUE(auth.Authorize(nullptr, &archive));
  EXPECT_EQ(archive.Password, &key);
  auth.Unauthorize();
  // a is asked first and gives nothing, b provides the key, so c is not asked. The burn request
  // goes to b alone.
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0", "b1"}));
  EXPECT_EQ(archive.Password, &key);  // the archive keeps the address
  auth.ProvideKey(nullptr);           // nothing being authorized: ignored
  EXPECT_EQ(archive.Password, &key);
  auth.Unsubscribe(b);
  log.clear();
  EXPECT_FALSE(auth.Authorize(nullptr, &archive));
  // With b gone, a and c are both asked and neither provides a key, so Authorize fails.
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "c0"}));
  EXPECT_EQ(auth.Count(), 2);
}

}  // namespace
}  // namespace vm
