// The engine's own frame in a window on Mesa's llvmpipe (headless, SDL's
// offscreen driver, a 1920 x 1080 window): the frame timer's idle pass with
// its logic step and the whole draw, glFinish included, for games of
// 640 x 480, 1280 x 720 and 1920 x 1080 with rooms of 0, 50 and 200 objects
// and 10 or 127 characters; beside it the same quads drawn by a plain
// OpenGL program. Then the start-up (to the first presented frame, and to
// the first moment a click is accepted) and the resident memory once the
// render targets exist. The frame cap is lifted by the simulated clock: the
// timer's wait for the next frame costs no time. LP_NUM_THREADS sets
// llvmpipe's thread count.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <nlohmann/json.hpp>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "llvmpipe.h"
#include "core/clock.h"
#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"
#include "gfx/providerwindow.h"
#include "gfx/imaging/imaging.h"
#include "host/host.h"
#include "host/mainwin.h"
#include "mkgame/mkgame.h"
#include "platform/heap.h"
#include "state/globals.h"
#include "support/tempdir.h"

namespace vm {
namespace {

constexpr int screenwidth = 1920, screenheight = 1080;
using Tclockms = std::chrono::duration<double, std::milli>;

// CPU time of the calling thread.
double threadcpums() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double residentmb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The framework with the OpenGL provider and one hidden full-HD window, made
// once for the process as the program makes them.
std::uintptr_t window() {
  static std::uintptr_t w = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    keepheapmemory();
    GfxStartup(TGfxProviderUnits{{}, [] { return new TGLProvider; }, {}});
    RegisterImagingBitmap();
    GfxFactory().UseProvider(ProviderIdOpenGL);
    return providerwindow(ProviderIdOpenGL, "frame bench", screenwidth, screenheight);
  }();
  return w;
}

struct Troomcase {
  int width, height, objects, characters;
};

const int objectsize = 64, charwidth = 40, charheight = 80;

// A game of one room with its own picture, the objects and the characters
// standing in it, each with a picture of its own.
mkgame::Tjson roomgame(const Troomcase& c) {
  using mkgame::Tjson;
  Tjson pictures = Tjson::object();
  pictures["room"] = {{"color", "#405060"}};
  Tjson objects = Tjson::array(), placed = Tjson::array(), characters = Tjson::array(), chars = Tjson::array();
  for (int i = 0; i < c.objects; ++i) {
    const std::string name = "obj" + std::to_string(i);
    pictures[name] = {{"color", "#80" + std::to_string(10 + i % 90) + "40"}, {"border", 2}};
    objects.push_back({{"name", name}, {"width", objectsize}, {"height", objectsize}});
    placed.push_back({{"instance", name},
                      {"x", (i * 97) % (c.width - objectsize)},
                      {"y", (i * 53) % (c.height - objectsize)},
                      {"viewstyle", 1},
                      {"viewpoint", 1 + i % 47}});
  }
  for (int i = 0; i < c.characters; ++i) {
    const std::string name = "ch" + std::to_string(i);
    pictures[name] = {{"color", "#30" + std::to_string(10 + i % 90) + "C0"}};
    characters.push_back(
        {{"name", name}, {"width", charwidth}, {"height", charheight}, {"middle", {charwidth / 2, charheight}}});
    chars.push_back({{"instance", name},
                     {"room", "room"},
                     {"x", 40 + (i * 131) % (c.width - 80)},
                     {"y", charheight + (i * 71) % (c.height - charheight)},
                     {"direction", 1}});
  }
  return Tjson{{"title", "Frame bench"},
               {"width", c.width},
               {"height", c.height},
               {"settings", {{"startscript", "intro"}}},
               {"media", {{"pictures", pictures}}},
               {"objects", objects},
               {"characters", characters},
               {"roomchars", chars},
               {"rooms", Tjson::array({{{"name", "room"}, {"objects", placed}}})},
               {"scripts", Tjson::array({{{"name", "intro"}, {"lines", {"loadroom(room)"}}}})}};
}

// A game started in the window as the program starts it: the engine (on a
// simulated or the real clock), the frame with its device on the window,
// the viewport of a full-screen window.
struct Trunninggame {
  explicit Trunninggame(const mkgame::Rgamedesc& desc, bool realtime = false)
      : engine(options(dir.path() / "user", realtime)) {
    mkgame::writegame(desc, dir.path() / "game");
    start();
  }
  explicit Trunninggame(const std::filesystem::path& game, bool realtime) : engine(options(dir.path() / "user", realtime)) {
    std::filesystem::copy(game, dir.path() / "game", std::filesystem::copy_options::recursive);
    start();
  }
  ~Trunninggame() {
    frame.stop();
    engine.assembly().usehost(nullptr, nullptr, {});
  }

