// Room commands: loading and leaving rooms with their transitions, the
// overlay rooms (subroom, action coin), scrolling, room light and walk maps.
// The fades themselves run in the logic step; these set what it acts on.
#include <algorithm>
#include <cmath>
#include <optional>

#include "script/script_local.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "state/settings.h"
#include "state/globals.h"

namespace vm {

namespace {

// The style of a transition argument: a style name (any case) or a digit.
// Nothing for a longer unknown word and for the digits 8 and 9, which name
// no style (a fade in them would never end); a single other character
// raises the conversion error.
std::optional<int> transitionstyle(const std::string& arg) {
  // The position in this list is the style number, so "circle" and "3" both give 3. Other code
  // relies on the order: style 4 has its own starting progress in loadroom, and styles above 5 are
  // the blends that need a snapshot.
  static const char* const names[] = {"direct", "fadeblack", "rectangle", "circle",
                                      "shutters", "clock", "blend", "blendslow"};
  const std::string l = lowercase(arg);
  for (int i = 0; i < 8; ++i) {
    if (l == names[i]) return i;
  }
  // An empty argument also ends here, so a missing style leaves the current one in force.
  if (l.size() != 1) return std::nullopt;
  const int v = strictint(l);
  if (v < 0 || v > 7) return std::nullopt;
  return v;
}

// The pictures of a room and of its objects' definitions, under prefix.
void roompictures(int r, std::string_view prefix, bool withpara) {
  const Rroom& room = std::as_const(g.rooms)[r];
  std::vector<std::string> names{room.mainimage};
  if (withpara) names.push_back(room.paraimage);
  const int maxobj = std::clamp(room.maxobj, 0, Rroomobjects::high);
  const auto& objects = std::as_const(g.objects);
  // Indexed directly by sourcenum, hence the extra element; the inrange test below has to come
  // before any access.
  std::vector<bool> done(static_cast<std::size_t>(decltype(g.objects)::high) + 1, false);
  for (int o = 1; o <= maxobj; ++o) {
    const Rroomobj& obj = room.objekt[o];
    if (obj.instance.empty() || !objects.inrange(obj.sourcenum)) continue;
    // Each definition's frames once, however many objects share it.
    if (done[static_cast<std::size_t>(obj.sourcenum)]) continue;
    done[static_cast<std::size_t>(obj.sourcenum)] = true;
    const Robjframes& frames = objects[obj.sourcenum].frame;
    for (int f = 1; f <= Robjframes::high; ++f) {
      if (!frames.allocated(f)) continue;
      names.push_back(frames[f].image1);
      names.push_back(frames[f].image2);
    }
  }
  registerpictures(prefix, names);
}

// A particle mask: a 1-bit picture of the room's size, 1 (white) where
// particles live and 0 inside the corners of each active style 2 shape.
void buildparticlemask(const Rroom& room) {
  // The old mask is dropped first, so a room without an active style 2 shape ends up with none.
  // The flag goes back on only after the new pixels are complete.
  if (g.particlemaskon) {
    g.particlemaskon = false;
    g.particlemask = Rpicturemask{};
  }
  bool any = false;
  for (int k = 1; k <= 3; ++k) any = any || (room.fxshape[k].active && room.fxshape[k].style == 2);
  if (!any || room.width <= 0 || room.height <= 0) return;
  Rpicturemask& m = g.particlemask;
  m.width = room.width;
  m.height = room.height;
  m.pixels.assign(static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height), 1);
  for (int k = 1; k <= 3; ++k) {
    const Rfxshape& s = room.fxshape[k];
    if (!s.active || s.style != 2) continue;
    // Scanline fill with the even-odd rule through pixel centres.
    for (int y = 0; y < m.height; ++y) {
      const double cy = y + 0.5;
      double xs[4];
      int n = 0;
      for (int e = 1; e <= 4; ++e) {
        const TPoint a = s.ecken[e];
        const TPoint b = s.ecken[e % 4 + 1];
        if ((a.y <= cy) == (b.y <= cy)) continue;
        xs[n++] = a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
      }
      std::sort(xs, xs + n);
      for (int i = 0; i + 1 < n; i += 2) {
        // A pixel is cleared when its centre lies between the two crossings: 2.3 and 5.7 give x0 =
        // 2 and x1 = 5, the centres 2.5 to 5.5. Clamping keeps shapes that reach past the room
        // inside the buffer.
        const int x0 = std::max(0, static_cast<int>(std::ceil(xs[i] - 0.5)));
        const int x1 = std::min(m.width - 1, static_cast<int>(std::floor(xs[i + 1] - 0.5)));
        for (int x = x0; x <= x1; ++x) m.pixels[static_cast<std::size_t>(y) * m.width + x] = 0;
      }
    }
  }
  g.particlemaskon = true;
}

// "setwalkmap" and "set_rect_walkmap": "false" or "0" blocks.
bool blocksflag(const Tstatement& s, int n) {
  const std::string w = lowercase(s.raw(n));
  return w == "false" || w == "0";
}

bool insideroommap(int x, int y) { return x >= 1 && x <= 192 && y >= 1 && y <= 96; }

}  // namespace

