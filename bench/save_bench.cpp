// Save games on the demo game and the builder's "large" and "max" games:
// wall time of writing the save (in memory and through the atomic file
// replace) and of reading it back, with the file's size; and the reader's
// time per record as room objects and variables grow, which must stay flat
// (no quadratic look-ups).
//
// Run: build/release/bench/save_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "loader/loader.h"
#include "mkgame/mkgame.h"
#include "platform/zip.h"
#include "state/globals.h"
#include "sys/host.h"

namespace {

namespace fs = std::filesystem;
using Tclock = std::chrono::steady_clock;

double msince(Tclock::time_point t0) { return std::chrono::duration<double, std::milli>(Tclock::now() - t0).count(); }

// A game folder built by the builder in a child process (its memory is not
// this process's).
struct Tgamefolder {
  fs::path root;
  std::string title;
  int width = 0, height = 0;

  explicit Tgamefolder(const std::string& mode) {
    std::string tmpl = (fs::temp_directory_path() / ("vmbench-save-" + mode + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    fs::create_directories(root / "temp");
    fs::create_directories(root / "user" / "saves");
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      const auto desc = mode == "demo"
                            ? vm::mkgame::parsedescriptionfile(fs::path(VM_SOURCE_DIR) / "demo" / "demo.json")
                            : vm::mkgame::generatedgame(mode);
      vm::mkgame::writegame(desc, root);
      _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    std::ifstream nfo(root / "data" / "game.nfo");
    std::getline(nfo, title);
    nfo >> height >> width;
  }
  ~Tgamefolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

vm::Theadlesshost quiethost;
vm::TZipMaster realzip;

// Loads the game into the state (once per mode and benchmark).
void loadinto(const std::string& mode) {
  static std::map<std::string, std::unique_ptr<Tgamefolder>> folders;
  auto& f = folders[mode];
  if (!f) f = std::make_unique<Tgamefolder>(mode);
  vm::resetglobals();
  vm::setzipmaster(&realzip);
  vm::zipmaster().Password.clear();
  quiethost.echo = false;
  vm::sethost(&quiethost);
  vm::g.appfolder = f->root;
  vm::g.tempfolder = f->root / "temp";
  vm::g.userfolder = f->root / "user";
  vm::g.gametitle = f->title;
  vm::g.gamewidth = f->width;
  vm::g.gameheight = f->height;
  vm::g.gamestate = vm::Tgamestate::isloading;
  vm::loadgamedata();
  if (vm::g.gamestate != vm::Tgamestate::loadingdone) std::abort();
  vm::g.fadestate = vm::Tfadestate::leer;
}

void BM_savegame(benchmark::State& state, const std::string& mode) {
  loadinto(mode);
  double total = 0, inmemory = 0;
  for (auto _ : state) {
    auto t0 = Tclock::now();
    benchmark::DoNotOptimize(vm::savebytes());
    inmemory += msince(t0);
    t0 = Tclock::now();
    if (!vm::savegame(1)) state.SkipWithError("the save failed");
    total += msince(t0);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["save_ms"] = total / n;
  state.counters["build_ms"] = inmemory / n;
  state.counters["file_kb"] = static_cast<double>(fs::file_size(vm::savefile(1))) / 1024;
}

void BM_loadgame(benchmark::State& state, const std::string& mode) {
  loadinto(mode);
  const std::string bytes = vm::savebytes();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = Tclock::now();
    if (!vm::loadsavebytes(bytes)) state.SkipWithError("the save was refused");
    total += msince(t0);
  }
  state.counters["load_ms"] = total / static_cast<double>(state.iterations());
  state.counters["file_kb"] = static_cast<double>(bytes.size()) / 1024;
}

// n room objects (200 a room) and n variables in an otherwise empty state:
// the reader's time per record must not grow with n.
void BM_loadscaling(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  vm::resetglobals();
  vm::g.fadestate = vm::Tfadestate::leer;
  for (int k = 0; k < n; ++k) {
    const int room = k / 200 + 1;
    vm::g.rooms[room].name = "room" + std::to_string(room);
    vm::g.rooms[room].objekt[k % 200 + 1].instance = "obj" + std::to_string(k);
    vm::g.gameints[k % 3000 + 1].name = "var" + std::to_string(k);
  }
  const std::string bytes = vm::savebytes();
  for (auto _ : state) {
    if (!vm::loadsavebytes(bytes)) state.SkipWithError("the save was refused");
  }
  state.counters["us_per_record"] = benchmark::Counter(
      static_cast<double>(n) * 2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_savegame, demo, std::string("demo"))->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_loadgame, demo, std::string("demo"))->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_savegame, large, std::string("large"))->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_loadgame, large, std::string("large"))->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_savegame, max, std::string("max"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_loadgame, max, std::string("max"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_loadscaling)->Arg(750)->Arg(1500)->Arg(3000)->Arg(12000)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
