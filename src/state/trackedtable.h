// TrackedTable: the form of the game state's tables of records that makes a
// fresh state cheap. The entries live in storage of their own that outlives
// the table: the table remembers which entries it handed out for writing,
// and when it goes it rebuilds exactly those as fresh entries and leaves the
// storage, fresh again, to the next table of its kind. Destroying the state
// and building it in place (resetglobals) so costs what the state touched
// since the last reset, not the megabytes it spans.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base.h"

namespace vm {

// Memory for a table's storage, 64-byte aligned, kept for the life of the
// process (storage is handed on from table to table, never given back).
void* tablestorage(std::size_t bytes);

// Indexed Lo..Hi like Table, with the same checks. Entries keep their
// addresses for the life of the table. Non-const access (operator[],
// begin, end, fill) counts as writing: the entries it reaches are rebuilt
// when the table goes, and reported once to takechanges. Access through a
// const reference is free.
template <class T, int Lo, int Hi>
class TrackedTable {
  using Items = Table<T, Lo, Hi>;

 public:
  static constexpr int low = Lo;
  static constexpr int high = Hi;
  static constexpr int capacity = Items::capacity;

  static constexpr bool inrange(int i) { return Items::inrange(i); }

  TrackedTable() : items_(takestorage()) {}
  TrackedTable(const TrackedTable&) = delete;
  TrackedTable& operator=(const TrackedTable&) = delete;
  ~TrackedTable() {
    rebuildtouched();
    givestorage(items_);
  }

  T& operator[](int i) {
    T& entry = (*items_)[i];
    const auto k = static_cast<std::size_t>(i - Lo);
    const std::size_t w = k / 64;
    const std::uint64_t bit = std::uint64_t{1} << (k % 64);
    touched_[w] |= bit;
    changed_[w] |= bit;
    changedlow_ = std::min(changedlow_, w);
    changedhigh_ = std::max(changedhigh_, w + 1);
    return entry;
  }
  const T& operator[](int i) const { return std::as_const(*items_)[i]; }

  void fill(const T& value) {
    touchall();
    items_->fill(value);
  }
  T* begin() {
    touchall();
    return items_->begin();
  }
  T* end() {
    touchall();
    return items_->end();
  }
  const T* begin() const { return std::as_const(*items_).begin(); }
  const T* end() const { return std::as_const(*items_).end(); }

  // Calls f(i) for each entry i handed out for writing since the last call
  // (since the table was built, at the first), in index order, and forgets
  // them. For indexes kept in step with the entries: an entry written
  // through a reference is reported when the reference is handed out, so
  // the caller must not keep such references across a call.
  template <class F>
  void takechanges(F f) {
    const std::size_t low = changedlow_;
    const std::size_t high = changedhigh_;
    changedlow_ = words;
    changedhigh_ = 0;
    for (std::size_t w = low; w < high; ++w) {
      std::uint64_t bits = changed_[w];
      if (bits == 0) continue;
      changed_[w] = 0;
      for (; bits != 0; bits &= bits - 1) {
        const std::size_t k = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
        if (k >= static_cast<std::size_t>(capacity)) break;
        f(Lo + static_cast<int>(k));
      }
    }
  }

  // The last entry handed out for writing since the table was built, or
  // low - 1 when none was: every entry after it is as a new table's.
  int lasttouched() const {
    for (std::size_t w = words; w-- > 0;) {
      if (touched_[w] == 0) continue;
      const std::size_t k = w * 64 + 63 - static_cast<std::size_t>(__builtin_clzll(touched_[w]));
      // touchall sets the bits past the last entry too.
      return Lo + static_cast<int>(std::min(k, static_cast<std::size_t>(capacity) - 1));
    }
    return Lo - 1;
  }

  // Whether entry i was handed out for writing since the table was built.
  bool touched(int i) const {
    const auto k = static_cast<std::size_t>(i - Lo);
    return inrange(i) && (touched_[k / 64] >> (k % 64) & 1) != 0;
  }

 private:
  static constexpr std::size_t words = (static_cast<std::size_t>(capacity) + 63) / 64;

  void touchall() {
    touched_.fill(~std::uint64_t{0});
    changed_.fill(~std::uint64_t{0});
    changedlow_ = 0;
    changedhigh_ = words;
  }

  void rebuildtouched() noexcept {
    T* const first = items_->begin();
    for (std::size_t w = 0; w < words; ++w) {
      for (std::uint64_t bits = touched_[w]; bits != 0; bits &= bits - 1) {
        const std::size_t k = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
        if (k >= static_cast<std::size_t>(capacity)) break;
        std::destroy_at(first + k);
        ::new (static_cast<void*>(first + k)) T();  // value-initialized, as a new table's entries are
      }
    }
  }

  // Fresh storage left by tables that went, for the next ones.
  struct Tspare {
    std::mutex lock;
    std::vector<Items*> items;
  };
  static Tspare& spare() {
    static Tspare s;
    return s;
  }
  static Items* takestorage() {
    Tspare& s = spare();
    {
      const std::lock_guard hold(s.lock);
      if (!s.items.empty()) {
        Items* items = s.items.back();
        s.items.pop_back();
        return items;
      }
    }
    static_assert(alignof(Items) <= 64);
    return ::new (tablestorage(sizeof(Items))) Items();
  }
  static void givestorage(Items* items) noexcept {
    Tspare& s = spare();
    try {
      const std::lock_guard hold(s.lock);
      s.items.push_back(items);
    } catch (...) {
      // No room to keep it: it stays unused, and the next table takes new storage.
    }
  }

  Items* items_;
  std::array<std::uint64_t, words> touched_{};
  std::array<std::uint64_t, words> changed_{};  // since the last takechanges
  std::size_t changedlow_ = words;              // the words of changed_ that may have a bit set
  std::size_t changedhigh_ = 0;
};

}  // namespace vm
