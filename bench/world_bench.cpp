// The world in the step and its commands: logic steps of a busy room, game
// time against the clock with slow frames, loading a room with many object
// pictures, and object commands in a small and in a very large world.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "script/script.h"
#include "core/clock.h"
#include "gfx/gfx.h"
#include "steps.h"
#include "support/busyroom.h"
#include "state/globals.h"
#include "sys/host.h"
#include "sys/imagelist.h"
#include "world/world.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

void baseworld() {
  resetglobals();
  busyroom::baseworld();
}

// ---- a busy room ------------------------------------------------------------------------

void startbusyroom(int looplines) {
  baseworld();
  busyroom::build(looplines);
  benchstep();  // the first fade-in step: enter and loop blocks queued; shown at once
}

double threadms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Argument: the lines of the loop1 block (0 shows the world's own share).
void BM_BusyRoomStep(benchmark::State& state) {
  startbusyroom(static_cast<int>(state.range(0)));
  std::vector<double> ms;
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    busyroom::keepbusy(++step);
    state.ResumeTiming();
    // Thread CPU time: a step's own cost, not the time others held the core.
    const double t0 = threadms();
    benchstep();
    ms.push_back(threadms() - t0);
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  // Per-step figures in thread CPU milliseconds.
  state.counters["mean_ms"] = sum / static_cast<double>(ms.size());
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["max_ms"] = ms.back();
  // Statements of the loop block run: each of the 50 variables counts 40 a pass.
  std::int64_t counted = 0;
  for (const Rgameint& v : g.gameints) counted += v.name.empty() ? 0 : v.wert;
  state.counters["loop1_statements_per_step"] = static_cast<double>(counted) / static_cast<double>(ms.size() + 1);
  resetglobals();
}
BENCHMARK(BM_BusyRoomStep)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3000);

// ---- game time with slow frames ------------------------------------------------------------

