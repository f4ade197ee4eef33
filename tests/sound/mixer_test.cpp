// The pools and the walk sounds of moving characters with the real mixer's
// thread pulling their procedures while the game steps (the
// ThreadSanitizer build runs this).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audiodecode.h"
#include "platform/audiomixer.h"
#include "state/globals.h"
#include "support/enginefixture.h"
#include "sys/audio.h"

namespace vm {
namespace {

// Steps a one-room game with four walking characters while the real mixer, not the fixture's
// recording layer, is the audio layer. Script commands keep starting sounds, speech, a loop, music
// and effect changes from the game's side, so slots are refilled and restarted while they may be
// pulled. The test hands over the layer before the game loads, and gives engine.audio back before
// its local mixer goes out of scope.
class MixerGame : public Tenginetest {
 protected:
  static mkgame::Rgamedesc game() {
    mkgame::Rgamedesc d;
    d.title = "Mixer Test";
    d.sounds = {{"step", "step.wav"}, {"beep", "beep.wav"}, {"hum", "hum.wav"}, {"voice", "voice.wav"}};
    d.soundfiles["step"] = mkgame::Rsounddesc{60, 300, 22050, {}};
    d.soundfiles["beep"] = mkgame::Rsounddesc{40, 1000, 44100, {}};
    d.soundfiles["hum"] = mkgame::Rsounddesc{100, 220, 22050, {}};
    d.soundfiles["voice"] = mkgame::Rsounddesc{80, 600, 22050, {}};
    d.music = {{"theme", "theme.wav"}};
    d.presets[0].name = "Hall";
    d.presets[0].typ = 1;
    mkgame::Rroomdesc hall;
    hall.name = "hall";
    d.rooms = {hall};
    for (int k = 1; k <= 4; ++k) {
      mkgame::Rcharacterdesc c;
      c.name = "walker" + std::to_string(k);
      c.walksound = "step";
      c.walkspeed = 2;
      d.characters.push_back(c);
      mkgame::Rroomchardesc rc;
      rc.instance = c.name;
      rc.source = c.name;
      rc.room = "hall";
      rc.x = 100 + 40 * k;
      rc.y = 200;
      d.roomchars.push_back(rc);
    }
    mkgame::completegame(d);
    return d;
  }
};

TEST_F(MixerGame, WalkSoundsAndPoolsPlayWhileTheGameSteps) {
  audio::Tmixeraudio mixer;
  mixer.init(44100);
  audio::setaudiolayer(&mixer);
  ASSERT_TRUE(loadgame(game()));
  g.gamestate = Tgamestate::ingame;
  g.fadestate = Tfadestate::voll;
  g.mainscript = -1;
  exec("loadroom(hall)");
  step(5);

  exec("loopsound(hum;20;hall)");
  exec("playmusic(theme)");
  bool walked = false;
  for (int round = 0; round < 6; ++round) {
    for (int k = 1; k <= 4; ++k) {
      // The targets swap each round so the walkers always have somewhere to go: x is 21 to 24 in
      // even rounds and 5 to 8 in odd ones.
      const int x = round % 2 ? 4 + k : 20 + k;
      exec("walkto(walker" + std::to_string(k) + ";" + std::to_string(x) + ";" + std::to_string(8 + k) + ";dontwait)");
    }
    for (int s = 0; s < 30; ++s) {
      // Ten beeps a round, all of one name, so the same slot is restarted again and again.
      if (s % 3 == 0) exec("playsound(beep;40)");
      if (s == 10) exec("speech(walker1;Hello;voice;;dontwait)");
      step();
      for (int j = 1; j <= 4; ++j) walked |= g.roomchars[j].iswalking;
      // Give the mixer's thread time to pull while the step goes on.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    exec("setdsp(hall)");
  }
  EXPECT_TRUE(walked);
  EXPECT_NE(g.roomchars[1].walksound, 0u);
  // The first loop sits in slot 2, because the loop counter starts at 1 and moves before it is
  // used.
  EXPECT_NE(mixer.channelisactive(g.loopchannels[2]), audio::activestopped);
  exec("loopstop(hum)");
  exec("stopmusic()");
  step(60);
  mixer.free();
  audio::setaudiolayer(&engine.audio);
}

}  // namespace
}  // namespace vm
