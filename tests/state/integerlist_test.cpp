// The integer list: growth, access, index errors, sorting and its stream.
#include "state/integerlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace vm {
namespace {

using Sort = TIntegerSortOption;

// Reads the list through its public index operator into a plain vector, so a test can compare
// contents alone, apart from capacity and sort mode.
std::vector<Integer> items(const TIntegerList& l) {
  std::vector<Integer> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

// The list is built by Add while its mode is still unsorted, so the values keep the given order
// and repeats stay. Tests that need a sorted list set the mode afterwards.
TIntegerList listof(std::initializer_list<Integer> values) {
  TIntegerList l;
  for (Integer v : values) l.Add(v);
  return l;
}

// The message of the error that f raises; the kind must be listindex.
template <class F>
std::string errortext(F f) {
  // An exception of a type other than TEngineError is not caught here and ends the calling test.
  try {
    f();
  } catch (const TEngineError& e) {
    EXPECT_EQ(e.kind(), Errorkind::listindex);
    return e.what();
  }
  // Reached only when f returns normally. The failure is recorded without stopping the test, and
  // the empty text then differs from the message the caller expects.
  ADD_FAILURE() << "no error raised";
  return "";
}

// Engine texts are Windows-1252 bytes.
const std::string indexerror =
    "Listenindex \xFC"
    "berschreitet das Maximum (";
// The literals are split after a hex escape because an escape takes in the hex digits that follow
// it: \xFC directly before "berschreitet" would swallow the b and the e too. The texts stop at the
// open parenthesis; a test appends the number and the closing one, as in "2)".
const std::string capacityerror =
    "Kapazit\xE4"
    "t der Liste ist ersch\xF6"
    "pft (";
const std::string toomanyerror =
    "Zu viele Eintr\xE4"
    "ge in der Liste (";

// ---- what the engine uses ---------------------------------------------------------------
TEST(IntegerList, StartsEmptyUnsorted) {
  TIntegerList l;
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 0);
  EXPECT_EQ(l.SortType(), Sort::IntegerSortNone);
}

// 118 adds fill the last capacity exactly, so the list does not grow again. The steps are +4 up to
// 12, then +16 up to 76, then a quarter rounded down: 76 + 19 = 95 and 95 + 23 = 118.
TEST(IntegerList, GrowsByFourThenSixteenThenAQuarter) {
  TIntegerList l;
  std::vector<int> capacities;
  for (int i = 0; i < 118; ++i) {
    const int before = l.Capacity();
    // Add returns the position of the new item, which in an unsorted list is the old count.
    EXPECT_EQ(l.Add(i * 3), i);
    if (l.Capacity() != before) capacities.push_back(l.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  EXPECT_EQ(l.Count(), 118);
  EXPECT_EQ(l[117], 351);
}

TEST(IntegerList, GetPutInsertDelete) {
  TIntegerList l = listof({10, 20, 30});
  l.Put(1, 25);
  EXPECT_EQ(l.Get(1), 25);
  l.Insert(0, 5);
  l.Insert(4, 40);  // index = count appends
  EXPECT_EQ(items(l), (std::vector<Integer>{5, 10, 25, 30, 40}));
  l.Delete(0);
  // Positions have shifted after the first Delete: the list is now 10, 25, 30, 40, so index 3 is
  // the 40.
  l.Delete(3);
  EXPECT_EQ(items(l), (std::vector<Integer>{10, 25, 30}));
}

TEST(IntegerList, IndexErrorsNameTheIndex) {
  TIntegerList l = listof({1, 2, 3});
  EXPECT_EQ(errortext([&] { (void)l.Get(-1); }), indexerror + "-1)");
  EXPECT_EQ(errortext([&] { (void)l.Get(3); }), indexerror + "3)");
  EXPECT_EQ(errortext([&] { l.Put(7, 0); }), indexerror + "7)");
  // Insert accepts one index more than the other calls, because index = count appends. With three
  // items 3 would be valid and 4 is the first one refused.
  EXPECT_EQ(errortext([&] { l.Insert(4, 0); }), indexerror + "4)");  // count + 1
  EXPECT_EQ(errortext([&] { l.Delete(3); }), indexerror + "3)");
  EXPECT_EQ(errortext([&] { (void)TIntegerList().First(); }), indexerror + "0)");
  // Last asks for index count - 1, which is -1 on an empty list, and that number shows up in the
  // message.
  EXPECT_EQ(errortext([&] { (void)TIntegerList().Last(); }), indexerror + "-1)");
  // The refused calls must have changed nothing, neither an item nor the count.
  EXPECT_EQ(items(l), (std::vector<Integer>{1, 2, 3}));
}

// Clear gives the capacity back as well, whereas Delete and a smaller count only shorten the list.
TEST(IntegerList, ClearFreesTheStorage) {
  TIntegerList l;
  for (int i = 0; i < 1000; ++i) l.Add(i);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 0);
}

TEST(IntegerList, IsAValue) {
  TIntegerList a = listof({1, 2});
  TIntegerList b = a;
  // Adding to the copy must not reach a, so the two lists cannot share their storage.
  b.Add(3);
  EXPECT_EQ(a.Count(), 2);
  EXPECT_EQ(b.Count(), 3);
  EXPECT_FALSE(a == b);
  b.Delete(2);
  EXPECT_TRUE(a == b);
}

// ---- capacity and count ---------------------------------------------------------------
TEST(IntegerList, CapacityAndCountSetters) {
  TIntegerList l = listof({1, 2, 3});
  l.SetCapacity(10);
  EXPECT_EQ(l.Capacity(), 10);
  EXPECT_EQ(items(l), (std::vector<Integer>{1, 2, 3}));
  // A capacity below the count of 3 would cut off items, so it is refused instead of shortening
  // the list.
  EXPECT_EQ(errortext([&] { l.SetCapacity(2); }), capacityerror + "2)");
  EXPECT_EQ(errortext([&] { l.SetCapacity(0x20000000); }), capacityerror + "536870912)");
  // Capacity is 10 here, so the count rises within the existing storage and the two new positions
  // must read 0.
  l.SetCount(5);
  EXPECT_EQ(items(l), (std::vector<Integer>{1, 2, 3, 0, 0}));
  // Beyond the capacity, SetCount allocates exactly what is asked for: 12, where a growth step
  // from 10 would have given 26.
  l.SetCount(12);
  EXPECT_EQ(l.Capacity(), 12);
  EXPECT_EQ(l[11], 0);
  l.SetCount(1);
  EXPECT_EQ(items(l), (std::vector<Integer>{1}));
  EXPECT_EQ(errortext([&] { l.SetCount(-1); }), toomanyerror + "-1)");
  EXPECT_EQ(errortext([&] { l.SetCount(0x20000000); }), toomanyerror + "536870912)");
}

// Three adds leave a capacity of 4, so raising the count again uncovers the same storage position
// that held the 9. It must read 0 and not the old value.
TEST(IntegerList, DeletedPositionsReadZeroWhenCountedAgain) {
  TIntegerList l = listof({7, 8, 9});
  l.Delete(2);
  l.SetCount(3);
  EXPECT_EQ(l[2], 0);
}

// ---- queue and stack --------------------------------------------------------------------
TEST(IntegerList, PopsOnAnEmptyListGiveTheDefault) {
  TIntegerList l;
  EXPECT_EQ(l.LifoPop(-7), -7);
  EXPECT_EQ(l.FifoPop(42), 42);
  l.Push(1);
  l.Push(2);
  l.Push(3);
  EXPECT_EQ(l.LifoPop(0), 3);
  EXPECT_EQ(l.FifoPop(0), 1);
  EXPECT_EQ(items(l), (std::vector<Integer>{2}));
}

// ---- sorted modes -------------------------------------------------------------------
TEST(IntegerList, EnteringASortedModeSortsAndDropsRepeats) {
  TIntegerList l = listof({5, 1, 4, 1, 3});
  l.SetSortType(Sort::IntegerSortUpWithDup);
  EXPECT_EQ(items(l), (std::vector<Integer>{1, 1, 3, 4, 5}));
  l.SetSortType(Sort::IntegerSortUpNoDup);  // same direction: no new sort, repeats go
  EXPECT_EQ(items(l), (std::vector<Integer>{1, 3, 4, 5}));
  // Changing direction sorts the items again. The second 1 was dropped for good by the mode
  // before, so allowing duplicates does not bring it back.
  l.SetSortType(Sort::IntegerSortDownWithDup);
  EXPECT_EQ(items(l), (std::vector<Integer>{5, 4, 3, 1}));
  EXPECT_EQ(l.SortType(), Sort::IntegerSortDownWithDup);
  // Leaving the sorted modes does not restore an earlier order; the items stay where the last sort
  // put them.
  l.SetSortType(Sort::IntegerSortNone);
  EXPECT_EQ(items(l), (std::vector<Integer>{5, 4, 3, 1}));
}

TEST(IntegerList, AddInSortedModesFindsThePlace) {
  TIntegerList up;
  up.SetSortType(Sort::IntegerSortUpNoDup);
  EXPECT_EQ(up.Add(5), 0);
  EXPECT_EQ(up.Add(1), 0);
  EXPECT_EQ(up.Add(3), 1);
  // Without duplicates, Add reports a value already in the list by -1 and leaves the list alone,
  // so a caller must not use the result as an index unchecked.
  EXPECT_EQ(up.Add(3), -1);  // already there
  EXPECT_EQ(items(up), (std::vector<Integer>{1, 3, 5}));
  EXPECT_EQ(up.IndexOf(5), 2);
  EXPECT_EQ(up.IndexOf(4), -1);

  TIntegerList down;
  down.SetSortType(Sort::IntegerSortDownWithDup);
  // The list passes through 2, then 9 2, then 9 2 2, then 9 7 2 2. IndexOf has to find the first
  // of the equal items, index 2 and not 3.
  for (Integer v : {2, 9, 2, 7}) down.Add(v);
  EXPECT_EQ(items(down), (std::vector<Integer>{9, 7, 2, 2}));
  EXPECT_EQ(down.IndexOf(2), 2);
}

// Placing an item by hand could break the order that a sorted mode promises. The refusal has the
// same error kind as an index error, but its text carries no number.
TEST(IntegerList, SortedModesRefuseMethodsThatPlaceItems) {
  TIntegerList l = listof({3, 1});
  l.SetSortType(Sort::IntegerSortUpWithDup);
  const std::string refused = "Invalid method call (sorted list)!";
  EXPECT_EQ(errortext([&] { l.Insert(0, 9); }), refused);
  EXPECT_EQ(errortext([&] { l.Exchange(0, 1); }), refused);
  EXPECT_EQ(errortext([&] { l.Move(0, 1); }), refused);
  EXPECT_EQ(items(l), (std::vector<Integer>{1, 3}));
}

TEST(IntegerList, SortsWithMiddlePivot) {
  TIntegerList l = listof({4, -2, 9, 0, 9, 3});
  l.SetSortType(Sort::IntegerSortUpWithDup);
  // An explicit sort ends the sorted mode; otherwise the list would claim to be ascending while
  // its items run downwards.
  l.SortDown();
  EXPECT_EQ(l.SortType(), Sort::IntegerSortNone);
  EXPECT_EQ(items(l), (std::vector<Integer>{9, 9, 4, 3, 0, -2}));
  l.SortUp();
  EXPECT_EQ(items(l), (std::vector<Integer>{-2, 0, 3, 4, 9, 9}));
  // A caller's order: even numbers first, by value.
  l.Sort([](Integer a, Integer b) {
    // Testing against 0 matters for negative odd numbers, whose remainder is -1 in C++. The keys
    // are 0 for even and 1 for odd, so ka - kb puts even numbers first.
    const int ka = a % 2 != 0, kb = b % 2 != 0;
    if (ka != kb) return ka - kb;
    // Comparing instead of returning a - b avoids an overflow for values far apart.
    return a < b ? -1 : (a > b ? 1 : 0);
  });
  EXPECT_EQ(items(l), (std::vector<Integer>{-2, 0, 4, 3, 9, 9}));
  TIntegerList big;
  // 5003 is prime and i stays below it, so the 5000 values are distinct and well scattered: 0,
  // 2916, 829 and so on. The largest product, about 39.6 million, fits an int.
  for (int i = 0; i < 5000; ++i) big.Add((i * 7919) % 5003);
  big.SortUp();
  for (int i = 1; i < big.Count(); ++i) ASSERT_LE(big[i - 1], big[i]);
}

// ---- searching and rearranging ------------------------------------------------------------
TEST(IntegerList, SearchRemoveExchangeMovePack) {
  TIntegerList l = listof({4, 7, 4, 1, 4});
  EXPECT_EQ(l.IndexOf(4), 0);
  EXPECT_EQ(l.IndexOf(9), -1);
  // Remove returns the index where the value was found, or -1 when it is absent. The list is then
  // 4, 4, 1, 4, and exchanging 0 and 2 brings the 1 to the front.
  EXPECT_EQ(l.Remove(7), 1);
  EXPECT_EQ(l.Remove(7), -1);
  l.Exchange(0, 2);
  EXPECT_EQ(items(l), (std::vector<Integer>{1, 4, 4, 4}));
  EXPECT_EQ(errortext([&] { l.Exchange(0, 4); }), indexerror + "4)");
  l.Move(0, 3);
  EXPECT_EQ(items(l), (std::vector<Integer>{4, 4, 4, 1}));
  // The argument of Pack is the value to drop, wherever it occurs.
  l.Pack(4);
  EXPECT_EQ(items(l), (std::vector<Integer>{1}));
  TIntegerList full = listof({1, 2, 3, 4});
  EXPECT_EQ(full.Capacity(), 4);
  // Expand grows only a full list. With 4 of 4 used it goes to 8; the second call finds room and
  // changes nothing.
  EXPECT_EQ(full.Expand().Capacity(), 8);
  EXPECT_EQ(full.Expand().Capacity(), 8);
}

// ---- statistics ----------------------------------------------------------------------
TEST(IntegerList, Statistics) {
  TIntegerList l = listof({3, -4, 10, 1});
  EXPECT_EQ(l.Minimum(), -4);
  EXPECT_EQ(l.Maximum(), 10);
  EXPECT_EQ(l.Range(), 14);
  EXPECT_EQ(l.Sum(), 10.0L);
  // 9 + 16 + 100 + 1 = 126. These results are exact in floating point, so they can be compared for
  // equality.
  EXPECT_EQ(l.SumSqr(), 126.0L);
  EXPECT_EQ(l.Average(), 2.5L);
  l.SetSortType(Sort::IntegerSortDownNoDup);
  // Minimum and Maximum must give the same answers when the items run downwards and the smallest
  // comes last.
  EXPECT_EQ(l.Minimum(), -4);
  EXPECT_EQ(l.Maximum(), 10);
  TIntegerList big = listof({0x7FFFFFFF, 0x7FFFFFFF});
  EXPECT_EQ(big.Sum(), 4294967294.0L);  // no 32-bit overflow
  TIntegerList empty;
  const std::string emptyerror = "Invalid method call (empty list)!";
  // An empty list has no smallest, largest or average value, so these raise an error, while its
  // sum is simply 0.
  EXPECT_EQ(errortext([&] { (void)empty.Minimum(); }), emptyerror);
  EXPECT_EQ(errortext([&] { (void)empty.Maximum(); }), emptyerror);
  EXPECT_EQ(errortext([&] { (void)empty.Average(); }), emptyerror);
  EXPECT_EQ(empty.Sum(), 0.0L);
}

// ---- copies, listing and streams ---------------------------------------------------------
TEST(IntegerList, CopiesTakeOrKeepTheSortMode) {
  TIntegerList source = listof({3, 1, 2, 2});
  source.SetSortType(Sort::IntegerSortUpWithDup);
  TIntegerList taken = listof({9});
  taken.CopyFrom(source);
  // CopyFrom replaces the old 9 and takes over the source's sort mode along with its items.
  EXPECT_EQ(taken, source);
  TIntegerList kept;
  kept.SetSortType(Sort::IntegerSortDownNoDup);
  // With true the target keeps its own mode, so the source's 1, 2, 2, 3 is reversed and loses one
  // 2.
  source.CopyTo(kept, true);
  EXPECT_EQ(kept.SortType(), Sort::IntegerSortDownNoDup);
  EXPECT_EQ(items(kept), (std::vector<Integer>{3, 2, 1}));
}

TEST(IntegerList, ShowListDescribesEachItem) {
  TIntegerList l = listof({5, -6});
  TStringList out{"old"};
  // By default the output is emptied first, so "old" disappears. The false in the next call
  // appends instead, giving 2 + 2 lines.
  l.ShowList(out);
  EXPECT_EQ(out, (TStringList{"Items[0] = 5", "Items[1] = -6"}));
  l.ShowList(
      out, [](int i, Integer v) { return std::to_string(i) + ":" + std::to_string(v); }, false);
  EXPECT_EQ(out.Count(), 4);
  EXPECT_EQ(out[3], "1:-6");
}

TEST(IntegerList, StreamLayoutIsCountModeItemsLittleEndian) {
  TIntegerList l = listof({1, -2});
  l.SetSortType(Sort::IntegerSortDownWithDup);
  std::ostringstream out;
  l.SaveToStream(out);
  const std::string expected(
      "\x02\x00\x00\x00"
      "\x03\x00\x00\x00"
      "\x01\x00\x00\x00"
      "\xFE\xFF\xFF\xFF",
      16);
  EXPECT_EQ(out.str(), expected);

  std::istringstream in(expected);
  TIntegerList back;
  back.LoadFromStream(in);
  EXPECT_EQ(back, l);

  std::istringstream again(expected);
  TIntegerList keeps;
  keeps.SetSortType(Sort::IntegerSortUpWithDup);
  // With true the mode in the stream is not adopted, and the items, stored as 1, -2, are sorted
  // into the list's own ascending order.
  keeps.LoadFromStream(again, true);
  EXPECT_EQ(keeps.SortType(), Sort::IntegerSortUpWithDup);
  EXPECT_EQ(items(keeps), (std::vector<Integer>{-2, 1}));
}

// The stream of count, mode and items, little-endian.
std::string streamof(Sort mode, const std::vector<Integer>& values) {
  std::string s;
  auto put = [&](Integer v) {
    // Converting to unsigned first makes the shift bring in zero bits for negative values. The low
    // byte goes out first, so -2 becomes FE FF FF FF.
    for (int k = 0; k < 4; ++k) s += static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * k));
  };
  put(static_cast<Integer>(values.size()));
  put(static_cast<Integer>(mode));
  for (const Integer v : values) put(v);
  return s;
}

