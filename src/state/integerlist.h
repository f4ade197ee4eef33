// TIntegerList: a growable list of 32-bit integers. The engine keeps the item
// counts of the inventories in it, parallel to the item-name string lists;
// the sorted modes, searching, statistics, pops and the stream format are
// the rest of the class and have no caller in the engine.
//
// Sections: sort modes - the list - growth and errors
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/stringlist.h"

namespace vm {

// ---- sort modes --------------------------------------------------------------
// The ordinals are the ones the stream format stores.
enum class TIntegerSortOption : Integer {
  IntegerSortNone = 0,  // insertion order; the only mode the engine uses
  IntegerSortUpWithDup = 1,
  IntegerSortUpNoDup = 2,
  IntegerSortDownWithDup = 3,
  IntegerSortDownNoDup = 4,
};

// ---- the list ----------------------------------------------------------------
// Items are addressed 0-based. Invariant: 0 <= Count <= Capacity <= maxlistsize;
// in the sorted modes the items stay in order, in the NoDup modes unique.
// Every failure raises TEngineError of kind listindex with the texts below.
// Lists are values: copying one copies its items and its sort mode.
class TIntegerList {
 public:
  static constexpr Integer maxlistsize = 0x1FFFFFFF;

  // < 0, 0 or > 0 as a sorts before, equal to or after b.
  using Tcompare = std::function<int(Integer a, Integer b)>;
  // The text ShowList adds for one item.
  using Tdescribe = std::function<std::string(int index, Integer value)>;

  TIntegerList() = default;
  TIntegerList(const TIntegerList&) = default;
  TIntegerList(TIntegerList&&) noexcept = default;
  TIntegerList& operator=(const TIntegerList&) = default;
  TIntegerList& operator=(TIntegerList&&) noexcept = default;
  virtual ~TIntegerList() = default;

  // -- what the engine uses
  int Count() const { return count_; }
  int Add(Integer item);  // index of the new item; -1 when a NoDup mode refused it
  Integer Get(int index) const;
  void Put(int index, Integer item);
  Integer operator[](int index) const { return Get(index); }
  void Insert(int index, Integer item);  // 0 <= index <= Count; refused in sorted modes
  void Delete(int index);
  void Clear();  // count and capacity 0, the storage freed

  // -- capacity and count
  int Capacity() const { return static_cast<int>(list_.size()); }
  void SetCapacity(int capacity);  // keeps the items; never below Count
  void SetCount(int count);        // new positions read 0

  // -- sort modes
  TIntegerSortOption SortType() const { return sorttype_; }
  // Entering an ascending or descending mode sorts the list unless it already
  // was in a mode of that direction; a NoDup mode then drops repeated values.
  void SetSortType(TIntegerSortOption mode);
  void Sort(const Tcompare& compare);  // keeps the sort mode as it is
  void SortUp();                       // sorts ascending; the mode becomes None
  void SortDown();                     // sorts descending; the mode becomes None

  // -- searching and rearranging
  int IndexOf(Integer value) const;  // -1 when absent; binary search when sorted
  int Remove(Integer value);         // index the value had, or -1
  void Exchange(int index1, int index2);
  void Move(int curindex, int newindex);
  TIntegerList& Expand();  // grows when full
  Integer First() const { return Get(0); }
  Integer Last() const { return Get(count_ - 1); }
  void Pack(Integer value);  // deletes every item equal to value

  // -- statistics (the empty-list error on an empty list, except the sums)
  Integer Minimum() const;
  Integer Maximum() const;
  Integer Range() const;  // Maximum - Minimum, wrapping like 32-bit arithmetic
  long double Sum() const;
  long double SumSqr() const;
  long double Average() const;

  // -- queue and stack
  int Push(Integer item) { return Add(item); }
  Integer LifoPop(Integer defaultvalue);  // removes the last item
  Integer FifoPop(Integer defaultvalue);  // removes the first item

  // -- copies, listing and streams
  // Copies the items and the sort mode; with keepsorttype the receiving list
  // keeps its own mode and sorts the copied items into it.
  void CopyFrom(const TIntegerList& source, bool keepsorttype = false);
  void CopyTo(TIntegerList& dest, bool keepsorttype = false) const;
  // One line per item, "Items[%d] = %d" (index, value) unless describe is given.
  void ShowList(TStringList& list, const Tdescribe& describe = {}, bool clearfirst = true) const;
  // Layout: count (int32), sort mode (int32), the items (int32 each), all
  // little-endian. Reading raises the data error on a short or corrupt stream.
  void SaveToStream(std::ostream& stream) const;
  void SaveToFile(const std::filesystem::path& file) const;
  void LoadFromStream(std::istream& stream, bool keepcurrentsorttype = false);
  void LoadFromFile(const std::filesystem::path& file, bool keepcurrentsorttype = false);

  // Same items in the same order and the same sort mode (capacity aside).
  friend bool operator==(const TIntegerList& a, const TIntegerList& b);

 protected:
  // Called by Add and Insert on a full list: the capacity grows by a quarter
  // above 64, by 16 from 9 to 64, by 4 up to 8.
  virtual void Grow();

 private:
  bool sorted() const { return sorttype_ != TIntegerSortOption::IntegerSortNone; }
  bool ascending() const;
  bool descending() const;
  void insertat(int index, Integer item);  // no checks; grows when full
  int findposition(Integer value) const;   // first position not before value
  template <class Less>
  void quicksort(int lo, int hi, Less less);

  std::vector<Integer> list_;  // size() is the capacity
  int count_ = 0;
  TIntegerSortOption sorttype_ = TIntegerSortOption::IntegerSortNone;
};

}  // namespace vm
