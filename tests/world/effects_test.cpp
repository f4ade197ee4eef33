// The screen-effect counters, particles, bolts and the shake in the step,
// and the developer-mode items: the frame-time graph, the burst guard, the
// quit request and the live script update.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "host/host.h"
#include "script/script.h"
#include "state/globals.h"
#include "support/enginefixture.h"
#include "world/world.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

// The fixture builds and loads a small game with one object, one item and one room. The tests then
// give script commands through exec, move time on with step and read the result from g. The
// fixture's step() also advances the simulated clock, which a bare vm::gamestep() does not.
class EffectsStep : public Tenginetest {
 protected:
  void SetUp() override {
    mkgame::Rgamedesc d;
    d.title = "Effects Step";
    mkgame::Robjectdesc spark;
    spark.name = "spark";
    // The particle tests count on this size: a particle is born a full width or height outside the
    // screen, at -20 or -10.
    spark.width = 20;
    spark.height = 10;
    spark.states[0].frames = {{"spark1", "", "", 0, 0, 0, 0}};
    d.objects = {spark};
    mkgame::Ritemdesc key;
    key.name = "key";
    key.script = mkgame::Tlines{"on(click) {", "}"};
    d.items = {key};
    mkgame::Rroomdesc hall;
    hall.name = "hall";
    // The room is wider than the screen, which gives it something to scroll.
    hall.width = 1280;
    // Cell 3, 4 is the only one with a script. The live update tests need one cell that has a
    // script and others that have none.
    hall.cellscripts = {{3, 4, true, {"setnum(cell;1)"}}};
    d.rooms = {hall};
    mkgame::completegame(d);
    ASSERT_TRUE(loadgame(d));
    // The loading picture fades out, as the frames would do it.
    for (int k = 0; k < 100 && g.gamestate != Tgamestate::ingame; ++k) loadingfade();
    step();
    // The loading loop gives up after 100 rounds, so this check catches a fade that never
    // finished.
    ASSERT_EQ(g.gamestate, Tgamestate::ingame);
  }

  // The alpha is the top byte of the colour value.
  static int alpha(Cardinal v) { return static_cast<int>(v >> 24); }
  static int alive() {
    int n = 0;
    for (const Rparticle& p : g.particles) n += p.active ? 1 : 0;
    return n;
  }
  // Steps until the step in which stepcounter is 10 has run.
  void steptopoll() {
    // At least one step runs before the test, so a call made while the counter is already 10 goes
    // through a whole round to the next 10.
    do step();
    while (g.stepcounter != 10);
  }
  void writefile(const std::string& name, const std::string& text) {
    // Binary mode keeps the line ends as the test wrote them. The stream is a temporary, so the
    // file is closed and complete before the next step can look for it.
    std::ofstream(g.appfolder / name, std::ios::binary) << text;
  }
  bool consolehas(const std::string& line) const {
    for (const std::string& l : g.console.liste) {
      if (l == line) return true;
    }
    return false;
  }
};

// A strength in percent becomes an alpha at 2.54 each, so 50 gives 127 and 100 gives 254. With
// fade the value moves by 2 a step and can pass an odd target by one. Without fade it is reached
// in the first step.
TEST_F(EffectsStep, FogAndNoiseRiseAndFallTwoAStepWithFadeAndAtOnceWithout) {
  exec("starteffect(fog;50;fade)");
  std::vector<int> seen;
  for (int k = 0; k < 66; ++k) {
    step();
    seen.push_back(alpha(g.effects.fognow));
  }
  EXPECT_EQ(seen[0], 2);
  EXPECT_EQ(seen[62], 126);
  EXPECT_EQ(seen[63], 128);  // one past the odd target, and there it stays
  EXPECT_EQ(seen[65], 128);
  exec("stopeffect(fog)");
  step();
  EXPECT_EQ(alpha(g.effects.fognow), 126);
  // The step before brought 128 to 126, and 63 steps of 2 use up the rest exactly.
  step(63);
  EXPECT_EQ(alpha(g.effects.fognow), 0);

  exec("starteffect(noise;100)");
  step();
  EXPECT_EQ(alpha(g.effects.noisenow), 254);
  exec("stopeffect(noise)");
  step();
  EXPECT_EQ(g.effects.noisenow, 0u);
  // The noise pictures run 0..15 whether or not it shows.
  g.effects.noiseframe = 15;
  step();
  EXPECT_EQ(g.effects.noiseframe, 0);
}

