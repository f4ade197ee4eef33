// The zip component over libzip (the interface is sys/zip.h), and the zip
// writer of the game builder and the tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sys/zip.h"

namespace vm {

class TZipMaster : public Tzipcomponent {
 public:
  TZipMaster();
  ~TZipMaster() override;
  TZipMaster(const TZipMaster&) = delete;
  TZipMaster& operator=(const TZipMaster&) = delete;

  int List() override;
  int Extract() override;
  std::vector<std::string> Members() const override;
  void adoptarchives(Tzipcomponent& other) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes zip archives: the game builder's and the tests' side of the format.
// Members are stored by their engine-text names; a member added with a
// password is encrypted with traditional zip encryption.
class TZipWriter {
 public:
  explicit TZipWriter(const std::filesystem::path& archive);
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  void add(const std::string& name, std::string bytes, const std::string& password = {});
  // Writes the archive; false when it could not be written.
  bool close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vm
