// The Direct3D 11 provider on lavapipe beside the OpenGL provider on
// llvmpipe, in one run (headless, SDL's offscreen driver): the engine-like
// frame at 1920 x 1080, the start of a device (connect and disconnect,
// the window made once) and the start as a program meets it, in processes
// of their own. LP_NUM_THREADS sets both rasterizers' thread count.
// Each benchmark makes its provider's world and ends it, so that only one
// provider's canvas listens to the device events at a time. The OpenGL
// case of each pair runs first; the Direct3D 11 case gives its time as a
// ratio to it ("to OpenGL", below 1 when faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gfx/d3d11/d3d11scenes.h"
#include "gfx/d3d11/layer/d11.h"

namespace vm {

namespace {

constexpr int screenwidth = 1920, screenheight = 1080;

double cpums() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double rasterizerthreads() {
  const char* v = std::getenv("LP_NUM_THREADS");
  return v ? std::atof(v) : 0;
}

const char* providername(std::uint32_t id) { return id == ProviderIdOpenGL ? "OpenGL" : "Direct3D 11"; }

// Seconds per iteration of the OpenGL case of each benchmark and argument.
std::map<std::pair<std::string, std::int64_t>, double>& opengltimes() {
  static std::map<std::pair<std::string, std::int64_t>, double> times;
  return times;
}

// Keeps the OpenGL case's time, or sets the Direct3D 11 case's ratio to it.
void compare(benchmark::State& state, std::uint32_t provider, const char* name, std::int64_t argument,
             std::chrono::steady_clock::duration elapsed) {
  if (state.iterations() == 0) return;
  const double each = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
  const auto key = std::make_pair(std::string(name), argument);
  if (provider == ProviderIdOpenGL) {
    opengltimes()[key] = each;
  } else if (auto found = opengltimes().find(key); found != opengltimes().end() && found->second > 0) {
    state.counters["to OpenGL"] = each / found->second;
  }
}

void BM_EngineLikeFrame(benchmark::State& state) {
  const std::uint32_t provider = state.range(0) ? ProviderIdDirect3D11 : ProviderIdOpenGL;
  state.SetLabel(providername(provider));
  Tproviderworld world;
  if (!world.make(provider, screenwidth, screenheight)) {
    world.end();
    state.SkipWithError("the device did not start");
    return;
  }
  {
    Tenginelikeframe frame(screenwidth, screenheight, static_cast<int>(state.range(1)));
    frame.draw(world, nullptr);  // pipelines and shader variants made before timing
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) frame.draw(world, nullptr);
    compare(state, provider, "frame", state.range(1), std::chrono::steady_clock::now() - begin);
    state.counters["composition flushes"] = world.canvas->CacheStall();
    state.counters["threads"] = rasterizerthreads();
  }
  world.end();
}
BENCHMARK(BM_EngineLikeFrame)
    ->ArgNames({"d3d11", "sprites"})
    ->Args({0, 200})
    ->Args({1, 200})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DeviceStart(benchmark::State& state) {
  const std::uint32_t provider = state.range(0) ? ProviderIdDirect3D11 : ProviderIdOpenGL;
  state.SetLabel(providername(provider));
  Tproviderworld::registerprovider(provider);
  GfxFactory().UseProvider(provider);
  const std::uintptr_t window = providerwindow(provider, "start", screenwidth, screenheight);
  auto canvas = GfxFactory().CreateCanvas();
  // The first start of this run, apart: the Direct3D 11 layer keeps its
  // Vulkan instance and device for the next device. The benchmark runs this
  // function more than once and reports its last run, after the drivers
  // were loaded once in the process (the Vulkan loader loads every driver
  // again for a new instance); the first start of a process is
  // BM_ProcessStart's.
  d11::releaseidle();
  {
    // Beside the wall time, the processor time of the process, which a
    // machine busy with other work disturbs less.
    const double cpubegin = cpums();
    const auto begin = std::chrono::steady_clock::now();
    auto device = GfxFactory().CreateDevice();
    device->SwapChains().Add(window, TPoint2px(screenwidth, screenheight));
    device->Connect();
    device->Finalize();
    state.counters["first start ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    state.counters["first start cpu ms"] = cpums() - cpubegin;
  }
  {
    // Starts that each make the Vulkan instance and device anew, as the
    // first start does, but with the libraries already loaded: the median
    // of several, steadier than the one first start.
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
      d11::releaseidle();
      const auto begin = std::chrono::steady_clock::now();
      auto device = GfxFactory().CreateDevice();
      device->SwapChains().Add(window, TPoint2px(screenwidth, screenheight));
      device->Connect();
      device->Finalize();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::nth_element(times.begin(), times.begin() + 4, times.end());
    state.counters["fresh start ms"] = times[4];
  }
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto device = GfxFactory().CreateDevice();
    device->SwapChains().Add(window, TPoint2px(screenwidth, screenheight));
    if (!device->Connect()) {
      state.SkipWithError("the device did not start");
      break;
    }
    device->Finalize();
  }
  compare(state, provider, "start", 0, std::chrono::steady_clock::now() - begin);
  canvas.reset();
  destroywindow(window);
}
BENCHMARK(BM_DeviceStart)->ArgName("d3d11")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One start as the program makes it, in this fresh process: video started,
// the provider chosen, its window made, canvas and device made, the device
// connected; then the first frame, with its targets made where the
// program makes its own, in the device's create event. Prints the wall and
// processor milliseconds from the choice to the connected device and to
// the first frame presented and finished; 0 when the device started.
int processstart(std::uint32_t provider) {
  if (!videoavailable()) return 1;
  Tproviderworld::registerprovider(provider);
  const double cpubegin = cpums();
  const auto begin = std::chrono::steady_clock::now();
  const auto since = [&begin] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  };
  GfxFactory().UseProvider(provider);
  Tproviderworld world;
  world.provider = provider;
  world.window = providerwindow(provider, "start", screenwidth, screenheight);
  world.canvas = GfxFactory().CreateCanvas();
  world.device = GfxFactory().CreateDevice();
  world.device->SwapChains().Add(world.window, TPoint2px(screenwidth, screenheight));
  // The program's targets at this size: the scene's and the interface's,
  // two each, with mipmaps and depth; the frame draws into the first two.
  TGfxRenderTargets targets;
  std::unique_ptr<Tenginelikeframe> frame;
  constexpr const char* benchclass = "Tprocessstart";
  DeviceCreateEvents().Subscribe(benchclass, [&frame, &targets](void*, void*, bool&) {
    const int side = Tenginelikeframe::targetside(screenwidth);
    if (targets.Add(4, side, side, apf_A8R8G8B8, true, true, 0) == 0)
      frame = std::make_unique<Tenginelikeframe>(screenwidth, screenheight, 20, false, &targets);
  });
  const bool connected = world.window && world.device->Connect();
  const double startms = since(), startcpu = cpums() - cpubegin;
  if (connected && frame) frame->draw(world, nullptr);
  std::printf("%.3f %.3f %.3f %.3f\n", startms, startcpu, since(), cpums() - cpubegin);
  frame.reset();
  EventProviders().Unsubscribe(benchclass);
  world.end();
  dx11releaseidle();
  endvideo();
  return connected ? 0 : 1;
}

