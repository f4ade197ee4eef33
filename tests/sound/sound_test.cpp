// The sound streams, the audio commands and audio in the step, on a built
// game with the recording audio layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audiodecode.h"
#include "sound/sound.h"
#include "state/globals.h"
#include "support/enginefixture.h"
#include "sys/audio.h"
#include "sys/host.h"
#include "script/script.h"
#include "world/world.h"
#include "world/world_local.h"

namespace vm {
namespace {

// Runs script commands through exec, or calls the sound functions directly, on a small built game;
// then checks the slots and volumes left in the global state g and the calls recorded by the
// headless layer. Each test gets a freshly loaded game from SetUp. No mixer thread runs here:
// pullall takes its part and asks a stream for blocks until the stream ends. A test that swaps in
// a layer of its own gives engine.audio back before that layer goes out of scope.
class SoundGame : public Tenginetest {
 protected:
  static mkgame::Rgamedesc game() {
    mkgame::Rgamedesc d;
    d.title = "Sound Test";
    d.sounds = {{"hello", "hello.wav"}, {"beep", "beep.wav"}, {"Caps", "Caps.wav"}, {"broken", "broken.wav"}};
    d.soundfiles["hello"] = mkgame::Rsounddesc{1500, 440, 22050, {}};
    d.soundfiles["beep"] = mkgame::Rsounddesc{250, 880, 44100, {}};
    d.soundfiles["broken"] = mkgame::Rsounddesc{0, 0, 0, std::string("not a sound")};
    d.music = {{"a", "a.wav"}, {"b", "b.ogg"}, {"tune", "tune.s3m"}};
    d.presets[0].name = "Hall";
    // The two kinds differ on purpose: walk sounds accept kind 1 but not kind 4. Script effect
    // numbers count from 1, so Hall is 1 and Crunch 2.
    d.presets[0].typ = 1;
    d.presets[1].name = "Crunch";
    d.presets[1].typ = 4;
    mkgame::Rroomdesc hall;
    hall.name = "hall";
    d.rooms = {hall};
    mkgame::Rcharacterdesc bob;
    bob.name = "bob";
    bob.walksound = "hello";
    d.characters = {bob};
    mkgame::Rroomchardesc b;
    b.instance = b.source = "bob";
    b.room = "hall";
    d.roomchars = {b};
    mkgame::completegame(d);
    return d;
  }
  void SetUp() override {
    engine.audio.headerreader = audio::readsoundheader;  // sounds last as long as their files
    ASSERT_TRUE(loadgame(game()));
    g.gamestate = Tgamestate::ingame;
    g.fadestate = Tfadestate::voll;
    g.mainscript = -1;
  }

