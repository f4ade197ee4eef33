#include "platform/zip.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "state/files.h"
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

}  // namespace
}  // namespace vm
