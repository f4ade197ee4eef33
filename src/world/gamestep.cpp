// The logic step: engine-state dispatch, then the in-game items in order.
#include "world/world.h"

#include "core/base.h"
#include "core/clock.h"
#include "loader/loader.h"
#include "script/script.h"
#include "state/globals.h"
#include "sys/host.h"
#include "sys/instancelock.h"
#include "world/world_local.h"

namespace vm {

namespace {

// One copy of a game per user: the lock named after the title. Start-up
// may have taken it already (before it touched the temp game folder).
void takeinstancelock() {
  if (g.instancemutex != -1) return;
  try {
    g.instancemutex = instancelock().acquire(g.gametitle);
  } catch (const TEngineError& e) {
    host().messagebox(e.what(), "", true);
  }
  if (g.instancemutex == -1) {
    g.startfailed = true;
    host().requestclose();
  }
}

// A pending statement (a room to load) runs when its countdown reaches 1;
// at 5 the room starts fading in.
void pendingcommandstep() {
  if (g.pendingcountdown > 0) --g.pendingcountdown;
  if (g.pendingcountdown == 1) docommand(g.pendingcommand);
  if (g.pendingcountdown == 5) {
    g.fadestate = Tfadestate::fadein;
    g.pendingcountdown = 0;
  }
}

// A key-down event stays visible to script conditions for 10 steps unless
// consumed; wheel events and the text-scene row delay count down too.
void inputcounters() {
  for (auto& key : g.keystates) {
    if (key.countdown == -1) continue;
    if (key.countdown > 0) {
      --key.countdown;
    } else {
      key.countdown = -1;
      key.down = 0;
    }
  }
  if (g.mousedata.wheelisup > 0) --g.mousedata.wheelisup;
  if (g.mousedata.wheelisdown > 0) --g.mousedata.wheelisdown;
  if (g.rowdelay > 0) --g.rowdelay;
}

// The world update; later items see what earlier items of the same step
// changed, so the order is part of the behaviour. Each item is one call into
// the file of its concern; an item that returns early ends the step.
void ingamestep() {
  // A movie wait counts on the monotonic clock: neither midnight nor a clock
  // set back can stretch it.
  if (g.realwaiting) {
    if (engineclock().monotonicms() <= g.realwaituntil) return;
    g.realwaiting = false;
  }
  devkeycount();
  animatecursor();
  if (g.devpause) return;
  fpsgraphvalue();
  if (burstguard()) return;
  pendingcommandstep();
  if (g.stepcounter == 10) quitandupdate();
  overlayfades();
  if (g.dblclicktime > 0) --g.dblclicktime;
  // While the built-in menu is open, the world stands still.
  if (g.menuopen) return;
  sequenceanimation();
  textrefresh();
  textfades();
  particlestep();
  effectcounters();
  speedandpitch();
  boltstep();
  lightfades();
  slideoffsets();
  shakestep();
  if (g.iteminsertdelay > 0) {
    --g.iteminsertdelay;
    if (g.iteminsertdelay == 0) g.iteminsertpos = -1;
  }
  speechducking();
  inputcounters();
  dialoguerows();
  scripttimers();
  videoend();
  scriptrunners();
  afterrunners();
  walkthenact();
  deferredmouse();
  musicvolume();
  motionstep();
  taskbarslide();
  followfocusroom();
  roomtransitions();
  scrollcamera();
  if (g.fadestate != Tfadestate::leer) characterimages();
  speechtiming();
  characterstep();
  animationframes();
}

}  // namespace

void gamestep() {
  if (g.gamestate == Tgamestate::prepreloading) {
    // Waits until the loading picture has been shown, if there is one.
    if (g.loadingimage.id == -1 || g.loadingshown) {
      takeinstancelock();
      g.gamestate = Tgamestate::preloading;
    }
    return;
  }
  if (g.gamestate == Tgamestate::loading) {
    g.gamestate = Tgamestate::isloading;
    loadgamedata();
    return;
  }
  if (g.gamestate == Tgamestate::ingame) ingamestep();
}

void loadingfade() {
  const Tgamestate s = g.gamestate;
  if (s != Tgamestate::prepreloading && s != Tgamestate::preloading && s != Tgamestate::loading &&
      s != Tgamestate::isloading && s != Tgamestate::loadingdone)
    return;
  if (s == Tgamestate::preloading) {
    if (g.loadingalpha < 250) g.loadingalpha += 10;
    if (g.loadingalpha == 250) g.gamestate = Tgamestate::loading;
  } else if (s == Tgamestate::loadingdone) {
    if (g.loadingalpha > 0) g.loadingalpha -= 10;
    if (g.loadingalpha == 0) g.gamestate = Tgamestate::ingame;
  }
  // The frame shows the picture whenever there is one.
  if (g.loadingimage.id != -1) g.loadingshown = true;
}

}  // namespace vm
