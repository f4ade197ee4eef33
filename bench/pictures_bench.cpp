// Pictures and fonts on the OpenGL provider (llvmpipe, headless): a full-HD
// PNG and JPEG through the bridge and into the image list beside libspng and
// TurboJPEG decoding the same file alone, a room's worth of sprite PNGs, and
// a 300-glyph text line drawn each frame.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"
#include "gfx/providerwindow.h"
#include "gfx/imaging/imaging.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

struct Tworld {
  std::uintptr_t window = 0;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;
  fs::path folder;
};

std::uint32_t nextrandom(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// A photo-like picture: smooth gradients with a little noise, opaque.
void savepicture(const fs::path& file, int width, int height, std::uint32_t seed) {
  TSystemSurface s;
  s.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t n = nextrandom(seed) & 0x0F;
      const auto r = static_cast<std::uint32_t>((x * 255 / width + n) & 0xFF);
      const auto g = static_cast<std::uint32_t>((y * 255 / height + n) & 0xFF);
      const auto b = static_cast<std::uint32_t>(((x + y) / 8 + n) & 0xFF);
      s.SetPixel(x, y, 0xFF000000u | r << 16 | g << 8 | b);
    }
  if (!GfxBitmapManager().SaveToFile(file, s)) std::fprintf(stderr, "pictures_bench: cannot write %s\n", file.c_str());
}

Tworld& world() {
  static Tworld* w = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    new TGLProvider;
    GfxFactory().UseProvider(ProviderIdOpenGL);
    RegisterImagingBitmap();
    auto* made = new Tworld;
    made->window = providerwindow(ProviderIdOpenGL, "pictures bench", 640, 480);
    made->device = GfxFactory().CreateDevice();
    made->canvas = GfxFactory().CreateCanvas();
    made->device->SwapChains().Add(made->window, TPoint2px(640, 480));
    if (!made->device->Connect()) std::fprintf(stderr, "pictures_bench: the OpenGL device did not start\n");
    made->folder = fs::temp_directory_path() / ("vellumark-pictures-bench-" + std::to_string(getpid()));
    fs::create_directories(made->folder);
    savepicture(made->folder / "full.png", 1920, 1080, 1);
    savepicture(made->folder / "full.jpg", 1920, 1080, 1);
    for (int i = 0; i < 200; ++i) savepicture(made->folder / ("sprite" + std::to_string(i) + ".png"), 64, 128, 10 + i);
    std::atexit(
        [] { fs::remove_all(fs::temp_directory_path() / ("vellumark-pictures-bench-" + std::to_string(getpid()))); });
    return made;
  }();
  return *w;
}

