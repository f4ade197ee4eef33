// The one assembly of the engine: every seam the engine reaches beyond its
// own layers, installed the same way for the window, the runner and the
// tests, and put back to its default at the end.
#include "gfx/gfx.h"
#include "host/dump.h"
#include "host/host.h"
#include "platform/folders.h"
#include "platform/instancelock.h"
#include "state/globals.h"
#include "sys/instancelock.h"
#include "sys/zip.h"

namespace vm {

namespace {

bool assembled = false;

// The statements a loaded save runs (closing a subroom, its walk sounds and
// particles, its room), the canvas's antialias setting it keeps, and the
// interpreter's object index it replaces.
Tsavehooks savehooks() {
  Tsavehooks h;
  h.run = [](const std::string& s) { docommand(s); };
  h.antialias = [] { return g.rendercanvas != nullptr && g.rendercanvas->GetAntialias(); };
  h.setantialias = [](bool on) {
    if (g.rendercanvas) g.rendercanvas->SetAntialias(on);
  };
  h.replaced = forgetobjectindex;
  return h;
}

// The saves, the restart point and the Escape key of the game-control
// commands.
Tcontrolhooks controlhooks() {
  return {[](int slot) { Tmainwin().savegame(slot); }, [](int slot) { Tmainwin().loadgame(slot); }, restart,
          [](int key, Tshiftstate shift) { handlekeydown(key, shift); }};
}

// Whether a seam of the setter-and-getter kind holds its default: the
// default is what the getter gives once nullptr is installed. Only for
// seams that no thread but the main one reads: the audio and video layers,
// which the mixer's and the video's threads read, are never swapped.
template <class T>
bool atdefault(T& (*get)(), void (*set)(T*)) {
  T* now = &get();
  set(nullptr);
  T* fallback = &get();
  set(now);
  return now == fallback;
}

std::string seamline(const char* name, bool isdefault) {
  return std::string("seam ") + name + (isdefault ? " default" : " installed");
}

}  // namespace

Tassembly::Tassembly(const Tenginelayers& layers) {
  if (assembled) raiseerror(Errorkind::io, "the engine is assembled already");
  assembled = true;
  usehost(layers.host, layers.images, layers.media);
  audio::setaudiolayer(layers.audio);
  video::setvideolayer(layers.video);
  setengineclock(layers.clock);
  settracehook([ontrace = layers.ontrace](std::string_view tag, const std::string& statement) {
    tracestatement(std::string(tag), statement);
    if (ontrace) ontrace(tag, statement);
  });
  setsavehooks(savehooks());
  setcontrolhooks(controlhooks());
  setzipmaster(&zip_);
  if (layers.root.empty()) {
    static Tdesktopfolders userfolders;
    static Tfileinstancelock filelock;
    setuserfolders(&userfolders);
    setinstancelock(&filelock);
  } else {
    folders_.emplace(layers.root);
    setuserfolders(&*folders_);
    setinstancelock(nullptr);
  }
}

Tassembly::~Tassembly() {
  usehost(nullptr, nullptr, {});
  audio::setaudiolayer(nullptr);
  video::setvideolayer(nullptr);
  setengineclock(nullptr);
  settracehook(nullptr);
  setsavehooks({});
  setcontrolhooks({});
  setzipmaster(nullptr);
  setuserfolders(nullptr);
  setinstancelock(nullptr);
  assembled = false;
}

void Tassembly::usehost(Thostservices* host, Timagelist* images, Tmediahooks media) {
  sethost(host);
  setimagelist(images);
  setmediahooks(std::move(media));
}

std::vector<std::string> seamreport() {
  return {
      seamline("host", &host() == &headlesshost()),
      seamline("imagelist", atdefault(imagelist, setimagelist)),
      seamline("mediahooks", !installedmediahooks().effecttextures),
      seamline("audio", &audio::audiolayer() == &audio::headlessaudio()),
      seamline("video", dynamic_cast<video::Tnullvideo*>(&video::videolayer()) != nullptr),
      seamline("clock", atdefault(engineclock, setengineclock)),
      seamline("savehooks", !installedsavehooks().run || !installedsavehooks().replaced),
      seamline("controlhooks", !installedcontrolhooks().savegame || !installedcontrolhooks().loadgame ||
                                   !installedcontrolhooks().restart || !installedcontrolhooks().keydown),
      seamline("trace", !installedtracehook()),
      seamline("zip", atdefault(zipmaster, setzipmaster)),
      seamline("folders", atdefault(userfolders, setuserfolders)),
      seamline("instancelock", atdefault(instancelock, setinstancelock)),
  };
}

}  // namespace vm
