#include "platform/zip.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/files.h"
#include "support/tempdir.h"

namespace vm {
namespace {

// Runs a shell command; its exit status and what it wrote to stdout.
struct Tcommandresult {
  int status = -1;
  std::string out;
};

Tcommandresult runcommand(const std::string& command) {
  Tcommandresult r;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

bool haveunzip() { return runcommand("unzip -v").status == 0; }

TEST(ZipWriter, UnzipReadsNamesAsGivenAndChecksThePassword) {
  if (!haveunzip()) GTEST_SKIP() << "unzip is not installed";
  Ttempdir dir;
  const fs::path archive = dir.path() / "media.dat";
  TZipWriter w(archive);
  const std::vector<std::string> names = {"door.png", "sub/x.png", "../x", "/abs", "a\\b"};
  for (const auto& n : names) w.add(n, "bytes of " + n);
  w.add("secret.wav", std::string(5000, 's'), "pw");
  ASSERT_TRUE(w.close());

  const auto listing = runcommand("unzip -Z1 " + quoted(archive));
  ASSERT_EQ(listing.status, 0);
  std::string expected;
  for (const auto& n : names) expected += n + "\n";
  EXPECT_EQ(listing.out, expected + "secret.wav\n");

  EXPECT_NE(runcommand("unzip -t -P wrong " + quoted(archive) + " secret.wav").status, 0);
  EXPECT_EQ(runcommand("unzip -t -P pw " + quoted(archive) + " secret.wav").status, 0);
  EXPECT_EQ(runcommand("unzip -p -P pw " + quoted(archive) + " secret.wav").out, std::string(5000, 's'));
  EXPECT_EQ(runcommand("unzip -p " + quoted(archive) + " door.png").out, "bytes of door.png");
}

TEST(ZipWriter, EmptyArchiveIsAValidZip) {
  if (!haveunzip()) GTEST_SKIP() << "unzip is not installed";
  Ttempdir dir;
  const fs::path archive = dir.path() / "empty.dat";
  TZipWriter w(archive);
  ASSERT_TRUE(w.close());
  EXPECT_EQ(fs::file_size(archive), 22u);
  EXPECT_EQ(runcommand("unzip -Z1 " + quoted(archive)).status, 1);  // a warning: empty; 9 would be: no zip
}

TEST(ZipWriter, UnwritableArchiveReportsFailure) {
  Ttempdir dir;
  TZipWriter w(dir.path() / "missing" / "a.dat");
  w.add("a", "x");
  EXPECT_FALSE(w.close());
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// ---- the component -------------------------------------------------------------

struct Tmember {
  std::string name, bytes, password = {};
};

class ZipMasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(out);
    zip.ExtrOptions = ExtrOverWrite;
  }

  void build(const std::vector<Tmember>& members, const fs::path& path) {
    TZipWriter w(path);
    for (const auto& m : members) w.add(m.name, m.bytes, m.password);
    ASSERT_TRUE(w.close());
  }
  void build(const std::vector<Tmember>& members) { build(members, archive); }

  // One extraction as the engine does it.
  int extract(const std::vector<std::string>& specs) {
    zip.ZipFileName = archive;
    zip.List();
    zip.ExtrBaseDir = out;
    zip.FSpecArgs.Clear();
    for (const auto& s : specs) zip.FSpecArgs.Add(s);
    return zip.Extract();
  }

  // Everything under the folder (file-system names, "/" for subfolders),
  // without following links.
  static std::set<std::string> tree(const fs::path& folder) {
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
      names.insert(fs::relative(it->path(), folder).string());
    return names;
  }
  std::set<std::string> files() const { return tree(out); }
  std::string content(const std::string& name) const { return readfilebytes(out / name); }

  Ttempdir dir;
  fs::path archive = dir.path() / "gfx.dat";
  fs::path out = dir.path() / "out";
  TZipMaster zip;
};

using Names = std::set<std::string>;

TEST_F(ZipMasterTest, ExtractsFlatOverwritesAndSkipsAbsentNames) {
  build({{"door.png", "new door"}, {"sub/x.png", "x"}, {"snd\\y.wav", "y"}, {"dir/", ""}, {"z.png", "z"}});
  writefilebytes(out / "door.png", "old door");
  EXPECT_EQ(extract({"door.png", "x.png", "y.wav", "missing.png"}), 3);
  EXPECT_EQ(files(), (Names{"door.png", "x.png", "y.wav"}));
  EXPECT_EQ(content("door.png"), "new door");
  EXPECT_EQ(content("x.png"), "x");

  zip.ExtrOptions = 0;  // without the overwrite option an existing file stays
  writefilebytes(out / "door.png", "kept");
  EXPECT_EQ(extract({"door.png", "z.png"}), 1);
  EXPECT_EQ(content("door.png"), "kept");
}

TEST_F(ZipMasterTest, MatchesWithoutCaseAndWritesTheSpellingAskedFor) {
  build({{"Music/Theme.OGG", "theme"}, {"door.png", "door"}, {"caf\xE9.png", "cafe"}});
  EXPECT_EQ(extract({"theme.ogg", "DOOR.PNG", "CAF\xE9.PNG"}), 3);
  // Names are code-page bytes: byte E9 is "é" in 1252, written as UTF-8.
  EXPECT_EQ(files(), (Names{"theme.ogg", "DOOR.PNG", "CAF\xC3\xA9.PNG"}));
  EXPECT_EQ(content("theme.ogg"), "theme");
  EXPECT_EQ(zip.List(), 3);
  EXPECT_EQ(zip.Members(), (std::vector<std::string>{"Music/Theme.OGG", "door.png", "caf\xE9.png"}));
}

TEST_F(ZipMasterTest, AllMembersAndNamePrefixUseStoredBaseNames) {
  build({{"Walk01.png", "1"},
         {"anim/walk02.png", "2"},
         {"WALK", "3"},
         {"talk.png", "t"},
         {"dir/", ""},
         {"other/Walk01.png", "duplicate"}});
  EXPECT_EQ(extract({"walk*"}), 3);
  EXPECT_EQ(files(), (Names{"Walk01.png", "walk02.png", "WALK"}));
  EXPECT_EQ(content("Walk01.png"), "1");  // the first member of a base name wins

  fs::remove_all(out);
  fs::create_directory(out);
  EXPECT_EQ(extract({"*.*"}), 4);
  EXPECT_EQ(files(), (Names{"Walk01.png", "walk02.png", "WALK", "talk.png"}));
}

TEST_F(ZipMasterTest, NoMemberLeavesTheTargetFolder) {
  build({{"../evil1", "1"},
         {"..\\evil2", "2"},
         {"/abs/evil3", "3"},
         {"", "empty"},
         {".", "dot"},
         {"..", "dotdot"},
         {"a/..", "up"},
         {"a\\.", "here"},
         {"ok.png", "ok"}});
  const Names around = tree(dir.path());
  // Names that are not plain are never taken from the request either.
  EXPECT_EQ(extract({"../evil1", "..\\evil2", "/abs/evil3", "", ".", "..", "../e*", "a/*"}), 0);
  EXPECT_EQ(files(), Names{});
  EXPECT_EQ(extract({"*.*"}), 4);
  EXPECT_EQ(files(), (Names{"evil1", "evil2", "evil3", "ok.png"}));
  Names everywhere = around;
  for (const auto& f : files()) everywhere.insert("out/" + f);
  EXPECT_EQ(tree(dir.path()), everywhere);
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil1"));
}

TEST_F(ZipMasterTest, ProtectedMembersNeedTheRightPassword) {
  const std::string secret(3000, 'q');
  build({{"secret.wav", secret, "pw"}, {"open.wav", "open"}});
  zip.Password = "pw";
  EXPECT_EQ(extract({"secret.wav", "open.wav"}), 2);
  EXPECT_EQ(content("secret.wav"), secret);

  // Traditional encryption checks one byte of the key at open; about one
  // wrong password in 256 gets past it and fails only on reading. Either way
  // the member stays absent and no partial file remains.
  for (const std::string password : {"", "PW", "wrong"}) {
    fs::remove_all(out);
    fs::create_directory(out);
    zip.Password = password;
    EXPECT_EQ(extract({"secret.wav", "open.wav"}), 1) << password;
    EXPECT_EQ(files(), Names{"open.wav"}) << password;
  }
  int written = 0;
  for (int i = 0; i < 1500; ++i) {
    zip.Password = "wrong" + std::to_string(i);
    written += extract({"secret.wav"});
  }
  EXPECT_EQ(written, 0);
  EXPECT_EQ(files(), Names{"open.wav"});
}

// Whole output buffers, output that outgrows the input many times over, and
// members that end on a buffer boundary all come out byte for byte.
TEST_F(ZipMasterTest, LargeProtectedMembersComeOutWhole) {
  std::vector<std::string> contents;
  for (const std::size_t size : {std::size_t{65536}, std::size_t{3 * 65536}, std::size_t{(1 << 20) + 7}}) {
    std::string bytes(size, 'a');
    for (std::size_t i = 0; i < size; i += 977) bytes[i] = static_cast<char>('0' + i % 10);
    contents.push_back(bytes);
  }
  build({{"a.wav", contents[0], "pw"}, {"b.wav", contents[1], "pw"}, {"c.wav", contents[2], "pw"}});
  zip.Password = "pw";
  EXPECT_EQ(extract({"*.*"}), 3);
  EXPECT_EQ(content("a.wav"), contents[0]);
  EXPECT_EQ(content("b.wav"), contents[1]);
  EXPECT_EQ(content("c.wav"), contents[2]);
}

// Flips a byte in the middle of the member's stored data.
void corruptmember(const fs::path& archive, const std::string& name) {
  std::string bytes = readfilebytes(archive);
  const auto at = bytes.find(std::string("PK\x03\x04", 4));
  ASSERT_NE(at, std::string::npos);
  for (std::size_t h = at; h != std::string::npos; h = bytes.find(std::string("PK\x03\x04", 4), h + 4)) {
    auto u16 = [&](std::size_t o) {
      return std::size_t(std::uint8_t(bytes[o])) | std::size_t(std::uint8_t(bytes[o + 1])) << 8;
    };
    auto u32 = [&](std::size_t o) { return u16(o) | u16(o + 2) << 16; };
    const std::size_t namelen = u16(h + 26), extralen = u16(h + 28), size = u32(h + 18);
    if (bytes.compare(h + 30, namelen, name) != 0) continue;
    bytes[h + 30 + namelen + extralen + size / 2] ^= 0x55;
    writefilebytes(archive, bytes);
    return;
  }
  FAIL() << "member " << name << " not found";
}

TEST_F(ZipMasterTest, CorruptMemberIsAbsentAndLeavesNoPartialFile) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007);
  build({{"good.png", "good"}, {"bad.png", big}, {"badsecret.png", big, "pw"}});
  corruptmember(archive, "bad.png");
  corruptmember(archive, "badsecret.png");
  zip.Password = "pw";
  EXPECT_EQ(extract({"*.*"}), 1);
  EXPECT_EQ(files(), Names{"good.png"});
  // A member written in place under a free name, and one over an older
  // file, which stays as it was when the member fails.
  writefilebytes(out / "bad.png", "older");
  EXPECT_EQ(extract({"*.*"}), 1);
  EXPECT_EQ(files(), (Names{"bad.png", "good.png"}));
  EXPECT_EQ(content("bad.png"), "older");
  EXPECT_EQ(content("good.png"), "good");
}