// A room change takes two passes. While a room is still showing, the command only starts the
// fade-out and stores itself in pendingcommand; the room is replaced only by a call that finds
// fadestate at leer.
bool cmdloadroom(Tstatement& s) {
  if (skipping()) {
    g.cutmode.lastroom = s.lower();
    return false;
  }
  if (!s.raw(2).empty()) {
    if (const auto style = transitionstyle(s.text(2))) {
      // The style in force is saved before the argument replaces it. This happens ahead of the
      // same-room test, so naming the room already shown still changes the style.
      g.nextscreenchange = g.screenchange;
      g.screenchange = *style;
    }
  }
  const std::string r = s.name(1);
  if (g.fadestate == Tfadestate::voll && g.rooms.inrange(g.activeroom) && g.rooms[g.activeroom].name == r) return true;
  // The blends draw the picture shown now over the next room.
  const bool blend = g.screenchange > 5;
  if (g.fadestate != Tfadestate::leer) {
    g.fadeprogress = 270;
    if (blend) host().roomsnapshot();
    // The stored command carries no style argument: the style is already in screenchange, and
    // passing it again would overwrite the saved one in nextscreenchange.
    g.pendingcommand = "loadroom (" + r + ")";
    g.fadestate = Tfadestate::fadeout;
    return true;
  }
  // A pending command means the first pass has already taken the snapshot, while the old room was
  // still showing.
  if (blend && g.pendingcommand.empty()) host().roomsnapshot();
  g.pendingcommand.clear();
  g.activeroom = findroom(r);
  // An unknown room leaves activeroom at -1, so users of the index must check it first.
  if (g.activeroom == -1) return true;
  forgetobjectindex();
  const Rroom& room = g.rooms[g.activeroom];
  buildparticlemask(room);
  for (std::string& state : g.loadedcharstates) {
    if (state == "1") state = "2";
  }
  roompictures(g.activeroom, "roo", true);
  const int maxobj = std::clamp(room.maxobj, 0, Rroomobjects::high);
  for (int o = 1; o <= maxobj; ++o) {
    if (!std::as_const(room.objekt)[o].instance.empty()) preextractsounds("obj", g.activeroom, o);
  }
  preextractsounds("roo", g.activeroom, 0);
  // The starting progress depends on the style: 90 for shutters, -10 for the two blends and -130
  // for the rest.
  g.fadeprogress = g.screenchange == 4 ? 90 : g.screenchange > 5 ? -10 : -130;
  g.pendingcountdown = 6;
  consoleadd(std::string(noticemark) + "Room loaded \"" + room.name + "\".");
  return true;
}

bool cmdunloadroom(Tstatement& s) {
  if (skipping()) {
    g.cutmode.lastroom = s.lower();
    return false;
  }
  if (g.fadestate != Tfadestate::voll) return true;
  // A blend needs a next room to draw over, and unloading has none, so it falls back to fadeblack
  // and keeps the blend in nextscreenchange.
  if (g.screenchange > 5) {
    g.nextscreenchange = g.screenchange;
    g.screenchange = 1;
  }
  g.fadeprogress = 255;
  // Without this, a loadroom still waiting from earlier would stay stored through the fade-out.
  g.pendingcommand.clear();
  g.fadestate = Tfadestate::fadeout;
  return true;
}

bool cmdsetscreenchange(Tstatement& s) {
  if (const auto style = transitionstyle(s.text(1))) g.screenchange = *style;
  return true;
}

