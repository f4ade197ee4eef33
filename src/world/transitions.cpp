// Rooms in the step: the overlay fades (subroom, coin room, menu, text-scene
// box), slide-in offsets, the taskbar slide, following the focus character
// to its room, and the room transitions with their enter, loop and exit
// blocks.
#include <algorithm>

#include "sys/audio.h"
#include "script/script.h"
#include "core/convert.h"
#include "loader/loader.h"
#include "state/fields.h"
#include "state/lookups.h"
#include "world/world_local.h"

namespace vm {

namespace {

Integer alphabits(int a) { return static_cast<Integer>(static_cast<std::uint32_t>(a & 0xFF) << 24); }

// One overlay's fade: the count rises while visible up to len and falls
// while hidden; once it is 0, close runs (when the overlay is still open).
void overlayfade(bool visible, Integer& count, Integer len, bool open, const char* close, Integer& color,
                 Byte& alpha) {
  if (visible && count < len) ++count;
  if (!visible) {
    if (count > 0) {
      --count;
    } else if (open) {
      docommand(close);
    }
  }
  if (len != 0) {
    const int v = roundint(255.0 / len * count);
    alpha = static_cast<Byte>(v);
    color = static_cast<Integer>(static_cast<std::uint32_t>(alphabits(v)) + 0xFFFFFFu);
  } else {
    alpha = 255;
    color = static_cast<Integer>(0xFFFFFFFFu);
  }
}

// The fade-in step of each style; 0 is direct.
int fadeinstep(int style) {
  switch (style) {
    case 1:
    case 2:
      return 11;
    case 3:
    case 5:
      return 7;
    case 4:
      return 3;
    case 6:
      return 8;
    case 7:
      return 3;
    default:
      return 0;
  }
}

bool firstfadeinstep() {
  const int p = g.fadeprogress;
  return p == -130 || (p == -10 && g.screenchange > 5) || (p == 90 && g.screenchange == 4);
}

// The loop blocks of the shown room replace those of the room before.
void queueloop(TStringList& queue, const TStringList& script, const char* name, std::string& text) {
  queue.Clear();
  getblock(script, name, false, "on");
  text = queue.Count() > 0 ? queue[0] : std::string();
}

void startfadein() {
  const TStringList& script = g.rooms[g.activeroom].skript;
  getblock(script, "enter", false, "on");
  queueloop(g.loop1queue, script, "loop1", g.loop1text);
  bracetable(1, g.loop1text);
  g.ctxcolumn[3] = 1;
  g.ctxcolumn[2] = 1;
  queueloop(g.loop2queue, script, "loop2", g.loop2text);
  g.ctxline[3] = 0;
  g.ctxline[2] = 0;
  bracetable(2, g.loop2text);
  g.waitloop1 = 0;
  g.waitloop2 = 0;
}

void fadein() {
  // Only a loaded room fades in; without one there is nothing to show.
  if (!g.rooms.inrange(g.activeroom)) return;
  if (firstfadeinstep()) startfadein();
  const int step = fadeinstep(g.screenchange);
  if (step == 0) {
    g.fadestate = Tfadestate::voll;
  } else if (g.fadeprogress < 255) {
    g.fadeprogress = g.fadeprogress + step > 254 ? 255 : g.fadeprogress + step;
  } else {
    g.fadestate = Tfadestate::voll;
  }
  if (g.fadestate == Tfadestate::voll && g.nextscreenchange != -1) {
    g.screenchange = g.nextscreenchange;
    g.nextscreenchange = -1;
  }
}

// True when the fade-out has reached "leer" in this step.
bool fadeout() {
  auto fall = [](int by, int floor) {
    if (g.fadeprogress > floor) {
      g.fadeprogress = std::max(g.fadeprogress - by, 0);
      return false;
    }
    return true;
  };
  bool empty = false;
  switch (g.screenchange) {
    case 1:
    case 2:
      empty = fall(11, 1);
      break;
    case 3:
    case 5:
      empty = fall(7, 1);
      break;
    case 4:
      if (g.fadeprogress > 90) {
        g.fadeprogress -= 3;
      } else {
        empty = true;
      }
      break;
    case 6:
    case 7: {
      const bool roomchange = lowercase(g.pendingcommand.substr(0, 8)) == "loadroom";
      empty = fall(roomchange ? 50 : 5, 0);
      break;
    }
    default:
      empty = true;
  }
  if (empty) g.fadestate = Tfadestate::leer;
  return empty;
}

void leaveroom() {
  const int left = g.activeroom;
  if (g.rooms.inrange(left)) getblock(g.rooms[left].skript, "exit", false, "on");
  for (int j = 1; j <= 127; ++j) {
    // Read first: only characters that speak are reached for writing, and
    // so rebuilt at the next reset of the state.
    const Rroomchar& c = std::as_const(g.roomchars)[j];
    if (c.speaktime == 0 && c.speaktext.empty()) continue;
    g.roomchars[j].speaktime = 0;
    g.roomchars[j].speaktext.clear();
  }
  for (audio::handle h : g.speechchannels) {
    if (h != 0) audio::audiolayer().channelstop(h);
  }
  g.waitloop1 = 9999;
  g.waitloop2 = 9999;
  releasepictures("roo");
  if (g.rooms.inrange(left)) {
    const Rroom& room = std::as_const(g.rooms)[left];
    const int maxobj = std::clamp(room.maxobj, 0, Rroomobjects::high);
    for (int o = 1; o <= maxobj; ++o) {
      const Rroomobj& obj = room.objekt[o];
      if (obj.instance.empty() || !g.objects.inrange(obj.sourcenum)) continue;
      Robjframes& frames = g.objects[obj.sourcenum].frame;
      for (int f = 1; f <= Robjframes::high; ++f) {
        if (!frames.allocated(f)) continue;
        frames[f].image1num = -99;
        frames[f].image2num = -99;
      }
    }
  }
  g.hovernamefor = "none";
  g.hovertarget = "jaaaaaaa";
  g.activeroom = -1;
  g.infotext.clear();
  // States set for objects of rooms off screen take effect now.
  const int rooms = std::clamp(g.roomcount, 0, decltype(g.rooms)::high);
  for (int r = 1; r <= rooms; ++r) {
    Rroom& room = g.rooms[r];
    if (room.name.empty()) continue;
    const int maxobj = std::clamp(room.maxobj, 0, Rroomobjects::high);
    for (int o = 1; o <= maxobj; ++o) {
      if (!room.objekt.allocated(o)) continue;
      Rroomobj& obj = room.objekt[o];
      if (obj.inst_zustand != -1) {
        obj.zustand = obj.inst_zustand;
        obj.inst_zustand = -1;
      }
    }
  }
  if (g.pendingcommand == "\"loadgame\"") {
    // The load that faded the room out is finished now, from the slot it kept.
    loadgame(pendingslotvalue);
    g.pendingcommand.clear();
  } else if (!g.pendingcommand.empty()) {
    g.pendingcountdown = 5;
  }
}

}  // namespace

void overlayfades() {
  overlayfade(g.subroomvisible, g.subroomfadecount, g.subroomfadelen, g.subroomopen, "realreturn", g.subroomcolor,
              g.subroomalpha);
  overlayfade(g.coinvisible, g.coinfadecount, g.coinfadelen, g.coinactive, "realcoinreturn", g.coincolor,
              g.coinalpha);
  if (g.menushown) {
    if (g.menufadecount < g.menufadelen) ++g.menufadecount;
  } else if (g.menufadecount > 0) {
    --g.menufadecount;
  } else {
    g.menuopen = false;
  }
  if (g.menufadelen != 0) {
    const int v = roundint(255.0 / g.menufadelen * g.menufadecount);
    g.menualpha = static_cast<Byte>(v);
    g.menufillcolor = alphabits(v / 3);
    g.menuframecolor = alphabits(v);
  } else {
    g.menuframecolor = static_cast<Integer>(0xFF000000u);
    g.menufillcolor = static_cast<Integer>(0x88000000u);
    g.menualpha = 255;
  }
  if (g.textmode.intextscene) {
    if (g.tsvisible && g.tsfadecount < g.tsfadelen) ++g.tsfadecount;
    if (!g.tsvisible && g.tsfadecount > 0) --g.tsfadecount;
    if (g.tsfadecount == 0 && g.tsclosing) {
      g.textmode.intextscene = false;
      g.tsclosing = false;
    }
    if (g.tsfadelen != 0) {
      const int v = roundint(255.0 / g.tsfadelen * g.tsfadecount);
      g.tsalpha = static_cast<Byte>(v);
      g.tscolor = alphabits(v);
    } else {
      g.tscolor = static_cast<Integer>(0xFF000000u);
      g.tsalpha = 255;
    }
  }
}

void slideoffsets() {
  auto decay = [](Integer& d) {
    if (d == 0) return;
    if (d > 0) d -= 12;
    if (d < 0) d += 12;
  };
  decay(g.slidedistance.x);
  decay(g.slidedistance.y);
  g.slideoffset.x = roundint(g.gamewidth / 250.0 * g.slidedistance.x);
  g.slideoffset.y = roundint(g.gameheight / 250.0 * g.slidedistance.y);
}

void taskbarslide() {
  if (!g.taskbaron) return;
  const int hidden = g.taskbarheight - g.taskbarvisiblepart;
  if (g.taskbarmode == 1) {
    g.taskbarslide = g.taskbarpopped ? 0 : hidden;
  } else if (g.taskbarmode > 1) {
    if (g.taskbarpopped && g.taskbarslide > 0) g.taskbarslide = std::max(g.taskbarslide - g.taskbarstep, 0);
    if (!g.taskbarpopped && g.taskbarslide < hidden) g.taskbarslide = std::min(g.taskbarslide + g.taskbarstep, hidden);
  }
  g.taskbaroffset = g.taskbarattop ? -g.taskbarslide : g.taskbarslide;
}

void followfocusroom() {
  if (g.cutmode.incutscene || g.focuschar == "\"none\"") return;
  if (g.fadestate != Tfadestate::voll && g.fadestate != Tfadestate::leer) return;
  const int j = roomcharindex(g.focuschar);
  if (j == -1) return;
  const std::string& where = g.roomchars[j].iswhere;
  if (g.rooms.inrange(g.activeroom) && g.rooms[g.activeroom].name == where) return;
  const int r = findroom(where);
  // A character whose room does not exist asks for no room: loading
  // nothing would be asked for again every step.
  if (r == -1) return;
  docommand("loadroom (\"" + g.rooms[r].name + "\")");
}

void roomtransitions() {
  if (g.fadestate == Tfadestate::fadein) {
    fadein();
  } else if (g.fadestate == Tfadestate::fadeout) {
    if (fadeout()) leaveroom();
  }
}

}  // namespace vm
