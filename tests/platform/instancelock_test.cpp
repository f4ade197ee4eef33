/*
 * Checks that one process at a time holds the lock of a game title, and that the lock goes when
 * its holder releases it or ends. Rivals are real child processes made by fork, which report back
 * by exit status or through a pipe. XDG_RUNTIME_DIR points at a fresh temp folder, so that locks
 * held outside the test do not interfere.
 */
#include "platform/instancelock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/base.h"
#include "support/tempdir.h"

namespace vm {
namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* v = std::getenv("XDG_RUNTIME_DIR");
    saved_ = v ? std::optional<std::string>(v) : std::nullopt;
    ::chmod(dir.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  // Whether another process can take the lock of the title (and then ends,
  // which gives it back).
  static bool othertakes(const std::string& title) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Exit status 0 means taken, 1 held by someone else and 2 an exception, so that an error is
      // not mistaken for a held lock.
      int code = 2;
      try {
        code = acquireinstancelock(title) >= 0 ? 0 : 1;
      } catch (...) {
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the lock failed in the other process";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  Ttempdir dir;

 private:
  std::optional<std::string> saved_;
};

TEST_F(InstanceLockTest, OneHolderPerTitle) {
  const int held = acquireinstancelock("Demo Game");
  ASSERT_GE(held, 0);
  EXPECT_FALSE(othertakes("Demo Game"));
  EXPECT_TRUE(othertakes("Other Game"));
  // A title that ends like a lock file's name must still get a lock of its own.
  EXPECT_TRUE(othertakes("Demo Game.lock"));
  releaseinstancelock(held);
  EXPECT_TRUE(othertakes("Demo Game"));
  releaseinstancelock(-1);
}

TEST_F(InstanceLockTest, EndOfTheHolderFreesTheLock) {
  // ready tells the parent that the child has tried the lock; finish keeps the child alive,
  // blocked in read, until the parent has been refused.
  int ready[2], finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const char c = acquireinstancelock("Demo") >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    char end;
    (void)!::read(finish[0], &end, 1);
    ::_exit(0);  // ends without giving the lock back
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(acquireinstancelock("Demo"), -1);
  (void)!::write(finish[1], "x", 1);
  ::waitpid(pid, nullptr, 0);
  // Only after waitpid is the child surely gone and its lock free.
  const int mine = acquireinstancelock("Demo");
  EXPECT_GE(mine, 0);
  releaseinstancelock(mine);
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}

TEST_F(InstanceLockTest, LockIsNotInheritedByStartedPrograms) {
  const int held = acquireinstancelock("Demo");
  ASSERT_GE(held, 0);
  EXPECT_EQ(::fcntl(held, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_THROW(acquireinstancelock("a/b"), TEngineError);
  releaseinstancelock(held);
}

}  // namespace
}  // namespace vm