  static Tengineoptions options(const std::filesystem::path& root, bool realtime) {
    Tengineoptions o;
    o.root = root;
    o.realtime = realtime;
    return o;
  }
  void start() {
    engine.open(dir.path() / "game");
    const Rgeometry geometry = computegeometry(g.gamewidth, g.gameheight, TRect{0, 0, screenwidth, screenheight}, 0);
    g.viewport = geometry.viewport;
    frame.windowhandle = window();
    frame.clientwidth = screenwidth;
    frame.clientheight = screenheight;
    frame.onmessage = [](const std::string& text, const std::string&, bool) {
      std::fprintf(stderr, "frame_bench: %s\n", text.c_str());
    };
    frame.usein(engine.assembly());
    frame.start();
  }
  void idle() {
    bool done = false;
    GfxTimer().HandleApplicationIdle(done);
  }
  // Frames until a click is accepted; false when the game does not get there.
  bool playuntilshown(int maxframes = 5000) {
    for (int i = 0; i < maxframes && !g.startfailed; ++i) {
      if (g.gamestate == Tgamestate::ingame && g.fadestate == Tfadestate::voll) return true;
      idle();
    }
    return false;
  }

  Ttempdir dir;
  Tengine engine;
  Tframe frame;
};

void percentiles(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median ms"] = ms[ms.size() / 2];
  state.counters["p95 ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["threads"] = llvmpipethreads();
}

const Troomcase roomcase(const benchmark::State& state) {
  return Troomcase{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                   static_cast<int>(state.range(3))};
}

void BM_EngineFrame(benchmark::State& state) {
  window();
  const Troomcase c = roomcase(state);
  Trunninggame game(mkgame::parsedescription(roomgame(c)));
  if (!game.playuntilshown()) {
    state.SkipWithError("the game did not start");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    game.idle();
    glwait();
    ms.push_back(Tclockms(std::chrono::steady_clock::now() - t0).count());
  }
  percentiles(state, ms);
}

// The same quads by a plain OpenGL 2.0 program in the same context: the
// scene and interface targets (S x S, cleared whole), the room picture, the
// objects and the characters into the scene, both targets composed into the
// viewport of the cleared window, then the swap.
struct Tplainframe {
  struct Tvertex {
    float x, y, u, v;
  };
  GLuint program = 0, buffer = 0, targets[2] = {0, 0}, framebuffers[2] = {0, 0};
  std::vector<GLuint> textures;  // room, objects, characters
  int s = 0, scenequads = 0;
  TRect viewport;

  static GLuint texture(int width, int height, std::uint32_t argb) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, argb);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 argb ? pixels.data() : nullptr);
    return name;
  }

  explicit Tplainframe(const Troomcase& c) {
    const char* vertextext =
        "#version 110\nattribute vec2 InpVertex; attribute vec2 InpTexCoord; varying vec2 VarTex;\n"
        "void main() { gl_Position = vec4(InpVertex, 0.0, 1.0); VarTex = InpTexCoord; }\n";
    const char* fragmenttext =
        "#version 110\nuniform sampler2D SourceTex; varying vec2 VarTex;\n"
        "void main() { vec4 c = texture2D(SourceTex, VarTex); if (c.a < 0.00390625) discard; gl_FragColor = c; }\n";
    GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vs, 1, &vertextext, nullptr);
    glShaderSource(fs, 1, &fragmenttext, nullptr);
    glCompileShader(vs);
    glCompileShader(fs);
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, 0, "InpVertex");
    glBindAttribLocation(program, 1, "InpTexCoord");
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);

    s = rendertargetsize(c.width, c.height);
    viewport = computegeometry(c.width, c.height, TRect{0, 0, screenwidth, screenheight}, 0).viewport;
    std::vector<Tvertex> vertices;
    auto quad = [&](float x, float y, float w, float h, float u1, float v1, float viewwidth, float viewheight,
                    bool flip) {
      const Tvertex corners[4] = {{x, y, 0, 0}, {x + w, y, u1, 0}, {x + w, y + h, u1, v1}, {x, y + h, 0, v1}};
      for (int k : {0, 1, 3, 1, 2, 3}) {
        const float ny = corners[k].y / (viewheight / 2) - 1;
        vertices.push_back({corners[k].x / (viewwidth / 2) - 1, flip ? -ny : ny, corners[k].u, corners[k].v});
      }
    };
    const float fs2 = static_cast<float>(s);
    textures.push_back(texture(c.width, c.height, 0xFF405060u));
    quad(0, 0, c.width, c.height, 1, 1, fs2, fs2, false);
    for (int i = 0; i < c.objects; ++i) {
      textures.push_back(texture(objectsize, objectsize, 0xFF804020u + static_cast<std::uint32_t>(i)));
      quad(static_cast<float>((i * 97) % (c.width - objectsize)), static_cast<float>((i * 53) % (c.height - objectsize)),
           objectsize, objectsize, 1, 1, fs2, fs2, false);
    }
    for (int i = 0; i < c.characters; ++i) {
      textures.push_back(texture(charwidth, charheight, 0xFF3020C0u + static_cast<std::uint32_t>(i)));
      quad(static_cast<float>(20 + (i * 131) % (c.width - 80)), static_cast<float>((i * 71) % (c.height - charheight)),
           charwidth, charheight, 1, 1, fs2, fs2, false);
    }
    scenequads = static_cast<int>(textures.size());
    const float u = static_cast<float>(c.width) / fs2, v = static_cast<float>(c.height) / fs2;
    for (int i = 0; i < 2; ++i)
      quad(static_cast<float>(viewport.left), static_cast<float>(viewport.top),
           static_cast<float>(viewport.right - viewport.left), static_cast<float>(viewport.bottom - viewport.top), u, v,
           screenwidth, screenheight, true);
    for (int i = 0; i < 2; ++i) {
      targets[i] = texture(s, s, 0);
      glGenFramebuffers(1, &framebuffers[i]);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targets[i], 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Tvertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  ~Tplainframe() {
    glDeleteBuffers(1, &buffer);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, targets);
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    glDeleteProgram(program);
  }

  void draw() {
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "SourceTex"), 0);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Tvertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Tvertex), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glActiveTexture(GL_TEXTURE0);
    glClearColor(0, 0, 0, 0);
    for (int i = 0; i < 2; ++i) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
      glViewport(0, 0, s, s);
      glClear(GL_COLOR_BUFFER_BIT);
      if (i == 0) {
        for (int q = 0; q < scenequads; ++q) {
          glBindTexture(GL_TEXTURE_2D, textures[q]);
          glDrawArrays(GL_TRIANGLES, q * 6, 6);
        }
      }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, screenwidth, screenheight);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 2; ++i) {
      glBindTexture(GL_TEXTURE_2D, targets[i]);
      glDrawArrays(GL_TRIANGLES, (scenequads + i) * 6, 6);
    }
    SDL_GL_SwapWindow(reinterpret_cast<SDL_Window*>(window()));
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glwait();
  }
};

