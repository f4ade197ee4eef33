// The Direct3D 11 provider on lavapipe beside the OpenGL provider on
// llvmpipe, in one run (headless, SDL's offscreen driver): the engine-like
// frame at 1920 x 1080 and the start of a device (connect and disconnect,
// the window made once). LP_NUM_THREADS sets both rasterizers' thread count.
// Each benchmark makes its provider's world and ends it, so that only one
// provider's canvas listens to the device events at a time. The OpenGL
// case of each pair runs first; the Direct3D 11 case gives its time as a
// ratio to it ("to OpenGL", below 1 when faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gfx/d3d11/d3d11scenes.h"
#include "gfx/d3d11/layer/d11.h"

namespace vm {

namespace {

constexpr int screenwidth = 1920, screenheight = 1080;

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
  // The first start of the process, apart: the Direct3D 11 layer keeps its
  // Vulkan instance and device for the next device.
  d11::releaseidle();
  {
    // Beside the wall time, the processor time of the process, which a
    // machine busy with other work disturbs less.
    const auto cpu = [] {
      timespec t{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
      return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    const double cpubegin = cpu();
    const auto begin = std::chrono::steady_clock::now();
    auto device = GfxFactory().CreateDevice();
    device->SwapChains().Add(window, TPoint2px(screenwidth, screenheight));
    device->Connect();
    device->Finalize();
    state.counters["first start ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    state.counters["first start cpu ms"] = cpu() - cpubegin;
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

}  // namespace

}  // namespace vm

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);  // headless unless told otherwise
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
