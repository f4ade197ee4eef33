// The integer list: storage, growth, the sorted modes and the stream format.
#include "state/integerlist.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>

#include "state/convert.h"

namespace vm {

// ---- growth and errors ---------------------------------------------------------
namespace {

// Engine texts are code-page bytes: "\xFC" is u-umlaut, "\xE4" a-umlaut in
// Windows-1252. Each is a literal of its own so that no hex escape runs on.
const char* const indextext =
    "Listenindex \xFC"
    "berschreitet das Maximum (%d)";
const char* const capacitytext =
    "Kapazit\xE4"
    "t der Liste ist ersch\xF6"
    "pft (%d)";
const char* const toomanytext =
    "Zu viele Eintr\xE4"
    "ge in der Liste (%d)";
const char* const sortedtext = "Invalid method call (sorted list)!";
const char* const emptytext = "Invalid method call (empty list)!";

// Puts the value in place of the first %d, so index 7 ends the index text with "(7)". A text
// without %d goes out unchanged.
[[noreturn]] void listerror(const char* text, int value) {
  std::string message(text);
  const auto at = message.find("%d");
  if (at != std::string::npos) message.replace(at, 2, inttostr(value));
  raiseerror(Errorkind::listindex, message);
}

[[noreturn]] void listerror(const char* text) { raiseerror(Errorkind::listindex, text); }

bool isup(TIntegerSortOption m) {
  return m == TIntegerSortOption::IntegerSortUpWithDup || m == TIntegerSortOption::IntegerSortUpNoDup;
}
// IntegerSortNone is neither up nor down, so entering a sorted mode from it sorts the list.
bool isdown(TIntegerSortOption m) {
  return m == TIntegerSortOption::IntegerSortDownWithDup || m == TIntegerSortOption::IntegerSortDownNoDup;
}
bool isnodup(TIntegerSortOption m) {
  return m == TIntegerSortOption::IntegerSortUpNoDup || m == TIntegerSortOption::IntegerSortDownNoDup;
}

// Shifts fix the byte order whatever the host uses: 258 goes out as 02 01 00 00. The unsigned cast
// gives negative values their two's complement bytes, so -2 becomes FE FF FF FF.
void putint32(std::ostream& out, Integer v) {
  const auto u = static_cast<std::uint32_t>(v);
  const std::array<char, 4> b = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                                 static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
  out.write(b.data(), 4);
}

Integer getint32(std::istream& in) {
  std::array<unsigned char, 4> b{};
  in.read(reinterpret_cast<char*>(b.data()), 4);
  // gcount also catches a stream that had already failed, where nothing is read.
  if (in.gcount() != 4) raiseerror(Errorkind::data, "Integer list stream ends early");
  // The top byte is widened to unsigned before its shift, because a promoted int would overflow
  // into the sign bit from 0x80 on.
  const std::uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return static_cast<Integer>(u);
}

}  // namespace

void TIntegerList::Grow() {
  const int capacity = Capacity();
  // From an empty list the capacities run 0, 4, 8, 12, 28, 44, 60, 76, 95; the last step is 76 / 4
  // = 19.
  int delta = 4;
  if (capacity > 64) {
    delta = capacity / 4;
  } else if (capacity > 8) {
    delta = 16;
  }
  SetCapacity(capacity + delta);
}

void TIntegerList::SetCapacity(int capacity) {
  // A negative capacity fails the first test, as count_ is at least 0. The check comes before any
  // change, so a refused call leaves the list intact.
  if (capacity < count_ || capacity > maxlistsize) listerror(capacitytext, capacity);
  if (capacity == 0) {
    // Swapping with an empty temporary gives the storage back; clear() would only reset the
    // vector's size.
    std::vector<Integer>().swap(list_);
    return;
  }
  // A vector of exactly the new size, so that Capacity stays what was asked.
  std::vector<Integer> items(static_cast<std::size_t>(capacity));
  std::copy_n(list_.begin(), std::min(list_.size(), items.size()), items.begin());
  list_.swap(items);
}

void TIntegerList::SetCount(int count) {
  if (count < 0 || count > maxlistsize) listerror(toomanytext, count);
  if (count > Capacity()) SetCapacity(count);
  // Positions past count_ may still hold deleted values, so they are zeroed here: 5, 7 after
  // Delete(1) and SetCount(2) reads 5, 0.
  if (count > count_) std::fill(list_.begin() + count_, list_.begin() + count, 0);
  count_ = count;
}

// ---- the list -----------------------------------------------------------------
bool TIntegerList::ascending() const { return isup(sorttype_); }
bool TIntegerList::descending() const { return isdown(sorttype_); }

// Callers must pass 0 <= index <= count_ and, in a sorted mode, a position that keeps the order.
void TIntegerList::insertat(int index, Integer item) {
  if (count_ == Capacity()) Grow();
  if (index < count_) {
    // Source and target overlap one position apart, so the copy runs from the end; a forward copy
    // would overwrite items not yet moved. The target ends one past the counted items, which is
    // why Grow comes first.
    std::copy_backward(list_.begin() + index, list_.begin() + count_, list_.begin() + count_ + 1);
  }
  list_[static_cast<std::size_t>(index)] = item;
  ++count_;
}

// Needs a list that is in the order of its mode. The result is count_ when each item comes before
// value, and 0 on an empty list, so callers must test it before reading there.
int TIntegerList::findposition(Integer value) const {
  const auto first = list_.begin();
  const auto last = list_.begin() + count_;
  // The comparison has to match the stored order: in 30, 20, 10 a search for 25 gives 1, between
  // 30 and 20.
  const auto at = descending() ? std::lower_bound(first, last, value, std::greater<Integer>())
                               : std::lower_bound(first, last, value);
  return static_cast<int>(at - first);
}

int TIntegerList::Add(Integer item) {
  if (!sorted()) {
    if (count_ == Capacity()) Grow();
    list_[static_cast<std::size_t>(count_)] = item;
    return count_++;
  }
  const int at = findposition(item);
  // findposition returns the first item not before the new one, so an equal value can only sit at
  // that very position. With duplicates allowed, adding 7 to 5, 7, 9 puts it at 1, ahead of the
  // old 7.
  if (isnodup(sorttype_) && at < count_ && list_[static_cast<std::size_t>(at)] == item) return -1;
  insertat(at, item);
  return at;
}

Integer TIntegerList::Get(int index) const {
  if (index < 0 || index >= count_) listerror(indextext, index);
  return list_[static_cast<std::size_t>(index)];
}

void TIntegerList::Put(int index, Integer item) {
  if (index < 0 || index >= count_) listerror(indextext, index);
  list_[static_cast<std::size_t>(index)] = item;
}

void TIntegerList::Insert(int index, Integer item) {
  if (sorted()) listerror(sortedtext);
  if (index < 0 || index > count_) listerror(indextext, index);
  insertat(index, item);
}

void TIntegerList::Delete(int index) {
  if (index < 0 || index >= count_) listerror(indextext, index);
  --count_;
  // The freed last position keeps its old value; it is no longer counted.
  if (index < count_) {
    // count_ is already lowered, so count_ + 1 is the old end. Items move to lower positions, for
    // which a forward copy is right despite the overlap.
    std::copy(list_.begin() + index + 1, list_.begin() + count_ + 1, list_.begin() + index);
  }
}

void TIntegerList::Clear() {
  // The count must drop first, because SetCapacity refuses a capacity below it. The sort mode
  // survives.
  count_ = 0;
  SetCapacity(0);
}

// ---- sort modes ------------------------------------------------------------------
// Quicksort with the middle item as pivot.
template <class Less>
void TIntegerList::quicksort(int lo, int hi, Less less) {
  // Both bounds are inclusive. The order must be strict and consistent: the inner scans have no
  // bounds check and rely on the pivot or on items already swapped to stop them.
  auto* a = list_.data();
  while (lo < hi) {
    int i = lo;
    int j = hi;
    // The pivot is a copy, since the swaps may move the item it came from. With 3, 1, 2 it is 1;
    // the first pass gives 1, 3, 2 and the loop then orders positions 1 and 2.
    const Integer pivot = a[lo + (hi - lo) / 2];
    while (i <= j) {
      while (less(a[i], pivot)) ++i;
      while (less(pivot, a[j])) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    }
    // Recurse into the smaller part, loop over the larger: bounded depth.
    if (j - lo < hi - i) {
      if (lo < j) quicksort(lo, j, less);
      lo = i;
    } else {
      if (i < hi) quicksort(i, hi, less);
      hi = j;
    }
  }
}

void TIntegerList::Sort(const Tcompare& compare) {
  // Values for which compare returns 0 may change places, as the quicksort is not stable.
  if (count_ > 1) quicksort(0, count_ - 1, [&](Integer a, Integer b) { return compare(a, b) < 0; });
}

void TIntegerList::SortUp() {
  if (count_ > 1) quicksort(0, count_ - 1, std::less<Integer>());
  // The mode is dropped even if it was ascending before; SetSortType relies on setting its own
  // mode after this call.
  sorttype_ = TIntegerSortOption::IntegerSortNone;
}

void TIntegerList::SortDown() {
  if (count_ > 1) quicksort(0, count_ - 1, std::greater<Integer>());
  sorttype_ = TIntegerSortOption::IntegerSortNone;
}

void TIntegerList::SetSortType(TIntegerSortOption mode) {
  if (isup(mode) && !isup(sorttype_)) SortUp();
  if (isdown(mode) && !isdown(sorttype_)) SortDown();
  if (isnodup(mode)) {
    // Sorting has put equal values side by side. Going backwards, Delete only shifts items already
    // checked: 1, 1, 1, 2 loses position 2, then position 1, and leaves 1, 2.
    for (int i = count_ - 2; i >= 0; --i) {
      if (list_[static_cast<std::size_t>(i)] == list_[static_cast<std::size_t>(i) + 1]) Delete(i + 1);
    }
  }
  // Must come last, as SortUp and SortDown reset the mode. Switching to None leaves the items in
  // their present order.
  sorttype_ = mode;
}

// ---- searching and rearranging -----------------------------------------------------
int TIntegerList::IndexOf(Integer value) const {
  if (sorted()) {
    // Both searches return the first of several equal values.
    const int at = findposition(value);
    return (at < count_ && list_[static_cast<std::size_t>(at)] == value) ? at : -1;
  }
  // The search stops at count_, not at the end of the vector, where spare positions could match.
  const auto last = list_.begin() + count_;
  const auto at = std::find(list_.begin(), last, value);
  return at == last ? -1 : static_cast<int>(at - list_.begin());
}

int TIntegerList::Remove(Integer value) {
  // Takes out one occurrence, the first; Pack removes them all.
  const int at = IndexOf(value);
  if (at >= 0) Delete(at);
  return at;
}

void TIntegerList::Exchange(int index1, int index2) {
  if (sorted()) listerror(sortedtext);
  // Both indices are checked before the swap, so an error changes nothing.
  if (index1 < 0 || index1 >= count_) listerror(indextext, index1);
  if (index2 < 0 || index2 >= count_) listerror(indextext, index2);
  std::swap(list_[static_cast<std::size_t>(index1)], list_[static_cast<std::size_t>(index2)]);
}

void TIntegerList::Move(int curindex, int newindex) {
  if (sorted()) listerror(sortedtext);
  if (curindex == newindex) return;
  const Integer item = Get(curindex);
  Delete(curindex);
  // newindex counts in the list without the item: Move(0, 2) on 10, 20, 30, 40 gives 20, 30, 10,
  // 40.
  Insert(newindex, item);
}

TIntegerList& TIntegerList::Expand() {
  if (count_ == Capacity()) Grow();
  return *this;
}

void TIntegerList::Pack(Integer value) {
  // Backwards, so that the shift in Delete never carries an unchecked item past i.
  for (int i = count_ - 1; i >= 0; --i) {
    if (list_[static_cast<std::size_t>(i)] == value) Delete(i);
  }
}

// ---- statistics -------------------------------------------------------------------
Integer TIntegerList::Minimum() const {
  if (count_ == 0) listerror(emptytext);
  if (ascending()) return list_.front();
  // The last counted item, not back(), which would be the last position of the capacity.
  if (descending()) return list_[static_cast<std::size_t>(count_ - 1)];
  return *std::min_element(list_.begin(), list_.begin() + count_);
}

Integer TIntegerList::Maximum() const {
  if (count_ == 0) listerror(emptytext);
  if (ascending()) return list_[static_cast<std::size_t>(count_ - 1)];
  if (descending()) return list_.front();
  return *std::max_element(list_.begin(), list_.begin() + count_);
}

Integer TIntegerList::Range() const {
  // Unsigned subtraction wraps where signed overflow would be undefined: 2147483647 and -1 give
  // -2147483648. An empty list raises its error in Maximum or Minimum.
  const auto d = static_cast<std::uint32_t>(Maximum()) - static_cast<std::uint32_t>(Minimum());
  return static_cast<Integer>(d);
}

long double TIntegerList::Sum() const {
  long double s = 0;
  for (int i = 0; i < count_; ++i) s += list_[static_cast<std::size_t>(i)];
  return s;
}

long double TIntegerList::SumSqr() const {
  long double s = 0;
  for (int i = 0; i < count_; ++i) {
    // Widened before multiplying, because the square of 50000 already exceeds 32 bits.
    const long double v = list_[static_cast<std::size_t>(i)];
    s += v * v;
  }
  return s;
}

long double TIntegerList::Average() const {
  // Without this an empty list would divide 0 by 0.
  if (count_ == 0) listerror(emptytext);
  return Sum() / count_;
}

// ---- queue and stack -----------------------------------------------------------------
Integer TIntegerList::LifoPop(Integer defaultvalue) {
  // The result alone does not tell an empty list from an item equal to defaultvalue; Count does.
  if (count_ == 0) return defaultvalue;
  const Integer item = list_[static_cast<std::size_t>(count_ - 1)];
  Delete(count_ - 1);
  return item;
}

Integer TIntegerList::FifoPop(Integer defaultvalue) {
  if (count_ == 0) return defaultvalue;
  const Integer item = list_.front();
  // Shifts the remaining items down by one, so the cost grows with the list, unlike LifoPop.
  Delete(0);
  return item;
}

// ---- copies, listing and streams ----------------------------------------------------
void TIntegerList::CopyFrom(const TIntegerList& source, bool keepsorttype) {
  // Copying onto itself would lose the items, as Clear empties the target first.
  if (&source == this) return;
  const TIntegerSortOption own = sorttype_;
  Clear();
  SetCapacity(source.count_);
  std::copy_n(source.list_.begin(), source.count_, list_.begin());
  count_ = source.count_;
  sorttype_ = source.sorttype_;
  if (keepsorttype) {
    // With own already set, SetSortType would see the right direction and skip the sort. From None
    // it sorts: 3, 1, 3 copied into an IntegerSortUpNoDup list becomes 1, 3.
    sorttype_ = TIntegerSortOption::IntegerSortNone;
    SetSortType(own);
  }
}

void TIntegerList::CopyTo(TIntegerList& dest, bool keepsorttype) const { dest.CopyFrom(*this, keepsorttype); }

void TIntegerList::ShowList(TStringList& list, const Tdescribe& describe, bool clearfirst) const {
  if (clearfirst) list.Clear();
  for (int i = 0; i < count_; ++i) {
    const Integer v = list_[static_cast<std::size_t>(i)];
    list.Add(describe ? describe(i, v) : "Items[" + inttostr(i) + "] = " + inttostr(v));
  }
}

void TIntegerList::SaveToStream(std::ostream& stream) const {
  // Only counted items are written, so a list of three takes 8 + 3 * 4 = 20 bytes.
  putint32(stream, count_);
  putint32(stream, static_cast<Integer>(sorttype_));
  for (int i = 0; i < count_; ++i) putint32(stream, list_[static_cast<std::size_t>(i)]);
}

void TIntegerList::SaveToFile(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) raiseerror(Errorkind::io, "Cannot create file " + file.string());
  SaveToStream(out);
  // Buffered bytes reach the file here, so a failed write shows in the check below; the destructor
  // would not report it.
  out.flush();
  if (!out) raiseerror(Errorkind::io, "Cannot write file " + file.string());
}