bool cmdsetpos(Tstatement& s) {
  const int r = findroom(s.text(1));
  if (r == -1) return true;
  Rroom& room = g.rooms[r];
  const std::string slide = s.name(5);
  if (slide == "up") g.slidedistance.y = -240;
  if (slide == "down") g.slidedistance.y = 240;
  if (slide == "right") g.slidedistance.x = 240;
  if (slide == "left") g.slidedistance.x = -240;
  // The offset is 240/250 of the screen: with a gamewidth of 1000, "left" gives -960. Without a
  // slide word the distances keep their earlier values and the offsets are computed from those.
  g.slideoffset.x = roundint(g.gamewidth / 250.0 * g.slidedistance.x);
  g.slideoffset.y = roundint(g.gameheight / 250.0 * g.slidedistance.y);
  g.cellsize = g.coarsecell;
  setexprbase(room.sollpos.x);
  room.sollpos.x = roundint(static_cast<double>(s.number(2)) * g.coarsecell);
  setexprbase(room.sollpos.y);
  room.sollpos.y = roundint(static_cast<double>(s.number(3)) * g.coarsecell);
  // The upper limit is applied before the zero. A room 800 wide on a 1024 screen has the limit
  // -224, which max then raises to 0, so a small room stays at its origin.
  room.sollpos.x = std::max(0, std::min(room.sollpos.x, room.width - g.gamewidth));
  room.sollpos.y = std::max(0, std::min(room.sollpos.y, room.height - g.gameheight));
  const std::string jump = s.name(4);
  // Otherwise only the target changes, and position is left to catch up with it.
  if (jump == "true" || jump == "1") room.position = room.sollpos;
  return true;
}

bool cmdscrollspeed(Tstatement& s) {
  int v = s.number(1);
  // One number carries two settings. Values 1 to 40 are the step with the camera following, and 41
  // to 100 count as 40. Above 100 following is off and the rest is the step, uncapped: 105 gives
  // 5.
  if (v < 1) v = 1;
  if (v > 40 && v <= 100) v = 40;
  g.camerafollow = true;
  if (v > 100) {
    g.camerafollow = false;
    v -= 100;
  }
  g.scrollstep = v;
  return true;
}

bool cmdsetlight(Tstatement& s) {
  const std::string name = s.text(1);
  int r = -1;
  if (lowercase(name) == "self") {
    if (g.activeroom < 1) return true;
    r = g.activeroom;
  } else {
    r = findroom(name);
  }
  if (r == -1) return true;
  Rroom& room = g.rooms[r];
  for (int c = 1; c <= 3; ++c) {
    // The base is set anew for each colour, so that a relative argument counts from that colour's
    // own target.
    setexprbase(room.light[c]);
    room.light[c] = s.number(c + 1);
  }
  if (!fadesflag(s, 5)) room.lightist = room.light;
  return true;
}

bool cmdsetwalkmap(Tstatement& s) {
  setexprbase(0);
  const int x = s.number(2);
  const int y = s.number(3);
  // Cells are numbered from 1, and this test must come before walkmap is indexed.
  if (!insideroommap(x, y)) return true;
  const int r = findroom(s.text(1));
  if (r == -1) return true;
  g.rooms[r].walkmap[x][y].blocked = blocksflag(s, 4);
  return true;
}

bool cmdsetrectwalkmap(Tstatement& s) {
  setexprbase(0);
  const int r = findroom(s.text(1));
  if (r == -1) return true;
  // Only the cells of the map can change, so the ranges are cut to it
  // first: a huge rectangle costs no more than the whole map.
  const int x1 = std::max(s.number(2), 1);
  const int x2 = std::min(s.number(4), 192);
  const bool blocked = blocksflag(s, 6);
  Rwalkmap& map = g.rooms[r].walkmap;
  // Corners are not swapped: from 10 to 5 changes nothing. The y arguments are read inside the
  // loop, so an empty x range never evaluates them.
  for (int x = x1; x <= x2; ++x) {
    const int y1 = std::max(s.number(3), 1);
    const int y2 = std::min(s.number(5), 96);
    for (int y = y1; y <= y2; ++y) map[x][y].blocked = blocked;
  }
  return true;
}

