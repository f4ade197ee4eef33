// The frame timer on a simulated clock: logic steps per second, the frame
// cap, carried fractions, a disabled timer and a clock that goes backwards.
#include "gfx/gfx.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/clock.h"

namespace vm {
namespace {

// A frame timer on a simulated clock, driven like the host loop drives it:
// each frame takes frame_ms of work and then lets the timer process.
class FrameTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { setengineclock(&clock); }
  void TearDown() override { setengineclock(nullptr); }

  // Runs idle passes until the simulated clock reaches end_ms.
  void rununtil(TGfxTimer& timer, double end_ms) {
    while (clock.monotonicms() < end_ms) {
      bool done = true;
      timer.HandleApplicationIdle(done);
      EXPECT_FALSE(done);
      ++passes;
    }
  }

  TGfxTimer enginetimer(double frame_ms) {
    TGfxTimer timer;
    timer.OnTimer = [this, frame_ms](TGfxTimer& t) {
      clock.advance(frame_ms);
      ++frames;
      t.Process();
    };
    timer.OnProcess = [this](TGfxTimer&) { ++steps; };
    timer.SetSpeed(50);
    timer.SetMaxFPS(50);
    timer.Enabled = true;
    return timer;
  }

  Tsimulatedclock clock;
  int passes = 0, frames = 0, steps = 0;
};

TEST_F(FrameTimerTest, FiftyStepsPerSecondAtAnyFrameRate) {
  for (double frame_ms : {1.0, 5.0, 19.0, 33.0, 70.0}) {
    steps = frames = passes = 0;
    TGfxTimer timer = enginetimer(frame_ms);
    const double start = clock.monotonicms();
    rununtil(timer, start + 10000);
    // The first accumulation is dropped, so a few steps may be missing.
    EXPECT_NEAR(steps, 500, 4) << "frame " << frame_ms << " ms";
  }
}

TEST_F(FrameTimerTest, MaxFpsCapsPassesBySleeping) {
  TGfxTimer timer = enginetimer(5.0);
  rununtil(timer, 10000);
  EXPECT_NEAR(frames, 500, 2);
  EXPECT_GT(clock.slept(), 7000);  // 15 of every 20 ms are slept
  EXPECT_EQ(timer.FrameRate(), 50);
}

TEST_F(FrameTimerTest, ALongFrameAddsAtMostEightSteps) {
  TGfxTimer timer = enginetimer(1000.0);
  rununtil(timer, 5000);
  EXPECT_GT(frames, 2);
  // Each 1 s frame brings 8 steps (not 50), the first accumulation dropped.
  EXPECT_EQ(steps, 8 * (frames - 1));
}

TEST_F(FrameTimerTest, FractionsCarryBetweenPasses) {
  TGfxTimer timer = enginetimer(0.0);
  timer.SetMaxFPS(80);  // 12.5 ms passes: 0.625 steps each
  rununtil(timer, 10000);
  EXPECT_NEAR(steps, 500, 2);
}

TEST_F(FrameTimerTest, DisabledTimerSleepsAndFiresNothing) {
  TGfxTimer timer = enginetimer(5.0);
  timer.Enabled = false;
  rununtil(timer, 100);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(passes, 20);  // 5 ms a pass
}

TEST_F(FrameTimerTest, ClockGoingBackwardsResets) {
  TGfxTimer timer = enginetimer(5.0);
  rununtil(timer, 1000);
  const int before = frames;
  clock.setms(100);  // back by about 900 ms
  bool done = true;
  timer.HandleApplicationIdle(done);
  EXPECT_EQ(frames, before);  // the pass fired nothing
  const int stepsbefore = steps;
  rununtil(timer, 1100);
  EXPECT_NEAR(steps - stepsbefore, 50, 2);
}

TEST_F(FrameTimerTest, SingleCallOnlyFiresOncePerProcess) {
  TGfxTimer timer = enginetimer(100.0);
  timer.SingleCallOnly = true;
  rununtil(timer, 2000);
  EXPECT_EQ(steps, frames - 1);
}

TEST_F(FrameTimerTest, WithoutProcessNoGameTimeAccumulates) {
  TGfxTimer timer;
  timer.OnTimer = [this](TGfxTimer&) { clock.advance(20); };
  timer.OnProcess = [this](TGfxTimer&) { ++steps; };
  timer.SetSpeed(50);
  timer.SetMaxFPS(50);
  timer.Enabled = true;
  rununtil(timer, 1000);
  timer.Process();
  EXPECT_EQ(steps, 0);
}

TEST_F(FrameTimerTest, SubMillisecondPassesCarryTheirTime) {
  // 0.4 ms passes: only every third pass closes a sample, and the time of
  // the others must count there rather than be lost.
  TGfxTimer timer = enginetimer(0.4);
  timer.SetMaxFPS(4000);  // under 2 ms a pass: never sleeps
  rununtil(timer, 1000);
  EXPECT_EQ(clock.slept(), 0);
  EXPECT_GT(passes, 2000);
  EXPECT_NEAR(steps, 50, 2);
}

TEST_F(FrameTimerTest, CutsceneSkipSpeedRunsEightStepsAFrame) {
  TGfxTimer timer = enginetimer(5.0);
  timer.SetSpeed(10000);
  rununtil(timer, 1000);
  EXPECT_EQ(steps, 8 * (frames - 1));
}

TEST_F(FrameTimerTest, FrameRateIsMeasuredOverWholeSeconds) {
  TGfxTimer timer = enginetimer(5.0);
  rununtil(timer, 990);
  EXPECT_EQ(timer.FrameRate(), 0);
  rununtil(timer, 1010);
  EXPECT_NEAR(timer.FrameRate(), 50, 1);  // the first window counts its closing pass too
}

TEST(FrameTimerSetters, ClampOutOfRangeValues) {
  TGfxTimer timer;
  timer.SetSpeed(0);
  EXPECT_EQ(timer.Speed(), 1.0f);
  timer.SetSpeed(-5);
  EXPECT_EQ(timer.Speed(), 1.0f);
  timer.SetSpeed(std::nanf(""));
  EXPECT_EQ(timer.Speed(), 1.0f);
  timer.SetMaxFPS(0);
  EXPECT_EQ(timer.MaxFPS(), 1);
  EXPECT_EQ(timer.FrameRate(), 0);
}

}  // namespace
}  // namespace vm
