// The engine error and the checked-table failures.
#include "state/base.h"

#include "state/stringlist.h"
#include "state/convert.h"

namespace vm {

// Raises by throwing and never returns normally, so the bounds checks below need no return of
// their own after the call.
void raiseerror(Errorkind kind, const std::string& message) { throw TEngineError(kind, message); }

void raiseindex(int index, int low, int high) {
  raiseerror(Errorkind::listindex, "Index " + inttostr(index) + " outside " + inttostr(low) + ".." + inttostr(high));
}

std::string& TStringList::operator[](int i) {
  // Checked before the index is cast to size_t, where a negative value would turn into a huge one.
  if (i < 0 || i >= Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  return lines_[head_ + static_cast<std::size_t>(i)];
}

const std::string& TStringList::operator[](int i) const {
  if (i < 0 || i >= Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  return lines_[head_ + static_cast<std::size_t>(i)];
}

int TStringList::Add(std::string line) {
  lines_.push_back(std::move(line));
  return Count() - 1;
}

void TStringList::Insert(int i, std::string line) {
  if (i < 0 || i > Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  // An index equal to Count() passes the check and appends.
  lines_.insert(begin() + i, std::move(line));
}

void TStringList::Delete(int i) {
  if (i < 0 || i >= Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  if (i > 0) {
    lines_.erase(begin() + i);
    return;
  }
  // The first line: only the front moves on; the dead lines are dropped
  // once they are as many as the live ones.
  std::string().swap(lines_[head_]);
  // With 100 stored lines, the 64th deletion at the front gives 64 * 2 >= 100 and compacts; with
  // 200 it takes the 100th. Lists with a shorter dead front are not compacted, so few deletions
  // pay for a move.
  ++head_;
  if (head_ == lines_.size()) {
    Clear();
  } else if (head_ >= 64 && head_ * 2 >= lines_.size()) {
    compact();
  }
}

int TStringList::IndexOf(std::string_view s) const {
  // Scans from the front, so the lowest matching index wins.
  for (int i = 0; i < Count(); ++i) {
    if (sameic((*this)[i], s)) return i;
  }
  return -1;
}

}  // namespace vm
