// The game loader on the builder's "large" and "max" games: wall time of
// loadgamedata beside the time unzip takes to inflate the same game.dat in
// the same run, and the peak resident memory of loading the max game beside
// the size of its uncompressed members.
//
// Run: build/release/bench/loader_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

// A generated game folder, the size of its text members and the time unzip
// takes to inflate its game.dat (the best of three runs). The builder runs
// in a child process, so that its memory is not counted as the loader's.
struct Tgamefixture {
  fs::path root, temp;
  std::string title;
  int width = 0, height = 0;
  double membersmb = 0;
  double inflatems = 0;

  explicit Tgamefixture(const std::string& mode) {
    std::string tmpl = (fs::temp_directory_path() / ("vmbench-loader-" + mode + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    temp = root / "temp";
    fs::create_directory(temp);
    build(mode);
    std::ifstream nfo(root / "data" / "game.nfo");
    std::getline(nfo, title);
    nfo >> height >> width;
    std::ifstream(root / "members.txt") >> membersmb;
    const std::string command = "unzip -p '" + (root / "data" / "game.dat").string() + "' > /dev/null";
    inflatems = 1e300;
    for (int i = 0; i < 3; ++i) {
      const auto t0 = Tclock::now();
      if (std::system(command.c_str()) != 0) std::abort();
      inflatems = std::min(inflatems, msince(t0));
    }
  }
  ~Tgamefixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

 private:
  void build(const std::string& mode) {
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      const auto desc = vm::mkgame::generatedgame(mode);
      double mb = 0;
      for (const auto& [name, text] : vm::mkgame::textmembers(desc)) {
        if (name.rfind("game.00", 0) == 0) mb += static_cast<double>(text.size()) / (1024 * 1024);
      }
      vm::mkgame::writegame(desc, root);
      std::ofstream(root / "members.txt") << mb;
      _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  }
};

Tgamefixture& fixture(const std::string& mode) {
  static std::map<std::string, std::unique_ptr<Tgamefixture>> games;
  auto& f = games[mode];
  if (!f) f = std::make_unique<Tgamefixture>(mode);
  return *f;
}

vm::Theadlesshost quiethost;
vm::TZipMaster realzip;  // the games are real archives

// A fresh state with the folders and game.nfo values start-up would set,
// and an empty temp game folder, as a start finds it.
void prepare(const Tgamefixture& f) {
  std::error_code ec;
  fs::remove_all(f.temp, ec);
  fs::create_directory(f.temp, ec);
  vm::resetglobals();
  vm::setzipmaster(&realzip);
  vm::zipmaster().Password.clear();
  quiethost.echo = false;
  vm::sethost(&quiethost);
  vm::g.appfolder = f.root;
  vm::g.tempfolder = f.temp;
  vm::g.gametitle = f.title;
  vm::g.gamewidth = f.width;
  vm::g.gameheight = f.height;
  vm::g.widescreen = static_cast<double>(f.width) / f.height > 1.65;
  vm::g.gamestate = vm::Tgamestate::isloading;
}

void load(benchmark::State& state) {
  vm::loadgamedata();
  if (vm::g.gamestate != vm::Tgamestate::loadingdone) state.SkipWithError("the game did not load");
}

// Loads in this process, one after the other: each reuses the heap the one
// before it freed.
void BM_loadgamedata(benchmark::State& state, const std::string& mode) {
  Tgamefixture& f = fixture(mode);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare(f);
    state.ResumeTiming();
    const auto t0 = Tclock::now();
    load(state);
    total += msince(t0);
  }
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["load_ms"] = mean;
  state.counters["inflate_ms"] = f.inflatems;
  state.counters["load_over_inflate"] = mean / f.inflatems;
}

// kB of a line of /proc/self/status, 0 when absent.
long statuskb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  }
  return 0;
}

double statusmb(const char* key) { return static_cast<double>(statuskb(key)) / 1024; }

struct Rcoldload {
  double ms = 0, freshmb = 0, peakmb = 0, loadedmb = 0;
  bool loaded = false;
};

// One load in a child process, as the program's one load is: fresh memory,
// and the peak resident memory of the load alone (the peak is reset with
// clear_refs 5 right before it).
Rcoldload coldload(const Tgamefixture& f) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(fds[0]);
    Rcoldload r;
    prepare(f);
    r.freshmb = statusmb("VmRSS:");
    const bool reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
    const auto t0 = Tclock::now();
    vm::loadgamedata();
    r.ms = msince(t0);
    r.loaded = vm::g.gamestate == vm::Tgamestate::loadingdone;
    r.peakmb = statusmb(reset ? "VmHWM:" : "VmRSS:");
    r.loadedmb = statusmb("VmRSS:");
    if (write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Rcoldload r;
  const bool got = read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got) r.loaded = false;
  return r;
}

void BM_coldload(benchmark::State& state, const std::string& mode) {
  Tgamefixture& f = fixture(mode);
  Rcoldload r;
  double total = 0;
  for (auto _ : state) {
    r = coldload(f);
    if (!r.loaded) state.SkipWithError("the game did not load");
    state.SetIterationTime(r.ms / 1000);
    total += r.ms;
  }
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["load_ms"] = mean;
  state.counters["inflate_ms"] = f.inflatems;
  state.counters["load_over_inflate"] = mean / f.inflatems;
  state.counters["fresh_mb"] = r.freshmb;
  state.counters["peak_mb"] = r.peakmb;
  state.counters["loaded_mb"] = r.loadedmb;
  state.counters["members_mb"] = f.membersmb;
  state.counters["peak_over_members"] = r.peakmb / f.membersmb;
}

// Cold loads first, while this process holds no loaded game of its own.
BENCHMARK_CAPTURE(BM_coldload, large, std::string("large"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_coldload, max, std::string("max"))->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_loadgamedata, large, std::string("large"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_loadgamedata, max, std::string("max"))->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
