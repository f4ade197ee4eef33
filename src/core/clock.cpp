// The system clock, calendar helpers and the random generator.
#include "core/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace vm {

namespace {

class Tsystemclock : public Tclock {
 public:
  double monotonicms() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
  double now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    // A time the local zone cannot place (far out of range) counts as UTC.
    if (localtime_r(&ts.tv_sec, &local) == nullptr) return 25569.0 + static_cast<double>(ts.tv_sec) / 86400.0;
    return encodedate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           encodetime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
  }
  void sleepms(int ms) override {
    if (ms <= 0) return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
  }
};

Tsystemclock systemclock;
Tclock* current = &systemclock;
std::mt19937 generator(5489u);

}  // namespace

Tclock& engineclock() { return *current; }
void setengineclock(Tclock* clock) { current = clock ? clock : &systemclock; }

double encodedate(int year, int month, int day) {
  // Days from the civil calendar (proleptic Gregorian), shifted so that
  // 1899-12-30 is day 0.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days1970 = static_cast<long>(era) * 146097 + doe - 719468;
  return static_cast<double>(days1970 + 25569);
}

double encodetime(int hour, int minute, int second, int ms) {
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / 86400000.0;
}

void randomize(std::uint32_t seed) { generator.seed(seed); }

int random(int n) {
  if (n <= 0) return 0;
  return static_cast<int>(generator() % static_cast<std::uint32_t>(n));
}

namespace {

// The blocks drawn ahead. The thread fills a block, then counts it in ready
// under the lock; the caller reads only blocks counted ready.
struct Tahead {
  struct Rblock {
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t[]> numbers;  // made by the thread
    std::mt19937 end;                         // the generator after the block
  };
  int n = 0;
  std::vector<Rblock> blocks;
  std::size_t next = 0;  // the first block not yet taken or passed
  std::mt19937 expected;  // where the generator stands when the next block fits
  std::mutex lock;
  std::condition_variable changed;
  std::size_t ready = 0;
  bool stopping = false;
  std::thread worker;

  ~Tahead() { stop(); }
  void stop() {
    {
      const std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    if (worker.joinable()) worker.join();
    blocks.clear();
    next = ready = 0;
    stopping = false;
  }
};
Tahead ahead;

void drawbytes(std::mt19937& from, int n, std::span<std::uint8_t> out) {
  for (std::uint8_t& v : out) v = static_cast<std::uint8_t>(from() % static_cast<std::uint32_t>(n));
}

// The next block when it fits this call (waiting until it is drawn);
// nullptr when none is left or it does not fit.
const Tahead::Rblock* nextblock(int n, std::size_t size) {
  if (ahead.next >= ahead.blocks.size()) return nullptr;
  const std::size_t k = ahead.next++;
  if (ahead.n != n || ahead.blocks[k].size != size || !(generator == ahead.expected)) return nullptr;
  std::unique_lock<std::mutex> hold(ahead.lock);
  ahead.changed.wait(hold, [k] { return ahead.ready > k; });
  return &ahead.blocks[k];
}

}  // namespace

void randombytes(int n, std::span<std::uint8_t> out) {
  if (n <= 0 || n > 256) {
    for (std::uint8_t& v : out) v = static_cast<std::uint8_t>(random(n));
    return;
  }
  if (const Tahead::Rblock* b = nextblock(n, out.size())) {
    std::copy(b->numbers.get(), b->numbers.get() + b->size, out.begin());
    generator = ahead.expected = b->end;
    return;
  }
  drawbytes(generator, n, out);
}

void startrandomahead(int n, std::vector<std::size_t> blocks) {
  ahead.stop();
  if (n <= 0 || n > 256) return;
  ahead.n = n;
  ahead.expected = generator;
  for (const std::size_t size : blocks) ahead.blocks.push_back({size, nullptr, {}});
  ahead.worker = std::thread([copy = generator]() mutable {
    for (Tahead::Rblock& b : ahead.blocks) {
      b.numbers = std::make_unique_for_overwrite<std::uint8_t[]>(b.size);
      drawbytes(copy, ahead.n, std::span<std::uint8_t>(b.numbers.get(), b.size));
      b.end = copy;
      const std::lock_guard<std::mutex> hold(ahead.lock);
      ++ahead.ready;
      ahead.changed.notify_all();
      if (ahead.stopping) return;
    }
  });
}

void stoprandomahead() { ahead.stop(); }

double randomreal() { return std::generate_canonical<double, 32>(generator); }

}  // namespace vm