TEST_F(EffectsStep, AnOutOfRangeAlphaRisesNoFurtherThanFull) {
  // The state is written directly, because a command's 100 percent only reaches 254. From 254 a
  // step of 2 would give 256, which no longer fits the top byte, so the rise has to stop at 255.
  g.effects.fog = true;
  g.effects.fogfade = true;
  g.effects.fogalpha = 0xFF000000u;
  g.effects.fognow = 0xFE000000u;
  step(3);
  EXPECT_EQ(g.effects.fognow, 0xFF000000u);
}

// The two times are milliseconds at 20 to a step. The level is worked out from the step count each
// time rather than added up, so rounding errors do not build up.
TEST_F(EffectsStep, WhiteFlashRisesHoldsAndFalls) {
  exec("starteffect(whiteflash;200;400)");  // 10 steps up, 20 down
  step(5);
  EXPECT_EQ(g.effects.flashalpha, 128);  // round(5 / 10 x 255), halves to even
  step(5);
  EXPECT_EQ(g.effects.flashalpha, 255);
  // The flash has no end of its own and holds at full until it is stopped.
  step(30);
  EXPECT_EQ(g.effects.flashalpha, 255);
  exec("stopeffect(whiteflash)");
  step();
  EXPECT_EQ(g.effects.flashalpha, 242);  // round(19 / 20 x 255)
  step(19);
  EXPECT_EQ(g.effects.flashalpha, 0);
  EXPECT_EQ(g.effects.flashcount, 0);
}

// The glow moves by 0.01 a step, so it needs 100 steps to climb and 50 for each half of the pulse.
// The tolerance of 0.011 allows for being one step off at a turning point.
TEST_F(EffectsStep, GlowClimbsToFullThenPulsesBetweenHalfAndFull) {
  exec("starteffect(whoosh;20;fade)");
  step(100);
  EXPECT_NEAR(g.effects.glowshift, 1.0, 0.011);
  step(50);
  EXPECT_NEAR(g.effects.glowshift, 0.5, 0.011);
  step(50);
  EXPECT_NEAR(g.effects.glowshift, 1.0, 0.011);
  // Without fade the glow goes to full at once and stays there without a pulse.
  exec("starteffect(whoosh)");
  step();
  EXPECT_EQ(g.effects.glowshift, 1.0);
  step(10);
  EXPECT_EQ(g.effects.glowshift, 1.0);
  exec("stopeffect(whoosh)");
  step();
  EXPECT_EQ(g.effects.glowshift, 0.0);
}

// A quarter of the 480 lines is 120. The line starts at -120, nine steps of 12 bring it to -12,
// and the tenth would reach 0 and so starts again at -120.
TEST_F(EffectsStep, MonitorLineMovesTwelveAStepOverAQuarterOfTheHeight) {
  exec("starteffect(monitor)");
  step(9);
  EXPECT_EQ(g.effects.monitorline, -12);
  step();
  EXPECT_EQ(g.effects.monitorline, -120);
}

// 100 is the zoom at rest. With fade it moves 2 a step, so 25 steps lead exactly to 150. With
// fadeslow it moves 1 a step, and without either it jumps.
TEST_F(EffectsStep, ZoomMovesTwoOrOneAStepAndSnapsBackWhileSkipping) {
  exec("starteffect(zoom;320;240;150;fade)");
  step(10);
  EXPECT_EQ(g.effects.zoomnow, 120);
  step(15);
  EXPECT_EQ(g.effects.zoomnow, 150);
  exec("stopeffect(zoom)");
  step(5);
  EXPECT_EQ(g.effects.zoomnow, 140);
  // At 2 a step the way from 140 back to 100 would take 20 steps. While jumpover is set it takes
  // one.
  g.cutmode.jumpover = true;
  step();
  g.cutmode.jumpover = false;
  EXPECT_EQ(g.effects.zoomnow, 100);
  exec("starteffect(zoom;320;240;150;fadeslow)");
  step(10);
  EXPECT_EQ(g.effects.zoomnow, 110);
  // A target below 100 is valid too, and it replaces the slow zoom still on its way.
  exec("starteffect(zoom;320;240;80)");
  step();
  EXPECT_EQ(g.effects.zoomnow, 80);
}