bool readwholefile(const fs::path& file, std::string& bytes) {
  std::ifstream f(file, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return static_cast<bool>(f) || f.eof();
}

// The libraries alone: the file read and decoded into a buffer of their
// own, in the byte order they give most cheaply.
bool pngalone(const fs::path& file) {
  std::string bytes;
  if (!readwholefile(file, bytes)) return false;
  spng_ctx* c = spng_ctx_new(0);
  std::size_t size = 0;
  bool ok = spng_set_png_buffer(c, bytes.data(), bytes.size()) == 0 &&
            spng_decoded_image_size(c, SPNG_FMT_RGBA8, &size) == 0;
  std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
  ok = ok && spng_decode_image(c, out.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  spng_ctx_free(c);
  return ok;
}

bool jpegalone(const fs::path& file) {
  std::string bytes;
  if (!readwholefile(file, bytes)) return false;
  tjhandle h = tjInitDecompress();
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int w = 0, ht = 0, sub = 0, cs = 0;
  bool ok = tjDecompressHeader3(h, data, bytes.size(), &w, &ht, &sub, &cs) == 0;
  std::unique_ptr<unsigned char[]> out(new unsigned char[static_cast<std::size_t>(w) * ht * 4]);
  ok = ok && tjDecompress2(h, data, bytes.size(), out.get(), w, w * 4, ht, TJPF_BGRA, 0) == 0;
  tjDestroy(h);
  return ok;
}

// One full-HD file four ways, alternately in each iteration: the library
// alone, the bridge into a surface, the image list (bridge, conversion into
// the page, upload and mipmaps), and the provider's share of that alone.
void fullhd(benchmark::State& state, const char* name, bool (*alone)(const fs::path&)) {
  Tworld& w = world();
  TGfxImages images;
  const fs::path file = w.folder / name;
  double load = 0, decode = 0, bridge = 0, page = 0;
  for (auto _ : state) {
    auto tp = std::chrono::steady_clock::now();
    {
      // The provider's share: an empty page made, locked and uploaded.
      TGfxImage empty;
      empty.PixelFormat = apf_A8R8G8B8;
      empty.MipMapping = true;
      TGfxLockableTexture* t = empty.InsertTexture(1920, 1080);
      void* bits = nullptr;
      int pitch = 0;
      if (t) t->Lock(TRect{0, 0, 1920, 1080}, bits, pitch);
      if (t) t->Unlock();
      glwait();
    }
    page += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tp).count();
    auto tb = std::chrono::steady_clock::now();
    {
      TSystemSurface s;
      if (!GfxBitmapManager().LoadFromFile(file, s)) state.SkipWithError("bridge failed");
    }
    auto t0 = std::chrono::steady_clock::now();
    if (!alone(file)) state.SkipWithError("decode failed");
    auto t1 = std::chrono::steady_clock::now();
    bridge += std::chrono::duration<double, std::milli>(t0 - tb).count();
    const int index = images.AddFromFile(file, "", true);
    glwait();
    auto t2 = std::chrono::steady_clock::now();
    if (index < 0) state.SkipWithError("load failed");
    images.Remove(index);
    decode += std::chrono::duration<double, std::milli>(t1 - t0).count();
    load += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["decode_ms"] = decode / n;
  state.counters["bridge_ms"] = bridge / n;
  state.counters["bridge_ratio"] = bridge / decode;
  state.counters["imagelist_ms"] = load / n;
  state.counters["ratio"] = load / decode;
  state.counters["page_ms"] = page / n;
}

void BM_FullHdPng(benchmark::State& state) { fullhd(state, "full.png", pngalone); }
BENCHMARK(BM_FullHdPng)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_FullHdJpeg(benchmark::State& state) { fullhd(state, "full.jpg", jpegalone); }
BENCHMARK(BM_FullHdJpeg)->Unit(benchmark::kMillisecond)->Iterations(30);

// A room's sprites: 200 PNGs of 64 x 128 into the image list, mipmapped.
void BM_RoomSprites(benchmark::State& state) {
  Tworld& w = world();
  TGfxImages images;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i)
      if (images.AddFromFile(w.folder / ("sprite" + std::to_string(i) + ".png"), "", true) < 0)
        state.SkipWithError("load failed");
    glwait();
    state.PauseTiming();
    images.RemoveAll();
    state.ResumeTiming();
  }
  state.counters["pictures/s"] =
      benchmark::Counter(200.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 300-glyph line of a 95-glyph font (cells of 12 x 16 on a 256 x 128
// picture, kerning pairs on), laid out and drawn every frame into a target.
void BM_TextLine(benchmark::State& state) {
  Tworld& w = world();
  TGfxImages images;
  TGfxFonts fonts;
  fonts.Images = &images;
  fonts.Canvas = w.canvas.get();
  savepicture(w.folder / "font.png", 256, 128, 5);
  std::string xml = "<font width='12' height='16'>";
  for (int c = 32; c < 127; ++c) {
    const int cell = c - 32;
    xml += "<item ascii='" + std::to_string(c) + "' x='" + std::to_string(cell % 21 * 12) + "' y='" +
           std::to_string(cell / 21 * 16) + "' width='10' height='14' top='1' leading='1' trailing='1'/>";
  }
  xml += "</font>";
  const auto root = ReadXMLText(xml);
  images.AddFromFile(w.folder / "font.png", "bench font", false);
  auto font = std::make_unique<TGfxFont>(&fonts);
  font->ParseXML(*root);
  font->ImageIndex = images.IndexOf("bench font");
  for (int a = 'A'; a <= 'Z'; ++a) font->Kernings.Spec(a, 'o', -1);
  std::string line;
  std::uint32_t seed = 3;
  while (line.size() < 300) line += static_cast<char>(33 + nextrandom(seed) % 94);
  auto target = GfxFactory().CreateRenderTargetTexture();
  target->SetWidth(2048);
  target->SetHeight(64);
  target->SetFormat(apf_A8R8G8B8);
  target->Initialize();
  const TColor2 colours{0xFFFFFFFFu, 0xFFC0C0C0u};
  for (auto _ : state) {
    w.device->RenderTo([&](TGfxDevice&) { font->TextOut(MakePoint2(0, 8), line, colours, 1.0f); }, 0, true,
                       target.get());
    glwait();
  }
  state.counters["glyphs/s"] =
      benchmark::Counter(300.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
