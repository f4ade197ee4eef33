// Name lookups over the engine's tables. findfirst is the lookup: a scan in
// index order, exact comparison, first match, as the scripts rely on; free
// entries have empty names, so the empty name finds the first free entry.
// The indexes below answer the same questions faster, for code that looks up
// many names; they are tested against the scan, so an index never gives
// another answer than findfirst.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vm {

// The first index i of low..high (by default the table's whole range; a
// range beyond the table is cut to it) for which pred(table[i]) holds, or
// -1. Reads through a const reference, so a lazily stored table allocates
// nothing; a chunk without storage holds default entries only and is tested
// once, at its first index.
template <class Table, class Pred>
int findfirstif(const Table& table, Pred pred, int low = Table::low, int high = Table::high) {
  low = std::max(low, Table::low);
  high = std::min(high, Table::high);
  if constexpr (requires { table.allocated(low); }) {
    for (int i = low; i <= high;) {
      if (!table.allocated(i)) {
        if (pred(table[i])) return i;
        i = Table::low + ((i - Table::low) / Table::chunksize + 1) * Table::chunksize;  // the next chunk
        continue;
      }
      if (pred(table[i])) return i;
      ++i;
    }
  } else {
    for (int i = low; i <= high; ++i) {
      if (pred(table[i])) return i;
    }
  }
  return -1;
}

// The first index of low..high whose entry's name (nameof: a member
// pointer or a function of the entry) equals name, or -1.
template <class Table, class Nameof>
int findfirst(const Table& table, Nameof nameof, std::string_view name, int low = Table::low, int high = Table::high) {
  return findfirstif(
      table, [&](const auto& entry) { return std::string_view(std::invoke(nameof, entry)) == name; }, low, high);
}

// The last index of the table whose entry's name equals name, or -1.
template <class Table, class Nameof>
int findlast(const Table& table, Nameof nameof, std::string_view name) {
  for (int i = Table::high; i >= Table::low; --i) {
    if (std::string_view(std::invoke(nameof, table[i])) == name) return i;
  }
  return -1;
}

// findfirst and findlast over a whole table, in logarithmic time: the slots
// sorted by name (stably, so equal names keep their slot order). The names
// are viewed, not copied: the table's names must not change while the
// index is in use.
class Tnameindex {
 public:
  template <class Table, class Nameof>
  void build(const Table& table, Nameof nameof) {
    entries_.clear();
    entries_.reserve(static_cast<std::size_t>(Table::capacity));
    for (int i = Table::low; i <= Table::high; ++i)
      entries_.push_back(Entry{std::string_view(std::invoke(nameof, table[i])), i});
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  }
  int first(std::string_view name) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                     [](const Entry& e, std::string_view n) { return e.name < n; });
    return it != entries_.end() && it->name == name ? it->index : -1;
  }
  int last(std::string_view name) const {
    auto it = std::upper_bound(entries_.begin(), entries_.end(), name,
                               [](std::string_view n, const Entry& e) { return n < e.name; });
    if (it == entries_.begin()) return -1;
    --it;
    return it->name == name ? it->index : -1;
  }

 private:
  struct Entry {
    std::string_view name;
    int index;
  };
  std::vector<Entry> entries_;
};

// findfirst over a table that is being filled in index order from its first
// slot on, while it is filled: the first slot of each name added so far; the
// empty name finds the next slot to fill (the first free one) while the
// table has room, any other name not added -1.
class Tgrowingindex {
 public:
  template <class Table>
  explicit Tgrowingindex(const Table&) : high_(Table::high) {}
  void add(const std::string& name, int index) { map_.try_emplace(name, index); }
  int find(const std::string& name, int nextindex) const {
    const auto it = map_.find(name);
    if (it != map_.end()) return it->second;
    return name.empty() && nextindex <= high_ ? nextindex : -1;
  }

 private:
  int high_;
  std::unordered_map<std::string, int> map_;
};

// findfirst over a whole tracked table (TrackedTable) whose names change
// while the index is in use: the slots of each name, brought in step at each
// lookup with the entries the table handed out for writing since the last
// one. Every write goes through such an access, so no rename is missed; a
// fresh index (a fresh state) reads the whole table at its first lookup.
// A hit is checked against the table as well: a name written through a
// reference kept across a lookup makes the index read the table again.
template <class Table, auto Nameof>
class Ttrackedindex {
 public:
  int first(Table& table, std::string_view name) {
    if (!built_) {
      rebuild(table);
    } else {
      table.takechanges([&](int i) { update(i, nameat(table, i)); });
    }
    int i = lookup(name);
    if (i != -1 && nameat(table, i) != name) {
      rebuild(table);
      i = lookup(name);
    }
    return i;
  }

 private:
  struct Thash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  static std::string_view nameat(const Table& table, int i) {
    return std::string_view(std::invoke(Nameof, std::as_const(table)[i]));
  }

  int lookup(std::string_view name) const {
    const auto it = slots_.find(name);
    return it == slots_.end() ? -1 : it->second.front();
  }

  void rebuild(Table& table) {
    table.takechanges([](int) {});
    slots_.clear();
    names_.assign(static_cast<std::size_t>(Table::capacity), std::string());
    for (int i = Table::low; i <= Table::high; ++i) {
      std::string_view name = nameat(table, i);
      names_[static_cast<std::size_t>(i - Table::low)] = name;
      auto it = slots_.find(name);
      if (it == slots_.end()) it = slots_.emplace(std::string(name), std::vector<int>()).first;
      it->second.push_back(i);  // ascending
    }
    built_ = true;
  }

  void update(int i, std::string_view name) {
    std::string& old = names_[static_cast<std::size_t>(i - Table::low)];
    if (old == name) return;
    const auto it = slots_.find(old);
    std::vector<int>& was = it->second;
    was.erase(std::lower_bound(was.begin(), was.end(), i));
    if (was.empty()) slots_.erase(it);
    auto to = slots_.find(name);
    if (to == slots_.end()) to = slots_.emplace(std::string(name), std::vector<int>()).first;
    std::vector<int>& now = to->second;
    now.insert(std::lower_bound(now.begin(), now.end(), i), i);
    old = name;
  }

  bool built_ = false;
  std::vector<std::string> names_;  // each slot's name at the last lookup
  std::unordered_map<std::string, std::vector<int>, Thash, std::equal_to<>> slots_;  // ascending, never empty
};

}  // namespace vm
