// The main window's frame: the framework handlers that make and free the
// graphics objects and the render targets, one frame of drawing and logic,
// and the device-failure message.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/codepage.h"
#include "core/convert.h"
#include "gfx/archives.h"
#include "host/host.h"
#include "host/mainwin.h"
#include "loader/loader.h"
#include "platform/heap.h"
#include "platform/window.h"
#include "platform/zip.h"
#include "render/render.h"
#include "state/globals.h"
#include "world/world.h"

namespace vm {

namespace {

constexpr const char* frameclass = "Tmainwin";
Tframe* currentframe = nullptr;

// The sample whose height, rounded, plus 2 is the system font's line height.
const std::string systemfontsample = "abCPQRSTZ!\"\xA7$%&";

// The current half of the pair that starts at first.
TGfxRenderTargetTexture* drawntarget(int first) {
  if (first < 0 || !g.rendertargets) return nullptr;
  return g.rendertargets->Texture(first + (g.frameparity ^ 1));
}

// About the heap the game loader takes on the window's thread: some 8 MiB
// for the pictures and textures of any game, and for the state built from
// game.dat about 128 times the archive's packed size (so in the games
// measured). An estimate only: too little leaves some page faults to the
// loader, too much leaves memory free in the heap that the game fills later.
std::size_t heapforload(const std::filesystem::path& appfolder) {
  std::error_code ec;
  const std::uintmax_t packed = std::filesystem::file_size(appfolder / "data" / "game.dat", ec);
  const std::uintmax_t media = std::uintmax_t{8} << 20;
  if (ec) return static_cast<std::size_t>(media);
  return static_cast<std::size_t>(std::min<std::uintmax_t>(media + packed * 128, std::uintmax_t{48} << 20));
}

}  // namespace

std::string devicefailuretext(const std::string& systemversion, const std::string& devicetech) {
  return "Could not initialize Render Device. " + systemversion + " " + devicetech;
}

Tframe::Tframe() { currentframe = this; }

Tframe::~Tframe() {
  stop();
  if (currentframe == this) currentframe = nullptr;
}

void Tframe::start() {
  if (started_) return;
  started_ = true;
  auto flagged = [](bool (Tframe::*handler)()) {
    return [handler](void*, void* param, bool&) {
      if (currentframe) AndEventSuccess(param, (currentframe->*handler)());
    };
  };
  auto plain = [](void (Tframe::*handler)()) {
    return [handler](void*, void*, bool&) {
      if (currentframe) (currentframe->*handler)();
    };
  };
  FrameworkCreateEvents().Subscribe(frameclass, plain(&Tframe::frameworkcreate), -1);
  FrameworkDestroyEvents().Subscribe(frameclass, plain(&Tframe::frameworkdestroy), -1);
  DeviceInitEvents().Subscribe(frameclass, plain(&Tframe::deviceinit), -1);
  DeviceCreateEvents().Subscribe(frameclass, flagged(&Tframe::devicecreate), -1);
  TimerResetEvents().Subscribe(frameclass, plain(&Tframe::timerreset), -1);

  TGfxTimer& t = timer();
  t.OnTimer = [this](TGfxTimer& sender) { frame(sender); };
  t.OnProcess = [](TGfxTimer&) { timerprocess(); };
  t.SetSpeed(50.0f);
  t.SetMaxFPS(50);
  t.Enabled = true;
  // Time measured before this frame existed is no game time of its own.
  t.Reset();
  ArchiveSourceMode() = 2;
  GfxProgramFolder() = g.appfolder;
  g.devicefailshown = false;
}

void Tframe::stop() {
  if (!started_) return;
  started_ = false;
  if (device_) device_->Disconnect();
  if (NativeGfxConnect().Initialized()) NativeGfxConnect().Done();
  // The connector fires its destroy event once per process; a frame made
  // later frees what is left by itself.
  frameworkdestroy();
  EventProviders().Unsubscribe(frameclass);
  TGfxTimer& t = timer();
  t.OnTimer = nullptr;
  t.OnProcess = nullptr;
}

void Tframe::hostlayers(Tenginelayers& layers) {
  layers.host = this;
  layers.images = &imagetable_;
  // The game loader draws the screen-effect textures once, through the renderer.
  layers.media = {makeeffecttextures, effecttexturesahead};
}

void Tframe::usein(Tassembly& assembly) {
  Tenginelayers layers;
  hostlayers(layers);
  assembly.usehost(layers.host, layers.images, std::move(layers.media));
}

void Tframe::frameworkcreate() {
  device_ = GfxFactory().CreateDevice();
  canvas_ = GfxFactory().CreateCanvas();
  images_ = std::make_unique<TGfxImages>();
  targets_ = std::make_unique<TGfxRenderTargets>();
  fonts_ = std::make_unique<TGfxFonts>();
  fonts_->Images = images_.get();
  fonts_->Canvas = canvas_.get();
  g.renderdevice = device_.get();
  g.rendercanvas = canvas_.get();
  g.imagelist = images_.get();
  g.rendertargets = targets_.get();
  g.fontobjects = fonts_.get();
  g.frameparity = 0;
}

void Tframe::frameworkdestroy() {
  timer().Enabled = false;
  releasevideopicture();
  g.fontobjects = nullptr;
  fonts_.reset();
  g.rendertargets = nullptr;
  targets_.reset();
  g.imagelist = nullptr;
  images_.reset();
  g.rendercanvas = nullptr;
  canvas_.reset();
  g.renderdevice = nullptr;
  device_.reset();
}

void Tframe::deviceinit() {
  if (!device_) return;
  device_->SwapChains().RemoveAll();
  device_->SwapChains().Add(windowhandle, TPoint2px(clientwidth, clientheight), 0, g.vsyncsetting, apf_Unknown,
                            dstNone);
}

bool Tframe::devicecreate() {
  const std::filesystem::path data = g.appfolder / "data";
  images_->AddFromFile(data / "font.png", "systemfont", true);
  g.systemfontindex = fonts_->Insert("\\data\\font.xml", "systemfont");
  if (TGfxFont* font = fonts_->Items(g.systemfontindex))
    g.systemfontheight = roundint(font->TextHeight(systemfontsample)) + 2;

  loadloadingpicture();

  g.holeimage.name = "sys_hole";
  g.holeimage.id = imagelist().addfromfile(data / "hole.png", "sys_hole", true);
  g.holeimage.width = imagelist().texturewidthsum(g.holeimage.id);
  g.holeimage.height = imagelist().textureheightsum(g.holeimage.id);

  makerendertargets(rendertargetsize(g.gamewidth, g.gameheight));
  g.devicetech = DeviceDescription(device_.get());
  return g.systemfontindex != -1;
}

void Tframe::timerreset() { timer().Reset(); }

void Tframe::frame(TGfxTimer& sender) {
  // The window system has failed: nothing more is drawn or run, so that the
  // loop (or the loader that repaints through here) comes to the end soon.
  if (!windowsystemfailure().empty()) return;
  if (!NativeGfxConnect().Init()) return;
  if (device_ && device_->IsAtFault()) {
    if (!g.devicefailshown) devicefailure();
    g.devicefailshown = true;
    return;
  }
  if (!device_ || !device_->Connect()) return;

  if (!g.cutmode.jumpover) {
    // (The world layer moves the loading fade itself.)
    renderfxshapes();
    const bool sliding = g.slideoffset.x != 0 || g.slideoffset.y != 0;
    device_->RenderTo([](TGfxDevice&) { renderworld(); }, 0, !sliding, drawntarget(g.scenetarget));
    rendereffectpasses();
    composeactionline();
    device_->RenderTo([](TGfxDevice&) { renderinterface(); }, 0, true, drawntarget(g.uitarget));
    device_->Render(
        0,
        [this](TGfxDevice& d) {
          finalrender();
          ++framecount;
          if (afterfinalrender) afterfinalrender(d);
        },
        0);
  }
  sender.Process();
  // While the loading picture fades in, each frame has most of its time to
  // spare: the targets the game loader fills are made then, one a frame,
  // rather than all in the first frame.
  const bool fadingin = g.gamestate == Tgamestate::prepreloading || g.gamestate == Tgamestate::preloading;
  if (fadingin && framecount > 1) makenexttarget();
  // The loader's first and longest file work needs no window: it runs
  // beside the fade-in, once the instance lock is held.
  if (g.gamestate == Tgamestate::preloading && !extractingahead_) {
    extractingahead_ = true;
    startextractionahead(std::make_unique<TZipMaster>(), g.appfolder, g.tempfolder, zipmaster().Password);
    // The state the loader builds takes its memory from this thread's heap;
    // made resident now, beside the fade-in, its pages are not faulted in
    // one by one during the loader's pass.
    warmheap(heapforload(g.appfolder));
  }
  g.frameparity ^= 1;
}

void Tframe::devicefailure() {
  timer().Enabled = false;
  messagebox(devicefailuretext(systemversion(), g.devicetech), "", false);
  g.startfailed = true;
  requestclose();
}

void Tframe::requestclose() {
  // Loading and its first frames cannot be cut short by the player; a start
  // that failed always ends.
  if (g.gamestate != Tgamestate::ingame && !g.startfailed) return;
  g.gamestate = Tgamestate::closing;
  g.fadestate = Tfadestate::leer;
  closerequested = true;
}

void forwardinput(const Rwindowinput& in, const Rinputhandlers& to) {
  using Tkind = Rwindowinput::Tkind;
  static const std::string buttonnames[] = {"", "mbleft", "mbright", "mbmiddle"};
  const std::string& button = in.button >= 1 && in.button <= 3 ? buttonnames[in.button] : buttonnames[0];
  switch (in.kind) {
    case Tkind::mousemove:
      to.mousemove(in.shift, in.x, in.y);
      break;
    case Tkind::mousedown:
      to.mousedown(button, in.shift, in.x, in.y);
      break;
    case Tkind::mouseup:
      to.mouseup(button, in.shift, in.x, in.y);
      break;
    case Tkind::wheeldown:
      to.wheeldown();
      break;
    case Tkind::wheelup:
      to.wheelup();
      break;
    case Tkind::keydown:
      if (in.key <= 0) break;
      to.keydown(in.key, in.shift);
      if (const int c = typedcontrol(in.key); c >= 0) to.keypress(static_cast<char>(c));
      break;
    case Tkind::keyup:
      if (in.key > 0) to.keyup(in.key);
      break;
    case Tkind::text:
      for (const char c : fromutf8(in.text)) to.keypress(c);
      break;
  }
}

bool systemcursorshown(const TRect& viewport, int x, int y) {
  return x < viewport.left || x >= viewport.right || y < viewport.top || y >= viewport.bottom;
}

void Tframe::repaint() {
  // The loader's repaint: a whole frame inside the step that runs it.
  frame(timer());
}

void Tframe::messagebox(const std::string& text, const std::string& caption, bool error) {
  if (onmessage) {
    onmessage(text, caption, error);
    return;
  }
  const std::string title = toutf8(caption.empty() ? g.gametitle : caption);
  if (!showmessagebox(title, toutf8(text), error, windowhandle))
    std::fprintf(stderr, "%s\n", toutf8(text).c_str());
}

float Tframe::timerspeed() { return timer().Speed(); }

void Tframe::settimerspeed(float speed) { timer().SetSpeed(speed); }

int Tframe::systemtextwidth(const std::string& text) {
  TGfxFont* font = g.fontobjects ? g.fontobjects->Items(g.systemfontindex) : nullptr;
  return font ? roundint(font->TextWidth(text)) : 0;
}

int Tframe::framerate() { return timer().FrameRate(); }

std::optional<TPoint> Tframe::clientcursor() { return pointer ? pointer() : std::nullopt; }

// Inside the step that runs after the frame's drawing, so the device is free.
void Tframe::roomsnapshot() { snapshotroom(); }

void Tframe::placepointer(bool horizontal, int position) { vm::placepointer(windowhandle, horizontal, position); }

Byte Tframe::touchflags() { return touchflagsof(touchdevices()); }

}  // namespace vm
