// Fuzz target: the framework's archive files. Whatever the bytes, opening
// and reading never reach outside the file; a record that reads has its
// stated size and checksum; an archive that opens stays readable after a
// record is removed, renamed or written, and the written record reads back.
#include <algorithm>
#include <fstream>

#include "fuzzing.h"
#include "gfx/archives.h"
#include "core/codepage.h"

using namespace vm;

namespace {

// The key of the secure records in the seeds (the archive tests' provider).
const TXteaKey seedkey{0x01234567u, 0x89ABCDEFu, 0x0F1E2D3Cu, 0x4B5A6978u};

std::string enginename(const std::filesystem::path& p) { return fromutf8(p.string()); }

void readall(TGfxArchive& a) {
  for (int i = 0; i < a.RecordCount(); ++i) {
    const int found = a.IndexOf(a.RecordKey(i));
    fuzz::check(found >= 0);
    std::string data;
    if (!a.ReadRecord(a.RecordKey(i), data)) continue;
    fuzz::check(data.size() == a.RecordOrigSize(found));
    fuzz::check(Crc32Of(data.data(), static_cast<long long>(data.size())) == a.RecordChecksum(found));
  }
}

bool reopens(const std::string& name, int count) {
  TGfxArchive a;
  a.OpenMode = aomReadOnly;
  a.Password = &seedkey;
  if (!a.OpenFile(name) || a.RecordCount() != count) return false;
  readall(a);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = fuzz::tempfolder() / "input.asvf";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::string name = enginename(file);

  TGfxArchive r;
  r.OpenMode = aomReadOnly;
  r.Password = &seedkey;
  if (!r.OpenFile(name)) {
    fuzz::check(r.RecordCount() == 0);
    return 0;
  }
  fuzz::check(r.FileSize() == static_cast<std::int64_t>(size));
  readall(r);
  fuzz::check(!r.WriteStream("x", "y", artFile, 1));

  TGfxArchive u;
  u.Password = &seedkey;
  fuzz::check(u.OpenFile(name));
  int count = u.RecordCount();
  if (count > 0) {
    if (u.RenameRecord(u.RecordKey(0), "renamed by the fuzzer")) fuzz::check(reopens(name, count));
    if (u.RemoveRecord(u.RecordKey(0))) fuzz::check(reopens(name, --count));
  }
  const std::string payload(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64));
  if (u.WriteStream("written by the fuzzer", payload, artFile, 1)) {
    std::string back;
    fuzz::check(u.ReadRecord("WRITTEN BY THE FUZZER", back) && back == payload);
    fuzz::check(u.IndexOf("written by the fuzzer") >= 0);
  }
  return 0;
}