// Sets the size a member claims to have once inflated, in its local header
// and in the central directory.
void claimsize(const fs::path& archive, const std::string& name, std::uint32_t size) {
  std::string bytes = readfilebytes(archive);
  auto u16 = [&](std::size_t o) {
    return std::size_t(std::uint8_t(bytes[o])) | std::size_t(std::uint8_t(bytes[o + 1])) << 8;
  };
  auto put32 = [&](std::size_t o) {
    for (int k = 0; k < 4; ++k) bytes[o + k] = static_cast<char>(size >> (8 * k));
  };
  int patched = 0;
  for (const auto& [signature, sizeat, nameat] :
       {std::tuple{std::string("PK\x03\x04", 4), 22, 30}, std::tuple{std::string("PK\x01\x02", 4), 24, 46}}) {
    const std::size_t namelength = signature[2] == 3 ? 26 : 28;
    for (std::size_t h = bytes.find(signature); h != std::string::npos; h = bytes.find(signature, h + 4)) {
      if (u16(h + namelength) != name.size() || bytes.compare(h + nameat, name.size(), name) != 0) continue;
      put32(h + sizeat);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2) << name;
  writefilebytes(archive, bytes);
}

// Bytes this process has handed to write() so far.
long long byteswritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return -1;
}

// A member that inflates far beyond the size it claims (a zip bomb, or a
// broken header) is dropped once it passes that size, not written out whole.
TEST_F(ZipMasterTest, MemberLargerThanItClaimsIsAbsentAndNotWrittenOut) {
  const std::string zeros(32u << 20, '\0');
  for (const std::string password : {"", "pw"}) {
    build({{"good.png", "good"}, {"bomb.png", zeros, password}});
    claimsize(archive, "bomb.png", 1000);
    zip.Password = password;
    const long long before = byteswritten();
    ASSERT_GE(before, 0);
    EXPECT_EQ(extract({"*.*"}), 1) << "password \"" << password << "\"";
    EXPECT_LT(byteswritten() - before, 1 << 20) << "password \"" << password << "\"";
    EXPECT_EQ(files(), Names{"good.png"});
    fs::remove(out / "good.png");
  }
}