TEST_F(EffectsStep, DruggedCornersWanderWithinTheStrengthAndComeBackToRest) {
  exec("starteffect(drugged)");
  // This is a copy, so it keeps the corners as they were before the step.
  Table<TPoint, 1, 4> last = g.effects.corners;
  for (int k = 0; k < 300; ++k) {
    step();
    for (int c = 1; c <= 4; ++c) {
      const TPoint p = g.effects.corners[c];
      ASSERT_TRUE(p.x >= 0 && p.x < 100 && p.y >= 0 && p.y < 100) << k;
      // A corner may move by one pixel a step on each axis, so the picture never jumps.
      ASSERT_LE(std::abs(p.x - last[c].x), 1);
      ASSERT_LE(std::abs(p.y - last[c].y), 1);
    }
    last = g.effects.corners;
  }
  exec("stopeffect(drugged)");
  // No coordinate is above 99, so at one pixel a step 100 steps are enough to bring all corners
  // home.
  step(100);
  for (const TPoint& p : g.effects.corners) EXPECT_EQ(p, TPoint{});
  EXPECT_TRUE(g.effects.ghostkeepcorners);
}

TEST_F(EffectsStep, HeatLinesScrollUpOneLineAStepAndRunOutAfterTheEffect) {
  exec("starteffect(heat)");
  const int h = g.gameheight;
  for (int k = 0; k < 40; ++k) {
    // The whole state has to be copied, because the step shifts the lines in place.
    const Reffects before = g.effects;
    step();
    const Reffects& e = g.effects;
    // When the delay has run out the level itself may change, but only by one.
    if (before.heatdelay == 0) {
      EXPECT_LE(std::abs(e.heatlevel - before.heatlevel), 1);
      continue;
    }
    // Each line takes the value of the one below it, and the level from before the step enters at
    // the bottom line h.
    for (int y = 0; y < h; ++y) ASSERT_EQ(e.heatlines[y], before.heatlines[y + 1]) << y;
    EXPECT_EQ(e.heatlines[h], before.heatlevel);
  }
  // Ended, the lines move on for heatcount more steps with calm entering.
  exec("starteffect(heat;fade)");
  // A mark on the bottom line shows the shift after the effect has ended: it moves up to h - 1
  // while 0 comes in below it. The count of h - 1 steps left is just enough to carry it out at the
  // top.
  g.effects.heatlines[h] = 2;
  exec("stopeffect(heat)");
  step();
  EXPECT_EQ(g.effects.heatlines[h - 1], 2);
  EXPECT_EQ(g.effects.heatlines[h], 0);
  EXPECT_EQ(g.effects.heatcount, h - 1);
}

TEST_F(EffectsStep, Super8FlickersScratchesAndDust) {
  exec("starteffect(super8)");
  std::vector<int> flicker;
  for (int k = 0; k < 9; ++k) {
    step();
    flicker.push_back(g.effects.flicker);
    for (int i = 1; i <= 3; ++i) ASSERT_LE(std::abs(g.effects.scratchspeed[i]), 5);
  }
  // The flicker runs back and forth between 1 and 5, without repeating the value at either end.
  EXPECT_EQ(flicker, (std::vector<int>{2, 3, 4, 5, 4, 3, 2, 1, 2}));
  step(30);
  // The dust is random, so only its range can be checked.
  EXPECT_GE(g.effects.dustcount, 1);
  EXPECT_LE(g.effects.dustcount, 19);
}

// The wave counter runs from 1 to 64 and starts again at 1. The blur counter does not go back to
// its start: from 200 it falls to 101.
TEST_F(EffectsStep, MotionBlurCapturesEveryStepAndUnderwaterWavesWrap) {
  exec("starteffect(motionblur)");
  exec("starteffect(underwater)");
  step(63);
  EXPECT_EQ(g.effects.underwatercount, 64);
  step();
  EXPECT_EQ(g.effects.underwatercount, 1);
  EXPECT_TRUE(g.effects.ghostcapture);
  g.effects.motioncount = 200;
  step();
  EXPECT_EQ(g.effects.motioncount, 101);
}