// A stream that is short, or whose items break its own sort mode, is the
// data error and leaves the list as it was, also when the list would re-sort
// the items into a mode of its own.
TEST(IntegerList, ABrokenStreamIsRefusedAndLeavesTheListAsItWas) {
  // The short case announces five items but ends two bytes into the first. Its length of 10 is
  // given because the bytes contain zeros, at which a plain C string would end.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"short", std::string("\x05\x00\x00\x00\x00\x00\x00\x00\x01\x00", 10)},
      {"3 1 2 up with duplicates", streamof(Sort::IntegerSortUpWithDup, {3, 1, 2})},
      {"1 2 2 up without duplicates", streamof(Sort::IntegerSortUpNoDup, {1, 2, 2})},
      {"1 2 down with duplicates", streamof(Sort::IntegerSortDownWithDup, {1, 2})},
      {"5 5 down without duplicates", streamof(Sort::IntegerSortDownNoDup, {5, 5})},
  };
  for (const auto& c : cases) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? ", keeping the mode" : ""));
      // A new list for each run, deliberately out of ascending order, so an unwanted sort or a
      // partial load shows in the comparison below.
      TIntegerList l = listof({8, 4});
      std::istringstream in(c.bytes);
      try {
        l.LoadFromStream(in, keep);
        ADD_FAILURE() << "no error";
      } catch (const TEngineError& e) {
        EXPECT_EQ(e.kind(), Errorkind::data);
      }
      EXPECT_EQ(l, listof({8, 4}));
    }
  }
  // Streams that keep their mode load, and the searches answer rightly.
  const struct {
    Sort mode;
    std::vector<Integer> values;
  } good[] = {{Sort::IntegerSortUpWithDup, {1, 2, 2, 3}},
              {Sort::IntegerSortUpNoDup, {-4, 0, 9}},
              {Sort::IntegerSortDownWithDup, {9, 9, 1}},
              {Sort::IntegerSortDownNoDup, {9, 1, -1}},
              {Sort::IntegerSortNone, {3, 1, 2}}};
  for (const auto& c : good) {
    TIntegerList l;
    std::istringstream in(streamof(c.mode, c.values));
    l.LoadFromStream(in);
    EXPECT_EQ(items(l), c.values);
    // With repeats, IndexOf may name an earlier equal item, so the value found is compared and not
    // the index. A failed search gives -1, and Get would then raise an error.
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(l.Get(l.IndexOf(c.values[i])), c.values[i]);
  }
}

TEST(IntegerList, FilesRoundTrip) {
  Ttempdir dir;
  TIntegerList l;
  // The values run from -5000 to 84401, so the file has to carry negative numbers and ones wider
  // than 16 bits.
  for (int i = 0; i < 300; ++i) l.Add(i * i - 5000);
  l.SaveToFile(dir.path() / "counts.bin");
  TIntegerList back;
  back.LoadFromFile(dir.path() / "counts.bin");
  EXPECT_EQ(back, l);
  EXPECT_THROW(back.LoadFromFile(dir.path() / "missing.bin"), TEngineError);
}

// A subclass may change the growth, the one virtual operation of the class.
class Tdoublinglist : public TIntegerList {
 protected:
  // Zero needs its own case, since doubling it would leave no room for the first item. Five adds
  // take the capacity through 1, 2, 4 and 8.
  void Grow() override { SetCapacity(Capacity() == 0 ? 1 : Capacity() * 2); }
};

TEST(IntegerList, GrowIsVirtual) {
  Tdoublinglist l;
  for (int i = 0; i < 5; ++i) l.Add(i);
  EXPECT_EQ(l.Capacity(), 8);
}

}  // namespace
}  // namespace vm
