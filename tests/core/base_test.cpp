// The checked tables, the lazily allocated table and the string list.
#include "core/base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stringlist.h"

namespace vm {
namespace {

// Drives the tables and the string list through their public operators and checks what a caller
// can observe: values, counts, allocation state and exceptions. Each test builds its own objects,
// so the tests may run in any order. An index outside the declared range is expected to raise
// TEngineError. The last test applies the same edits to a string list and to a std::vector, then
// compares the two.
TEST(Table, IndexesItsRangeAndRefusesEverythingElse) {
  Table<int, -1, 3> t;
  t[-1] = 5;
  t[3] = 7;
  EXPECT_EQ(t[-1], 5);
  EXPECT_EQ(t[3], 7);
  EXPECT_EQ(t[0], 0);
  EXPECT_THROW(t[4], TEngineError);
  EXPECT_THROW(t[-2], TEngineError);
  EXPECT_EQ((Table<int, 1, 1000>::capacity), 1000);
}

TEST(LazyTable, AllocatesChunksOnWriteOnly) {
  // With chunks of 30 from index 1, index 45 has offset 44 and 44 / 30 = 1, so its chunk covers 31
  // to 60. Hence 31 and 60 count as allocated below and 61 does not.
  LazyTable<std::string, 1, 300, 30> t;
  // The const reference selects the const operator[], which reads an empty string without
  // allocating the chunk.
  const auto& view = t;
  EXPECT_EQ(view[45], "");
  EXPECT_FALSE(t.allocated(45));
  t[45] = "x";
  EXPECT_TRUE(t.allocated(31));
  EXPECT_TRUE(t.allocated(60));
  EXPECT_FALSE(t.allocated(61));
  LazyTable<std::string, 1, 300, 30> copy = t;
  EXPECT_EQ(std::as_const(copy)[45], "x");
  EXPECT_THROW(t[301], TEngineError);
  EXPECT_THROW(view[0], TEngineError);
  t.clear();
  EXPECT_FALSE(t.allocated(45));
}

TEST(StringList, DelphiStyleOperations) {
  TStringList l;
  l.Add("a");
  l.Add("B");
  l.Insert(0, "z");
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.IndexOf("b"), 2);
  EXPECT_EQ(l.IndexOf("c"), -1);
  l.Delete(0);
  EXPECT_EQ(l[0], "a");
  EXPECT_THROW(l[2], TEngineError);
  // Two items are left, so the highest position Insert could accept is 2, which appends.
  EXPECT_THROW(l.Insert(3, "x"), TEngineError);
}

TEST(StringList, AListConsumedFromItsFrontBehavesAsAList) {
  TStringList q;
  std::vector<std::string> model;
  for (int i = 0; i < 1000; ++i) {
    q.Add("line" + std::to_string(i));
    model.push_back("line" + std::to_string(i));
    if (i % 3 != 0) {
      q.Delete(0);
      model.erase(model.begin());
    }
    if (i % 97 == 0) {
      q.Insert(1, "in");
      model.insert(model.begin() + 1, "in");
    }
  }
  // 1000 additions, 666 deletions and 11 insertions leave 345 items.
  ASSERT_EQ(q.Count(), static_cast<int>(model.size()));
  for (int i = 0; i < q.Count(); ++i) EXPECT_EQ(q[i], model[static_cast<std::size_t>(i)]);
  const TStringList copy = q;
  EXPECT_TRUE(copy == q);
  EXPECT_EQ(std::vector<std::string>(q.begin(), q.end()), model);
  EXPECT_EQ(q.lines(), model);
  TStringList moved = std::move(q);
  EXPECT_EQ(moved.Count(), static_cast<int>(model.size()));
  EXPECT_EQ(q.Count(), 0);  // NOLINT: a moved-from list is empty
  while (!moved.empty()) moved.Delete(0);
  EXPECT_EQ(moved.Count(), 0);
  moved.Add("again");
  EXPECT_EQ(moved[0], "again");
}

}  // namespace
}  // namespace vm
