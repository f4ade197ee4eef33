// Point lists with their lookups, and the rectangle list's additions and
// enumerator.
#include "gfx/gfx_local.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace vm {

int TPointList::IndexOf(const TPoint2px& APoint) const {
  // Scans in list order, so the first of several equal points is found.
  for (int i = 0; i < Count(); ++i)
    if (Item(i)->Point == APoint) return i;
  return -1;
}

void TPointList::Include(const TPoint2px& APoint, std::intptr_t AData) {
  // A point already present keeps its old data; AData is then ignored.
  if (IndexOf(APoint) < 0) Insert(APoint, AData);
}

void TPointList::Exclude(const TPoint2px& APoint) { Remove(IndexOf(APoint)); }

TPoint2px* TPointList::Point(int Index) {
  // The pointer leads into the list's own holder, so writing through it changes the stored point.
  TPointHolder* h = Item(Index);
  return h != nullptr ? &h->Point : nullptr;
}

int TRectList::Add(int x, int y, int Width, int Height) {
  auto edge = [](int from, int extent) {
    // The sum is made in 64 bits and clamped: x 2147483000 with Width 1000 gives right 2147483647
    // instead of overflowing.
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{from} + extent, INT_MIN, INT_MAX));
  };
  return Add(TRect{x, y, edge(x, Width), edge(y, Height)});
}

bool TRectListEnumerator::MoveNext() {
  if (Index >= FList->Count() - 1) return false;
  ++Index;
  return true;
}

TRect TRectListEnumerator::Current() const {
  // An index without an item gives an empty rectangle.
  const TRect* r = FList->Item(Index);
  return r != nullptr ? *r : TRect{};
}

}  // namespace vm
