// Fuzz target: the integer list's stream. A stream that loads gives a list
// that keeps its sort mode (so the searches answer rightly) and saves back to
// the bytes it came from; one that fails leaves the list as it was.
#include <algorithm>
#include <sstream>

#include "fuzzing.h"
#include "state/integerlist.h"

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Tinput in(data, size);
  // A first byte chooses the list's own mode and whether it keeps it.
  const std::string_view head = in.part();
  const int choice = head.empty() ? 0 : static_cast<unsigned char>(head[0]);
  const bool keep = (choice & 8) != 0;
  TIntegerList list;
  for (int v : {7, -3, 7, 12}) list.Add(v);
  list.SetSortType(static_cast<TIntegerSortOption>(choice % 5));
  const TIntegerList before = list;

  const std::string bytes(in.rest());
  std::istringstream stream(bytes);
  try {
    list.LoadFromStream(stream, keep);
  } catch (const TEngineError&) {
    fuzz::check(list == before);
    return 0;
  }
  const auto mode = list.SortType();
  const bool up = mode == TIntegerSortOption::IntegerSortUpWithDup || mode == TIntegerSortOption::IntegerSortUpNoDup;
  const bool down =
      mode == TIntegerSortOption::IntegerSortDownWithDup || mode == TIntegerSortOption::IntegerSortDownNoDup;
  const bool nodup = mode == TIntegerSortOption::IntegerSortUpNoDup || mode == TIntegerSortOption::IntegerSortDownNoDup;
  for (int i = 1; i < list.Count(); ++i) {
    const Integer a = list[i - 1];
    const Integer b = list[i];
    fuzz::check(!(up && a > b) && !(down && a < b) && !(nodup && a == b));
  }
  for (int i = 0; i < list.Count(); ++i) fuzz::check(list[list.IndexOf(list[i])] == list[i]);
  if (!keep) {
    std::ostringstream out;
    list.SaveToStream(out);
    fuzz::check(bytes.compare(0, out.str().size(), out.str()) == 0);
  }
  return 0;
}
