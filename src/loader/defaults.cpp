// The state every new game starts from, set by the loader once all members
// are read (and stored as the restart point right after).
//
// Sections: room characters and scripts - variables and texts - inventories
// and the first cutscene - screen effects, bolts and particles - script
// contexts and queues
#include <numbers>

#include "core/clock.h"
#include "core/convert.h"
#include "loader/loader_local.h"
#include "state/fields.h"
#include "state/globals.h"
#include "state/lookups.h"

namespace vm {

namespace {

// The first scripts slot with the name, or -1.
int scriptslot(const std::string& name) { return findfirst(std::as_const(g.scripts), &Rcutscene::name, name); }

// ---- room characters and scripts ----------------------------------------------------------
// The start cell of each room character, in the grid of the first room of
// its name; a character whose room is not found keeps the cell size of the
// one before it.
void startcells() {
  Tnameindex rooms;
  rooms.build(g.rooms, [](const Rroom& r) -> const std::string& { return r.name; });
  for (int i = 1; i <= g.roomcharcount && i <= g.roomchars.high; ++i) {
    Rroomchar& c = g.roomchars[i];
    const int m = rooms.first(c.iswhere);
    if (m >= 1 && m <= g.roomcount) g.cellsize = g.rooms[m].doppelwalkmap ? g.finecell : g.coarsecell;
    c.walkto = TPoint{truncint(c.position.x / g.cellsize) + 1, truncint(c.position.y / g.cellsize) + 1};
    c.lastpos = c.walkto;
  }
}

void mainscriptandmenu() {
  if (!g.mainscriptname.empty()) {
    g.mainscript = scriptslot(g.mainscriptname);
    if (g.mainscript > 0) mainbracetable(g.mainscript);
  }
  if (findfirst(std::as_const(g.rooms), &Rroom::name, g.menuroomname) == -1) g.usemenuroom = false;
}

// ---- variables and texts -------------------------------------------------------------------
void variablesandtexts() {
  for (RGroup& gr : g.groups) {
    gr.name.clear();
    for (auto& o : gr.objs) o.clear();
  }
  for (Rgameint& v : g.gameints) v = Rgameint{};
  for (RTextline& t : g.textlines) {
    t.name.clear();
    t.realtext.clear();
    t.showntext.clear();
    t.bindtext.clear();
    t.zeigen = false;
    t.pos = TPoint2{1.0f, 1.0f};
    t.fontnum = 1;
    t.binded = 0;
    t.farbe = static_cast<TColor>(g.infocolor);
    t.sollpos = TPoint{1, 1};
    t.movetime = 0;
    t.speedxy = TPoint2{};
    t.align = 0;
  }
  for (int i = 1; i <= g.roomchars.high; ++i) {
    Rroomchar& c = g.roomchars[i];
    if (c.instance.empty()) continue;
    // A character without a definition keeps its zoom values.
    if (g.characters.inrange(c.sourcenum)) c.charzoom_ist = c.charzoom_soll = g.characters[c.sourcenum].charzoom;
  }
  for (int i = 1; i <= 15000; ++i) g.imagetable[i].name.clear();
  for (int i = 1; i <= 10; ++i) g.soundnames[i].clear();
  g.speechslot = 3;
}

// ---- inventories and the first cutscene -------------------------------------------------------
void inventoriesandcutscene() {
  for (int k = 1; k <= 5; ++k) {
    g.globalinventory[k].Clear();
    g.globalinventorycount[k].Clear();
    g.globalinventorypos[k] = 1;
  }
  g.cutscenehides = true;
  g.focuschar = "\"none\"";
  g.extractedsounds.Clear();
  g.cutmode.incutscene = true;
  g.cutmode.fakecut = false;
  g.cutmode.jumpover = false;
  g.cutmode.lastmusic.clear();
  g.cutmode.lastroom.clear();
  g.cutmode.name_of_scene = g.startscript;
  g.cutmode.position = Rlinecol{0, 1};
  const int start = scriptslot(g.startscript);
  if (start > 0) preextractsounds("cut", start);
  g.mainpos = Rlinecol{0, 1};
  for (int i = 1; i <= 106; ++i) {
    g.ctxcolumn[i] = 1;
    g.ctxline[i] = 0;
  }
  g.loop2started = true;
}

// ---- screen effects, bolts and particles -------------------------------------------------------
void effects() {
  Reffects& e = g.effects;
  for (bool* on : {&e.fog,        &e.negative,     &e.noise,   &e.colornoise,  &e.scanlines,  &e.monitor, &e.super8,
                   &e.slowmotion, &e.flip,         &e.mirror,  &e.pixelate,    &e.glow,       &e.heat,    &e.underwater,
                   &e.motionblur, &e.ghostcapture, &e.drugged, &e.classicdark, &e.whiteflash, &e.zoom}) {
    *on = false;
  }
  e.noiseframe = 0;
  e.colornoiseframe = 0;
  e.monitorline = 0;
  e.heatcount = 0;
  e.lastspeed = 50.0;
  for (auto& c : e.corners) c = TPoint{};
  e.zoomnow = 100;
  e.monitorcount = 1;
  for (int i = 1; i <= 3; ++i) {
    e.scratchx[i] = vm::random(g.gamewidth);
    e.scratchspeed[i] = 0;
  }
  e.flicker = 1;
  e.flickerup = true;
  e.dustcount = 5;
  e.ghostkeepcorners = true;  // the corners are at rest
}

void boltsandparticles() {
  for (Rbolt& b : g.bolts) {
    b.active = false;
    b.x1 = b.y1 = 10.0f;
    b.x2 = b.y2 = 200.0f;
    b.color = 0xFFFFFF;
    b.points = 5;
    b.jitter = 20;
    for (auto& p : b.now) p = TPoint2{1.0f, 1.0f};
    b.interval = 2;
    b.countdown = 1;
  }
  g.particleset.active = false;
  g.particleset.speed = -1;  // no particle set defined
  g.particleset.source = -1;
  g.particleset.layer = 1;   // in front
  for (Rparticle& p : g.particles) p.active = false;
}

// ---- script contexts and queues ------------------------------------------------------------
void contextsandqueues() {
  for (Rfunction& f : g.functionslots) {
    f.scriptname.clear();
    f.warten = 0;
    f.scriptpart.Clear();
    f.loop2style = false;
    f.switch_ = false;
  }
  for (Rkeystate& k : g.keystates) k = Rkeystate{0, 0, -1};
  g.textmode.intextscene = false;
  g.textmode.zwischen.Clear();
  for (int s = 1; s <= g.scripts.high; ++s) {
    if (g.scripts[s].name.empty()) continue;
    for (auto& level : g.textmode.rows[s]) {
      for (auto& row : level) row = -1;
    }
  }
  g.fadestate = Tfadestate::leer;
  g.eventqueue.Clear();
  g.enterexitqueue.Clear();
  g.loop1queue.Clear();
  g.loop2queue.Clear();
  for (int i = 1; i <= g.timercounts.high; ++i) {
    g.timercounts[i] = 0;
    g.timercommands[i].clear();
  }
  g.animation.name.clear();
  g.animation.active = false;
  g.animation.count = 0;
  for (auto& i : g.animation.images) i = -1;
  g.loadedcharnames.Clear();
  g.loadedcharsources.Clear();
  g.loadedcharstates.Clear();
  g.slideoffset = TPoint{};
  g.slidedistance = TPoint{};
}

}  // namespace

void setloaddefaults() {
  g.lastclock = 0;
  g.mousexy = TPoint{};
  g.taskbarstep = g.gameheight / 50;
  for (auto& r : g.recentnums) r.name = std::string(25, '-');
  g.textentry.active = false;
  g.tsclosing = false;
  g.degtorad = std::numbers::pi / 180;
  g.pendingcountdown = 0;
  g.numwarnings.Clear();
  startcells();
  mainscriptandmenu();
  variablesandtexts();
  inventoriesandcutscene();
  effects();
  boltsandparticles();
  contextsandqueues();
}

}  // namespace vm
