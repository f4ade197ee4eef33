// A 1280 x 720 H.264 video at 30 frames per second with a 1 kHz tone, played
// by the video layer with its sound through the audio mixer, and drawn by the composition's drawvideo over a hidden
// 1920 x 1080 OpenGL window (Mesa's llvmpipe; LP_NUM_THREADS sets its
// threads). Counters: pictures shown per second, frames dropped, the process
// CPU time in percent of one core (decoding, conversion, upload and drawing),
// the largest distance of a shown picture from its time on the clock, the
// time from the call to play until the first picture is shown (as the 60 Hz
// frames see it), and the frames dropped until a second after that.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"
#include "gfx/providerwindow.h"
#include "platform/audiomixer.h"
#include "platform/video.h"
#include "render/render.h"
#include "state/globals.h"
#include "support/tempdir.h"
#include "sys/audio.h"
#include "sys/video.h"

namespace vm {
namespace {

constexpr int screenwidth = 1920, screenheight = 1080;

double processcpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_VideoOnFullHdWindow(benchmark::State& state) {
  Ttempdir tmp;
  const auto file = tmp.path() / "hd.mp4";
  const std::string cmd =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=30:duration=6 -f lavfi -i "
      "sine=frequency=1000:duration=6 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac " +
      file.string();
  if (std::system(cmd.c_str()) != 0) {
    state.SkipWithError("ffmpeg could not make the video");
    return;
  }
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  static auto* provider = new TGLProvider;
  (void)provider;
  GfxFactory().UseProvider(ProviderIdOpenGL);
  const std::uintptr_t window = providerwindow(ProviderIdOpenGL, "video bench", screenwidth, screenheight);
  std::unique_ptr<TGfxDevice> device = GfxFactory().CreateDevice();
  std::unique_ptr<TGfxCanvas> canvas = GfxFactory().CreateCanvas();
  device->SwapChains().Add(window, TPoint2px(screenwidth, screenheight));
  if (!device->Connect()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  g.rendercanvas = canvas.get();
  g.viewport = {0, 0, screenwidth, screenheight};
  // The sound plays through the mixer (SDL_AUDIODRIVER chooses the output;
  // "dummy" pulls in real time), so the pictures follow its clock.
  audio::Tmixeraudio mixer;
  mixer.init(44100);
  mixer.start();
  audio::setaudiolayer(&mixer);
  video::Tffmpegvideo layer;
  video::setvideolayer(&layer);
  video::Tplaystats stats;
  double seconds = 0, cpu = 0, wall = 0, firstshown = -1;
  std::int64_t startdropped = -1;
  for (auto _ : state) {
    layer.keeppictures(true);
    const double cpu0 = processcpu();
    const auto start = std::chrono::steady_clock::now();
    if (!layer.play(file, seconds)) {
      state.SkipWithError("the video does not play");
      break;
    }
    g.videoremaining = 1000;
    // Frames at 60 Hz, as the window's frame timer draws them.
    auto next = start;
    firstshown = -1;
    startdropped = -1;
    while (!layer.stats().finished) {
      device->Render(0, [](TGfxDevice&) { drawvideo(); }, 0);
      glwait();
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (firstshown < 0 && layer.stats().shown > 0) firstshown = now;
      if (firstshown >= 0 && startdropped < 0 && now >= firstshown + 1.0) startdropped = layer.stats().dropped;
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = processcpu() - cpu0;
    stats = layer.stats();
    layer.stop();
  }
  g.videoremaining = 0;
  releasevideopicture();
  video::setvideolayer(nullptr);
  audio::setaudiolayer(nullptr);
  mixer.free();
  g.rendercanvas = nullptr;
  device->Finalize();
  canvas.reset();
  device.reset();
  destroywindow(window);
  state.counters["shown_per_s"] = static_cast<double>(stats.shown) / wall;
  state.counters["dropped"] = static_cast<double>(stats.dropped);
  state.counters["dropped_at_start"] = static_cast<double>(startdropped);
  state.counters["decoded"] = static_cast<double>(stats.decoded);
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["max_offset_ms"] = stats.maxoffsetms;
  state.counters["first_picture_ms"] = 1000.0 * firstshown;
  state.counters["video_s"] = seconds;
}
BENCHMARK(BM_VideoOnFullHdWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
