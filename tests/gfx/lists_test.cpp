// The point and rectangle lists.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "gfx/gfx.h"

namespace vm {
namespace {

// Exercises the point and rectangle lists through their public calls, with each test building its
// own lists, changing them and comparing counts, indices and entries. Item and Point hand back
// pointers that are null for an index outside the list, so the tests dereference only entries they
// have added.
TEST(PointList, CapacityGrowsByAQuarterPlusEight) {
  TPointList l;
  EXPECT_EQ(l.Capacity(), 0);
  l.Insert(0, 0);
  EXPECT_EQ(l.Capacity(), 8);
  for (int i = 1; i < 9; ++i) l.Insert(i, i);
  EXPECT_EQ(l.Capacity(), 18);  // 8 + 2 + 8
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 18);  // kept

  TPointList hundred, copy;
  for (int i = 0; i < 100; ++i) hundred.Insert(i, -i, i);
  copy.CopyFrom(hundred);
  EXPECT_EQ(copy.Capacity(), 133);  // 100 + 25 + 8
  EXPECT_EQ(copy.Item(99)->Data, 99);
  // The list is its own source here: 200 entries exceed the capacity of 133, so the storage has to
  // grow while its entries are still being copied.
  copy.AddFrom(copy);
  EXPECT_EQ(copy.Count(), 200);
  EXPECT_EQ(*copy.Point(150), TPoint2px(50, -50));
}

TEST(PointList, FindsTheFirstAndKeepsExistingData) {
  TPointList l;
  l.Insert(TPoint2px(2, 3), 10);
  l.Insert(TPoint2px(2, 3), 20);
  // The point is already listed, so nothing is added and the count stays at 2.
  l.Include(TPoint2px(2, 3), 30);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.IndexOf(TPoint2px(2, 3)), 0);
  EXPECT_EQ(l.IndexOf(TPoint2px(3, 2)), -1);
  // Removes one match, the first: the entry with 20 survives.
  l.Exclude(TPoint2px(2, 3));
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.Item(0)->Data, 20);
  l.Remove(5);
  l.Remove(-1);
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.Item(1), nullptr);
  EXPECT_EQ(l.Point(-1), nullptr);
}

TEST(RectList, EnumeratesInOrder) {
  TRectList l;
  EXPECT_FALSE(l.GetEnumerator().MoveNext());
  EXPECT_EQ(l.Add(1, 2, 3, 4), 0);
  EXPECT_EQ(l.Add(TRect{5, 6, 7, 8}), 1);
  std::vector<TRect> seen;
  for (TRectListEnumerator e = l.GetEnumerator(); e.MoveNext();) seen.push_back(e.Current());
  // Four numbers mean left, top, width and height, so 1, 2, 3, 4 gives right 1 + 3 = 4 and bottom
  // 2 + 4 = 6.
  EXPECT_EQ(seen, (std::vector<TRect>{TRect{1, 2, 4, 6}, TRect{5, 6, 7, 8}}));
  TRectList other;
  other.AddFrom(l);
  other.AddFrom(l);
  other.Remove(0);
  EXPECT_EQ(other.Count(), 3);
  EXPECT_EQ(*other.Item(0), (TRect{5, 6, 7, 8}));
  EXPECT_EQ(other.Item(3), nullptr);
  other.CopyFrom(l);
  EXPECT_EQ(other.Count(), 2);
}

TEST(RectList, EdgesBeyondTheRangeOfIntStopAtItsEnds) {
  TRectList l;
  EXPECT_EQ(l.Add(INT_MAX - 5, 10, 100, INT_MAX), 0);
  EXPECT_EQ(l.Add(INT_MIN + 5, -10, -100, INT_MIN), 1);
  // Only the width adds normally, -5 + 5 = 0.
  EXPECT_EQ(l.Add(-5, INT_MAX, 5, 0), 2);
  EXPECT_EQ(*l.Item(0), (TRect{INT_MAX - 5, 10, INT_MAX, INT_MAX}));
  EXPECT_EQ(*l.Item(1), (TRect{INT_MIN + 5, -10, INT_MIN, INT_MIN}));
  EXPECT_EQ(*l.Item(2), (TRect{-5, INT_MAX, 0, INT_MAX}));
}

}  // namespace
}  // namespace vm
