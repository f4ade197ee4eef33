#include "core/files.h"

#include <gtest/gtest.h>

#include "core/base.h"
#include "support/filelimit.h"
#include "support/tempdir.h"

namespace vm {
namespace {

TEST(Files, OnlyPlainNamesBecomePaths) {
  const fs::path folder = "/tmp/x";
  for (const char* bad : {"", ".", "..", "a/b", "..\\x", "/abs"}) EXPECT_TRUE(datafile(folder, bad).empty()) << bad;
  EXPECT_TRUE(datafile(folder, std::string("a\0b", 3)).empty());
  EXPECT_EQ(datafile(folder, "door.png"), folder / "door.png");
  EXPECT_EQ(datafile(folder, "caf\xE9"), folder / "caf\xC3\xA9");
}

TEST(Files, ReaderAcceptsCrLfAndLf) {
  TTextReader r(std::string("a\r\nb\n\r\nlast"));
  std::vector<std::string> lines;
  while (!r.eof()) lines.push_back(r.readln());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "last"}));
  EXPECT_EQ(r.linenumber(), 4);
  EXPECT_EQ(r.readln(), "");
  TTextReader lone(std::string("x\ry\n"));
  EXPECT_EQ(lone.readln(), "x\ry");
  EXPECT_TRUE(lone.eof());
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
    Tfilesizelimit limit(4);
    EXPECT_THROW(writetextfile(file, {"a line longer than four bytes"}), TEngineError);
  }
  EXPECT_EQ(readfilebytes(file), "old\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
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