// The frame timer as the window drives it, on the simulated clock: each
// frame draws for the given milliseconds, then runs the steps it owes. The
// figure is game time over clock time in percent (100: the game keeps to
// the clock), over 10 s of clock time a run.
void BM_GameTimeWithSlowFrames(benchmark::State& state) {
  baseworld();
  const double framems = static_cast<double>(state.range(0));
  Tsimulatedclock clock;
  setengineclock(&clock);
  double gamems = 0, clockms = 0;
  for (auto _ : state) {
    TGfxTimer timer;
    timer.OnTimer = [&clock, framems](TGfxTimer& sender) {
      clock.advance(framems);
      sender.Process();
    };
    timer.OnProcess = [](TGfxTimer&) {
      if (++g.stepcounter > 49) g.stepcounter = 0;
      gamestep();
    };
    timer.SetSpeed(50);
    timer.SetMaxFPS(50);
    timer.Enabled = true;
    bool done = false;
    timer.HandleApplicationIdle(done);  // the first pass only arms the timer
    g.dblclicktime = 1'000'000;         // counted down by every step that runs
    const double start = clock.monotonicms();
    while (clock.monotonicms() - start < 10'000) timer.HandleApplicationIdle(done);
    gamems += 20.0 * (1'000'000 - g.dblclicktime);
    clockms += clock.monotonicms() - start;
  }
  state.counters["game_speed_percent"] = 100 * gamems / clockms;
  setengineclock(nullptr);
  resetglobals();
}
BENCHMARK(BM_GameTimeWithSlowFrames)
    ->ArgName("framems")
    ->Arg(15)
    ->Arg(45)
    ->Arg(65)
    ->Arg(75)
    ->Arg(110)
    ->Arg(155)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- loading a room with many object pictures ---------------------------------------------

// A PNG signature and header: all the headless image list reads.
void writepng(const fs::path& file) {
  static const unsigned char header[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                         0,    0,   0,   32,  0,    0,    0,    32,   8, 2, 0, 0,  0,   0,   0,   0};
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
}

// objects room objects, each of its own definition with 300 frames naming
// 30 pictures of its own (ten states of the same 30 frames).
void picturerooms(int objects, const fs::path& temp) {
  baseworld();
  g.tempfolder = temp;
  g.appfolder = temp;
  g.roomcount = 1;
  Rroom& room = g.rooms[1];
  room.name = "gallery";
  room.maxobj = objects;
  int pool = 0;
  for (int o = 1; o <= objects; ++o) {
    Robj& def = g.objects[o];
    def.name = "def" + std::to_string(o);
    for (int f = 1; f <= 300; ++f) def.frame[f].image1 = "p" + std::to_string(o) + "_" + std::to_string(f % 30);
    for (int p = 0; p < 30; ++p) {
      ++pool;
      const std::string name = "p" + std::to_string(o) + "_" + std::to_string(p);
      g.imagepool.name[pool] = name;
      g.imagepool.endung[pool] = "png";
      if (!fs::exists(temp / (name + ".png"))) writepng(temp / (name + ".png"));
    }
    Rroomobj& ob = room.objekt[o];
    ob.instance = "o" + std::to_string(o);
    ob.sourcenum = o;
  }
  for (int i = 1; i <= 15100; ++i) g.imagetable[i].id = -1;
}

void BM_LoadRoomPictures(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  const fs::path temp = fs::temp_directory_path() / ("vellumark-worldbench-" + std::to_string(::getpid()));
  fs::create_directories(temp);
  picturerooms(objects, temp);
  for (auto _ : state) {
    state.PauseTiming();
    Theadlessimagelist images;
    setimagelist(&images);
    g.fadestate = Tfadestate::leer;
    state.ResumeTiming();
    docommand("loadroom(gallery)");
    state.PauseTiming();
    releasepictures("roo");
    setimagelist(nullptr);
    state.ResumeTiming();
  }
  state.counters["pictures"] = objects * 30;
  state.counters["frames"] = objects * 300;
  resetglobals();
  fs::remove_all(temp);
}
BENCHMARK(BM_LoadRoomPictures)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// ---- object commands in small and large worlds ----------------------------------------------

void objectworld(int rooms) {
  baseworld();
  g.roomcount = rooms;
  g.objects[1].name = "thing";
  for (int r = 1; r <= rooms; ++r) {
    Rroom& room = g.rooms[r];
    room.name = "r" + std::to_string(r);
    room.maxobj = 200;
    for (int o = 1; o <= 200; ++o) {
      Rroomobj& ob = room.objekt[o];
      ob.instance = "o" + std::to_string(r) + "_" + std::to_string(o);
      ob.sourcenum = 1;
      ob.zustand = 1;
    }
  }
  forgetobjectindex();
}

void BM_ObjectCommand(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  objectworld(rooms);
  // An object in the middle of the world.
  const std::string name = "o" + std::to_string(rooms / 2 + 1) + "_100";
  const std::string statements[] = {"setobj(" + name + ";2)", "moveobj(" + name + ";+1;+0;0)"};
  const std::string condition = "if_obj(" + name + ";1)";
  docommand(statements[0]);  // the index is built once, outside the timing
  for (auto _ : state) {
    if (which < 2) {
      docommand(statements[which]);
    } else {
      benchmark::DoNotOptimize(testcondition(condition));
    }
  }
  state.SetLabel(which == 0 ? "setobj" : which == 1 ? "moveobj" : "if_obj");
  resetglobals();
  forgetobjectindex();
}
BENCHMARK(BM_ObjectCommand)
    ->ArgsProduct({{10, 1000}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// A step in a world of 1,000 rooms of 200 objects each: the fades and the
// motion visit every object of every room.
void BM_LargeWorldStep(benchmark::State& state) {
  objectworld(static_cast<int>(state.range(0)));
  g.fadestate = Tfadestate::leer;
  docommand("loadroom(r1)");
  g.pendingcountdown = 0;
  g.fadestate = Tfadestate::voll;
  for (auto _ : state) benchstep();
  resetglobals();
  forgetobjectindex();
}
BENCHMARK(BM_LargeWorldStep)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
