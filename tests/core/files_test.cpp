// Plain names, the text reader, and writes that replace a file whole or not at all.
#include "core/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base.h"
#include "support/filelimit.h"
#include "support/tempdir.h"

namespace vm {
namespace {

// Checks which names become paths, how bytes are split into lines, and that a file is either
// replaced whole or left as it was. Tests that write files do so in a Ttempdir of their own. The
// replacement tests read the bytes back and count the folder's entries, so a leftover temporary
// would show as a second entry. Failure is reported in different ways: the text and byte helpers
// throw TEngineError, replacefile returns false and datafile returns an empty path.
TEST(Files, OnlyPlainNamesBecomePaths) {
  const fs::path folder = "/tmp/x";
  for (const char* bad : {"", ".", "..", "a/b", "..\\x", "/abs"}) EXPECT_TRUE(datafile(folder, bad).empty()) << bad;
  // The length is given because a string built from the bare literal would end at the zero byte
  // and become the valid name "a".
  EXPECT_TRUE(datafile(folder, std::string("a\0b", 3)).empty());
  EXPECT_EQ(datafile(folder, "door.png"), folder / "door.png");
  EXPECT_EQ(datafile(folder, "caf\xE9"), folder / "caf\xC3\xA9");
}

TEST(Files, ReaderAcceptsCrLfAndLf) {
  TTextReader r(std::string("a\r\nb\n\r\nlast"));
  std::vector<std::string> lines;
  while (!r.eof()) lines.push_back(r.readln());
  // The final "last" has no line end and still counts as a line, which makes four.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "last"}));
  EXPECT_EQ(r.linenumber(), 4);
  // Reading past the end gives an empty string, so a caller needs eof() to tell it from a blank
  // line.
  EXPECT_EQ(r.readln(), "");
  // A carriage return without a line feed behind it belongs to the text.
  TTextReader lone(std::string("x\ry\n"));
  EXPECT_EQ(lone.readln(), "x\ry");
  EXPECT_TRUE(lone.eof());
}

// Files are read in blocks no larger than what is left of them; every size
// around the megabyte block, and a file that grew after it was opened, come
// out whole.
TEST(Files, ReaderReadsFilesOfEverySizeWhole) {
  Ttempdir dir;
  const fs::path file = dir.path() / "f.txt";
  constexpr std::size_t mb = 1 << 20;
  for (const std::size_t size : {std::size_t{0}, std::size_t{20}, mb - 1, mb, mb + 1, 3 * mb + 5}) {
    SCOPED_TRACE(size);
    std::string bytes;
    std::vector<std::string> expected;
    while (bytes.size() < size) {
      // The line lengths vary ("0abc", then "39595abc"), so line ends do not fall at regular
      // distances from the block borders.
      std::string line = std::to_string(bytes.size() * 7919) + "abc";
      // Cuts the last line so that the file gets exactly the wanted size. The line feed below is
      // added only if there is room, so a file may end with or without one.
      line.resize(std::min(line.size(), size - bytes.size()));
      bytes += line;
      if (bytes.size() < size) bytes += '\n';
      expected.push_back(line);
    }
    writefilebytes(file, bytes);
    TTextReader r = TTextReader::open(file);
    std::vector<std::string> lines;
    while (!r.eof()) lines.push_back(r.readln());
    EXPECT_EQ(lines, expected);
  }
  writefilebytes(file, "one\n");
  TTextReader grown = TTextReader::open(file);
  // Append mode extends the very file the reader already has open, from 4 bytes to 8.
  std::FILE* f = std::fopen(file.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("two\n", f);
  std::fclose(f);
  EXPECT_EQ(grown.readln(), "one");
  EXPECT_EQ(grown.readln(), "two");
  EXPECT_TRUE(grown.eof());
}

TEST(Files, WritesCrLfAtomically) {
  Ttempdir dir;
  const fs::path file = dir.path() / "f.txt";
  writetextfile(file, {"one", "two"});
  EXPECT_EQ(readfilebytes(file), "one\r\ntwo\r\n");
  writetextfile(file, {"three"});
  EXPECT_EQ(readfilebytes(file), "three\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Files, FailedWriteKeepsTheOldFile) {
  Ttempdir dir;
  const fs::path file = dir.path() / "f.txt";
  writetextfile(file, {"old"});
  {
    // The limit object lives only inside these braces, so the checks that follow run after its
    // destructor.
    Tfilesizelimit limit(4);
    EXPECT_THROW(writetextfile(file, {"a line longer than four bytes"}), TEngineError);
  }
  EXPECT_EQ(readfilebytes(file), "old\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The writer may seek back over what it wrote; the file takes mode 0644 and
// the folder keeps no temporary, whether the writer succeeds or refuses.
TEST(Files, ReplaceFileSwapsInWhatTheWriterWrote) {
  Ttempdir dir;
  const fs::path file = dir.path() / "f.bin";
  auto put = [](int fd, std::string_view s) {
    // A short write counts as a failure, just like an error.
    return ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  };
  EXPECT_TRUE(replacefile(file, [&](int fd) {
    // Nine bytes go out, then "head" overwrites the first four, which turns "xxxx-tail" into
    // "head-tail".
    return put(fd, "xxxx-tail") && ::lseek(fd, 0, SEEK_SET) == 0 && put(fd, "head");
  }));
  EXPECT_EQ(readfilebytes(file), "head-tail");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  // The bytes are written, but the writer's false result must still discard them.
  EXPECT_FALSE(replacefile(file, [&](int fd) { return put(fd, "half") && false; }));
  EXPECT_EQ(readfilebytes(file), "head-tail");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(replacefile(dir.path() / "missing" / "f.bin", [](int) { return true; }));
}

TEST(Files, MissingFileRaisesTheIoError) {
  try {
    readfilebytes("/nonexistent/file");
    FAIL();
  } catch (const TEngineError& e) {
    EXPECT_EQ(e.kind(), Errorkind::io);
  }
}

}  // namespace
}  // namespace vm
