// The windowed start-up's settings (config.cfg) and geometry.
#include "core/convert.h"
#include "host/mainwin.h"
#include "state/settings.h"

namespace vm {

namespace {

// A setting as a whole number; nothing when the file or key is missing
// ("-1") or the text is no whole number.
std::optional<int> numbersetting(const std::filesystem::path& folder, std::string_view key) {
  const std::string text = readsetting("config.cfg", folder, key);
  int v = 0;
  // A stored -1 cannot be told from a missing key, so it too gives the caller's default.
  if (text == "-1" || !tryint(trimblanks(text), v)) return std::nullopt;
  return v;
}

}  // namespace

Rwindowsettings readwindowsettings(const std::filesystem::path& userfolder, bool developermode, int monitorcount) {
  Rwindowsettings s;
  s.vsync = readsetting("config.cfg", userfolder, "V-Sync") == "1";
  // 0 means full screen and a positive number is the window's scale, so developer mode starts in a
  // window at scale 1 unless the setting says otherwise.
  s.screenmode = numbersetting(userfolder, "Screenmode").value_or(developermode ? 1 : 0);
  // A negative scale names no window size: full screen.
  if (s.screenmode < 0) s.screenmode = 0;
  s.monitor = numbersetting(userfolder, "Monitor").value_or(0);
  // Monitors count from 1 here, and 0 means none chosen. With two monitors, 2 gives index 1, while
  // 3 falls back to 0 and index 0. A windowed mode drops the choice as well.
  if (s.monitor < 0 || s.monitor > monitorcount || s.screenmode != 0) s.monitor = 0;
  s.monitorindex = s.monitor >= 1 ? s.monitor - 1 : 0;
  switch (numbersetting(userfolder, "Device").value_or(0)) {
    case 0: s.providerid = ProviderIdOpenGL; break;
    case 1: s.providerid = ProviderIdDirect3D9; break;
    case 2: s.providerid = ProviderIdDirect3D11; break;
    default: s.providerid = 0; break;
  }
  return s;
}

Rgeometry computegeometry(int gamewidth, int gameheight, const TRect& monitor, int screenmode) {
  Rgeometry r;
  const int mw = monitor.right - monitor.left, mh = monitor.bottom - monitor.top;
  // Aspects are compared as rounded hundredths: 1920x1080 and 1366x768 both give 178, so such a
  // game fills the monitor without thin bars.
  r.monitoraspect = mh > 0 ? roundint(static_cast<double>(mw) / mh * 100) : 0;
  r.gameaspect = roundint(static_cast<double>(gamewidth) / gameheight * 100);
  if (screenmode > 0) {
    // A 640x480 game at scale 2 on a 1920x1080 monitor at the origin gets a 1280x960 window from
    // 320,60 to 1600,1020.
    const int cw = gamewidth * screenmode, ch = gameheight * screenmode;
    const int left = monitor.left + mw / 2 - cw / 2, top = monitor.top + mh / 2 - ch / 2;
    r.window = TRect{left, top, left + cw, top + ch};
    r.viewport = TRect{0, 0, cw, ch};
    return r;
  }
  r.fullscreen = true;
  // The window keeps the monitor's desktop position, while the viewports below count from the
  // window's own corner.
  r.window = monitor;
  if (r.monitoraspect > r.gameaspect) {
    // Bars left and right: 640x480 on 1920x1080 becomes 1440 wide, from 240 to 1680.
    const int w = roundint(static_cast<double>(mh) / gameheight * gamewidth);
    r.viewport = TRect{mw / 2 - w / 2, 0, mw / 2 + w / 2, mh};
  } else if (r.monitoraspect < r.gameaspect) {
    // Bars above and below: 1920x1080 on 1280x1024 becomes 720 high, from 152 to 872.
    const int h = roundint(static_cast<double>(mw) / gamewidth * gameheight);
    r.viewport = TRect{0, mh / 2 - h / 2, mw, mh / 2 + h / 2};
  } else {
    r.viewport = TRect{0, 0, mw, mh};
  }
  return r;
}

TRect scaleviewport(const TRect& v, int windowwidth, int windowheight, int drawablewidth, int drawableheight) {
  if (windowwidth <= 0 || windowheight <= 0 || (drawablewidth == windowwidth && drawableheight == windowheight))
    return v;
  // The drawable may have more pixels than the window has units: at 1600 to 800, a left edge of
  // 100 moves to 200.
  const double sx = static_cast<double>(drawablewidth) / windowwidth;
  const double sy = static_cast<double>(drawableheight) / windowheight;
  return TRect{roundint(v.left * sx), roundint(v.top * sy), roundint(v.right * sx), roundint(v.bottom * sy)};
}

int rendertargetsize(int gamewidth, int gameheight) {
  const int side = std::max(gamewidth, gameheight);
  // Doubles from 1024 until the longer side fits: 1024 stays 1024, 1280 needs 2048.
  int s = 1024;
  while (s < side) s *= 2;
  return s;
}

}  // namespace vm