void BM_PlainGLFrame(benchmark::State& state) {
  window();
  const Troomcase c = roomcase(state);
  // The device makes the window's context current.
  Trunninggame game(mkgame::parsedescription(roomgame(Troomcase{c.width, c.height, 0, 0})));
  game.idle();
  Tplainframe plain(c);
  plain.draw();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    plain.draw();
    ms.push_back(Tclockms(std::chrono::steady_clock::now() - t0).count());
  }
  percentiles(state, ms);
}

void roomcases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "objects", "chars"});
  for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{1920, 1080}})
    for (int objects : {0, 50, 200})
      for (int chars : {10, 127}) b->Args({w, h, objects, chars});
}
BENCHMARK(BM_EngineFrame)->Apply(roomcases)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainGLFrame)->Apply(roomcases)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start-up on the real clock, from the engine's start (the game folder's
// description, the folders, the window's frame) to the first presented
// frame and to the first moment a click is accepted: in game with the room
// fully shown. The demo (with its loading picture, whose fade in and out is
// part of the wait by design), and a large generated game started in its
// first room.
void BM_Startup(benchmark::State& state) {
  window();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<Trunninggame> game;
    if (state.range(0) == 0) {
      game = std::make_unique<Trunninggame>(std::filesystem::path(VELLUMARK_DEMO), true);
    } else {
      mkgame::Rgamedesc large = mkgame::generatedgame("large");
      // Its own start script only plays a cutscene; here the start ends in
      // its first room, where a click is accepted.
      mkgame::Rscriptdesc start;
      start.name = "benchstart";
      start.script = mkgame::Tlines{"loadroom(room0001)"};
      large.scripts.push_back(start);
      large.settings.startscript = start.name;
      mkgame::completegame(large);
      game = std::make_unique<Trunninggame>(large, true);
    }
    const auto t1 = std::chrono::steady_clock::now();  // the game folder is written
    while (game->frame.framecount == 0 && !g.startfailed) game->idle();
    const auto t2 = std::chrono::steady_clock::now();
    // The game loader runs within one idle pass: the one that leaves the
    // state "loadingdone" (or further) behind it.
    auto loadstart = t2, loadend = t2;
    double loadcpu = 0;
    for (int i = 0; i < 20000 && g.gamestate != Tgamestate::ingame && !g.startfailed; ++i) {
      const auto before = std::chrono::steady_clock::now();
      const double cpubefore = threadcpums();
      const bool loaded = g.gamestate == Tgamestate::loadingdone;
      game->idle();
      if (!loaded && (g.gamestate == Tgamestate::loadingdone || g.gamestate == Tgamestate::ingame)) {
        loadstart = before;
        loadend = std::chrono::steady_clock::now();
        loadcpu = threadcpums() - cpubefore;
      }
    }
    const auto t3 = std::chrono::steady_clock::now();
    const bool shown = game->playuntilshown(500);
    const auto t4 = std::chrono::steady_clock::now();
    state.counters["ms to first frame"] = Tclockms(t2 - t1).count();
    state.counters["ms to ingame"] = Tclockms(t3 - t1).count();
    // The phases in between: the loading picture's fade-in, the loader's
    // pass (with its repaint frames), the fade-out, and the first room
    // until it is fully shown.
    state.counters["ms fade in"] = Tclockms(loadstart - t2).count();
    state.counters["ms loader"] = Tclockms(loadend - loadstart).count();
    // The loader's pass on the window's thread alone: less open to the
    // machine's other load than the time on the wall.
    state.counters["ms loader cpu"] = loadcpu;
    state.counters["ms fade out"] = Tclockms(t3 - loadend).count();
    state.counters["ms ingame to click"] = shown ? Tclockms(t4 - t3).count() : -1;
    // A game whose start shows no room never accepts a click.
    state.counters["ms to first click"] = shown ? Tclockms(t4 - t1).count() : -1;
    state.counters["ms writing the game"] = Tclockms(t1 - t0).count();
    // What the start leaves resident, the game included (and what runs
    // before it in this process).
    state.counters["MB resident"] = residentmb();
  }
  state.counters["threads"] = llvmpipethreads();
}
BENCHMARK(BM_Startup)->ArgNames({"large"})->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory of the process once the render targets of a game of the
// given size exist (after the first frame), no screen effect active.
void BM_TargetMemory(benchmark::State& state) {
  window();
  for (auto _ : state) {
    const double before = residentmb();
    Trunninggame game(mkgame::parsedescription(
        roomgame(Troomcase{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0})));
    const double started = residentmb();
    game.idle();  // the device connects and makes the targets
    game.idle();
    glwait();
    state.counters["MB resident"] = residentmb();
    state.counters["MB game and engine"] = started - before;
    state.counters["MB device and targets"] = residentmb() - started;
  }
}
BENCHMARK(BM_TargetMemory)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({1280, 720})->Iterations(1)->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
