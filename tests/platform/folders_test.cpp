/*
 * Checks how a game's title becomes a folder name, and where the user's folders and the private
 * temp folders come out. The fixture saves four environment variables, points them into one temp
 * folder and puts them back afterwards, so expected paths can be built from that folder. Several
 * tests change a variable or a permission halfway and ask again, which relies on the folder
 * functions looking at both afresh on each call.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "core/base.h"
#include "core/files.h"
#include "support/tempdir.h"

namespace vm {
namespace {

TEST(TitleFilter, RemovesForbiddenCharactersAndRefusesWhatCannotNameAFolder) {
  const std::map<std::string, std::optional<std::string>> cases = {
      {"My Game", "My Game"},
      {"a\"b*c/d:e<f>g?h\\i|j", "abcdefghij"},
      {"Tab\tNew\nLine\x1F", "TabNewLine"},
      {"caf\xE9 \x7F!", "caf\xE9 \x7F!"},  // bytes from 127 up stay
      {"...", "..."},
      {"../x", "..x"},
      {". .", ". ."},
      {"", std::nullopt},
      {"???", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"/..", std::nullopt},
      {".\x01.", std::nullopt},
  };
  for (const auto& [title, filtered] : cases) EXPECT_EQ(filtertitle(title), filtered) << title;
}

// Points the user's folders at a fresh temp folder for the test.
class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* v = std::getenv(name);
      // Copied at once, since the setenv calls below may invalidate getenv's pointer. An unset
      // variable is kept as nullopt, apart from an empty one, so that TearDown can unset it again.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    for (const char* sub : {"home", "data", "runtime", "tmp"}) fs::create_directory(dir.path() / sub);
    ::chmod((dir.path() / "runtime").c_str(), 0700);
    setenv("HOME", (dir.path() / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir.path() / "runtime").c_str(), 1);
    setenv("TMPDIR", (dir.path() / "tmp").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  static unsigned mode(const fs::path& p) {
    // Zeroed, so a path that does not exist yields mode 0 and fails the comparison with 0700.
    // lstat reports on a link itself, not on what it points to.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  // The fallback root carries the effective user id, so users who share a temp folder get separate
  // roots.
  fs::path tmproot() const { return dir.path() / "tmp" / ("vellumark-" + std::to_string(::geteuid())); }

  Ttempdir dir;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(FoldersTest, UserFoldersFollowTheDataHome) {
  EXPECT_EQ(productfolder(), dir.path() / "data" / "Vellumark Games");
  EXPECT_EQ(gameuserfolder("caf\xE9"), dir.path() / "data" / "Vellumark Games" / "caf\xC3\xA9");
  EXPECT_EQ(markerfile(), dir.path() / "data" / "Vellumark Games" / "ichlaufe.txt");
  EXPECT_THROW(gameuserfolder(".."), TEngineError);

  // Unset or relative: the default under the home folder.
  for (const char* value : {"", "relative/data"}) {
    setenv("XDG_DATA_HOME", value, 1);
    EXPECT_EQ(productfolder(), dir.path() / "home" / ".local" / "share" / "Vellumark Games") << value;
  }
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(productfolder(), dir.path() / "home" / ".local" / "share" / "Vellumark Games");

  makefolder(gameuserfolder("Demo") / "saves");
  EXPECT_TRUE(fs::is_directory(gameuserfolder("Demo") / "saves"));
  writefilebytes(dir.path() / "file", "x");
  EXPECT_THROW(makefolder(dir.path() / "file"), TEngineError);
}

TEST_F(FoldersTest, TempRootIsPrivate) {
  EXPECT_EQ(usertemproot(), dir.path() / "runtime" / "vellumark");
  EXPECT_EQ(mode(dir.path() / "runtime" / "vellumark"), 0700u);

  // A runtime folder that others may enter, or none: the system temp folder.
  ::chmod((dir.path() / "runtime").c_str(), 0755);
  EXPECT_EQ(usertemproot(), tmproot());
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(usertemproot(), tmproot());
  EXPECT_EQ(mode(tmproot()), 0700u);

  ::chmod(tmproot().c_str(), 0777);  // ours but open: closed again
  EXPECT_EQ(usertemproot(), tmproot());
  EXPECT_EQ(mode(tmproot()), 0700u);
}

TEST_F(FoldersTest, PlantedTempRootIsRefused) {
  // Without a runtime folder the temp root falls back to tmproot(), where the link is placed next.
  unsetenv("XDG_RUNTIME_DIR");
  fs::create_directory(dir.path() / "attacker");
  fs::create_directory_symlink(dir.path() / "attacker", tmproot());
  EXPECT_THROW(usertemproot(), TEngineError);
  fs::remove(tmproot());

  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  fs::create_directory(tmproot());
  // An open mode on the user's own folder is merely corrected, as TempRootIsPrivate shows; a
  // foreign owner makes the call throw.
  ASSERT_EQ(::chown(tmproot().c_str(), 65534, 65534), 0);
  EXPECT_THROW(usertemproot(), TEngineError);
}

TEST_F(FoldersTest, TempGameFolderIsCreatedPrivateAndNeverThroughALink) {
  const fs::path games = dir.path() / "runtime" / "vellumark" / "games";
  const fs::path folder = tempgamefolder("caf\xE9");
  EXPECT_EQ(folder, games / "caf\xC3\xA9");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(tempgamefolder("caf\xE9"), folder);  // existing: kept

  fs::create_directory(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", games / "Linked");
  EXPECT_THROW(tempgamefolder("Linked"), TEngineError);
  // Unlike filtertitle, which would turn "a/b" into "ab", this takes a finished folder name and
  // throws on one with a separator.
  EXPECT_THROW(tempgamefolder(".."), TEngineError);
  EXPECT_THROW(tempgamefolder("a/b"), TEngineError);
}

TEST_F(FoldersTest, EmptyingKeepsSubfoldersAndRemovalFollowsNoLink) {
  const fs::path folder = tempgamefolder("Demo");
  const fs::path outside = dir.path() / "outside";
  fs::create_directory(outside);
  writefilebytes(outside / "keep.txt", "keep");
  writefilebytes(folder / "game.001", "x");
  writefilebytes(folder / ".hidden", "x");
  fs::create_directory(folder / "music");
  writefilebytes(folder / "music" / "theme.ogg", "x");
  fs::create_symlink(outside / "keep.txt", folder / "filelink");
  fs::create_directory_symlink(outside, folder / "folderlink");

  // Works on the top level only: files and links go, hidden ones included, while music and its
  // contents stay. A link to a folder counts as a link, not as a subfolder to keep.
  emptytempgamefolder(folder);
  EXPECT_TRUE(fs::exists(folder / "music" / "theme.ogg"));
  EXPECT_FALSE(fs::exists(folder / "game.001"));
  EXPECT_FALSE(fs::exists(folder / ".hidden"));
  EXPECT_FALSE(fs::is_symlink(folder / "filelink"));
  EXPECT_FALSE(fs::is_symlink(folder / "folderlink"));
  EXPECT_EQ(readfilebytes(outside / "keep.txt"), "keep");

  // Removal does descend, so a link further down checks that the recursion deletes the link and
  // leaves its target alone.
  fs::create_directory_symlink(outside, folder / "music" / "deeplink");
  fs::create_directories(folder / "unexpected" / "deeper" / "still");
  removetempgamefolder(folder);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(readfilebytes(outside / "keep.txt"), "keep");
  removetempgamefolder(folder);  // gone already: nothing to do
}

}  // namespace
}  // namespace vm
