// The extraction of the sounds an owner's script uses, from a real sound
// archive through the zip component.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/stringlist.h"
#include "platform/zip.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "support/tempdir.h"
#include "sys/zip.h"

namespace vm {
namespace {

class Lookups : public ::testing::Test {
 protected:
  void SetUp() override { resetglobals(); }
  void TearDown() override { resetglobals(); }
};

// ---- sounds ---------------------------------------------------------------------------------

class Soundextraction : public Lookups {
 protected:
  void SetUp() override {
    Lookups::SetUp();
    g.appfolder = dir.path() / "game";
    g.tempfolder = dir.path() / "temp";
    std::filesystem::create_directories(g.appfolder / "data");
    std::filesystem::create_directories(g.tempfolder);
    TZipWriter w(g.appfolder / "data" / "sfx.dat");
    w.add("door.wav", "door");
    w.add("bell.ogg", "bell");
    w.add("step.wav", "step", "secret");
    w.add("knock", "knock");
    w.add("Door.mp3", "capital");
    ASSERT_TRUE(w.close());
    const char* pool[][2] = {{"door", "WAV"}, {"bell", "ogg"}, {"step", "wav"}, {"Door", "mp3"}, {"door", "ogg"}};
    int i = 0;
    for (const auto& p : pool) {
      ++i;
      g.soundpool.name[i] = p[0];
      g.soundpool.endung[i] = p[1];
    }
    g.soundcount = 10 + i;
    zipmaster().Password = "secret";
  }
  void TearDown() override {
    zipmaster().Password.clear();
    zipmaster().FSpecArgs.Clear();
    Lookups::TearDown();
  }
  bool extracted(const std::string& file) { return std::filesystem::exists(g.tempfolder / file); }
  int extractedcount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(g.tempfolder)) ++n;
    return n;
  }

  Ttempdir dir;
};

TEST_F(Soundextraction, EachNameIsExtractedOnceAcrossOwners) {
  g.rooms[1].exlist = {"door", "step", "door", "missing", "knock"};
  preextractsounds("roo", 1);
  EXPECT_TRUE(extracted("door.wav"));
  EXPECT_EQ(readfilebytes(g.tempfolder / "step.wav"), "step");  // a protected member
  EXPECT_TRUE(extracted("knock"));                              // no pool entry: the bare name
  EXPECT_EQ(extractedcount(), 3);
  const TStringList names = {"door", "step", "missing", "knock"};
  EXPECT_EQ(g.extractedsounds, names);

  // A second owner naming the same sound (in any case) does not extract it again.
  std::filesystem::remove(g.tempfolder / "door.wav");
  g.scripts[4].exlist = {"DOOR", "bell"};
  preextractsounds("cut", 4);
  EXPECT_FALSE(extracted("door.wav"));
  EXPECT_TRUE(extracted("bell.ogg"));
  preextractsounds("cut", 4);
  EXPECT_TRUE(zipmaster().FSpecArgs.empty());
}

TEST_F(Soundextraction, OwnerKinds) {
  g.rooms[2].objekt[3].exlist = {"Door"};  // the pool's first exact name decides
  g.roomchars[5].exlist = {"bell"};
  preextractsounds("obj", 2, 3);
  EXPECT_EQ(readfilebytes(g.tempfolder / "Door.mp3"), "capital");
  preextractsounds("cha", 5);
  EXPECT_TRUE(extracted("bell.ogg"));
  g.items[1].exlist = {"knock"};
  preextractsounds("ite", 1);  // not an owner kind
  preextractsounds("cut", -1);
  preextractsounds("obj", 2, 201);
  preextractsounds("obj", 2, 150);
  g.rooms[3].exlist = {"../door", "b*", "", "."};  // no file names: nothing requested
  preextractsounds("roo", 3);
  EXPECT_TRUE(zipmaster().FSpecArgs.empty());
  EXPECT_EQ(extractedcount(), 2);
  EXPECT_EQ(g.extractedsounds.Count(), 2);
  EXPECT_FALSE(g.rooms[2].objekt.allocated(150));  // reading an owner never allocates room objects
}

}  // namespace
}  // namespace vm
