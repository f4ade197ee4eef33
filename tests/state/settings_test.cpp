// Settings files of key " = " value lines, and the console log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "state/globals.h"
#include "state/settings.h"
#include "support/filelimit.h"
#include "support/tempdir.h"

namespace vm {
namespace {

// Checks reading and writing of settings on real files in a temp folder, and the console log kept
// in the global state. GoogleTest builds a new fixture for each test, so the folder is fresh each
// time, while the global state is shared and is therefore reset before and after. put and bytes
// bypass the settings code, so tests can compare exact bytes, line ends included, and files counts
// entries to reveal leftovers.
class Settingsfile : public ::testing::Test {
 protected:
  void SetUp() override { resetglobals(); }
  void TearDown() override { resetglobals(); }

  void put(const std::string& name, const std::string& bytes) { writefilebytes(dir.path() / name, bytes); }
  std::string bytes(const std::string& name) { return readfilebytes(dir.path() / name); }
  int files() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
    return n;
  }

  Ttempdir dir;
};

TEST_F(Settingsfile, MissingFolderFileOrKeyReadsMinusOne) {
  // Nothing found answers the text "-1", so a stored value of -1 reads just the same.
  EXPECT_EQ(readsetting("config.cfg", dir.path(), "V-Sync"), "-1");
  EXPECT_EQ(readsetting("config.cfg", dir.path() / "nowhere", "V-Sync"), "-1");
  put("config.cfg", "V-Sync = 1\r\n");
  EXPECT_EQ(readsetting("config.cfg", dir.path(), "Fullscreen"), "-1");
  EXPECT_EQ(readsetting("config.cfg", dir.path(), "v-sync"), "-1");  // keys keep their case
  EXPECT_EQ(readsetting("../config.cfg", dir.path(), "V-Sync"), "-1");
}

TEST_F(Settingsfile, HowLinesMatch) {
  put("nums.sav",
      "V-Sync = 1\r\n"
      "key =value\r\n"
      "keylonger = 5\r\n"
      "twice = first\n"
      "twice = second\n"
      "bare =\r\n"
      "nospace=3\r\n"
      "spaced =  x \r\n");
  // A key must be followed by blank and "=", which is why "nospace=3" is not found. One more
  // character is then dropped: "key =value" loses its v, and "spaced =  x " keeps its second
  // blank.
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"V-Sync", "1"},    {"key", "alue"},      // the character after "=" is skipped, blank or not
      {"keylonger", "5"}, {"twice", "second"},  // the last line of a key wins
      {"bare", ""},       {"nospace", "-1"},   {"spaced", " x "}, {"keylonge", "-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(readsetting("nums.sav", dir.path(), c.key), c.value) << c.key;
}

TEST_F(Settingsfile, ALongValueReadsBackCut) {
  // Of the 10050 characters the first 9999 come back; the last 51 are lost.
  const std::string value(10050, 'v');
  writesetting("strings.sav", dir.path(), "long", value);
  EXPECT_EQ(readsetting("strings.sav", dir.path(), "long"), value.substr(0, 9999));
}

TEST_F(Settingsfile, WritingCreatesRewritesOrAppends) {
  EXPECT_EQ(writesetting("config.cfg", dir.path(), "V-Sync", "1"), 1);
  EXPECT_EQ(bytes("config.cfg"), "V-Sync = 1\r\n");

  put("nums.sav", "# keep me\r\ntwice = a\r\nother = 3\ntwice = b\r\nkeylonger = 1\r\n");
  EXPECT_EQ(writesetting("nums.sav", dir.path(), "twice", "7"), 1);
  // Both "twice" lines get the new value, and "other", which ended in a bare line feed, now ends
  // in CR LF like the rest.
  EXPECT_EQ(bytes("nums.sav"), "# keep me\r\ntwice = 7\r\nother = 3\r\ntwice = 7\r\nkeylonger = 1\r\n");
  // "key" only begins the name "keylonger", so that line stays and a new one is appended.
  writesetting("nums.sav", dir.path(), "key", "new");
  EXPECT_EQ(bytes("nums.sav"), "# keep me\r\ntwice = 7\r\nother = 3\r\ntwice = 7\r\nkeylonger = 1\r\nkey = new\r\n");
  EXPECT_EQ(readsetting("nums.sav", dir.path(), "key"), "new");
  EXPECT_EQ(files(), 2);  // no temporary file left behind
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "temp.tmp"));
}

TEST_F(Settingsfile, LineBreaksInKeyOrValueCannotAddLines) {
  writesetting("strings.sav", dir.path(), "name", "a\r\nevil = 1\nz");
  writesetting("strings.sav", dir.path(), "bad\nkey", "v");
  // Each break character turns into one blank, so the CR LF after "a" leaves two.
  EXPECT_EQ(bytes("strings.sav"), "name = a  evil = 1 z\r\nbad key = v\r\n");
  EXPECT_EQ(readsetting("strings.sav", dir.path(), "evil"), "-1");
  EXPECT_EQ(readsetting("strings.sav", dir.path(), "bad key"), "v");
}

TEST_F(Settingsfile, AFailedWriteKeepsTheOldFile) {
  const std::string old = "score = 10\r\nname = Ann\r\n";
  put("nums.sav", old);
  bool raised = false;
  try {
    // The rewritten file would need 24 bytes, so a limit of 16 makes the write fail. The limit
    // ends with the try block, before the checks below.
    Tfilesizelimit limit(16);
    writesetting("nums.sav", dir.path(), "score", "11");
  } catch (const TEngineError& e) {
    raised = e.kind() == Errorkind::io;
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(bytes("nums.sav"), old);
  EXPECT_EQ(files(), 1);
}

TEST_F(Settingsfile, WritingToAFolderThatIsNotThereOrABadNameRaises) {
  EXPECT_THROW(writesetting("x.cfg", dir.path() / "nowhere", "k", "v"), TEngineError);
  EXPECT_THROW(writesetting("../x.cfg", dir.path(), "k", "v"), TEngineError);
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "x.cfg"));
}

using Consolelog = Settingsfile;

TEST_F(Consolelog, KeepsTheNewestHundredLines) {
  consoleadd("\xA6notice");
  consoleadd("typed");
  consoleadd("");
  EXPECT_EQ(g.console.maxpos, 2);  // an empty line counts as not a notice
  // 3 + 97 lines fill the log exactly, so the first notice is still there.
  for (int i = 1; i <= 97; ++i) consoleadd("\xA6" + std::to_string(i));
  EXPECT_EQ(g.console.liste.Count(), 100);
  EXPECT_EQ(g.console.liste[0], "\xA6notice");
  // The 101st line pushes out the oldest, a notice, so maxpos stays 2; the next two push out
  // "typed" and the empty line.
  consoleadd("\xA6last");
  EXPECT_EQ(g.console.liste.Count(), 100);
  EXPECT_EQ(g.console.liste[0], "typed");
  EXPECT_EQ(g.console.liste[99], "\xA6last");
  EXPECT_EQ(g.console.maxpos, 2);
  consoleadd("\xA6x");
  consoleadd("\xA6y");
  EXPECT_EQ(g.console.maxpos, 0);  // notices only
  consolenotice("written by the engine");
  EXPECT_EQ(g.console.liste[99], "\xA6written by the engine");
  EXPECT_EQ(g.console.maxpos, 0);
}

}  // namespace
}  // namespace vm