TEST_F(EffectsStep, ParticlesDriftingRightAreBornAtTheLeftEdgeTwoAStepAtFullRate) {
  // Speed 3 in direction 90 means 3 pixels to the right in each step.
  exec("setparticles(spark;3;151;90;0;0)");
  exec("startparticles()");
  step();
  ASSERT_EQ(alive(), 2);
  for (int n = 1; n <= 2; ++n) {
    const Rparticle& p = g.particles[n];
    // A particle already moves in the step that creates it: born at -20, just out of sight, it is
    // at -17 when the step ends.
    EXPECT_EQ(p.x, -20 + 3);
    // The height is random, from half a particle above the screen to half a particle below it.
    EXPECT_GE(p.y, -5);
    EXPECT_LT(p.y, 485);
  }
  EXPECT_EQ(g.particleindex, 3);
  exec("stopparticles()");
  step();
  // Stopping only ends the births. The two living particles drift on, here from -17 to -14.
  EXPECT_EQ(alive(), 2);
  EXPECT_EQ(g.particles[1].x, -20 + 6);
}

TEST_F(EffectsStep, ASlowRateSpawnsOneEveryFiftySteps) {
  exec("setparticles(spark;1;101;0;0;0)");  // spawndelay 50, drifting down
  exec("startparticles()");
  step(49);
  EXPECT_EQ(alive(), 0);
  // The delay is counted before the first birth as well, so the first particle comes in step 50
  // and the second in step 100.
  step();
  ASSERT_EQ(alive(), 1);
  EXPECT_EQ(g.particles[1].y, -10 + 1);  // born at the top edge
  step(50);
  EXPECT_EQ(alive(), 2);
}

TEST_F(EffectsStep, AFastStartFillsTheScreenInOneStep) {
  exec("setparticles(spark;3;151;90;0;0)");
  exec("startparticles(fast)");
  // The warm-up runs within this one step and leaves its counter at 0. Without fast the same
  // settings give only two particles a step.
  step();
  EXPECT_EQ(g.particlewarmup, 0);
  EXPECT_EQ(alive(), 500);
}

TEST_F(EffectsStep, ParticlesOffScreenLiveOutTheirGraceFollowTheScrollAndDieOnTheMask) {
  // This only fills the particle settings. startparticles is not called, so no births disturb the
  // slots used below.
  exec("setparticles(spark;1;1;0;0;0)");
  // The drift and its target are both zeroed, so that grace, scrolling and the mask are the only
  // things acting on the particles.
  g.particleset.driftx = g.particleset.targetdriftx = 0;
  g.particleset.drifty = g.particleset.targetdrifty = 0;
  Rparticle& far = g.particles[5];
  far.active = true;
  far.source = 1;
  far.x = -1000;
  far.grace = 6;
  // A grace of 6 covers six steps off the screen, and the seventh ends the particle.
  step(6);
  EXPECT_TRUE(far.active);
  step();
  EXPECT_FALSE(far.active);

  // The room scrolls 4 to the right: the particle goes 4 to the left.
  g.activeroom = 1;
  g.rooms[1].position = TPoint{0, 0};
  g.rooms[1].sollpos = TPoint{100, 0};
  g.scrollstep = 4;
  Rparticle& near = g.particles[6];
  near.active = true;
  near.source = 1;
  near.x = 300;
  near.y = 200;
  step();
  EXPECT_EQ(near.x, 296);

  // The mask at the centre of the particle, in room pixels.
  g.rooms[1].position = g.rooms[1].sollpos = TPoint{100, 0};
  near.x = 300;
  Rpicturemask& m = g.particlemask;
  m.width = 1280;
  m.height = 480;
  m.pixels.assign(1280 * 480, 1);
  // The mask is read at the particle's centre in room pixels: 300 + 100 for the scrolled room + 10
  // for half the width gives column 410, and 200 + 5 gives row 205. Rows are stored one after
  // another. Only this pixel is 0, so only it can end the particle.
  m.pixels[205 * 1280 + 410] = 0;
  g.particlemaskon = true;
  step();
  EXPECT_FALSE(near.active);
}

