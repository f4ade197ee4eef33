// Name lookups over the engine's tables. findfirst is the lookup: a scan in
// index order, exact comparison, first match, as the scripts rely on; free
// entries have empty names, so the empty name finds the first free entry.
// The indexes below answer the same questions faster, for code that looks up
// many names; they are tested against the scan, so an index never gives
// another answer than findfirst.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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
// sorted by name, equal names in slot order (a plain sort with the slot as
// tie-break: a stable sort would take a fresh buffer on every build). The names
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
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.name < b.name || (a.name == b.name && a.index < b.index);
    });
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

// Whether two names are equal; short names are compared in place.
inline bool samename(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return a == b;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// A hash of a name for the indexes below (FNV-1a, its high bits folded into
// the low ones that pick a bucket): names are short, equal names hash alike.
inline std::uint32_t namehash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h ^ (h >> 16);
}

// findfirst over a whole tracked table (TrackedTable) whose names change
// while the index is in use: the slots of each name, brought in step at each
// lookup with the entries the table handed out for writing since the last
// one. Every write goes through such an access, so no rename is missed. The
// index starts as its table does, every entry free: a fresh state's first
// lookup reads only what was written since, not the whole table. A hit is
// checked against the table as well: a name written through a reference
// kept across a lookup makes the index read the table again.
template <class Table, auto Nameof>
class Ttrackedindex {
 public:
  int first(Table& table, std::string_view name) {
    table.takechanges([&](int i) { update(i, nameat(table, i)); });
    int i = lookup(name);
    if (i != -1 && !samename(nameat(table, i), name)) {
      rebuild(table);
      i = lookup(name);
    }
    return i;
  }

 private:
  static constexpr std::size_t words = (static_cast<std::size_t>(Table::capacity) + 63) / 64;
  static constexpr int none = -1;     // a free entry; an empty bucket
  static constexpr int deleted = -2;  // a bucket whose name went

  // A name other than the empty one and the entries that have it; a record
  // without entries is unused (on the free list).
  struct Tname {
    std::string name;
    std::uint32_t hash = 0;
    int first = none;       // the first entry of the name; none: unused
    std::vector<int> more;  // the others, ascending

    void add(int i) {
      if (first == none) {
        first = i;
      } else if (i < first) {
        more.insert(more.begin(), first);
        first = i;
      } else {
        more.insert(std::lower_bound(more.begin(), more.end(), i), i);
      }
    }
    void remove(int i) {
      if (i != first) {
        more.erase(std::lower_bound(more.begin(), more.end(), i));
      } else if (more.empty()) {
        first = none;
      } else {
        first = more.front();
        more.erase(more.begin());
      }
    }
  };

  static std::string_view nameat(const Table& table, int i) {
    return std::string_view(std::invoke(Nameof, std::as_const(table)[i]));
  }
  static constexpr std::size_t offset(int i) { return static_cast<std::size_t>(i - Table::low); }

  // Every entry free: the bits of the whole table set (computed once, when
  // compiled).
  static constexpr std::array<std::uint64_t, words> bitsofall() {
    std::array<std::uint64_t, words> bits{};
    for (std::size_t k = 0; k < static_cast<std::size_t>(Table::capacity); ++k) {
      bits[k / 64] |= std::uint64_t{1} << (k % 64);
    }
    return bits;
  }
  static constexpr std::array<std::uint64_t, words> allfree = bitsofall();

