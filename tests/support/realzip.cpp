// Linked into the test programs that mean to read real archives: installs
// the platform's zip component before the first test and the null one
// after the last.
#include <gtest/gtest.h>

#include "platform/zip.h"
#include "sys/zip.h"

namespace vm {
namespace {

class Trealzip : public ::testing::Environment {
 public:
  void SetUp() override { setzipmaster(&zip_); }
  void TearDown() override { setzipmaster(nullptr); }

 private:
  TZipMaster zip_;
};

[[maybe_unused]] const auto* const installed = ::testing::AddGlobalTestEnvironment(new Trealzip);

}  // namespace
}  // namespace vm