void TIntegerList::LoadFromStream(std::istream& stream, bool keepcurrentsorttype) {
  const Integer count = getint32(stream);
  const Integer mode = getint32(stream);
  if (count < 0 || count > maxlistsize) listerror(toomanytext, count);
  // Checked before the cast to the enum, so that no unknown ordinal becomes a mode.
  if (mode < 0 || mode > static_cast<Integer>(TIntegerSortOption::IntegerSortDownNoDup)) {
    raiseerror(Errorkind::data, "Integer list stream has an unknown sort mode (" + inttostr(mode) + ")");
  }
  // Read into a scratch list first: a short stream leaves this list as it was.
  std::vector<Integer> items;
  // Reserves at most 65536 items on the word of the header; beyond that, memory grows only as
  // items really arrive.
  items.reserve(static_cast<std::size_t>(std::min(count, 1 << 16)));
  for (Integer i = 0; i < count; ++i) items.push_back(getint32(stream));
  // SaveToStream writes a sorted mode's items in its order, without repeats
  // in the NoDup modes; items that break their mode mean a corrupt stream,
  // on which the binary searches would give wrong answers.
  const auto stored = static_cast<TIntegerSortOption>(mode);
  const bool nodup = isnodup(stored);
  for (std::size_t i = 1; i < items.size(); ++i) {
    const Integer a = items[i - 1];
    const Integer b = items[i];
    // The pair 4, 4 breaks a NoDup mode but not a WithDup one; 4, 3 breaks both ascending modes.
    // With None nothing counts as broken.
    const bool broken =
        (isup(stored) && (a > b || (nodup && a == b))) || (isdown(stored) && (a < b || (nodup && a == b)));
    if (broken) {
      raiseerror(Errorkind::data, "Integer list stream breaks its sort mode at item " + inttostr(static_cast<int>(i)));
    }
  }
  // The stream has been read and checked in full by now; only from here on is the old content
  // replaced.
  const TIntegerSortOption own = sorttype_;
  Clear();
  SetCapacity(count);
  std::copy(items.begin(), items.end(), list_.begin());
  count_ = count;
  sorttype_ = stored;
  if (keepcurrentsorttype) {
    sorttype_ = TIntegerSortOption::IntegerSortNone;
    SetSortType(own);
  }
}

void TIntegerList::LoadFromFile(const std::filesystem::path& file, bool keepcurrentsorttype) {
  // Binary mode keeps Windows from translating bytes that look like line ends.
  std::ifstream in(file, std::ios::binary);
  if (!in) raiseerror(Errorkind::io, "Cannot open file " + file.string());
  LoadFromStream(in, keepcurrentsorttype);
}

bool operator==(const TIntegerList& a, const TIntegerList& b) {
  // The counts are compared first, which keeps std::equal within the items of b. Leftover values
  // past the count play no part.
  return a.count_ == b.count_ && a.sorttype_ == b.sorttype_ &&
         std::equal(a.list_.begin(), a.list_.begin() + a.count_, b.list_.begin());
}

}  // namespace vm
