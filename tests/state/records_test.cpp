// The game records: fresh values and the chunks written.
#include "state/records.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vm {
namespace {

TEST(Records, FreshRecordsAreZeroAndEmptyAndFramesUnresolved) {
  const Rroom room;
  EXPECT_TRUE(room.name.empty());
  EXPECT_EQ(room.walkmap[1][1], Rwalkcell{});
  EXPECT_TRUE(room.objekt[200].instance.empty());
  EXPECT_EQ(room.objekt[200].sourcenum, 0);
  const Robj obj;
  EXPECT_EQ(obj.frame[300].image1num, -99);  // no picture resolved yet
  const Rroomchar chr;
  EXPECT_EQ(chr.lookto, 0);
  EXPECT_EQ(chr.inventorycount[5].Count(), 0);
  const Reffects fx;
  EXPECT_FALSE(fx.fog);
  EXPECT_EQ(fx.heatlines[1080], 0);
}

TEST(Records, ItemFramesKeepPictureAndScriptLineSideBySide) {
  RItem item;
  // Frame j of state k: picture at (k - 1) x 50 + 2j - 1, script line after it.
  const auto picture = [](int k, int j) { return (k - 1) * 50 + 2 * j - 1; };
  item.frame[picture(10, 25)] = "last_picture";
  item.frame[picture(10, 25) + 1] = "last_line";
  EXPECT_EQ(picture(10, 25), 499);
  EXPECT_EQ(std::as_const(item).frame[500], "last_line");
  EXPECT_FALSE(item.frame.allocated(450));  // state 10 starts at 451
  EXPECT_TRUE(item.frame.allocated(451));
}

TEST(Records, CellScriptsLiveBesideTheGrid) {
  Rroom room;
  EXPECT_EQ(room.findcellscript(5, 6), nullptr);
  room.walkmap[5][6].hasscript = 1;
  room.cellscript(5, 6).Add("setfocus(hero)");
  ASSERT_NE(room.findcellscript(5, 6), nullptr);
  EXPECT_EQ((*room.findcellscript(5, 6))[0], "setfocus(hero)");
  EXPECT_EQ(&room.cellscript(5, 6), room.findcellscript(5, 6));  // no second list
  EXPECT_EQ(std::as_const(room).findcellscript(6, 5), nullptr);
  EXPECT_THROW(room.cellscript(193, 1), TEngineError);
  EXPECT_THROW(room.cellscript(1, 97), TEngineError);
  EXPECT_THROW((void)room.findcellscript(0, 1), TEngineError);
  // A copy of the room copies its grid and its cell scripts.
  const Rroom copy = room;
  EXPECT_EQ(copy.walkmap[5][6].hasscript, 1);
  ASSERT_NE(copy.findcellscript(5, 6), nullptr);
  EXPECT_NE(copy.findcellscript(5, 6), room.findcellscript(5, 6));
}

TEST(Records, ForallocatedVisitsOnlyWrittenChunks) {
  Robj obj;
  obj.frame[35].image1 = "a";   // state 2
  obj.frame[290].image1 = "b";  // state 10
  std::vector<std::string> seen;
  int visited = 0;
  forallocated(obj.frame, [&](Rframe& f) {
    ++visited;
    if (!f.image1.empty()) seen.push_back(f.image1);
  });
  EXPECT_EQ(visited, 20);  // two chunks of ten frames
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(obj.frame.allocated(1));
}

}  // namespace
}  // namespace vm
