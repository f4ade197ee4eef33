// Characters in the step: their pictures loaded and released, speech timing,
// and the per-character update (links, zoom, sliding between cells, facing
// and turning, walk-cell scripts, walking, talking, idling, waits).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "sys/audio.h"
#include "script/script.h"
#include "core/clock.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "sys/host.h"
#include "sys/imagelist.h"
#include "world/walking.h"
#include "world/world_local.h"

namespace vm {

namespace {

// Null when the character's source number is out of range. The callers cope with that: walk speed
// falls back to 1 and no talking frames are found.
const Rcharacter* definition(const Rroomchar& c) {
  return g.characters.inrange(c.sourcenum) ? &std::as_const(g.characters)[c.sourcenum] : nullptr;
}

// The standing states 1 to 3 and 33, and their talking forms 7 to 9 and 35. Walking states are
// left out, so turns on request and wait releases hold off until the character stands.
bool resting(int state) { return state < 4 || state == 7 || state == 8 || state == 9 || state == 33 || state == 35; }

bool hasfirstframe(const Rcharacter* def, int state) {
  if (!def || state < 1 || state > 36) return false;
  // Each state owns 30 consecutive frames, so state 7 starts at frame 181. One picture name in the
  // first frame is enough for the state to count as present.
  const int f = (state - 1) * 30 + 1;
  return def->frame.allocated(f) && (!def->frame[f].image1.empty() || !def->frame[f].image2.empty());
}

// ---- walk sounds ------------------------------------------------------------------------

void makewalksound(int slot, const std::filesystem::path& file) {
  Rroomchar& c = g.roomchars[slot];
  audio::Taudiolayer& layer = audio::audiolayer();
  const audio::handle decoder = layer.streamcreatefile(file, audio::streamdecode);
  if (decoder == 0) return;
  audio::Tchannelinfo info;
  layer.channelgetinfo(decoder, info);
  // The decoder is stored before the output stream is created, so it is in place when the stream
  // procedure first looks for it. Atomic stores keep another thread from reading a half-written
  // value.
  std::atomic_ref<audio::handle>(c.walksound_decode).store(decoder);
  const audio::handle stream = layer.streamcreate(info.freq, info.chans, info.flags & ~audio::streamdecode,
                                                  walksoundproc, walksounduser(slot));
  std::atomic_ref<audio::handle>(c.walksound).store(stream);
  std::atomic_ref<Int64>(c.walksound_padding).store(layer.channelseconds2bytes(stream, 8.0));
  c.walksound_on = stream != 0;
  if (g.dspeffects.inrange(g.currentdsp)) {
    const int typ = g.dspeffects[g.currentdsp].typ;
    if (typ >= 1 && typ <= 3) {
      c.walksound_dsp = layer.channelsetfx(stream, static_cast<audio::Tfxkind>(typ), 0);
      applydsp(c.walksound_dsp, g.currentdsp);
    }
  }
  float freq = 0;
  layer.channelgetattribute(stream, audio::Tattrib::freq, freq);
  // The unscaled rate is kept because speedandpitch passes it as the base each time the timer
  // speed changes.
  c.walksound_freq = freq;
  // A timer speed of 50 plays at the natural rate, so 44100 at speed 100 becomes 88200. The cap of
  // 125 limits this to two and a half times, even at the speed of a skipped cutscene.
  const double speed = std::min<double>(host().timerspeed(), 125);
  layer.channelsetattribute(stream, audio::Tattrib::freq, static_cast<float>(roundint(freq / 50.0 * speed)));
  c.iswalking = false;
}

// The loader and the character commands build walk sounds through the step's stream
// procedure; this file is linked wherever the step is.
const bool walksoundregistered = (walksoundmaker = makewalksound, true);

void walksound(Rroomchar& c, bool walking) {
  if (!c.walksound_on || !c.moveable) return;
  audio::Taudiolayer& layer = audio::audiolayer();
  // Acts only when walking starts or stops; otherwise the rewind would restart the sound in every
  // step. Starting also renews the padding and turns on looping before playback begins.
  if (walking && !c.iswalking) {
    layer.channelsetposition(c.walksound_decode, 0, audio::Tposmode::bytes);
    std::atomic_ref<Int64>(c.walksound_padding).store(layer.channelseconds2bytes(c.walksound, 8.0));
    layer.channelflags(c.walksound_decode, audio::sampleloop, audio::sampleloop);
    layer.channelplay(c.walksound, true);
    c.iswalking = true;
  } else if (!walking && c.iswalking) {
    layer.channelstop(c.walksound_decode);
    c.iswalking = false;
  }
}

// ---- the per-character update -------------------------------------------------------------

void follow(Rroomchar& c) {
  static std::vector<Robjref> refs;
  findobjects(c.linkedto, true, refs);
  for (const Robjref& r : refs) {
    const Rroomobj& o = std::as_const(g.rooms)[r.room].objekt[r.obj];
    const int x = roundint(o.position.x);
    const int y = roundint(o.position.y);
    // The character moves by the object's change, not to its position, so its offset from the
    // object survives. With linkx at 100 and the object now at 103, it shifts by 3.
    if (x != c.linkx) {
      c.position.x += static_cast<Single>(x - c.linkx);
      c.linkx = x;
    }
    if (y != c.linky) {
      c.position.y += static_cast<Single>(y - c.linky);
      c.linky = y;
    }
  }
}

// Brings the remaining offset toward zero by v. What v overshoots goes into rest with its sign: an
// offset of 2 with v 3 leaves 0 and a rest of -1, which walk adds to the next cell's offset so
// that speed stays even across cells.
void slide(Single& pixel, Single& rest, double v) {
  if (pixel < 0) {
    if (pixel + v < 0) {
      pixel = static_cast<Single>(pixel + v);
    } else {
      rest = static_cast<Single>(pixel + v);
      pixel = 0;
    }
  } else if (pixel > 0) {
    if (pixel - v > 0) {
      pixel = static_cast<Single>(pixel - v);
    } else {
      rest = static_cast<Single>(pixel - v);
      pixel = 0;
    }
  }
}

// A reversal passes through a side view first. The delay of 3 blocks facewalk from turning again
// until it has run out, so the side view lasts three steps.
void turn(Rroomchar& c, int from, int via, int to) {
  if (c.startdirection == from) {
    c.startdirection = static_cast<Byte>(via);
    c.turndelay = 3;
  } else {
    c.startdirection = static_cast<Byte>(to);
  }
}

void facewalk(Rroomchar& c) {
  if (c.turndelay == 0) {
    const int dx = c.nextstep.x;
    const int dy = c.nextstep.y;
    if (dx > 0) turn(c, 4, 1, 3);
    if (dx < 0) turn(c, 3, 2, 4);
    // The vertical tests come last and override the horizontal ones on a diagonal: a step of (1,
    // 1) ends facing 1, not 3.
    if (dy >= dx && dy > 0) turn(c, 2, 4, 1);
    if (dy <= dx && dy < 0) turn(c, 1, 3, 2);
  }
  if (c.turndelay > 0) --c.turndelay;
}

// Walk-cell scripts are read from the character's own room: for
// characters in the shown room that is the room shown, and one in no room
// enters no scripted cell.
void walkcellscripts(int j, Rroomchar& c, int room, double cs) {
  // The position already lies on the cell being entered, so subtracting the remaining offset gives
  // the place where the character appears. Comparing with lastpos queues a cell's script once per
  // entry, not in every step spent there.
  const int cx = positioncell(c.position.x - c.walkpixel.x, cs);
  const int cy = positioncell(c.position.y - c.walkpixel.y, cs);
  if (cx == c.lastpos.x && cy == c.lastpos.y) return;
  if (room != -1 && cx >= 1 && cx <= 192 && cy >= 1 && cy <= 96) {
    const Rroom& r = std::as_const(g.rooms)[room];
    if (r.walkmap[cx][cy].hasscript) {
      if (const TStringList* lines = r.findcellscript(cx, cy)) {
        // The c1 and c2 entries carry the slot number and enclose the cell's lines, so the queue
        // knows which character they belong to.
        g.enterexitqueue.Add("c1(" + inttostr(j) + ")");
        for (const std::string& l : *lines) g.enterexitqueue.Add(l);
        g.enterexitqueue.Add("c2(" + inttostr(j) + ")");
      }
    }
  }
  c.lastpos = TPoint{cx, cy};
}

void walk(int j, Rroomchar& c, double cs) {
  // A new step is taken only once both offsets are used up; until then the character is still
  // sliding into its cell.
  if (!c.moveable || c.islinked || c.walkpixel.x != 0 || c.walkpixel.y != 0) return;
  const TPoint d = walkstep(j, positioncell(c.position.x, cs), positioncell(c.position.y, cs), c.walkto);
  c.nextstep = d;
  auto axis = [&c, cs](int step, Single& pos, Single& pixel, Single& rest) {
    if (step != 0) {
      // The position jumps to the next cell at once and the offset hides the jump. With cells of
      // 8, a step of 1 and a rest of -1, the position grows by 8 and the offset becomes 7.
      pos = static_cast<Single>(pos + step * cs);
      pixel = static_cast<Single>(step * cs + rest);
      rest = 0;
      if (c.aktionbackup > 0) c.aktionbackup = 0;
    } else {
      // An axis without a step drops its rest, so an old overshoot cannot shorten a later move.
      rest = 0;
    }
  };
  axis(d.x, c.position.x, c.walkpixel.x, c.walkrest.x);
  axis(d.y, c.position.y, c.walkpixel.y, c.walkrest.y);
  if (d.x == 0 && d.y == 0) c.isrunning = false;
}

// True when the character walks (not standing on its target cell).
bool walkorstand(Rroomchar& c, const Rcharacter* def, double cs) {
  const bool stands = c.walkpixel.x == 0 && c.walkpixel.y == 0 && positioncell(c.position.x, cs) == c.walkto.x &&
                      positioncell(c.position.y, cs) == c.walkto.y;
  // While a backup is set, a state other than 13 or 14 is left untouched, but the result still
  // tells walksound whether the character has arrived.
  if (c.aktionbackup != 0 && c.aktion != 13 && c.aktion != 14) return !stands;
  const bool left = c.startdirection == 4;
  const bool useleft = def && def->useleft;
  if (stands) {
    if (!((c.aktion == 13 || c.aktion == 14) && c.aktionbackup != 0))
      c.aktion = left ? (useleft ? 33 : 3) : c.startdirection;
  } else if (c.moveable && !c.islinked) {
    // Directions 1 to 3 stand in states 1 to 3 and walk in 4 to 6. Left, direction 4, shares 3 and
    // 6 with right unless the definition has its own left frames, 33 and 34.
    c.aktion = left ? (useleft ? 34 : 6) : c.startdirection + 3;
  }
  return !stands;
}

void talk(Rroomchar& c, const Rcharacter* def) {
  if (c.speaktime <= 0) return;
  // Talking lies six states above: standing 2 becomes 8, walking 5 becomes 11. It must follow
  // walkorstand, which sets the state this builds on. Without frames for the talking state, the
  // old one stays.
  int t = c.aktion + 6;
  if (def && def->useleft && c.startdirection == 4) t = c.aktion == 33 ? 35 : 36;
  if (hasfirstframe(def, t)) c.aktion = t;
}

void idle(Rroomchar& c) {
  // Cutscenes, dialogue and fades keep putting the counter back, so it cannot run out during them.
  if (g.cutmode.incutscene || g.textmode.intextscene || g.fadestate != Tfadestate::voll) c.boredcount1 = 1000;
  if (c.aktion < 4 && c.boredcount1 > 0) --c.boredcount1;
  if (c.hasbored && c.boredcount1 == 1) c.lookto = 1;
  // At 0 the command still waits for a pending turn, since lookto returns to 999 only when the
  // turn is done. The second counter picks -2 for 0, 5, 10 and so on, and -3 for the rest.
  if (c.boredcount1 == 0 && c.lookto == 999) {
    docommand("setchar(\"" + c.instance + "\" ; " + (c.boredcount2 % 5 == 0 ? "-2)" : "-3)"));
    ++c.boredcount2;
  }
  if ((c.boredcount1 == 0 && c.lookto == 999) || c.aktion > 3) c.boredcount1 = 1000 + random(250);
}

void look(Rroomchar& c) {
  // A turn in progress is left to finish; facewalk counts its delay down.
  if (c.turndelay != 0 || !resting(c.aktion)) return;
  auto to = [&c](int from, int via, int dir) {
    // From the opposite side, lookto stays set so a later step completes the turn. Facing 2 with
    // lookto 1 gives 4 now and 1 three steps later, when 999 marks the request as done.
    if (c.startdirection == from) {
      c.startdirection = static_cast<Byte>(via);
      c.turndelay = 3;
    } else {
      c.startdirection = static_cast<Byte>(dir);
      c.lookto = 999;
    }
  };
  switch (c.lookto) {
    case 1:
      to(2, 4, 1);
      break;
    case 2:
      to(1, 3, 2);
      break;
    case 3:
      to(4, 2, 3);
      break;
    case 4:
      to(3, 1, 4);
      break;
    default:
      break;
  }
}

void releasewaits(Rroomchar& c) {
  // A wait ends only when the character neither walks nor has a turn pending.
  if (!resting(c.aktion) || c.lookto != 999) return;
  auto release = [](Integer& wait, Boolean& flag) {
    // -1 marks a wait on a character, and the flag says that it is this one. Both must hold, so a
    // wait of another kind keeps its value.
    if (wait == -1 && flag) {
      wait = 0;
      flag = false;
    }
  };
  release(g.waitcut, c.dowait);
  release(g.waitmain, c.dowait4);
  release(g.waitloop1, c.dowait2);
  release(g.waitloop2, c.dowait3);
  for (int n = 1; n <= 100; ++n) release(g.functionslots[n].warten, c.dowait5[n]);
}

void updatecharacter(int j) {
  Rroomchar& c = g.roomchars[j];
  const Rcharacter* def = definition(c);
  const int room = findroom(c.iswhere);
  const double cs = setcellsize(room);
  if (c.islinked) follow(c);
  if (c.charzoom_ist < c.charzoom_soll) ++c.charzoom_ist;
  if (c.charzoom_ist > c.charzoom_soll) --c.charzoom_ist;
  // A walk speed below 1 would slide a cell in no time at all: one step a cell.
  const double walkspeed = std::max(def ? def->walkspeed : 1, 1);
  // A larger walkspeed means slower walking: cells of 8, walkspeed 10 and zoom 1 give 0.8 a step,
  // or ten steps a cell. Half the zoom halves the distance.
  double v = cs / (walkspeed / c.zoom);
  if (cs == g.finecell) v *= 2;
  if (c.isrunning) v *= g.runfactor;
  // Sliding comes before walk, so a cell finished here can be followed by the next one in the same
  // step, using the rest just stored.
  slide(c.walkpixel.x, c.walkrest.x, v);
  slide(c.walkpixel.y, c.walkrest.y, v);
  facewalk(c);
  walkcellscripts(j, c, room, cs);
  walk(j, c, cs);
  const bool walking = walkorstand(c, def, cs);
  walksound(c, walking);
  talk(c, def);
  idle(c);
  if (c.turndelay == 0 && resting(c.aktion) && !c.lookbackup.empty()) {
    const std::string statement = std::move(c.lookbackup);
    // The field is emptied before the statement runs, so a new value set by the command is not
    // wiped out. A moved-from string is not guaranteed to be empty.
    c.lookbackup.clear();
    docommand(statement);
  }
  look(c);
  releasewaits(c);
}

// The pictures a definition's frames name.
std::vector<std::string> framepictures(const Rcharacter& def) {
  // Empty and repeated names are passed on as they are.
  std::vector<std::string> names;
  for (int f = 1; f <= Rcharframes::high; ++f) {
    if (!def.frame.allocated(f)) continue;
    names.push_back(def.frame[f].image1);
    names.push_back(def.frame[f].image2);
  }
  return names;
}

}  // namespace

void characterimages() {
  const std::string shown = g.rooms.inrange(g.activeroom) ? g.rooms[g.activeroom].name : std::string();
  for (int j = 1; j <= 127; ++j) {
    if (std::as_const(g.roomchars)[j].instance.empty()) continue;
    Rroomchar& c = g.roomchars[j];
    const bool here = !shown.empty() && c.iswhere == shown;
    if (here) {
      loadcharpictures(j);
      continue;
    }
    const Rcharacter* def = definition(c);
    if (def && def->memres) continue;
    const int k = g.loadedcharnames.IndexOf(c.instance);
    if (k == -1) continue;
    if (g.loadedcharstates[k] == "2") {
      // Names and states are parallel lists, so the same index must leave both.
      g.loadedcharnames.Delete(k);
      g.loadedcharstates.Delete(k);
      const int s = g.loadedcharsources.IndexOf(c.source);
      if (s != -1) g.loadedcharsources.Delete(s);
      // The search is repeated after one entry is removed: if the source is still listed, another
      // character uses it and the pictures stay. Only the last entry to go releases them.
      if (g.loadedcharsources.IndexOf(c.source) == -1 && def) {
        releasepictures("cha" + inttostr(j), framepictures(*def));
        Rcharframes& frames = g.characters[c.sourcenum].frame;
        for (int f = 1; f <= Rcharframes::high; ++f) {
          if (!frames.allocated(f)) continue;
          // The definition is shared, so this resets the frames for every character using it, and
          // none keeps a number of a released picture.
          frames[f].image1num = -99;
          frames[f].image2num = -99;
        }
      }
    } else if (g.loadedcharstates[k] == "0") {
      g.loadedcharstates[k] = "1";
    }
  }
}

bool anyonespeaks() {
  if (g.offspeechtime > 0) return true;
  for (int i = 1; i <= 127; ++i) {
    if (std::as_const(g.roomchars)[i].speaktime > 0) return true;
  }
  return false;
}

void speechtiming() {
  auto fading = [](int font) { return g.fontlist.inrange(font) ? g.fontlist[font].fading : 0; };
  auto fade = [](Integer& time, Integer& fadetime, int f) {
    --time;
    // The fade level climbs by one a step up to f, holds, and falls once less than f remains. With
    // f 10 and a time of 100 it reaches 10 after ten steps, starts falling when 9 are left and is
    // back at 0 when the time runs out.
    if (f < time && f > fadetime) ++fadetime;
    if (f > time) --fadetime;
  };
  for (int j = 1; j <= 127; ++j) {
    const Rroomchar& r = std::as_const(g.roomchars)[j];
    if (r.instance.empty() || r.speaktime <= 0) continue;
    Rroomchar& c = g.roomchars[j];
    fade(c.speaktime, c.fadetime, fading(c.speakfont));
  }
  if (g.offspeechtime > 0) fade(g.offspeechtime, g.offspeechfade, fading(g.mainfont));
}

void characterstep() {
  for (int j = 1; j <= 127; ++j) {
    if (!std::as_const(g.roomchars)[j].instance.empty()) updatecharacter(j);
  }
}

}  // namespace vm
