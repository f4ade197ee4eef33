// Animation frames in the step: the cursor, and the frames of characters,
// items, particles and room objects with their queued states and frame
// scripts.
#include <algorithm>
#include <utility>

#include "script/script.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "world/world_local.h"

namespace vm {

namespace {

// The frame rule for one state's counters; true on a frame change. ended
// is set when the state's last frame has run out (the caller consults its
// queue, then the counters of the ended state restart).
template <class T>
bool advance(T& step, T& pos, int speed, int count, bool& ended) {
  ended = false;
  // A frame entered with step 1 lasts speed calls: at speed 3 two calls raise step to 3 and the
  // third changes the frame. A speed of 1 or less changes it on each call.
  if (step < speed) {
    ++step;
    return false;
  }
  if (pos < count) {
    ++pos;
    step = 1;
    return true;
  }
  // Both counters are left as they are, so a caller that does not restart them gets the same end
  // reported on its next call.
  ended = true;
  return true;
}

const std::string* framescript(const Robjframes& frames, int state, int pos) {
  // All states share one table with 30 frames each, counted from 1: state 2, position 5 is frame
  // 35. A position above 30 would reach into the next state's frames, hence the range check.
  const int f = (state - 1) * 30 + pos;
  if (pos < 1 || pos > 30 || !frames.allocated(f)) return nullptr;
  return &frames[f].skriptzeile;
}

// ---- characters -------------------------------------------------------------------------

void animatecharacter(Rroomchar& c, const std::string& shown) {
  if (!g.characters.inrange(c.sourcenum) || c.aktion < 1 || c.aktion > 36) return;
  const Rcharacter& def = std::as_const(g.characters)[c.sourcenum];
  const int k = c.aktion;
  int speed = def.animspeed[k];
  // A factor of 2 turns a speed of 6 into 3, so the frames change twice as often. The test for a
  // positive factor also prevents a division by zero.
  if (c.isrunning && g.runfactor > 0) speed = roundint(speed / g.runfactor);
  bool ended = false;
  bool change = advance(c.anistep[k], c.anipos[k], speed, def.ani_count[k], ended);
  if (ended) {
    // zustandspeicher is a queue whose front is entry 1, with 0 for empty. The queue goes before
    // aktionbackup, which is used once and then cleared; with neither, the state simply loops.
    const int next = c.zustandspeicher[1];
    if (next > 0 && next <= 36) {
      c.aktion = next;
      c.anistep[next] = 1;
      c.anipos[next] = 1;
      for (int q = 1; q < 10; ++q) c.zustandspeicher[q] = c.zustandspeicher[q + 1];
      c.zustandspeicher[10] = 0;
    } else if (c.aktionbackup > 0 && c.aktionbackup <= 36) {
      c.aktion = c.aktionbackup;
      c.aktionbackup = 0;
    }
    // k is still the state that ended, even if aktion has moved on, so it starts afresh when it is
    // next entered.
    c.anistep[k] = 1;
    c.anipos[k] = 1;
  }
  if (change) c.doscriptline = true;
  if (c.doscriptline) {
    // The flag is cleared before the room is compared, so a frame script of a character elsewhere
    // is skipped and does not run late.
    c.doscriptline = false;
    if (!shown.empty() && c.iswhere == shown) {
      const int f = (c.aktion - 1) * 30 + c.anipos[c.aktion];
      if (c.anipos[c.aktion] >= 1 && c.anipos[c.aktion] <= 30 && def.frame.allocated(f)) {
        // The line is copied because the command may change the tables it was read from.
        const std::string line = def.frame[f].skriptzeile;
        if (!line.empty()) docommand(line);
      }
    }
  }
  // The mirror image shows the matching frame of the state facing the other way.
  const int o = oppositestate(k, c.sourcenum, c.speaktime);
  // The current state is left out because its counters have already been handled above. The
  // opposite state is derived from k, the state this call began with, and uses the same speed,
  // which keeps the two in step.
  if (o != c.aktion && o >= 1 && o <= 36) {
    bool oended = false;
    advance(c.anistep[o], c.anipos[o], speed, def.ani_count[o], oended);
    if (oended) {
      c.anistep[o] = 1;
      c.anipos[o] = 1;
    }
  }
}

// ---- items ------------------------------------------------------------------------------

bool inshowninventory(const std::string& item) {
  const int inv = g.currentinventory;
  if (inv < 1 || inv > 5) return false;
  // Without a controlled character the global inventories count, otherwise that character's own.
  if (g.focuschar == "\"none\"") return g.globalinventory[inv].IndexOf(item) != -1;
  const int j = roomcharindex(g.focuschar);
  return j != -1 && g.roomchars[j].inventory[inv].IndexOf(item) != -1;
}

void animateitem(RItem& it) {
  const int k = it.zustand;
  if (k < 1 || k > 10) return;
  bool ended = false;
  const bool change = advance(it.ani_step[k], it.ani_pos[k], it.animspeed[k], it.ani_count[k], ended);
  if (ended) {
    const auto next = static_cast<signed char>(it.zustand_speicher[1]);
    if (next >= 1 && next <= 10) {
      it.zustand = next;
      for (int q = 1; q < 10; ++q) it.zustand_speicher[q] = it.zustand_speicher[q + 1];
      it.zustand_speicher[10] = 0;
    }
    // zustand is the state just taken from the queue, or the old one when the queue gave none,
    // which then loops.
    it.ani_step[it.zustand] = 1;
    it.ani_pos[it.zustand] = 1;
  }
  if (change) it.doscriptline = true;
  if (!it.doscriptline) return;
  it.doscriptline = false;
  const int pos = it.ani_pos[it.zustand];
  // Each state has 50 entries, two for each of its 25 frames, and the script line is the second:
  // state 2, position 3 is entry 50 + 6 = 56.
  const int f = (it.zustand - 1) * 50 + 2 * pos;
  if (pos < 1 || pos > 25 || !it.frame.allocated(f)) return;
  const std::string line = it.frame[f];
  // The item's frames advance wherever it is, but its script runs only while the item is in the
  // inventory on show.
  if (!line.empty() && inshowninventory(it.name)) docommand(line);
}

// ---- room objects -----------------------------------------------------------------------

enum class Tobjroom { shown, taskbar, subroom, always, coin };

// Decides about frame scripts alone: the objects of a room that is not on show still advance their
// frames.
bool scriptsrun(Tobjroom kind) {
  const bool hidden = g.cutmode.incutscene && g.cutscenehides;
  switch (kind) {
    case Tobjroom::shown:
      return true;
    case Tobjroom::taskbar:
      return !hidden && !g.textmode.intextscene && g.taskbaron && !g.menuopen && !g.menuroomopen;
    case Tobjroom::subroom:
      return g.subroomopen;
    case Tobjroom::always:
      return !g.anyroomname.empty() && !hidden && !g.textmode.intextscene && !g.menuroomopen;
    case Tobjroom::coin:
      return g.coinactive;
  }
  return false;
}

void animateobject(Rroomobj& ob, Tobjroom kind) {
  if (!g.objects.inrange(ob.sourcenum) || ob.zustand < 1 || ob.zustand > 10) return;
  const Robj& def = std::as_const(g.objects)[ob.sourcenum];
  const int k = ob.zustand;
  bool ended = false;
  const bool change = advance(ob.ani_step[k], ob.ani_pos[k], def.animspeed[k], def.ani_count[k], ended);
  if (ended) {
    const auto next = static_cast<signed char>(ob.zustand_speicher[1]);
    // Unlike in the queues of characters and items, 0 is a real entry here and 255 marks an empty
    // one. A queued 0 ends the animation, because animateroom passes over objects in state 0.
    if (ob.zustand_speicher[1] != 255 && next < 11) {
      ob.zustand = next;
      if (next > 0) {
        ob.ani_step[next] = 1;
        ob.ani_pos[next] = 1;
      }
      for (int q = 1; q < 10; ++q) ob.zustand_speicher[q] = ob.zustand_speicher[q + 1];
      ob.zustand_speicher[10] = 255;
    }
    ob.ani_step[k] = 1;
    ob.ani_pos[k] = 1;
  }
  if (change) ob.doscriptline = true;
  if (!ob.doscriptline) return;
  ob.doscriptline = false;
  // The queue may just have set a state that has no frames, so the range is checked again before
  // counters and frames are indexed.
  if (ob.zustand < 1 || ob.zustand > 10) return;
  const std::string* line = framescript(def.frame, ob.zustand, ob.ani_pos[ob.zustand]);
  // A copy is passed, since the command may change the frame table that line points into.
  if (line && !line->empty() && scriptsrun(kind)) docommand(std::string(*line));
}

void animateroom(int r, Tobjroom kind) {
  if (r <= 0 || !g.rooms.inrange(r)) return;
  Rroom& room = g.rooms[r];
  const int maxobj = std::clamp(room.maxobj, 0, Rroomobjects::high);
  for (int o = 1; o <= maxobj; ++o) {
    if (!room.objekt.allocated(o)) continue;
    Rroomobj& ob = room.objekt[o];
    if (!ob.instance.empty() && ob.zustand > 0) animateobject(ob, kind);
  }
}

void animatecursorslot(int k) {
  if (k < 1 || k > 10) return;
  Rmouse& m = g.mousedata;
  bool ended = false;
  advance(m.ani_step[k], m.ani_pos[k], m.animspeed[k], m.ani_count[k], ended);
  if (ended) {
    m.ani_step[k] = 1;
    m.ani_pos[k] = 1;
  }
}

}  // namespace

// Gives the state facing the other way: 1 and 2, 4 and 5, 7 and 8, 10 and 11 are pairs. States 3,
// 6, 9 and 12 pair with 33 to 36 if the character has useleft and are otherwise their own
// opposite. Unlisted states give 2.
int oppositestate(int state, int character, int mode) {
  const Rcharacter* def =
      g.characters.inrange(character) ? &std::as_const(g.characters)[character] : nullptr;
  const bool useleft = def && def->useleft;
  int o = 2;
  switch (state) {
    case 1: o = 2; break;
    case 2: o = 1; break;
    case 4: o = 5; break;
    case 5: o = 4; break;
    case 7: o = 8; break;
    case 8: o = 7; break;
    case 10: o = 11; break;
    case 11: o = 10; break;
    case 16: o = 16; break;
    case 3: o = useleft ? 33 : 3; break;
    case 33: o = useleft ? 3 : 2; break;
    case 6: o = useleft ? 34 : 6; break;
    case 34: o = useleft ? 6 : 2; break;
    case 9: o = useleft ? 35 : 9; break;
    case 35: o = useleft ? 9 : 2; break;
    case 12: o = useleft ? 36 : 12; break;
    case 36: o = useleft ? 12 : 2; break;
    default: o = 2; break;
  }
  // A state counts as drawable when its first frame is allocated and names at least one image.
  auto shown = [def](int s) {
    const int f = (s - 1) * 30 + 1;
    return def && def->frame.allocated(f) && (!def->frame[f].image1.empty() || !def->frame[f].image2.empty());
  };
  // The replacement comes first and the check for pictures second: state 2 with mode 1 gives 1,
  // then 7, and goes back to 1 if state 7 has no picture.
  if (mode >= 1 && o == 1) o = 7;
  if (mode >= 1 && o == 2) o = 8;
  if (o == 7 && !shown(7)) o = 1;
  if (o == 8 && !shown(8)) o = 2;
  if (mode >= 1 && o == 4) o = 10;
  if (mode >= 1 && o == 5) o = 11;
  // The fallback is 1 or 2, not the 4 or 5 it was replaced from, and it also applies when mode is
  // 0.
  if (o == 10 && !shown(10)) o = 1;
  if (o == 11 && !shown(11)) o = 2;
  return o;
}

void animatecursor() {
  if (g.cutmode.incutscene) return;
  animatecursorslot(g.mousedata.currentbefehl);
  animatecursorslot(10);
}

void animationframes() {
  // A copy of the name, so frame scripts that run during the loop cannot change it. It is empty if
  // the active room is out of range, and then no character's frame script runs.
  const std::string shown = g.rooms.inrange(g.activeroom) ? g.rooms[g.activeroom].name : std::string();
  for (int j = 1; j <= 127; ++j) {
    if (!std::as_const(g.roomchars)[j].instance.empty()) animatecharacter(g.roomchars[j], shown);
  }
  const int items = std::clamp(g.itemcount, 0, decltype(g.items)::high);
  for (int i = 1; i <= items; ++i) {
    if (!g.items[i].name.empty()) animateitem(g.items[i]);
  }
  for (int i = decltype(g.particles)::low; i <= decltype(g.particles)::high; ++i) {
    const Rparticle& q = std::as_const(g.particles)[i];
    // Particles have neither a state queue nor frame scripts here, so a state that ends just
    // starts over.
    if (!q.active || !g.objects.inrange(q.source) || q.zustand < 1 || q.zustand > 10) continue;
    Rparticle& p = g.particles[i];
    const Robj& def = std::as_const(g.objects)[p.source];
    bool ended = false;
    advance(p.ani_step[p.zustand], p.ani_pos[p.zustand], def.animspeed[p.zustand], def.ani_count[p.zustand], ended);
    if (ended) {
      p.ani_step[p.zustand] = 1;
      p.ani_pos[p.zustand] = 1;
    }
  }
  // The room indexes are read one call at a time, so a script run for one room can change which
  // room a later call animates.
  animateroom(g.activeroom, Tobjroom::shown);
  animateroom(g.taskbarroom, Tobjroom::taskbar);
  animateroom(g.subroomindex, Tobjroom::subroom);
  animateroom(g.anyroom, Tobjroom::always);
  animateroom(g.coinroom, Tobjroom::coin);
}

}  // namespace vm