  int lookup(std::string_view name) const {
    if (name.empty()) {
      for (std::size_t w = 0; w < words; ++w) {
        if (free_[w] != 0) {
          return Table::low + static_cast<int>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(free_[w])));
        }
      }
      return -1;
    }
    const int id = findname(name, namehash(name));
    return id == none ? -1 : names_[static_cast<std::size_t>(id)].first;
  }

  // ---- the names, in a hash table of open addressing over records ----
  int findname(std::string_view name, std::uint32_t hash) const {
    if (buckets_.empty()) return none;
    const std::size_t mask = buckets_.size() - 1;
    for (std::size_t b = hash & mask;; b = (b + 1) & mask) {
      const int id = buckets_[b];
      if (id == none) return none;
      if (id == deleted) continue;
      const Tname& n = names_[static_cast<std::size_t>(id)];
      if (n.hash == hash && samename(n.name, name)) return id;
    }
  }

  int addname(std::string_view name, std::uint32_t hash) {
    if ((used_ + 1) * 2 > buckets_.size()) rehash();
    int id = 0;
    if (!freeids_.empty()) {
      id = freeids_.back();
      freeids_.pop_back();
    } else {
      if (names_.empty()) names_.reserve(8);
      id = static_cast<int>(names_.size());
      names_.emplace_back();
    }
    Tname& n = names_[static_cast<std::size_t>(id)];
    n.name.assign(name);
    n.hash = hash;
    place(id, hash);
    return id;
  }

  void place(int id, std::uint32_t hash) {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t b = hash & mask;
    while (buckets_[b] != none && buckets_[b] != deleted) b = (b + 1) & mask;
    if (buckets_[b] == none) ++used_;
    buckets_[b] = id;
  }

  void dropname(int id) {
    Tname& n = names_[static_cast<std::size_t>(id)];
    const std::size_t mask = buckets_.size() - 1;
    std::size_t b = n.hash & mask;
    while (buckets_[b] != id) b = (b + 1) & mask;
    buckets_[b] = deleted;
    n.name.clear();
    freeids_.push_back(id);
  }

  // Room for twice the names in use, the deleted buckets gone.
  void rehash() {
    const std::size_t live = names_.size() - freeids_.size();
    std::size_t size = 16;
    while (size < 4 * (live + 1)) size *= 2;
    buckets_.assign(size, none);
    used_ = 0;
    for (std::size_t id = 0; id < names_.size(); ++id) {
      if (names_[id].first != none) place(static_cast<int>(id), names_[id].hash);
    }
  }

  void rebuild(Table& table) {
    table.takechanges([](int) {});
    names_.clear();
    freeids_.clear();
    buckets_.clear();
    used_ = 0;
    named_.fill(0);
    free_ = allfree;
    for (int i = Table::low; i <= Table::high; ++i) update(i, nameat(table, i));
  }

  // The name of entry i is now name.
  void update(int i, std::string_view name) {
    const std::size_t k = offset(i);
    const int old = named_[k] - 1;
    if (old == none ? name.empty() : samename(names_[static_cast<std::size_t>(old)].name, name)) return;
    if (old == none) {
      free_[k / 64] &= ~(std::uint64_t{1} << (k % 64));
    } else {
      Tname& was = names_[static_cast<std::size_t>(old)];
      was.remove(i);
      if (was.first == none) dropname(old);
    }
    if (name.empty()) {
      free_[k / 64] |= std::uint64_t{1} << (k % 64);
      named_[k] = 0;
      return;
    }
    const std::uint32_t hash = namehash(name);
    int id = findname(name, hash);
    if (id == none) id = addname(name, hash);
    names_[static_cast<std::size_t>(id)].add(i);
    named_[k] = static_cast<std::uint16_t>(id + 1);
  }

  std::array<std::uint64_t, words> free_ = allfree;  // the entries with the empty name
  // Each entry's name record + 1; 0: free. In place, so that a fresh index
  // allocates nothing.
  std::array<std::uint16_t, static_cast<std::size_t>(Table::capacity)> named_{};
  static_assert(Table::capacity < 65535, "a record number + 1 for each entry");
  std::vector<Tname> names_;
  std::vector<int> freeids_;  // records not in use
  std::vector<int> buckets_;  // a power of two of them; none, deleted or a record
  std::size_t used_ = 0;      // buckets not none
};

}  // namespace vm