TEST_F(EffectsStep, WithoutDriftNoParticleIsBorn) {
  exec("setparticles(spark;1;151;0;0;0)");
  exec("startparticles()");
  // These come after the commands, which set a drift from the speed and direction. Without a drift
  // there is no edge for a particle to enter from.
  g.particleset.driftx = g.particleset.targetdriftx = 0;
  g.particleset.drifty = g.particleset.targetdrifty = 0;
  step(3);
  EXPECT_EQ(alive(), 0);
}

// The last argument is the interval of 3 steps. The first reshaping comes in step 1, and the next
// ones in steps 4 and 7.
TEST_F(EffectsStep, ABoltReshapesEveryIntervalStepsKeepingTheShapeBefore) {
  exec("starteffect(lightning;1;0;0;300;0;255;255;255;5;40;3)");
  const Rbolt& b = g.bolts[1];
  std::vector<int> reshaped;
  for (int k = 1; k <= 9; ++k) {
    // b refers to the live bolt, so its points are copied before the step changes them.
    const Table<TPoint2, 1, 20> before = b.now;
    step();
    if (b.now[1] != before[1] || b.now[3] != before[3]) {
      reshaped.push_back(k);
      EXPECT_EQ(b.previous[1], before[1]);
      EXPECT_EQ(b.previous[3], before[3]);
    }
  }
  EXPECT_EQ(reshaped, (std::vector<int>{1, 4, 7}));
}

TEST_F(EffectsStep, TheShakeFlipsAtItsSizeThenDiesDown) {
  exec("jiggle(1;10)");  // 50 steps
  std::vector<int> sizes;
  for (int k = 0; k < 52; ++k) {
    step();
    // Both axes move by the same amount, and only their signs can differ.
    ASSERT_EQ(std::abs(g.jigglex), std::abs(g.jiggley));
    sizes.push_back(std::abs(g.jigglex));
  }
  // The size is held to the steps left once these are fewer than 10. After step n it is the
  // smaller of 10 and 51 - n: still 10 at step 41, 9 at step 42 and 0 from step 51.
  for (int k = 0; k < 41; ++k) EXPECT_EQ(sizes[k], 10) << k;
  EXPECT_EQ(std::vector<int>(sizes.begin() + 41, sizes.end()),
            (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0}));
}

// The graph stores frames per second, 1000 divided by the milliseconds since the last step: 20 ms
// gives 50 and 40 ms gives 25. When no time has passed it stores 0 instead of dividing.
TEST_F(EffectsStep, TheFrameTimeGraphShowsFiftyForRegularStepsAndZeroForABurst) {
  step(3);
  EXPECT_EQ(g.fpsvalues[g.fpsindex], 50);
  vm::gamestep();  // no time since the last
  EXPECT_EQ(g.fpsvalues[g.fpsindex], 0);
  engine.clock.advance(40);
  vm::gamestep();
  EXPECT_EQ(g.fpsvalues[g.fpsindex], 25);
  // A game wider than the usual table: the graph runs over all its columns.
  g.gamewidth = 3000;
  // The first step writes column 3000 and the second wraps to column 1, so the table must reach as
  // far as the game is wide.
  g.fpsindex = 2999;
  step(2);
  EXPECT_EQ(g.fpsindex, 1);
  EXPECT_EQ(g.fpsvalues[3000], 50);
}

TEST_F(EffectsStep, TheBurstGuardDropsStepsBeyondOneFramesWorthWithinOneClockTick) {
  step();
  // The test uses this counter to tell how many steps really ran: each step that is not dropped
  // takes one off.
  g.dblclicktime = 100;  // counted down by every step that runs
  for (int k = 0; k < 10; ++k) vm::gamestep();
  EXPECT_EQ(g.dblclicktime, 93);  // step() moved the clock; seven more ran
  engine.clock.advance(1);
  // Eight calls are made and one is dropped, so the counter goes from 93 to 86.
  for (int k = 0; k < 8; ++k) vm::gamestep();
  EXPECT_EQ(g.dblclicktime, 86);  // after a dropped run one tick allows seven
  engine.clock.advance(1);
  for (int k = 0; k < 8; ++k) vm::gamestep();
  EXPECT_EQ(g.dblclicktime, 79);
  engine.clock.advance(1);
  // These three all run and leave 76. Because nothing was dropped here, the next tick allows all
  // eight and the counter ends at 68.
  for (int k = 0; k < 3; ++k) vm::gamestep();  // a tick without a drop
  engine.clock.advance(1);
  for (int k = 0; k < 8; ++k) vm::gamestep();
  EXPECT_EQ(g.dblclicktime, 68);  // and then a whole frame's worth again
  g.gamespeed = 2;  // faster than real time: nothing is dropped
  host().settimerspeed(100);
  for (int k = 0; k < 12; ++k) vm::gamestep();
  EXPECT_EQ(g.dblclicktime, 56);
  g.gamespeed = 1;
  host().settimerspeed(50);
}

