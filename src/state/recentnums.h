// The cache of recently used number variables (table recentnums): twenty
// entries of a variable name and its gameints slot, newest first, indexed
// 1..20 like a table. A push puts an entry in front and drops the last one;
// the cache does this on every number statement that misses it, so a push
// moves no entry: the entries lie in a window that slides down a buffer of
// twice their number and is copied back up once every twenty pushes. The
// searches compare a hash of each name before the name itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/base.h"
#include "state/names.h"
#include "state/records.h"

namespace vm {

class Trecentnums {
 public:
  static constexpr int low = 1;
  static constexpr int high = 20;
  static constexpr int capacity = high - low + 1;

  static constexpr bool inrange(int i) { return i >= low && i <= high; }

  Trecentnums() = default;
  Trecentnums(const Trecentnums&) = delete;
  Trecentnums& operator=(const Trecentnums&) = delete;

  // Entries 1..20 in order (1 the newest), contiguous. Non-const access may
  // change a name, so the searches read the names again after it.
  const Rrecentnum& operator[](int i) const { return items_[at(i)]; }
  Rrecentnum& operator[](int i) {
    stale_ = true;
    return items_[at(i)];
  }
  const Rrecentnum* begin() const { return items_.data() + head_; }
  const Rrecentnum* end() const { return begin() + capacity; }
  Rrecentnum* begin() {
    stale_ = true;
    return items_.data() + head_;
  }
  Rrecentnum* end() { return begin() + capacity; }

  // Entries 1..19 become 2..20 (the last is dropped), then entry 1 is
  // (name, pos). A name already in the cache stays: it may stand twice.
  void push(std::string_view name, int pos) {
    // The dropped entry keeps no text of its own on the heap.
    std::string& gone = items_[head_ + capacity - 1].name;
    if (gone.capacity() > std::string().capacity()) std::string().swap(gone);
    const std::uint32_t dropped = hashes_[head_ + capacity - 1];
    if (head_ == 0) {
      // The window reached the bottom: the 19 entries that stay go back up,
      // above the place of the new one.
      for (std::size_t k = 0; k + 1 < capacity; ++k) {
        items_[capacity + 1 + k] = std::move(items_[k]);
        hashes_[capacity + 1 + k] = hashes_[k];
      }
      head_ = capacity + 1;
    }
    --head_;
    items_[head_].name.assign(name);
    items_[head_].pos = pos;
    hashes_[head_] = hash(name);
    if (!stale_) {
      --counts_[dropped & mask];
      ++counts_[hashes_[head_] & mask];
    }
  }

  // The slot of the newest (first) or the oldest (last) entry of that name
  // whose slot lies in poslow..poshigh; -1 when there is none.
  int newest(std::string_view name, int poslow, int poshigh) const {
    for (std::uint32_t m = candidates(name); m != 0; m &= m - 1) {
      const std::size_t k = head_ + static_cast<std::size_t>(__builtin_ctz(m));
      if (matches(k, name, poslow, poshigh)) return items_[k].pos;
    }
    return -1;
  }
  int oldest(std::string_view name, int poslow, int poshigh) const {
    for (std::uint32_t m = candidates(name); m != 0; m &= ~(std::uint32_t{1} << (31 - __builtin_clz(m)))) {
      const std::size_t k = head_ + static_cast<std::size_t>(31 - __builtin_clz(m));
      if (matches(k, name, poslow, poshigh)) return items_[k].pos;
    }
    return -1;
  }

 private:
  static constexpr std::size_t buffer = 2 * static_cast<std::size_t>(capacity);
  static_assert(capacity <= 32, "a bit of a mask for each entry");

  std::size_t at(int i) const {
    if (!inrange(i)) raiseindex(i, low, high);
    return head_ + static_cast<std::size_t>(i - low);
  }

  static std::uint32_t hash(std::string_view s) { return namehash(s); }

  // Bit k - 1 set for each entry k whose name hashes as name does. Most
  // names looked up and not in the cache are told by their count alone.
  std::uint32_t candidates(std::string_view name) const {
    refresh();
    const std::uint32_t h = hash(name);
    if (counts_[h & mask] == 0) return 0;
    const std::uint32_t* hashes = hashes_.data() + head_;
    std::uint32_t m = 0;
    for (std::size_t k = 0; k < capacity; ++k) {
      if (hashes[k] == h) m |= std::uint32_t{1} << k;
    }
    return m;
  }

  bool matches(std::size_t k, std::string_view name, int poslow, int poshigh) const {
    const Rrecentnum& r = items_[k];
    return r.pos >= poslow && r.pos <= poshigh && samename(r.name, name);
  }

  // After non-const access the names may have changed: their hashes again.
  void refresh() const {
    if (!stale_) return;
    counts_.fill(0);
    for (std::size_t k = head_; k < head_ + capacity; ++k) {
      hashes_[k] = hash(items_[k].name);
      ++counts_[hashes_[k] & mask];
    }
    stale_ = false;
  }

  std::array<Rrecentnum, buffer> items_{};
  std::size_t head_ = capacity;  // the place of entry 1
  // The hash of each entry's name, and how many of the entries have each
  // value of its low bits (both read again after non-const access).
  static constexpr std::uint32_t mask = 255;
  mutable std::array<std::uint32_t, buffer> hashes_{};
  mutable std::array<std::uint8_t, mask + 1> counts_{};
  mutable bool stale_ = true;
};

}  // namespace vm