bool cmdenablefxshape(Tstatement& s) {
  // Any other word switches the shapes off, even "1", which setpos accepts as true for its jump.
  g.fxshapesenabled = s.name(1) == "true";
  return true;
}

bool cmdsubroom(Tstatement& s) {
  const int fade = s.raw(2).empty() ? 0 : s.number(2);
  const int r = findroom(s.name(1));
  if (r == -1) {
    g.subroomindex = 1;
    return true;
  }
  g.subroomindex = r;
  const Rroom& room = g.rooms[r];
  if (room.name == g.menuroomname) g.menuroomopen = true;
  // The time is in milliseconds and the length in steps of 20 ms: 500 gives 25. The count and
  // alpha restart at 0 with it.
  g.subroomfadelen = roundint(fade / 20.0);
  g.subroomfadecount = 0;
  g.subroomcolor = 0xFFFFFF;
  g.subroomalpha = 0;
  roompictures(r, "sub", false);
  getblock(room.skript, "enter", false, "on");
  g.infotext.clear();
  g.pendingaction.clear();
  g.subroomvisible = true;
  g.subroomopen = true;
  return true;
}

// This only hides the room. subroomopen stays set until cmdrealreturn, which does the closing and
// calls the exit block.
bool cmdreturn(Tstatement&) {
  g.subroomvisible = false;
  return true;
}

bool cmdrealreturn(Tstatement&) {
  // The test keeps a repeated call from triggering the exit block twice for one opening.
  if (!g.subroomopen) return true;
  g.menuroomopen = false;
  g.subroomopen = false;
  g.hovernamefor = "none";
  g.hovertarget = "jaaaaaaa";
  g.lasthovertarget.clear();
  if (g.rooms.inrange(g.subroomindex)) getblock(g.rooms[g.subroomindex].skript, "exit", false, "on");
  return true;
}

bool cmdcoinsub(Tstatement& s) {
  const int fade = s.raw(2).empty() ? 0 : s.number(2);
  const int r = findroom(s.name(1));
  if (r == -1) {
    g.coinroom = 1;
    return true;
  }
  g.coinroom = r;
  // Same conversion as in cmdsubroom: popupcoin passes coinfadetime here as milliseconds.
  g.coinfadelen = roundint(fade / 20.0);
  g.coinfadecount = 0;
  g.coincolor = 0xFFFFFF;
  g.coinalpha = 0;
  g.coinvisible = true;
  g.coinactive = true;
  getblock(g.rooms[r].skript, "enter", false, "on");
  g.infotext.clear();
  g.pendingaction.clear();
  return true;
}

bool cmdpopupcoin(Tstatement&) {
  // coinpopped blocks a second popup until cmdrealcoinreturn clears it, so the position and target
  // stay fixed while the coin is up.
  if (!g.usecoin || g.coinpopped) return true;
  // Copied now, because hovertarget can change while the coin is open.
  g.cointarget = g.hovertarget;
  int x = g.mousexy.x - g.coinoffsetx;
  int y = g.mousexy.y - g.coinoffsety;
  const TRect& c = g.coinrect;
  // coinrect is relative to the coin's position. With left = -50, an x of 20 would put the edge at
  // -30, so x becomes 50. The right and bottom tests come last and win if the coin is larger than
  // the screen.
  if (x + c.left < 0) x = -c.left;
  if (y + c.top < 0) y = -c.top;
  if (x + c.right > g.gamewidth) x = g.gamewidth - c.right;
  if (y + c.bottom > g.gameheight) y = g.gameheight - c.bottom;
  g.coinpos = TPoint{x, y};
  g.coinpopped = true;
  const std::string name = g.rooms.inrange(g.coinroomidx) ? g.rooms[g.coinroomidx].name : std::string();
  docommand("coinsub(" + name + ";" + inttostr(g.coinfadetime) + ")");
  return true;
}

bool cmdcoinreturn(Tstatement&) {
  g.coinvisible = false;
  return true;
}

bool cmdrealcoinreturn(Tstatement&) {
  if (!g.coinactive) return true;
  g.menuroomopen = false;
  g.coinactive = false;
  if (g.rooms.inrange(g.coinroom)) getblock(g.rooms[g.coinroom].skript, "exit", false, "on");
  g.coinpos = TPoint{0, 0};
  // From here on popupcoin works again.
  g.coinpopped = false;
  return true;
}

}  // namespace vm