// Sets a 16-bit field of a member's local header and central directory
// entry, at the given offsets from each header's start.
void patchmember(const fs::path& archive, const std::string& name, std::size_t localat, std::size_t centralat,
                 std::uint16_t value, std::uint16_t mask = 0xFFFF) {
  std::string bytes = readfilebytes(archive);
  auto u16 = [&](std::size_t o) { return std::uint16_t(std::uint8_t(bytes[o]) | std::uint8_t(bytes[o + 1]) << 8); };
  int patched = 0;
  for (const auto& [signature, fieldat, nameat] :
       {std::tuple{std::string("PK\x03\x04", 4), localat, std::size_t{30}},
        std::tuple{std::string("PK\x01\x02", 4), centralat, std::size_t{46}}}) {
    const std::size_t namelength = signature[2] == 3 ? 26 : 28;
    for (std::size_t h = bytes.find(signature); h != std::string::npos; h = bytes.find(signature, h + 4)) {
      if (u16(h + namelength) != name.size() || bytes.compare(h + nameat, name.size(), name) != 0) continue;
      const std::uint16_t v = static_cast<std::uint16_t>((u16(h + fieldat) & ~mask) | (value & mask));
      bytes[h + fieldat] = static_cast<char>(v & 0xFF);
      bytes[h + fieldat + 1] = static_cast<char>(v >> 8);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2) << name;
  writefilebytes(archive, bytes);
}

// Members protected or packed by a method the zip library cannot undo do not
// open: they stay absent, and asking for them again and again costs nothing
// (the library kept memory of each such attempt; the sanitizer build checks
// for leaks).
TEST_F(ZipMasterTest, MembersOfUnsupportedMethodsAreAbsent) {
  build({{"good.png", "good"},
         {"strong.png", "strong", "pw"},
         {"imploded.png", "imploded", "pw"},
         {"plainimploded.png", "x"}});
  patchmember(archive, "strong.png", 6, 8, 0x0040, 0x0040);  // the strong-encryption flag
  patchmember(archive, "imploded.png", 8, 10, 6);            // method 6, implode
  patchmember(archive, "plainimploded.png", 8, 10, 6);
  zip.Password = "pw";
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(extract({"*.*"}), 1);
    EXPECT_EQ(extract({"strong.png", "imploded.png", "plainimploded.png"}), 0);
  }
  EXPECT_EQ(files(), Names{"good.png"});
}

