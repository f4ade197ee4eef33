// Extraction of a media archive with a few thousand small members, plain and
// protected, beside unzip on the same archive in the same run.
//
// Run: build/release/bench/zip_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "platform/zip.h"

namespace {

namespace fs = std::filesystem;

constexpr int membercount = 3000;
const std::string password = "Vellumark media key!";

// Two archives of the same 3000 members of 1 to 8 KB: two thirds noise (like
// the already compressed pictures and sounds of a game), one third text.
struct Tfixture {
  fs::path root;
  fs::path plain, protectedarchive;

  Tfixture() {
    std::string tmpl = (fs::temp_directory_path() / "vmbench-zip-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    plain = root / "plain.dat";
    protectedarchive = root / "protected.dat";
    std::mt19937 rng(12345);
    vm::TZipWriter a(plain), b(protectedarchive);
    for (int i = 0; i < membercount; ++i) {
      const std::size_t size = 1024 + rng() % (7 * 1024);
      std::string bytes(size, '\0');
      if (i % 3 == 2) {
        for (std::size_t k = 0; k < size; ++k) bytes[k] = "etaoin shrdlu\r\n"[rng() % 15];
      } else {
        for (auto& c : bytes) c = static_cast<char>(rng());
      }
      const std::string name = "pic" + std::to_string(i) + (i % 3 == 2 ? ".txt" : ".png");
      a.add(name, bytes);
      b.add(name, bytes, password);
    }
    if (!a.close() || !b.close()) std::abort();
  }
  ~Tfixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Tfixture& fixture() {
  static Tfixture f;
  return f;
}

const fs::path& archiveof(const benchmark::State& state) {
  return state.range(0) ? fixture().protectedarchive : fixture().plain;
}

fs::path targetfolder(const std::string& name) {
  const fs::path t = fixture().root / name;
  fs::create_directories(t);
  return t;
}

void extractall(vm::TZipMaster& zip, const fs::path& archive, const fs::path& target) {
  zip.ZipFileName = archive;
  zip.List();
  zip.ExtrBaseDir = target;
  zip.FSpecArgs.Clear();
  zip.FSpecArgs.Add("*.*");
  if (zip.Extract() != membercount) std::abort();
}

// A fresh component each time: opening and reading the directory included,
// as unzip must.
void BM_extract_cold(benchmark::State& state) {
  const fs::path target = targetfolder("cold");
  for (auto _ : state) {
    vm::TZipMaster zip;
    zip.ExtrOptions = vm::ExtrOverWrite;
    zip.Password = password;
    extractall(zip, archiveof(state), target);
  }
  state.SetItemsProcessed(state.iterations() * membercount);
}
BENCHMARK(BM_extract_cold)->ArgName("protected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's case: the archive stays open between extractions.
void BM_extract_warm(benchmark::State& state) {
  const fs::path target = targetfolder("warm");
  vm::TZipMaster zip;
  zip.ExtrOptions = vm::ExtrOverWrite;
  zip.Password = password;
  for (auto _ : state) extractall(zip, archiveof(state), target);
  state.SetItemsProcessed(state.iterations() * membercount);
}
BENCHMARK(BM_extract_warm)->ArgName("protected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// unzip -o -q -j on the same archive into a folder of its own.
void BM_unzip(benchmark::State& state) {
  const fs::path target = targetfolder("unzip");
  const std::string command = std::string("unzip -o -q -j ") + (state.range(0) ? "-P '" + password + "' " : "") + "'" +
                              archiveof(state).string() + "' -d '" + target.string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("unzip failed or is not installed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * membercount);
}
BENCHMARK(BM_unzip)->ArgName("protected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