// The start a program meets (processstart), each in a process of its own,
// OpenGL and Direct3D 11 in turn: the first start of a process loads the
// drivers, which no later start in the same process does again. Medians of
// the wall and processor milliseconds to the connected device ("start")
// and to the first frame, with the Direct3D 11 ones as ratios to OpenGL's.
void BM_ProcessStart(benchmark::State& state) {
  constexpr const char* names[4] = {"start ms", "start cpu ms", "first frame ms", "first frame cpu ms"};
  std::vector<double> times[2][4];
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  for (auto _ : state) {
    for (int round = 0; round < 7; ++round)
      for (int d3d11 = 0; d3d11 < 2; ++d3d11) {
        const std::string command = "'" + self + "' --process-start=" + std::to_string(d3d11);
        FILE* child = popen(command.c_str(), "r");
        double t[4] = {};
        const bool read = child && std::fscanf(child, "%lf %lf %lf %lf", &t[0], &t[1], &t[2], &t[3]) == 4;
        if ((child && pclose(child) != 0) || !read) {
          state.SkipWithError("a device did not start");
          return;
        }
        for (int i = 0; i < 4; ++i) times[d3d11][i].push_back(t[i]);
      }
  }
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  for (int i = 0; i < 4; ++i) {
    const double gl = median(times[0][i]), dx = median(times[1][i]);
    state.counters[std::string("OpenGL ") + names[i]] = gl;
    state.counters[std::string("Direct3D 11 ") + names[i]] = dx;
    state.counters[std::string(names[i]) + " to OpenGL"] = gl > 0 ? dx / gl : 0;
  }
  state.counters["threads"] = rasterizerthreads();
}
BENCHMARK(BM_ProcessStart)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace vm

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);  // headless unless told otherwise
  constexpr const char* child = "--process-start=";
  if (argc == 2 && std::strncmp(argv[1], child, std::strlen(child)) == 0)
    return vm::processstart(argv[1][std::strlen(child)] == '1' ? vm::ProviderIdDirect3D11 : vm::ProviderIdOpenGL);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
