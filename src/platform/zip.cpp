// Placeholder until the zip component lands.
#include "platform/zip.h"

namespace vm {

struct TZipMaster::Impl {};
TZipMaster::TZipMaster() = default;
TZipMaster::~TZipMaster() = default;
int TZipMaster::List() { return 0; }
int TZipMaster::Extract() { return 0; }
std::vector<std::string> TZipMaster::Members() const { return {}; }
TZipMaster& zipmaster() {
  static TZipMaster zip;
  return zip;
}

struct TZipWriter::Impl {};
TZipWriter::TZipWriter(const std::filesystem::path&) {}
TZipWriter::~TZipWriter() = default;
void TZipWriter::add(const std::string&, std::string, const std::string&) {}
bool TZipWriter::close() { return false; }

}  // namespace vm
