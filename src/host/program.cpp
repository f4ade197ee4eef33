// vellumark: the program that plays a game folder in a window. Start-up in
// the order the main window's creation runs it, then the message loop (the
// window's events, then the frame timer's idle pass), then the orderly end.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base.h"
#include "core/clock.h"
#include "core/codepage.h"
#include "core/convert.h"
#include "core/stringlist.h"
#include "gfx/d3d11/d3d11provider.h"
#include "gfx/d3d9/d3d9provider.h"
#include "gfx/gl/glprovider.h"
#include "gfx/imaging/imaging.h"
#include "host/host.h"
#include "host/mainwin.h"
#include "platform/audiomixer.h"
#include "platform/heap.h"
#include "platform/window.h"
#include "script/script.h"
#include "state/globals.h"

namespace vm {

namespace {


void say(const std::string& text) { std::fprintf(stderr, "vellumark: %s\n", text.c_str()); }

std::string envtext(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The window for the provider the factory chose: each provider needs its
// surface prepared its own way before the window exists.
std::uintptr_t createmainwindow(std::uint32_t providerid, Rwindowspec spec) {
  if (!videoavailable()) return 0;
  switch (providerid) {
    case ProviderIdDirect3D11:  // draws through Vulkan
      spec.kind = Twindowkind::vulkan;
      break;
    case ProviderIdDirect3D9:  // draws through OpenGL
    case ProviderIdOpenGL:
    default:
      if (!glsetwindowattributes()) return 0;
      spec.kind = Twindowkind::opengl;
      break;
  }
  return createwindow(spec);
}

std::filesystem::path programfolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// Writes the frame just composed (the back buffer before the present) when
// it is one the hooks name, and asks to close after the last of them.
void dumpframe(Tframe& frame, const Rprogramhooks& hooks, TGfxDevice& device) {
  if (!hooks.dumpframes.count(frame.framecount)) return;
  TSystemSurface shot;
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05ld.png", frame.framecount);
  const std::filesystem::path file = hooks.dumpfolder / name;
  std::error_code ec;
  std::filesystem::create_directories(hooks.dumpfolder, ec);
  if (device.ReadBack(nullptr, shot)) {
    // The window has no alpha of its own: what shows is opaque.
    for (int y = 0; y < shot.Height(); ++y) {
      std::uint32_t* row = shot.GetScanline(y);
      for (int x = 0; x < shot.Width(); ++x) row[x] |= 0xFF000000u;
    }
    if (!GfxBitmapManager().SaveToFile(file, shot)) say("cannot write " + file.string());
  } else {
    say("cannot read frame " + std::to_string(frame.framecount));
  }
  // The last picture taken ends the program whatever the game's state: the
  // hook is the test's, not the player's close.
  if (frame.framecount >= *hooks.dumpframes.rbegin()) frame.closerequested = true;
}

// An error of the window system (the window destroyed from outside, the
// connection lost) ends the program in order with status 1 and one line.
bool windowfailed(int& status) {
  const std::string failure = windowsystemfailure();
  if (failure.empty()) return false;
  say(failure);
  status = 1;
  return true;
}

// "N[,M...]": the frames, counted from 1; anything else in the list is
// passed over.
std::set<long> framelist(const std::string& text) {
  std::set<long> frames;
  int n = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (tryint(trimblanks(std::string_view(text).substr(start, end - start)), n) && n > 0) frames.insert(n);
    start = end + 1;
  }
  return frames;
}

struct Tgfxsession {
  Tgfxsession() {
    GfxStartup(TGfxProviderUnits{[] { return new TDX11Provider; }, [] { return new TGLProvider; },
                                  [] { return new TDX9Provider; }});
    RegisterImagingBitmap();
  }
  ~Tgfxsession() {
    UnregisterImagingBitmap();
    GfxShutdown();
  }
};

}  // namespace

Rprogramhooks readprogramhooks() {
  Rprogramhooks h;
  std::int64_t seed = 0;
  if (tryint64(envtext("VELLUMARK_SEED"), seed) && seed >= 0 && seed <= 0xFFFFFFFFLL)
    h.seed = static_cast<std::uint32_t>(seed);
  h.virtualclock = envtext("VELLUMARK_VIRTUALCLOCK") == "1";
  h.dumpframes = framelist(envtext("VELLUMARK_DUMPFRAMES"));
  const std::string dir = envtext("VELLUMARK_DUMPDIR");
  h.dumpfolder = dir.empty() ? std::filesystem::current_path() : std::filesystem::absolute(dir);
  h.messagestostderr = envtext("VELLUMARK_MESSAGES") == "stderr";
  const std::string state = envtext("VELLUMARK_STATEFILE");
  if (!state.empty()) h.statefile = std::filesystem::absolute(state);
  h.stateframes = framelist(envtext("VELLUMARK_STATEFRAMES"));
  return h;
}

int runprogram(int argc, char** argv) {
  keepheapmemory();
  const Rprogramhooks hooks = readprogramhooks();
  const Rcommandline line = readcommandline(argc, argv);
  switch (line.action) {
    case Rcommandline::Taction::help:
      std::fputs(programusage, stdout);
      return 0;
    case Rcommandline::Taction::version:
      std::fputs(versionline("vellumark").c_str(), stdout);
      return 0;
    case Rcommandline::Taction::bad:
      std::fputs(programusage, stderr);
      return 2;
    case Rcommandline::Taction::play:
      break;
  }
  const bool developermode = line.developermode;
  const std::filesystem::path appfolder =
      line.gamefolder ? std::filesystem::absolute(*line.gamefolder).lexically_normal() : programfolder();
  // The engine as this program assembles it: the window's frame as its
  // host, the mixer, the platform's videos, the simulated clock when the
  // hooks ask for it; the rest is every program's.
  Tsimulatedclock virtualclock;
  Tframe frame;
  if (hooks.messagestostderr) {
    frame.onmessage = [](const std::string& text, const std::string&, bool) {
      std::fprintf(stderr, "%s\n", toutf8(text).c_str());
      std::fflush(stderr);
    };
  }
  audio::Tmixeraudio mixer;
  Tenginelayers layers;
  frame.hostlayers(layers);
  layers.audio = &mixer;
  layers.video = platformmedia().video;
  layers.clock = hooks.virtualclock ? &virtualclock : nullptr;
  Tassembly assembly(layers);
  Tstatefile statefile(hooks);
  randomize(hooks.seed ? *hooks.seed : static_cast<std::uint32_t>(engineclock().now() * 86400000.0));

  bool opened = false;
  bool terminate = false;
  std::uintptr_t window = 0;
  int status = 0;
  try {
    const auto nfo = readgamenfo(appfolder);
    if (!nfo) {
      // The program's own folder without a game ends silently; a folder the
      // user named was a mistake worth a word.
      if (!line.gamefolder) return 0;
      say(appfolder.string() + " is no game folder: it holds no data/game.nfo");
      return 2;
    }
    switch (preparegame(appfolder, *nfo)) {
      case Tstartresult::notitle:  // the marker file stays, as the start-up leaves it
        return 0;
      case Tstartresult::alreadyrunning:
        // The running copy's marker, temp folder and lock stay as they are.
        return 0;
      case Tstartresult::started:
        opened = true;
        break;
    }
    for (const auto& m : missinggamefiles(appfolder)) {
      frame.messagebox(m, "", true);
      terminate = true;
    }
    if (!terminate) {
      if (!videoavailable()) {
        say(videofailure());
        status = 1;
        terminate = true;
      }
    }
    if (!terminate) {
      const std::vector<TRect> monitors = displaybounds();
      const Rwindowsettings settings =
          readwindowsettings(g.userfolder, developermode, static_cast<int>(monitors.size()));
      g.vsyncsetting = settings.vsync;
      g.screenmodesetting = settings.screenmode;
      g.monitorsetting = settings.monitor;
      g.monitorindex = settings.monitorindex < static_cast<int>(monitors.size()) ? settings.monitorindex : 0;
      g.providerid = static_cast<Integer>(settings.providerid);
      g.developermode = developermode;
      const TRect monitor = monitors.empty() ? TRect{0, 0, 1024, 768} : monitors[g.monitorindex];
      const Rgeometry geometry = computegeometry(g.gamewidth, g.gameheight, monitor, settings.screenmode);
      g.monitorwidth = monitor.right - monitor.left;
      g.monitorheight = monitor.bottom - monitor.top;
      g.monitoraspect = geometry.monitoraspect;
      g.gameaspect = geometry.gameaspect;

      static Tgfxsession gfxsession;
      GfxFactory().UseProvider(settings.providerid);
      const TGfxProvider* provider = GfxFactory().Provider();
      Rwindowspec spec;
      spec.title = toutf8(nfo->title);
      spec.left = geometry.window.left;
      spec.top = geometry.window.top;
      spec.width = geometry.window.right - geometry.window.left;
      spec.height = geometry.window.bottom - geometry.window.top;
      spec.fullscreen = geometry.fullscreen;
      spec.display = g.monitorindex;
      window = createmainwindow(provider ? provider->ProviderID() : ProviderIdOpenGL, spec);
      if (!window) {
        say("cannot open the game window");
        status = 1;
        terminate = true;
      } else {
        int ww = 0, wh = 0, dw = 0, dh = 0;
        windowsize(window, ww, wh);
        drawablesize(window, dw, dh);
        if (dw <= 0 || dh <= 0) {
          dw = ww;
          dh = wh;
        }
        // A full-screen window may not have the display's size when the
        // window system refuses it: the picture follows the real client area.
        const Rgeometry actual = geometry.fullscreen && (ww != spec.width || wh != spec.height)
                                     ? computegeometry(g.gamewidth, g.gameheight, TRect{0, 0, ww, wh}, 0)
                                     : geometry;
        g.viewport = scaleviewport(actual.viewport, ww, wh, dw, dh);
        watchwindowsystem(window);
        frame.windowhandle = window;
        frame.clientwidth = dw;
        frame.clientheight = dh;
        frame.pointer = [window]() -> std::optional<TPoint> {
          int x = 0, y = 0;
          if (!pointerposition(window, x, y)) return std::nullopt;
          return TPoint{x, y};
        };
        // The state of a frame is written before its picture, which a test
        // may be waiting to read.
        frame.afterfinalrender = [&frame, &hooks, &statefile](TGfxDevice& d) {
          statefile.composed(frame.framecount);
          if (!hooks.dumpframes.empty()) dumpframe(frame, hooks, d);
        };
        frame.start();

        mixer.init(44100);
        mixer.start();
        g.sampleflags = 256;
        g.steptimeunit = 20.0 / 86400000.0;
        for (int i = 1; i <= 1890; ++i) g.fpsvalues[i] = 0;
      }
    }

    if (!terminate) {
      TGfxTimer& timer = GfxTimer();
      const Rinputhandlers handlers;
      const auto input = [&handlers](const Rwindowinput& in) {
        if (in.kind == Rwindowinput::Tkind::mousemove) showsystemcursor(systemcursorshown(g.viewport, in.x, in.y));
        forwardinput(in, handlers);
      };
      while (!frame.closerequested) {
        const Rwindowpoll poll = pollwindowevents(window, input);
        // The session's end (a signal, a log-out) is not the player's to
        // refuse; the close button goes through the close rule.
        if (poll.quit) break;
        if (poll.closerequest) frame.requestclose();
        if (frame.closerequested || windowfailed(status)) break;
        bool done = false;
        timer.HandleApplicationIdle(done);
        if (windowfailed(status)) break;
        statefile.passed();
      }
    }
  } catch (const TEngineError& e) {
    frame.messagebox(e.what(), "", true);
    status = 0;
  }
  statefile.write();

  // The end in order: a playing video first, then the sound (every stream
  // goes with the mixer), then the graphics, then the marker, the temp game
  // folder and the lock.
  closevideo();
  mixer.stop();
  mixer.free();
  frame.stop();
  if (opened) cleanupgame();
  // After an error of the window system the window is left to the server:
  // SDL's own end would wait forever on a lost connection, and would put
  // back Xlib's handler, which ends the process at the next error of the
  // window already destroyed.
  if (windowsystemfailure().empty()) {
    destroywindow(window);
    dx11releaseidle();
    endvideo();
  }
  return status;
}

}  // namespace vm
