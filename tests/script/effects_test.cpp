// Screen effect, lightning, shake and particle commands on a loaded game.
#include <cmath>
#include <string>

#include "script/script.h"
#include "state/globals.h"
#include "support/enginefixture.h"

namespace vm {
namespace {

// Runs script statements for screen effects, lightning, shake and particles on a freshly loaded
// game, then checks what they wrote. Each test sends text through exec, which changes the global
// state g, and reads the result from g's fields or as a line of dump(). The game built before each
// test holds one object and one room, which the particle commands need to find a source. No test
// steps the game between commands, so the values are those the command itself left. State carries
// over from one statement to the next within a test, so the order of statements matters.
class EffectCommands : public Tenginetest {
 protected:
  // A failed load is fatal here, so the test framework skips the test body instead of running
  // commands on a half-made game.
  void SetUp() override {
    mkgame::Rgamedesc d;
    d.title = "Effect Commands";
    mkgame::Robjectdesc spark;
    spark.name = "spark";
    spark.width = 20;
    spark.height = 10;
    spark.states[0].frames = {{"spark1", "", "", 0, 0, 0, 0}};
    // State 1 is left without a picture on purpose of the count checked later: a count that
    // stopped at the first gap would give 1, not 2.
    spark.states[2].frames = {{"spark3", "", "", 0, 0, 0, 0}};
    d.objects = {spark};
    mkgame::Rroomdesc hall;
    hall.name = "hall";
    d.rooms = {hall};
    mkgame::completegame(d);
    ASSERT_TRUE(loadgame(d));
  }

