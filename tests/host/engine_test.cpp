// The engine of one test or scenario: what it installs, what its calls do,
// and that everything is back to the defaults once it is gone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "host/dump.h"
#include "host/host.h"
#include "mkgame/mkgame.h"
#include "state/globals.h"
#include "support/enginefixture.h"
#include "support/tempdir.h"
#include "sys/audio.h"
#include "sys/folders.h"
#include "sys/host.h"
#include "sys/imagelist.h"
#include "sys/zip.h"

namespace vm {
namespace {

class Enginefixture : public Tenginetest {};

// Sets a title and one room and leaves the rest of the description to completegame, which
// therefore runs last.
mkgame::Rgamedesc smallgame() {
  mkgame::Rgamedesc d;
  d.title = "Engine Test";
  mkgame::Rroomdesc hall;
  hall.name = "Hall";
  d.rooms = {hall};
  mkgame::completegame(d);
  return d;
}

TEST_F(Enginefixture, LoadsAGameRunsStatementsAndStepsAndDumpsTheState) {
  // Addresses are compared, not values: the global accessors must hand out this engine's own
  // objects, so that what a test changes there is what the engine uses.
  EXPECT_EQ(&host(), &engine.host);
  EXPECT_EQ(&imagelist(), &engine.images);
  EXPECT_EQ(&audio::audiolayer(), &engine.audio);
  EXPECT_EQ(&engineclock(), &engine.clock);

  ASSERT_TRUE(loadgame(smallgame()));
  EXPECT_EQ(g.gametitle, "Engine Test");
  EXPECT_EQ(g.roomcount, 1);
  EXPECT_EQ(engine.statuses.back(), "Done!");

  exec("setbool(door;true)");
  const double before = engine.clock.monotonicms();
  const int counter = g.stepcounter;
  step(3);
  // Three steps move the simulated clock by 60 ms, so a step is 20 ms. No real time is involved,
  // which is why the comparison can be exact.
  EXPECT_EQ(engine.clock.monotonicms(), before + 60);
  EXPECT_EQ(g.stepcounter, counter + 3);

  // The scenarios' dump, line for line.
  const std::string text = dump();
  // Rebuilds the text from the single lines, each ended by a newline, the last one too.
  std::vector<Rdumpline> lines;
  ASSERT_TRUE(dumpstate("all", lines));
  std::string expected;
  for (const Rdumpline& l : lines) expected += l.text + "\n";
  EXPECT_EQ(text, expected);
  for (const char* part : {"gamestate \"loadingdone\"\n", "room \"\"\n",
                           "\nconsole \u00A6Starting first cutscene...\n", "\ntrace 1 -|setbool(door;true)\n",
                           "bool door 1\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
  }
  EXPECT_EQ(dump("waits"), "waitmain 0\nwaitcut 0\nwaitloop1 0\nwaitloop2 0\n");
  // An unknown section gives empty text rather than an error.
  EXPECT_EQ(dump("nothing"), "");
}

TEST(Engine, PutsEveryDefaultBackAndStartsFromTheSameSeed) {
  Ttempdir dir;
  int first = 0;
  {
    Tengine engine(dir.path() / "a", 7);
    // Must be the first draw after construction, like the one at the end; an extra draw before
    // either would shift the sequence and break the comparison.
    first = random(1000000);
    g.roomcount = 5;
  }
  // The first engine is gone here. These checks have to come before the second engine is made,
  // since that one installs its own objects again.
  EXPECT_EQ(&host(), &headlesshost());
  EXPECT_EQ(&audio::audiolayer(), &audio::headlessaudio());
  EXPECT_EQ(zipmaster().List(), 0);  // the null component
  EXPECT_THROW(userfolders().productfolder(), TEngineError);
  EXPECT_EQ(g.roomcount, 0);
  EXPECT_EQ(g.gamestate, Tgamestate::prepreloading);
  Tengine again(dir.path() / "b", 7);
  EXPECT_EQ(random(1000000), first);
}

}  // namespace
}  // namespace vm