  audio::Theadlessaudio& layer() { return engine.audio; }
  float attribute(audio::handle h, audio::Tattrib a) {
    // Starts at -1 so that an attribute left unset is not taken for a volume of 0.
    float v = -1;
    layer().channelgetattribute(h, a, v);
    return v;
  }
  // The decoded bytes and the zeros a stream delivers until it ends, pulled
  // in blocks of the given size; the result that ended it.
  struct Rpulled {
    std::int64_t decoded = 0, zeros = 0, written = 0, calls = 0;  // written: zeros put in the buffers
    std::uint32_t last = 0;
  };
  Rpulled pullall(audio::handle stream, std::uint32_t block) {
    Rpulled r;
    std::vector<unsigned char> buffer(block);
    // The limit keeps a stream that never ends from hanging the test; last then lacks the end
    // flag.
    for (; r.calls < 100000; ++r.calls) {
      // A filler that is neither zero nor sound, so bytes the procedure leaves untouched are not
      // counted as written zeros.
      std::memset(buffer.data(), 0xEE, block);
      r.last = layer().pull(stream, buffer.data(), block);
      // The result carries the byte count and the end flag in one number; the flag is masked off
      // to get the count.
      const std::uint32_t n = r.last & ~audio::streamprocend;
      for (std::uint32_t b = 0; b < n; ++b) (buffer[b] == audio::headlessbyte ? r.decoded : r.zeros) += 1;
      // Looks at the whole block, not just the n bytes reported, because the last call may write
      // zeros and still report none.
      for (std::uint32_t b = 0; b < block; ++b) r.written += buffer[b] == 0;
      if (r.last & audio::streamprocend) break;
    }
    return r;
  }
};

// ---- the pools ------------------------------------------------------------------------------------

TEST_F(SoundGame, PoolsTakeTheirSlotsInTurn) {
  EXPECT_EQ(g.speechslot, 3);  // as the loader leaves it
  // Pool 0 is speech. Its counter moves first and then names the slot filled, so 3 becomes 4.
  ASSERT_TRUE(sound::loadsound("hello", 0));
  EXPECT_EQ(g.speechslot, 4);
  EXPECT_NE(g.speechchannels[4], 0u);

  ASSERT_TRUE(sound::loadsound("hello", 21));
  EXPECT_EQ(g.nextloopslot, 2);
  EXPECT_EQ(g.loopnames[2], "hello");
  // The loop counter also moves before use: these eight loads fill slots 3 to 10, and the next
  // wraps round to slot 1.
  for (int k = 3; k <= 10; ++k) sound::loadsound("hello", 21);
  sound::loadsound("hello", 21);
  EXPECT_EQ(g.nextloopslot, 1);

  // Pool -1 works the other way: the counter names the slot to fill next. Forty loads fill 1 to 40
  // and leave it at 1 again.
  for (int k = 1; k <= 40; ++k) ASSERT_TRUE(sound::loadsound("hello", -1));
  EXPECT_EQ(g.nextsoundslot, 1);
  // The handle is kept before the reload, since the slot will hold a new one. Taking an occupied
  // slot must stop and free the old stream exactly once.
  const audio::handle old = g.soundchannels[1];
  layer().channelplay(old, true);
  ASSERT_TRUE(sound::loadsound("hello", -1));  // the 41st
  EXPECT_EQ(g.nextsoundslot, 2);
  EXPECT_EQ(layer().channelisactive(old), audio::activestopped);
  EXPECT_EQ(layer().count("streamfree", old), 1u);
  EXPECT_NE(g.soundchannels[1], old);
}

TEST_F(SoundGame, NamesMatchTheTableInLowerCaseOnly) {
  ASSERT_TRUE(sound::loadsound("HELLO", -1));  // the table's entry is lower case
  // The extracted file keeps the caller's spelling, not the table's.
  EXPECT_TRUE(std::filesystem::exists(g.tempfolder / "HELLO.wav"));
  for (const char* name : {"Caps", "caps", "nosuch"}) {
    // The table's entry "Caps" has a capital, so no spelling reaches it: the name asked for is
    // lowered, the entry is not.
    EXPECT_FALSE(sound::loadsound(name, -1)) << name;
    EXPECT_FALSE(sound::loadsound(name, 21)) << name;
  }
  EXPECT_FALSE(sound::loadsound("hello", -2));
  // Only the one successful load moved a counter; the refused ones used up no slot.
  EXPECT_EQ(g.nextsoundslot, 2);
  EXPECT_EQ(g.nextloopslot, 1);
}

TEST_F(SoundGame, FrequencyFollowsTheTimerSpeedUpToTwoAndAHalfTimes) {
  struct Case {
    // The expected rate is 44100 x speed / 50 with the factor held at 2.5: 125 gives 110250, and
    // 10000 gives the same.
    float speed, freq;
  } cases[] = {{50, 44100}, {100, 88200}, {125, 110250}, {10000, 110250}, {25, 22050}};
  for (const Case& c : cases) {
    host().settimerspeed(c.speed);
    const int slot = g.nextsoundslot;
    ASSERT_TRUE(sound::loadsound("beep", -1));
    EXPECT_EQ(attribute(g.soundchannels[slot], audio::Tattrib::freq), c.freq) << c.speed;
    // The slot remembers the file's own rate, unscaled, so a later change of speed starts from it
    // and does not multiply up.
    EXPECT_EQ(g.soundfreqs[slot], 44100.0f);
  }
}

TEST_F(SoundGame, AStreamPlaysItsSoundThenExactlyEightSecondsOfZerosThenEnds) {
  ASSERT_TRUE(sound::loadsound("hello", -1));
  const audio::handle stream = g.soundchannels[1];
  // Eight seconds of 22050 frames at 2 bytes each: 352800 bytes.
  const std::int64_t eight = 8 * 22050 * 2;
  EXPECT_EQ(g.soundpadding[1], eight);
  // A block that does not divide the sound: the decoder ends mid-request,
  // and the rest of that request is zeros.
  const Rpulled r = pullall(stream, 10000);
  // 1500 ms make 66150 bytes: six full blocks and 6150 bytes of the seventh, whose other 3850
  // bytes are the first of the silence.
  EXPECT_EQ(r.decoded, 1500 * 22050 / 1000 * 2);
  // The call that uses up the silence ends the stream and plays nothing.
  EXPECT_EQ(r.last, audio::streamprocend);
  EXPECT_EQ(g.soundpadding[1], 0);
  // After the seventh block 348950 zeros remain: 34 full blocks and 8950 bytes. The ending call
  // writes those 8950 but reports none, so written reaches the full 352800 while zeros stops at
  // 343850, less than one block short.
  EXPECT_EQ(r.written, eight);
  EXPECT_LT(r.zeros, eight);
  EXPECT_GT(r.zeros, eight - 10000);

  // A stream of no pool ends at once.
  std::vector<unsigned char> buffer(100);
  EXPECT_EQ(sound::soundstreamproc(12345, buffer.data(), 100, nullptr), audio::streamprocend);
}

// A layer whose decoder refuses one file, as a broken sound file does.
class Trefusinglayer : public audio::Theadlessaudio {
 public:
  audio::handle streamcreatefile(const std::filesystem::path& path, std::uint32_t flags) override {
    // A zero handle is the layer's sign of failure; other files go to the recording layer as
    // usual.
    if (path.filename() == "broken.wav") return 0;
    return Theadlessaudio::streamcreatefile(path, flags);
  }
};

TEST_F(SoundGame, ASoundThatDoesNotDecodeLeavesItsSlotEmpty) {
  Trefusinglayer refusing;
  audio::setaudiolayer(&refusing);
  // A good sound goes first, so that there is a previous format which the broken one could wrongly
  // take over.
  ASSERT_TRUE(sound::loadsound("beep", -1));
  ASSERT_TRUE(sound::loadsound("broken", -1));
  EXPECT_EQ(g.nextsoundslot, 3);  // the counter moves as for any load
  EXPECT_EQ(g.soundchannels[2], 0u);
  EXPECT_EQ(g.sounddecoders[2], 0u);
  // No stream made from the previous sound's format.
  EXPECT_EQ(refusing.count("streamcreate"), 1u);
  exec("playsound(broken)");
  EXPECT_EQ(refusing.count("channelplay"), 0u);
  audio::setaudiolayer(&engine.audio);
}

// ---- the commands ---------------------------------------------------------------------------------

TEST_F(SoundGame, PlaysoundReusesItsSlotAndPlaysNothingForAnUnknownSound) {
  exec("playsound(Beep;50;hall)");
  ASSERT_EQ(g.soundnames[1], "beep");
  const audio::handle channel = g.soundchannels[1];
  EXPECT_EQ(layer().channelisactive(channel), audio::activeplaying);
  EXPECT_FLOAT_EQ(attribute(channel, audio::Tattrib::vol), 0.5f);
  EXPECT_EQ(layer().count("channelsetfx", channel), 1u);

  exec("playsound(beep;;off)");  // the same slot, restarted
  EXPECT_EQ(g.nextsoundslot, 2);
  EXPECT_EQ(layer().count("channelplay", channel), 2u);
  // Each play rewinds the decoder, not the channel, so a restart begins at the start of the sound.
  EXPECT_EQ(layer().count("channelsetposition", g.sounddecoders[1]), 2u);
  EXPECT_EQ(layer().count("channelremovefx", channel), 1u);
  // An empty volume argument means full volume, not the 50 percent of the play before.
  EXPECT_FLOAT_EQ(attribute(channel, audio::Tattrib::vol), 1.0f);

  // The next slot holds a played sound; an unknown one leaves it alone.
  g.nextsoundslot = 1;
  exec("playsound(nosuch)");
  EXPECT_EQ(g.soundnames[1], "beep");
  EXPECT_EQ(layer().count("channelplay", channel), 2u);
  // A volume that is no number: nothing loads.
  exec("playsound(hello;loud)");
  EXPECT_EQ(g.nextsoundslot, 1);

  exec("stopsound(BEEP)");
  EXPECT_EQ(layer().channelisactive(g.sounddecoders[1]), audio::activestopped);
}

TEST_F(SoundGame, LoopsTakeTheirSlotOnceAndStop) {
  exec("loopsound(hello;30)");
  ASSERT_EQ(g.loopnames[2], "hello");
  const audio::handle decoder = g.loopdecoders[2];
  // The loop flag belongs to the decoder; the channel that is heard is a separate stream fed from
  // it.
  EXPECT_EQ(layer().channelflags(decoder, 0, 0) & audio::sampleloop, audio::sampleloop);
  EXPECT_EQ(layer().channelisactive(g.loopchannels[2]), audio::activeplaying);
  exec("loopsound(hello)");  // already looping
  EXPECT_EQ(g.nextloopslot, 2);
  exec("loopsound(nosuch)");
  EXPECT_EQ(g.nextloopslot, 2);

  exec("loopstop(Hello)");
  EXPECT_EQ(g.loopnames[2], "");
  EXPECT_EQ(layer().channelisactive(decoder), audio::activestopped);
}

TEST_F(SoundGame, EffectsAndExtraction) {
  // Bob's walk sound is this same file, so loading may have extracted it already; removing it
  // makes the check below mean something.
  std::filesystem::remove(g.tempfolder / "hello.wav");
  exec("extractsound(HELLO;;beep)");  // up to the first empty argument
  EXPECT_TRUE(std::filesystem::exists(g.tempfolder / "hello.wav"));
  EXPECT_FALSE(std::filesystem::exists(g.tempfolder / "beep.wav"));

  // The default effect reaches new sounds and walk sounds; walk sounds take
  // the first three kinds only.
  const Rroomchar& bob = g.roomchars[1];
  ASSERT_NE(bob.walksound, 0u);
  exec("setdsp(CRUNCH)");
  EXPECT_EQ(g.currentdsp, 2);
  EXPECT_EQ(bob.walksound_dsp, 0u);
  exec("playsound(beep)");
  // No effect was named in the command, so the one set here is the default from setdsp.
  EXPECT_EQ(layer().count("channelsetfx", g.soundchannels[1]), 1u);
  exec("setdsp(hall)");
  EXPECT_EQ(g.currentdsp, 1);
  EXPECT_NE(bob.walksound_dsp, 0u);
  // An unknown name keeps the current effect; only "off" clears it.
  exec("setdsp(nosuch)");
  EXPECT_EQ(g.currentdsp, 1);
  exec("setdsp(off)");
  EXPECT_EQ(g.currentdsp, 0);

}

TEST_F(SoundGame, FadespeedAndVolumes) {
  // A time in ms becomes a step over the crossfade's range of 2000 at 50 steps a second: 1000ms is
  // 50 steps of 40, 100ms is 5 of 400. 80000ms would give half a point and is held at 1; zero or
  // less crosses the range in one step of 2000. A bare number picks a preset speed, and text or a
  // number without a preset gives 200.
  struct Case {
    const char* arg;
    int step;
  } cases[] = {{"1000ms", 40}, {"13", 40}, {"0ms", 2000}, {"-5ms", 2000}, {"80000ms", 1}, {"100ms", 400},
               {"9", 10},      {"15", 200}, {"16", 200},   {"0", 200},    {"fast", 200},  {"xms", 200}};
  for (const Case& c : cases) {
    exec(std::string("fadespeed(") + c.arg + ")");
    EXPECT_EQ(g.musicfadestep, c.step) << c.arg;
  }
  exec("musicvolume(50)");
  // Music volume is kept in thousandths, speech volume in percent.
  EXPECT_EQ(g.musicvolset, 500);
  for (const char* bad : {"101", "-1", "loud"}) {
    exec(std::string("musicvolume(") + bad + ")");
    exec(std::string("speechvolume(") + bad + ")");
  }
  EXPECT_EQ(g.musicvolset, 500);
  EXPECT_EQ(g.speechvol, 100);
  exec("speechvolume(0)");
  EXPECT_EQ(g.speechvol, 0);
}

TEST_F(SoundGame, MusicAlternatesTheSlotsAndCrossfadesInOneSecond) {
  // The first music takes the slot the initial target gives.
  exec("playmusic(A)");
  ASSERT_NE(g.musicstreams[2], 0u);
  // The sign of the target names the slot being faded to: -1000 is slot 2 alone, 1000 is slot 1
  // alone.
  EXPECT_EQ(g.crossfadetarget, -1000);
  EXPECT_EQ(g.musicname, "a");
  EXPECT_EQ(layer().channelflags(g.musicstreams[2], 0, 0) & audio::sampleloop, audio::sampleloop);
  EXPECT_FLOAT_EQ(attribute(g.musicstreams[2], audio::Tattrib::vol), 0.0f);
  // The position starts at -100, so 900 points at 40 a step take 23 steps; 30 are enough.
  step(30);
  EXPECT_EQ(g.crossfadepos, -1000);
  EXPECT_EQ(g.musicvol2, 100);

  exec("playmusic(b)");
  const audio::handle a = g.musicstreams[2];
  const audio::handle b = g.musicstreams[1];
  ASSERT_NE(b, 0u);
  EXPECT_EQ(g.crossfadetarget, 1000);
  // 49 steps of 40 bring the position from -1000 to 960, which is 98 percent for slot 1 and 2 for
  // slot 2. The old music is stopped only when the fiftieth reaches the target.
  step(49);
  EXPECT_EQ(layer().channelisactive(a), audio::activeplaying);
  EXPECT_EQ(g.musicvol1, 98);
  EXPECT_EQ(g.musicvol2, 2);
  step();
  EXPECT_EQ(g.crossfadepos, 1000);
  EXPECT_EQ(layer().channelisactive(a), audio::activestopped);
  EXPECT_FLOAT_EQ(attribute(b, audio::Tattrib::vol), 1.0f);

  exec("playmusic(a)");
  EXPECT_EQ(layer().count("streamfree", a), 1u);
  EXPECT_NE(g.musicstreams[2], a);
  EXPECT_EQ(g.crossfadetarget, -1000);
  step(50);
  EXPECT_EQ(layer().channelisactive(b), audio::activestopped);

  // The same music again: nothing, unless a second argument asks.
  const audio::handle again = g.musicstreams[2];
  exec("playmusic(a;true)");
  EXPECT_EQ(g.musicstreams[2], again);
  // A differing second argument starts the same music anew in the other slot, here without the
  // loop flag.
  exec("playmusic(a;noloop)");
  EXPECT_EQ(g.musicstreams[1] != 0, true);
  EXPECT_EQ(layer().channelflags(g.musicstreams[1], 0, 0) & audio::sampleloop, 0u);

  // Stopping is a crossfade too: slot 1 was playing, so slot 2 is emptied and becomes the target.
  exec("stopmusic()");
  EXPECT_EQ(g.musicname, "");
  EXPECT_EQ(g.musicstreams[2], 0u);
  EXPECT_EQ(g.crossfadetarget, -1000);
}

TEST_F(SoundGame, TrackerModulesStartAtTheirOrder) {
  exec("playmusic(tune;3)");
  const audio::handle m = g.musicmodules[2];
  ASSERT_NE(m, 0u);
  EXPECT_EQ(g.musicmodulefreq[2], 44100.0f);
  bool ordered = false;
  for (const auto& c : layer().calls) {
    // Each later call on this module overwrites the result, so the last position set is the one
    // that counts.
    if (c.name == "channelsetposition" && c.h == m) ordered = c.args.find('3') != std::string::npos;
  }
  EXPECT_TRUE(ordered);
  // "true" in the place of the order starts a new module at its beginning.
  exec("playmusic(b)");
  exec("playmusic(tune;true)");
  ASSERT_NE(g.musicmodules[2], 0u);
  EXPECT_EQ(layer().calls.back().name, "channelplay");
  EXPECT_EQ(g.musicname, "tune");
  exec("playmusic(nosuch)");  // nothing plays, the name is kept
  EXPECT_EQ(g.musicname, "nosuch");
  // It was slot 1's turn, so the music that was there is gone although nothing replaced it.
  EXPECT_EQ(g.musicstreams[1] + g.musicmodules[1], 0u);
}

TEST_F(SoundGame, SkippingStoresTheMusicAndPlaysNoSound) {
  g.cutmode.incutscene = true;
  g.cutmode.jumpover = true;
  exec("playmusic(A;noloop)");
  // The command is kept as text, with the name in lower case and its arguments intact.
  EXPECT_EQ(g.cutmode.lastmusic, "playmusic(a;noloop)");
  EXPECT_EQ(g.musicstreams[1] + g.musicstreams[2], 0u);
  exec("playsound(beep)");
  exec("loopsound(beep)");
  EXPECT_EQ(layer().count("channelplay"), 0u);
}

// ---- audio in the step ------------------------------------------------------------------------------

TEST_F(SoundGame, SpeedAndPitchFollowTheGameSpeedButNotASkip) {
  exec("playsound(beep)");
  exec("playmusic(a)");
  const audio::handle sound = g.soundchannels[1];
  const audio::handle music = g.musicstreams[2];
  struct Case {
    double gamespeed;
    // The timer follows the game speed without the limit that pitch has: at 3.0 it runs at 150,
    // while the sounds stop at 2.5 times their rate.
    float speed, pitch;
  } cases[] = {{1.5, 75, 1.5}, {3.0, 150, 2.5}, {1.0, 50, 1.0}};
  for (const Case& c : cases) {
    g.gamespeed = c.gamespeed;
    speedandpitch();
    EXPECT_FLOAT_EQ(host().timerspeed(), c.speed) << c.gamespeed;
    EXPECT_FLOAT_EQ(attribute(sound, audio::Tattrib::freq), 44100 * c.pitch) << c.gamespeed;
    EXPECT_FLOAT_EQ(attribute(music, audio::Tattrib::freq), g.musicstreamfreq[2] * c.pitch) << c.gamespeed;
  }

  g.cutmode.incutscene = true;
  g.cutmode.jumpover = true;
  speedandpitch();
  EXPECT_EQ(host().timerspeed(), 10000.0f);
  // The skip's timer speed of 10000 must not reach the pitch, or the sound would jump to the 2.5
  // limit.
  EXPECT_FLOAT_EQ(attribute(sound, audio::Tattrib::freq), 44100);
  g.cutmode.jumpover = false;
  speedandpitch();
  EXPECT_EQ(host().timerspeed(), 50.0f);
}

TEST_F(SoundGame, SlowMotionEasesByOneAStep) {
  speedandpitch();
  EXPECT_EQ(g.effects.slownow, 255);
  g.effects.slowmotion = true;
  // The scale runs to 255 for full speed, and the timer gets 50 x slownow / 255: at 250 about 49.
  g.effects.slowtarget = 250;
  g.effects.slowfade = true;
  for (int k = 1; k <= 5; ++k) {
    speedandpitch();
    EXPECT_EQ(g.effects.slownow, 255 - k);
    EXPECT_FLOAT_EQ(host().timerspeed(), static_cast<float>((255 - k) * 50.0 / 255.0));
  }
  speedandpitch();
  EXPECT_EQ(g.effects.slownow, 250);
  // Leaving slow motion eases back by one as well while slowfade is set; without it the value
  // jumps straight to 255.
  g.effects.slowmotion = false;
  speedandpitch();
  EXPECT_EQ(g.effects.slownow, 251);
  g.effects.slowfade = false;
  speedandpitch();
  EXPECT_EQ(g.effects.slownow, 255);
  EXPECT_EQ(host().timerspeed(), 50.0f);
}

TEST_F(SoundGame, SpeechDucksTheMusicAndItRecovers) {
  g.duckmusic = true;
  // Position and target are equal, so no crossfade moves and pair 1 stays at full: the volumes
  // below come from the ducking alone.
  g.crossfadepos = g.crossfadetarget = 1000;
  g.musicvolnow = g.musicvolset = 1000;
  g.speechactive = true;
  g.offspeechtime = 100;
  std::vector<double> factors;
  for (int k = 0; k < 10; ++k) {
    speechducking();
    musicvolume();
    factors.push_back(g.musicducking);
  }
  EXPECT_NEAR(factors[0], 0.93, 1e-9);
  EXPECT_EQ(factors[9], 0.28);
  EXPECT_EQ(g.musicvol1, 28);
  // A quieter pair stops at the floor.
  g.crossfadepos = 200;  // pair 1 at 60 percent
  g.crossfadetarget = 200;
  g.musicpairvol1 = 60;
  musicvolume();
  // 60 percent x 0.28 would be 16.8; ducking does not take the music below 25.
  EXPECT_EQ(g.musicvol1, 25);

  // With no speech time left, speechducking itself clears speechactive and lets the factor rise.
  g.offspeechtime = 0;
  int steps = 0;
  while (g.musicducking < 1.0 && steps < 1000) {
    speechducking();
    ++steps;
  }
  EXPECT_FALSE(g.speechactive);
  // From 0.28 to 1.0 at 0.004 a step is 180 steps; the margin of one allows for rounding in the
  // repeated sums.
  EXPECT_NEAR(steps, 180, 1);
}

TEST_F(SoundGame, MusicVolumeFollowsAtTheFadeStep) {
  g.crossfadepos = g.crossfadetarget = 1000;
  exec("musicvolume(50)");
  int steps = 0;
  while (g.musicvolnow != 500 && steps < 100) {
    musicvolume();
    ++steps;
  }
  // Twelve steps of 40 go from 1000 to 520; the thirteenth stops at 500 and does not overshoot to
  // 480.
  EXPECT_EQ(steps, 13);
  EXPECT_EQ(g.musicpairvol1, 50);
  EXPECT_EQ(g.musicvol1, 50);
}

TEST_F(SoundGame, TheDumpShowsPoolsMusicAndVolumes) {
  exec("playsound(beep)");
  exec("loopsound(hello)");
  exec("playmusic(a)");
  const std::string d = dump("sound");
  // One sound and one loop both leave their counter at 2, for different reasons: the sound counter
  // names the next free turn, the loop counter the slot just taken. No step has run, so the
  // crossfade is still at its starting -100 and the music at volume 0.
  for (const char* line : {"soundslots next 2 loop 2 speech 3", "sound 1 \"beep\" playing", "loop 2 \"hello\" playing",
                           "music \"a\"", "music 2 stream playing volume 0", "crossfade -100 target -1000 step 40",
                           "musicvolume 1000 set 1000", "speechvolume 100"}) {
    // The newline is part of the search, so a longer number at the end of a line does not pass,
    // such as step 400 for step 40.
    EXPECT_NE(d.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << d;
  }
}

}  // namespace
}  // namespace vm
