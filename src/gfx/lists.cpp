// Growable lists of integer points (each with a data word) and of rectangles.
#include <algorithm>

#include "gfx/gfx_local.h"

namespace vm {

namespace {

// The capacity for Needed entries: grown by a quarter plus 8, or to
// Needed + Needed / 4 + 8 when that step is still too small; never shrunk.
template <class T>
void growfor(std::vector<T>& data, int needed) {
  const int capacity = static_cast<int>(data.size());
  if (needed <= 0 || needed <= capacity) return;
  int grown = capacity + capacity / 4 + 8;
  if (grown < needed) grown = needed + needed / 4 + 8;
  data.resize(static_cast<std::size_t>(grown));
}

}  // namespace

// ---- TPointList -----------------------------------------------------------------
void TPointList::Request(int Needed) { growfor(Data, Needed); }

int TPointList::Insert(const TPoint2px& APoint, std::intptr_t AData) {
  Request(DataCount + 1);
  Data[static_cast<std::size_t>(DataCount)] = TPointHolder{APoint, AData};
  return DataCount++;
}

void TPointList::Remove(int Index) {
  if (Index < 0 || Index >= DataCount) return;
  std::move(Data.begin() + Index + 1, Data.begin() + DataCount, Data.begin() + Index);
  --DataCount;
}

int TPointList::IndexOf(const TPoint2px& APoint) const {
  for (int i = 0; i < DataCount; ++i)
    if (Data[static_cast<std::size_t>(i)].Point == APoint) return i;
  return -1;
}

void TPointList::Include(const TPoint2px& APoint, std::intptr_t AData) {
  if (IndexOf(APoint) < 0) Insert(APoint, AData);
}

void TPointList::Exclude(const TPoint2px& APoint) { Remove(IndexOf(APoint)); }

void TPointList::CopyFrom(const TPointList& Source) {
  if (&Source == this) return;
  Request(Source.DataCount);
  std::copy_n(Source.Data.begin(), Source.DataCount, Data.begin());
  DataCount = Source.DataCount;
}

void TPointList::AddFrom(const TPointList& Source) {
  const int n = Source.DataCount;  // the source may be this list
  Request(DataCount + n);
  std::copy_n(Source.Data.begin(), n, Data.begin() + DataCount);
  DataCount += n;
}

TPointHolder* TPointList::Item(int Index) {
  return (Index >= 0 && Index < DataCount) ? &Data[static_cast<std::size_t>(Index)] : nullptr;
}

TPoint2px* TPointList::Point(int Index) {
  TPointHolder* h = Item(Index);
  return h != nullptr ? &h->Point : nullptr;
}

// ---- TRectList -------------------------------------------------------------------
void TRectList::Request(int Needed) { growfor(Data, Needed); }

int TRectList::Add(const TRect& Rect) {
  Request(DataCount + 1);
  Data[static_cast<std::size_t>(DataCount)] = Rect;
  return DataCount++;
}

void TRectList::Remove(int Index) {
  if (Index < 0 || Index >= DataCount) return;
  std::move(Data.begin() + Index + 1, Data.begin() + DataCount, Data.begin() + Index);
  --DataCount;
}

void TRectList::CopyFrom(const TRectList& Source) {
  if (&Source == this) return;
  Request(Source.DataCount);
  std::copy_n(Source.Data.begin(), Source.DataCount, Data.begin());
  DataCount = Source.DataCount;
}

void TRectList::AddFrom(const TRectList& Source) {
  const int n = Source.DataCount;
  Request(DataCount + n);
  std::copy_n(Source.Data.begin(), n, Data.begin() + DataCount);
  DataCount += n;
}

TRect* TRectList::Item(int Index) {
  return (Index >= 0 && Index < DataCount) ? &Data[static_cast<std::size_t>(Index)] : nullptr;
}

const TRect* TRectList::Item(int Index) const {
  return (Index >= 0 && Index < DataCount) ? &Data[static_cast<std::size_t>(Index)] : nullptr;
}

bool TRectListEnumerator::MoveNext() {
  if (Index >= FList->Count() - 1) return false;
  ++Index;
  return true;
}

TRect TRectListEnumerator::Current() const {
  const TRect* r = FList->Item(Index);
  return r != nullptr ? *r : TRect{};
}

}  // namespace vm