TEST_F(ZipMasterTest, MissingOrCorruptArchiveExtractsNothing) {
  archive = dir.path() / "missing.dat";
  EXPECT_EQ(extract({"*.*"}), 0);
  EXPECT_EQ(zip.List(), 0);
  EXPECT_TRUE(zip.Members().empty());

  archive = dir.path() / "corrupt.dat";
  writefilebytes(archive, "PK\x03\x04 this is not really a zip archive");
  EXPECT_EQ(extract({"*.*"}), 0);
  EXPECT_EQ(zip.List(), 0);

  // Cut off before its directory: unreadable as a whole.
  archive = dir.path() / "cut.dat";
  build({{"a.png", std::string(4000, 'a')}, {"b.png", "b"}});
  const std::string whole = readfilebytes(archive);
  writefilebytes(archive, whole.substr(0, whole.size() - 30));
  EXPECT_EQ(extract({"*.*"}), 0);
  EXPECT_EQ(files(), Names{});
}

TEST_F(ZipMasterTest, LinkPlantedAtTheTargetIsReplacedNotFollowed) {
  build({{"door.png", "member"}, {"room.png", "room"}});
  const fs::path victim = dir.path() / "victim.txt";
  writefilebytes(victim, "victim");
  fs::create_symlink(victim, out / "door.png");
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", out / "room.png");
  EXPECT_EQ(extract({"door.png", "room.png"}), 2);
  EXPECT_EQ(readfilebytes(victim), "victim");
  EXPECT_FALSE(fs::is_symlink(out / "door.png"));
  EXPECT_EQ(content("door.png"), "member");
  EXPECT_EQ(content("room.png"), "room");
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

TEST_F(ZipMasterTest, ReplacedArchiveIsReadAfresh) {
  build({{"a.png", "first"}});
  EXPECT_EQ(extract({"a.png"}), 1);
  EXPECT_EQ(content("a.png"), "first");

  // A new file under the same name (new inode), then the same file rewritten
  // in place with the same size: both are noticed.
  build({{"a.png", "second"}, {"b.png", "b"}});
  EXPECT_EQ(extract({"a.png", "b.png"}), 2);
  EXPECT_EQ(content("a.png"), "second");
  EXPECT_EQ(zip.List(), 2);

  const fs::path other = dir.path() / "other.dat";
  build({{"a.png", "thirds"}, {"b.png", "c"}}, other);
  ASSERT_EQ(fs::file_size(other), fs::file_size(archive));
  const std::string bytes = readfilebytes(other);
  {
    std::FILE* f = std::fopen(archive.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Coarse file-system clocks could leave the time unchanged; make it move.
  fs::last_write_time(archive, fs::last_write_time(archive) + std::chrono::seconds(5));
  EXPECT_EQ(extract({"a.png"}), 1);
  EXPECT_EQ(content("a.png"), "thirds");
}

// Archives another component read are taken over open: used at once, without
// a file opened again, and given up by the other.
TEST_F(ZipMasterTest, AdoptedArchivesAreUsedWithoutOpeningThemAgain) {
  build({{"door.png", "door"}});
  const fs::path music = dir.path() / "music.dat";
  build({{"theme.ogg", "tune"}}, music);
  TZipMaster ahead;
  for (const fs::path& p : {archive, music}) {
    ahead.ZipFileName = p;
    ASSERT_EQ(ahead.List(), 1);
  }
  const auto openfiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  zip.adoptarchives(ahead);
  const auto before = openfiles();
  EXPECT_EQ(extract({"door.png"}), 1);
  EXPECT_EQ(content("door.png"), "door");
  zip.ZipFileName = music;
  EXPECT_EQ(zip.List(), 1);
  EXPECT_EQ(zip.Members(), std::vector<std::string>{"theme.ogg"});
  EXPECT_EQ(openfiles(), before);
  ahead.ZipFileName = music;
  EXPECT_EQ(ahead.List(), 1);
  EXPECT_EQ(openfiles(), before + 1);
}

TEST(ZipMaster, OneComponentForTheEngine) { EXPECT_EQ(&zipmaster(), &zipmaster()); }

}  // namespace
}  // namespace vm