  // The newlines on both sides make the match a whole line, also for the first and last lines of
  // the dump. Without them "fx noise on 1 alpha 25 now 0 fade 0" would be found inside the longer
  // line that ends in "frame 0".
  bool dumps(const std::string& line) const { return ("\n" + dump() + "\n").find("\n" + line + "\n") != std::string::npos; }
};

// Percentages become a byte: 40 gives 255 * 40 / 100 = 102, while 100 and above end at 254. Too
// small a value is raised instead of refused, as noise with 0 gives 25, the same as colornoise
// without an argument. Names and the fade word are read without regard to case.
TEST_F(EffectCommands, StartEffectSetsFieldsWithDefaultsAndLimits) {
  const struct {
    const char* statement;
    const char* line;
  } cases[] = {
      {"starteffect(fog)", "fx fog on 1 alpha 127 now 0 fade 0"},
      {"starteffect(FOG;40;Fade)", "fx fog on 1 alpha 102 now 0 fade 1"},
      {"starteffect(fog;250)", "fx fog on 1 alpha 254 now 0 fade 0"},  // percents end at 100
      {"starteffect(noise;0)", "fx noise on 1 alpha 25 now 0 fade 0 frame 0"},
      {"starteffect(noise;250;fade)", "fx noise on 1 alpha 254 now 0 fade 1 frame 0"},
      {"starteffect(colornoise)", "fx colornoise on 1 alpha 25 now 0 fade 0 frame 0"},
      {"starteffect(scanlines)", "fx scanlines on 1 alpha 64"},
      {"starteffect(monitor)", "fx monitor on 1 alpha 86 line -120"},
      {"starteffect(slowmotion;10)", "fx slowmotion on 1 target 88 now 255 fade 0"},
      {"starteffect(slowmotion;100;fade)", "fx slowmotion on 1 target 254 now 255 fade 1"},
      {"starteffect(slowmotion)", "fx slowmotion on 1 target 127 now 255 fade 0"},
      {"starteffect(pixelate;7)", "fx pixelate on 1 level 3 blur 0"},
      {"starteffect(blur;0)", "fx pixelate on 1 level 1 blur 1"},
      {"starteffect(bloom)", "fx glow on 1 type 1 alpha 17 fade 0 shift 0 rising 1"},
      {"starteffect(hell;80;fade)", "fx glow on 1 type 4 alpha 50 fade 1 shift 0 rising 1"},
      {"starteffect(motionblur)", "fx motionblur on 1 alpha 30 count 0 capture 0 ghost 1"},
      {"starteffect(drugged;5)", "fx drugged on 1 strength 10 keep 0"},
      {"starteffect(drugged)", "fx drugged on 1 strength 100 keep 0"},
      {"starteffect(zoom;320;240;151;FadeSlow)", "fx zoom on 1 at 320 240 target 150 now 100 fade 1 slow 1"},
      {"starteffect(zoom;1;2;200;fadeway)", "fx zoom on 1 at 1 2 target 200 now 100 fade 1 slow 0"},
      {"starteffect(warpspeed)", "fx warpspeed on 1 strength 62"},
      {"starteffect(underwater)", "fx underwater on 1 count 1"},
      {"starteffect(whiteflash)", "fx whiteflash on 1 in 10 out 20 count 0 alpha 0"},
      {"starteffect(whiteflash;100;1000)", "fx whiteflash on 1 in 5 out 50 count 0 alpha 0"},
      {"starteffect(negative;1)", "fx negative 0"},  // only as the whole argument
      {"starteffect(negativ)", "fx negative 1"},
      {"starteffect(super8)", "fx super8 on 1 flicker 1 up 1 dust 5"},
  };
  // All rows run on one game, so an effect stays on until a later row changes it. The row
  // "negative;1" has to come before "negativ", which switches the effect on and would hide that
  // the first did nothing.
  for (const auto& c : cases) {
    exec(c.statement);
    EXPECT_TRUE(dumps(c.line)) << c.statement << "\n" << dump("effects");
  }
  // The table left fog at 254, so 127 here shows that a start without a percentage takes the
  // default and not the last value.
  exec("starteffect(fog)");
  EXPECT_EQ(g.effects.fogalpha, 2130706432u);  // 127 in the top byte
  exec("starteffect(sparkle;50)");             // no such effect
  exec("stopeffect(sparkle)");
  EXPECT_TRUE(g.effects.fog);
}

// Two groups are tested: heat, underwater and warpspeed, then pixelate, the glow kinds (emboss,
// bright) and motionblur. Heat and underwater are tried in both orders, since each start has to
// clear the other.
TEST_F(EffectCommands, EffectsThatCannotShowTogetherSwitchEachOtherOff) {
  exec("starteffect(heat)");
  exec("starteffect(underwater)");
  EXPECT_FALSE(g.effects.heat);
  exec("starteffect(heat)");
  EXPECT_FALSE(g.effects.underwater);
  exec("starteffect(warpspeed)");
  EXPECT_FALSE(g.effects.heat);
  exec("starteffect(pixelate;2)");
  exec("starteffect(emboss)");
  exec("starteffect(motionblur)");
  EXPECT_FALSE(g.effects.glow);
  EXPECT_FALSE(g.effects.pixelate);
  exec("starteffect(bright)");
  EXPECT_FALSE(g.effects.motionblur);
}

TEST_F(EffectCommands, StopEffectStopsOneOrAllAndTheBlurModeReturnsToTheGamesDefault) {
  // Read before any effect starts, because the blur mode is shared state that the last check
  // expects back at this value.
  const bool blurdefault = g.defaultblurmode;
  for (const char* e : {"fog", "noise", "colornoise", "whiteflash", "scanlines", "monitor", "super8", "slowmotion",
                        "flip", "classicdark", "mirror", "zoom;1;1;120", "motionblur", "heat", "underwater",
                        "negative", "drugged", "bloom"})
    exec(std::string("starteffect(") + e + ")");
  exec("starteffect(pixelate;2)");
  exec("starteffect(lightning;2;0;0;100;0;255;255;255;5;10;2)");
  exec("starteffect(lightning;3;0;0;100;0;255;255;255;5;10;2)");

  exec("stopeffect(fog)");
  EXPECT_FALSE(g.effects.fog);
  EXPECT_TRUE(g.effects.noise);
  // The number picks one bolt, so bolt 3 has to survive both this and the stop of a number that
  // does not exist.
  exec("stopeffect(lightning;2)");
  EXPECT_FALSE(g.bolts[2].active);
  EXPECT_TRUE(g.bolts[3].active);
  exec("stopeffect(lightning;11)");  // no such bolt
  EXPECT_TRUE(g.bolts[3].active);
  exec("stopeffect(drugged)");
  EXPECT_FALSE(g.effects.drugged);

  exec("stopeffect(all)");
  const Reffects& e = g.effects;
  for (bool on : {e.fog, e.noise, e.colornoise, e.whiteflash, e.scanlines, e.monitor, e.super8, e.slowmotion, e.flip,
                  e.classicdark, e.mirror, e.zoom, e.motionblur, e.heat, e.warpspeed, e.underwater, e.negative,
                  e.drugged, e.glow, e.pixelate})
    EXPECT_FALSE(on);
  for (const Rbolt& b : g.bolts) EXPECT_FALSE(b.active);
  EXPECT_EQ(g.fxblurmode, blurdefault);
}

// The reference b follows the live bolt through all later commands, while the point kept for
// comparison is a copy. The three colour numbers are packed with the first in the lowest byte: 255
// + 128 * 256 + 1 * 65536 = 98559.
TEST_F(EffectCommands, LightningMakesItsBoltsShapeNearTheLineAndNumbersOutsideTheTenAreIgnored) {
  exec("starteffect(lightning;4;10;20;210;20;255;128;1;25;8;0)");
  const Rbolt& b = g.bolts[4];
  ASSERT_TRUE(b.active);
  EXPECT_EQ(b.color, 255 | 128 << 8 | 1 << 16);
  EXPECT_EQ(b.points, 20);
  EXPECT_EQ(b.interval, 1);  // an interval of 0 would never reshape
  // Twenty points cut the 200 pixel line into 21 gaps of about 9.52. A point may stray from its
  // even place by half a gap plus 4 along the line, about 8.76, and by 4 across it.
  const double spacing = 200.0 / 21;
  for (int k = 1; k <= 20; ++k) {
    EXPECT_NEAR(b.now[k].x, 10 + spacing * k, spacing / 2 + 4) << k;
    EXPECT_NEAR(b.now[k].y, 20, 4) << k;
  }
  // A new bolt has no earlier shape, so the previous one starts out equal to the current one.
  EXPECT_EQ(b.previous[20], b.now[20]);
  // Without a line only a new shape of the same one.
  const TPoint2 before = b.now[10];
  exec("starteffect(lightning;4)");
  EXPECT_EQ(b.x2, 210);
  EXPECT_NE(b.now[10], before);
  // Bolt numbers run from 1 to 10. Bolt 4 staying active also shows that -1 is not taken as a
  // request to stop them all.
  for (const char* s : {"starteffect(lightning;0;1;1;5;5;0;0;0;3;2;2)", "starteffect(lightning;11)",
                        "stopeffect(lightning;-1)"})
    exec(s);
  EXPECT_TRUE(b.active);
}

TEST_F(EffectCommands, HeatFillsEveryLineOfTheGameInRunsThatStepByOne) {
  for (const int height : {480, 2000}) {  // a game taller than 1080 lines too
    g.gameheight = height;
    exec("starteffect(heat)");
    const Reffects& e = g.effects;
    for (int y = 1; y <= height; ++y) {
      ASSERT_LE(e.heatlines[y], 2) << y;
      ASSERT_LE(std::abs(e.heatlines[y] - e.heatlines[y - 1]), 1) << y;
    }
    EXPECT_EQ(e.heatlevel, e.heatlines[height]);
    EXPECT_EQ(e.heatcount, 1);
    // The plain start before it left its own runs in the lines, so zeros everywhere show that a
    // fading start clears them. Its heatcount is the full height, where the plain start has 1.
    exec("starteffect(heat;fade)");
    for (int y = 0; y <= height; ++y) ASSERT_EQ(e.heatlines[y], 0) << y;
    EXPECT_EQ(e.heatcount, height);
  }
}

// Seconds become 50 ticks each, so 2 gives 100, and a strength of 80 is held to 50. The sideways
// shake may begin to either side, hence the absolute value. After "strong" the time is still the
// 50 of jiggle(1); an accepted command would have made it 150.
TEST_F(EffectCommands, JiggleHoldsItsStrengthAndABadArgumentChangesNothing) {
  exec("jiggle(2;80)");
  EXPECT_EQ(g.jiggletime, 100);
  EXPECT_EQ(g.jigglestrength, 50);
  EXPECT_EQ(std::abs(g.jigglex), 50);
  EXPECT_EQ(g.jiggley, 50);
  exec("jiggle(1)");
  EXPECT_EQ(g.jigglestrength, 10);
  exec("jiggle(3;strong)");
  EXPECT_EQ(g.jiggletime, 50);
  exec("starteffect(fog;lots)");
  EXPECT_FALSE(g.effects.fog);
}

// The spawn delay is 151 less the third argument, never below 0: 151 gives 0, 50 gives 101 and 999
// gives 0. The direction is in degrees with 0 down and 90 to the right.
TEST_F(EffectCommands, SetParticlesDefinesTheSetAndAnUnknownObjectRemovesIt) {
  Rparticleset& p = g.particleset;
  exec("startparticles(fast)");  // no set yet: nothing
  EXPECT_FALSE(p.active);
  EXPECT_EQ(g.particlewarmup, 0);

  exec("setparticles(spark;4;151;0;3;20)");
  EXPECT_EQ(p.source, 1);
  EXPECT_EQ(p.spawndelay, 0);
  EXPECT_EQ(p.statecount, 2);  // the states whose first frame has a picture
  EXPECT_NEAR(p.targetdriftx, 0, 1e-12);
  EXPECT_EQ(p.targetdrifty, 4);  // straight down
  EXPECT_EQ(p.drifty, 4);        // the first set drifts at once
  exec("setparticles(spark;4;50;90;3;20)");
  EXPECT_EQ(p.spawndelay, 101);
  EXPECT_EQ(p.targetdriftx, 4);
  // The comparison is exact, so the tiny remainder that a floating point cosine of 90 degrees
  // leaves would fail it.
  EXPECT_EQ(p.targetdrifty, 0);  // right, with no vertical drift
  EXPECT_EQ(p.drifty, 4);        // turning: the step moves it
  // Speed 0 is raised to 1, and the direction, a sum that comes to -5, ends as 1.
  exec("setparticles(spark;0;999;0-5;0;0)");
  EXPECT_EQ(p.speed, 1);
  EXPECT_EQ(p.spawndelay, 0);
  EXPECT_EQ(p.direction, 1);

  exec("startparticles(FAST)");
  EXPECT_TRUE(p.active);
  EXPECT_EQ(g.particlewarmup, 500);
  // Marked by hand, as no step runs here that would spawn a particle. It tells the two stops
  // apart: the plain one only ends spawning, the fast one also removes what is alive.
  g.particles[7].active = true;
  exec("stopparticles()");
  EXPECT_FALSE(p.active);
  EXPECT_TRUE(g.particles[7].active);  // the living ones drift out
  exec("stopparticles(fast)");
  EXPECT_FALSE(g.particles[7].active);

  exec("setparticles(nothing;4;50;90;3;20)");
  EXPECT_EQ(p.speed, -1);
  EXPECT_EQ(p.source, -1);
  // The set was removed just before, so the start finds nothing to use and active stays false.
  exec("startparticles()");
  EXPECT_FALSE(p.active);
}

TEST_F(EffectCommands, ParticleViewTakesItsWordsOrOneDigit) {
  const struct {
    const char* arg;
    int layer;
  } cases[] = {{"back", 4}, {"FRONT", 1}, {"behindmiddle", 3}, {"sideways", 3}, {"2", 2}, {"12", 2}};
  // The layer carries over between rows: "sideways" and "12" expect what the row before them set,
  // 3 and 2, so moving these rows would change what they test.
  for (const auto& c : cases) {
    exec(std::string("particleview(") + c.arg + ")");
    EXPECT_EQ(g.particleset.layer, c.layer) << c.arg;
  }
}

}  // namespace
}  // namespace vm
