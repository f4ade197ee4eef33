/*
 * Drives gamestep() and loadingfade() by hand on the global state g and reads the results back
 * from it. A start goes from prepreloading, where the instance lock is taken, through preloading,
 * loading and isloading to loadingdone and ingame. The fades move some of these states on and the
 * step moves others, so a test sets the state it needs and calls the two in the order a running
 * game would. The later tests stay in ingame and count steps against the countdowns.
 */
#include "world/world.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/stringlist.h"
#include "platform/instancelock.h"
#include "script/script.h"
#include "state/globals.h"
#include "support/enginefixture.h"
#include "support/tempdir.h"
#include "sys/host.h"
#include "sys/instancelock.h"

namespace vm {
namespace {

// A fresh engine, with the real instance lock: a second process must be
// refused.
class LogicStepTest : public Tenginetest {
 protected:
  void SetUp() override { setinstancelock(&lock); }
  void TearDown() override {
    // The handle lives in g, so the release has to come before g is reset.
    instancelock().release(g.instancemutex);
    setinstancelock(nullptr);  // the lock goes before the engine
  }
  Theadlesshost& host = engine.host;
  std::vector<std::string>& trace = engine.trace;
  Tsimulatedclock& clock = engine.clock;
  // The engine gets a pointer to this member, which is why TearDown takes the pointer back before
  // the fixture is destroyed.
  Tfileinstancelock lock;
};

TEST_F(LogicStepTest, WithoutLoadingPictureTheFirstStepLeavesPrepreloading) {
  g.gametitle = "vellumark test step a";
  g.loadingimage.id = -1;
  gamestep();
  EXPECT_EQ(g.gamestate, Tgamestate::preloading);
  EXPECT_NE(g.instancemutex, -1);
  EXPECT_FALSE(g.startfailed);
}

TEST_F(LogicStepTest, APictureNotYetShownHoldsPrepreloading) {
  g.gametitle = "vellumark test step b";
  g.loadingimage.id = 3;
  gamestep();
  EXPECT_EQ(g.gamestate, Tgamestate::prepreloading);
  // The lock is not taken while the step waits for the picture.
  EXPECT_EQ(g.instancemutex, -1);
  loadingfade();  // the frame shows it
  gamestep();
  EXPECT_EQ(g.gamestate, Tgamestate::preloading);
}

TEST_F(LogicStepTest, ASecondCopyOfTheSameGameIsRefused) {
  g.gametitle = "vellumark test step c";
  g.loadingimage.id = -1;
  // Another process holds the title's lock.
  int ready[2];
  // The child writes one byte once it has tried the lock. The parent blocks in read() until then,
  // so its own step cannot run before the lock is held.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int h = acquireinstancelock("vellumark test step c");
    char c = h == -1 ? 'n' : 'y';
    (void)!write(ready[1], &c, 1);
    // The child has to stay alive to keep the lock. SIGTERM ends it here, so it does not return
    // into the test runner.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  gamestep();
  EXPECT_TRUE(g.startfailed);
  EXPECT_TRUE(host.closerequested);
  // A refused start still leaves prepreloading; startfailed and the close request tell it from a
  // good one.
  EXPECT_EQ(g.gamestate, Tgamestate::preloading);
  // Another title runs beside it.
  resetglobals();
  // The child still holds the first title here, so the lock must go by title.
  g.gametitle = "vellumark test step d";
  g.loadingimage.id = -1;
  gamestep();
  EXPECT_FALSE(g.startfailed);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(LogicStepTest, TheLoaderRunsInsideTheStepAndStepsNestedInItWait) {
  // A folder without game data: the loader runs, repaints its progress and
  // then ends the start.
  Ttempdir game, temp;
  g.appfolder = game.path();
  g.tempfolder = temp.path();
  g.gamestate = Tgamestate::loading;
  // In the game this would count down by one a step; staying at 4 shows that neither the loading
  // step nor the nested ones reach the game's counters.
  g.dblclicktime = 4;
  std::vector<Tgamestate> nested;
  host.echo = false;
  host.onrepaint = [&nested] {
    vm::gamestep();  // a progress frame may run logic steps
    nested.push_back(g.gamestate);
  };
  gamestep();
  // With no repaint the loop below would check nothing and pass.
  ASSERT_FALSE(nested.empty());
  for (const auto s : nested) EXPECT_EQ(s, Tgamestate::isloading);
  EXPECT_FALSE(g.loadingstatus.empty());
  EXPECT_EQ(g.dblclicktime, 4);
  EXPECT_TRUE(g.startfailed);
  EXPECT_TRUE(host.closerequested);
  EXPECT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(g.gamestate, Tgamestate::isloading);
  gamestep();  // and later steps leave it alone
  EXPECT_EQ(g.gamestate, Tgamestate::isloading);
}

TEST_F(LogicStepTest, LoadingScreenFadesInAndOut) {
  g.gamestate = Tgamestate::preloading;
  g.loadingimage.id = -1;
  int frames = 0;
  // The limit of 100 ends the loop should the state never change. 25 frames reach an alpha of 250,
  // ten a frame.
  while (g.gamestate == Tgamestate::preloading && frames < 100) {
    loadingfade();
    ++frames;
  }
  EXPECT_EQ(frames, 25);
  EXPECT_EQ(g.gamestate, Tgamestate::loading);
  EXPECT_EQ(g.loadingalpha, 250);
  g.gamestate = Tgamestate::loadingdone;
  frames = 0;
  while (g.gamestate == Tgamestate::loadingdone && frames < 100) {
    loadingfade();
    ++frames;
  }
  EXPECT_EQ(frames, 25);
  EXPECT_EQ(g.gamestate, Tgamestate::ingame);
  loadingfade();
  EXPECT_EQ(g.loadingalpha, 0);
}

TEST_F(LogicStepTest, StatesOutsideTheGameChangeNothing) {
  // Left out are prepreloading, loading and ingame, the states in which a step has work to do.
  for (const Tgamestate state :
       {Tgamestate::preloading, Tgamestate::isloading, Tgamestate::loadingdone, Tgamestate::closing}) {
    resetglobals();
    g.gamestate = state;
    g.pendingcountdown = 3;
    g.dblclicktime = 4;
    g.keystates[65].countdown = 2;
    gamestep();
    EXPECT_EQ(g.gamestate, state);
    EXPECT_EQ(g.pendingcountdown, 3);
    EXPECT_EQ(g.dblclicktime, 4);
    EXPECT_EQ(g.keystates[65].countdown, 2);
  }
}

TEST_F(LogicStepTest, PendingCommandRunsAtOneAndFadeInStartsAtFive) {
  g.gamestate = Tgamestate::ingame;
  g.fadestate = Tfadestate::leer;
  // The step counts 6 down to 5 first and then looks at it, so the fade-in starts in this same
  // step and the countdown is cleared.
  g.pendingcountdown = 6;  // set by loading a room while no room is shown
  gamestep();
  EXPECT_EQ(g.fadestate, Tfadestate::fadein);
  EXPECT_EQ(g.pendingcountdown, 0);

  g.pendingcommand = "loadroom (hall)";
  // Three steps bring it to 4, 3 and 2; the fourth reaches 1 and runs the command.
  g.pendingcountdown = 5;  // set when a fade-out has ended
  for (int step = 1; step <= 3; ++step) {
    gamestep();
    EXPECT_EQ(trace.size(), 0u) << "step " << step;
  }
  gamestep();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0], "-|loadroom (hall)");
  EXPECT_EQ(g.pendingcommand, "loadroom (hall)");  // only the statement clears it
  gamestep();
  EXPECT_EQ(trace.size(), 1u);
}

TEST_F(LogicStepTest, KeyDownStaysVisibleForTenSteps) {
  g.gamestate = Tgamestate::ingame;
  g.keystates[32].down = 1;
  // Ten steps bring it to 0 with the key still down; the eleventh takes it to -1 and clears the
  // key.
  g.keystates[32].countdown = 10;
  for (int step = 1; step <= 10; ++step) {
    gamestep();
    EXPECT_EQ(g.keystates[32].down, 1) << step;
  }
  gamestep();
  EXPECT_EQ(g.keystates[32].down, 0);
  EXPECT_EQ(g.keystates[32].countdown, -1);
}

TEST_F(LogicStepTest, CountersRunOutInGame) {
  g.gamestate = Tgamestate::ingame;
  g.dblclicktime = 2;
  g.iteminsertpos = 4;
  g.iteminsertdelay = 2;
  g.mousedata.wheelisup = 1;
  // Used up by the first step; the second must leave it at 0 and not go below.
  g.rowdelay = 1;
  gamestep();
  gamestep();
  EXPECT_EQ(g.dblclicktime, 0);
  EXPECT_EQ(g.iteminsertdelay, 0);
  EXPECT_EQ(g.iteminsertpos, -1);
  EXPECT_EQ(g.mousedata.wheelisup, 0);
  EXPECT_EQ(g.rowdelay, 0);
}

TEST_F(LogicStepTest, MenuDevPauseAndMovieWaitFreezeTheWorld) {
  g.gamestate = Tgamestate::ingame;
  g.menuopen = true;
  g.menushown = true;
  // This counter shows how far a step got: it drops to 2 under the menu, holds through the pause
  // and the wait, and drops to 1 once the wait is over.
  g.dblclicktime = 3;
  g.iteminsertdelay = 3;
  gamestep();
  EXPECT_EQ(g.dblclicktime, 2);     // runs before the menu stop
  EXPECT_EQ(g.iteminsertdelay, 3);  // stands still

  g.menuopen = false;
  g.devpause = true;
  gamestep();
  EXPECT_EQ(g.dblclicktime, 2);

  // A movie wait of one second, started a moment before midnight, with the
  // wall clock then set back an hour: it ends after one second all the same.
  g.devpause = false;
  clock.setdatetime(encodedate(2026, 12, 31) + encodetime(23, 59, 59, 500));
  g.realwaiting = true;
  // The deadline is on the monotonic clock. After 600 ms it is 400 ms away whatever the wall clock
  // says, and after 401 more it has passed.
  g.realwaituntil = clock.monotonicms() + 1000;
  gamestep();
  EXPECT_EQ(g.dblclicktime, 2);
  clock.advance(600);
  clock.setdatetime(clock.now() - 1.0 / 24);
  gamestep();
  EXPECT_TRUE(g.realwaiting);
  EXPECT_EQ(g.dblclicktime, 2);
  clock.advance(401);
  gamestep();
  EXPECT_FALSE(g.realwaiting);
  EXPECT_EQ(g.dblclicktime, 1);
}

}  // namespace
}  // namespace vm