// The frame timer on the simulated clock, as the program's window drives
// it: each frame draws for its time, then runs the steps owed. Game time
// keeps to the clock while a frame owes fewer than 8 steps (160 ms); a
// slower frame is held to 8 steps.
TEST_F(EffectsStep, GameTimeKeepsToTheClockWithSlowFrames) {
  struct Rcase {
    double framems;
    double speed;  // game time over clock time
  };
  // A frame of 200 ms owes 10 steps of 20 ms but gets only 8, which gives the speed of 0.8. At 155
  // ms fewer than 8 are owed, so nothing is lost.
  for (const Rcase c : {Rcase{5, 1}, Rcase{25, 1}, Rcase{45, 1}, Rcase{65, 1}, Rcase{75, 1}, Rcase{110, 1},
                        Rcase{155, 1}, Rcase{200, 0.8}}) {
    TGfxTimer timer;
    // Moving the clock inside OnTimer stands for the time a frame takes to draw. Process comes
    // after it, so the steps owed include that time.
    timer.OnTimer = [this, &c](TGfxTimer& sender) {
      engine.clock.advance(c.framems);
      sender.Process();
    };
    timer.OnProcess = [](TGfxTimer&) { timerprocess(); };
    timer.SetSpeed(50);
    timer.SetMaxFPS(50);
    timer.Enabled = true;
    bool done = false;
    timer.HandleApplicationIdle(done);  // the first pass only arms the timer
    // Ten seconds use about 500 steps, so the counter stays far from 0, where it could no longer
    // count them.
    g.dblclicktime = 1'000'000;
    const double start = engine.clock.monotonicms();
    while (engine.clock.monotonicms() - start < 10'000) timer.HandleApplicationIdle(done);
    const double gamems = 20.0 * (1'000'000 - g.dblclicktime);
    // Within one frame's worth of steps over 10 s.
    EXPECT_NEAR(gamems / (engine.clock.monotonicms() - start), c.speed, 0.02) << c.framems << " ms a frame";
  }
}

TEST_F(EffectsStep, TheQuitFileClosesTheGameOncePerFiftySteps) {
  steptopoll();
  // The file is written one step after a poll. The 48 steps that follow stop just short of the
  // next one, so the file must still be there, and the fiftieth step finds it.
  step();
  writefile("twowhales", "");
  step(48);
  EXPECT_TRUE(fs::exists(g.appfolder / "twowhales"));
  EXPECT_FALSE(engine.host.closerequested);
  step();
  EXPECT_FALSE(fs::exists(g.appfolder / "twowhales"));
  EXPECT_TRUE(engine.host.closerequested);
}

TEST_F(EffectsStep, ALiveUpdateReplacesAnItemsScriptWithoutComments) {
  // The first line holds a digit for the kind, 1 for an item, and then the name, whose case does
  // not matter. The rest is the new script. The Windows line ends must not remain in it.
  writefile("updatescript.txt", "1KEY\r\non(click) { (* say hello *)\r\n  setnum(clicked;1)\r\n}\r\n");
  steptopoll();
  EXPECT_FALSE(fs::exists(g.appfolder / "updatescript.txt"));
  EXPECT_TRUE(consolehas("\xA6Script-Update received for Item : key."));
  const TStringList& script = g.items[1].skript;
  // The line with the name is not part of the script, so three of the four lines are left. The
  // comment is cut out, but the indentation of the second line stays.
  ASSERT_EQ(script.Count(), 3);
  EXPECT_EQ(script[1], "  setnum(clicked;1)");
  EXPECT_EQ(script[0].find("(*"), std::string::npos);
}

// Kind 5 has two digits each for column and row before the room name, so 50102hall means cell 1, 2
// of the hall. An update is consumed even if its target does not exist, and kinds 1, 5, 6 and 7
// still report it.
TEST_F(EffectsStep, UpdatesThatNameNothingAreConsumedAndChangeNoScript) {
  const TStringList item = g.items[1].skript;
  const struct {
    const char* line1;
    const char* notice;  // nullptr: none
  } cases[] = {
      {"1nothing", "\xA6Script-Update received for Item : nothing."},
      {"50102hall", "\xA6Script-Update received for Walkmapscript."},  // a cell without a script
      {"5xx04hall", "\xA6Script-Update received for Walkmapscript."},
      {"6x12hall", "\xA6Script-Update received for Roomobject."},
      {"6999hall", "\xA6Script-Update received for Roomobject."},
      {"7abc", "\xA6Script-Update received for Character : abc."},
      {"7400", "\xA6Script-Update received for Character : 400."},
      {"9key", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    writefile("updatescript.txt", std::string(c.line1) + "\nsetnum(x;1)\n");
    steptopoll();
    EXPECT_FALSE(fs::exists(g.appfolder / "updatescript.txt")) << c.line1;
    if (c.notice) {
      EXPECT_TRUE(consolehas(c.notice)) << c.line1;
    }
  }
  EXPECT_EQ(g.items[1].skript, item);
  // An update must not create a script for a cell that had none.
  EXPECT_EQ(g.rooms[1].findcellscript(1, 2), nullptr);
  // A cell with a script takes the new one; a folder of the file's name is
  // no request.
  writefile("updatescript.txt", "50304hall\nsetnum(cell;2)\n");
  steptopoll();
  ASSERT_NE(g.rooms[1].findcellscript(3, 4), nullptr);
  EXPECT_EQ((*g.rooms[1].findcellscript(3, 4))[0], "setnum(cell;2)");
  // The poll must leave a folder of this name in place, neither reading nor deleting it.
  fs::create_directory(g.appfolder / "updatescript.txt");
  steptopoll();
  EXPECT_TRUE(fs::is_directory(g.appfolder / "updatescript.txt"));
}

// The save has to carry the running effects, bolts and particles along with the game. Effects with
// different kinds of state are switched on, so that each part of it is checked after loading.
TEST_F(EffectsStep, AGameSavedWithEffectsOnLoadsWithThemOn) {
  for (const char* s : {"starteffect(fog;60)", "starteffect(heat)", "starteffect(zoom;100;100;140)",
                        "starteffect(super8)", "starteffect(lightning;2;0;0;100;100;255;0;0;4;10;2)",
                        "setparticles(spark;2;120;45;5;10)", "startparticles()"})
    exec(s);
  step();
  exec("savegame(1)");
  // The effects are stopped and the particle settings replaced before loading, so the values
  // checked below can only come from the save.
  exec("stopeffect(all)");
  exec("setparticles(nothing;1;1;1;1;1)");
  exec("loadgame(1)");
  step(5);
  const Reffects& e = g.effects;
  EXPECT_TRUE(e.fog);
  // 60 percent at 2.54 each gives 152.4, stored as 152.
  EXPECT_EQ(alpha(e.fogalpha), 152);
  EXPECT_TRUE(e.heat);
  EXPECT_TRUE(e.super8);
  EXPECT_TRUE(e.zoom);
  EXPECT_EQ(e.zoomtarget, 140);
  EXPECT_TRUE(g.bolts[2].active);
  EXPECT_EQ(g.bolts[2].x2, 100);
  EXPECT_TRUE(g.particleset.active);
  // The source is kept as the object's number, and the spark is the first and only object.
  EXPECT_EQ(g.particleset.source, 1);
  EXPECT_EQ(g.particleset.direction, 45);
  // At this lower rate births are further apart, so the test waits 100 steps and asks only that
  // some particle lives.
  step(100);
  EXPECT_GT(alive(), 0);
}

}  // namespace
}  // namespace vm
