// The engine's one clock and one random generator. Every time the engine
// reads (monotonic milliseconds, the date and time of day) comes through the
// injectable clock, so that tests and the headless runner can simulate time;
// every random number comes through the seedable generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vm {

class Tclock {
 public:
  virtual ~Tclock() = default;
  // Milliseconds since an arbitrary origin; never goes backwards on the
  // system clock (a simulated clock may be set back).
  virtual double monotonicms() = 0;
  // Local date and time as days since 1899-12-30 00:00 (the fraction is the
  // time of day).
  virtual double now() = 0;
  // Suspends the caller for the given milliseconds.
  virtual void sleepms(int ms) = 0;
};

// The clock the engine reads; the system clock unless a test set another.
Tclock& engineclock();
void setengineclock(Tclock* clock);  // nullptr restores the system clock

// A clock that moves only when told to: sleeping advances it at once.
class Tsimulatedclock : public Tclock {
 public:
  explicit Tsimulatedclock(double datetime = 45000.5) : datetime_(datetime) {}
  double monotonicms() override { return ms_; }
  double now() override { return datetime_ + ms_ / 86400000.0; }
  void sleepms(int ms) override {
    if (ms <= 0) return;
    ms_ += ms;
    slept_ += ms;
  }
  void advance(double ms) { ms_ += ms; }
  void setms(double ms) { ms_ = ms; }
  void setdatetime(double datetime) { datetime_ = datetime - ms_ / 86400000.0; }
  double slept() const { return slept_; }

 private:
  double ms_ = 0;
  double datetime_;
  double slept_ = 0;
};

// The day number of a calendar date: days since 1899-12-30.
double encodedate(int year, int month, int day);
double encodetime(int hour, int minute, int second, int ms = 0);  // fraction of a day

// Seeds the generator; the engine seeds it from the clock at start, tests
// with a fixed value.
void randomize(std::uint32_t seed);
// A random integer 0 .. n - 1; 0 when n <= 0.
int random(int n);
// out.size() random integers 0 .. n - 1 (n at most 256) in a row: the
// numbers as many calls of random(n) give.
void randombytes(int n, std::span<std::uint8_t> out);
// Numbers drawn ahead, on a thread of their own, from a copy of the
// generator as it stands: what randombytes(n, ...) would give for blocks of
// the sizes given, one after the other. A later randombytes of the next
// block's n and size that finds the generator where that block began takes
// the block (waiting for it) and leaves the generator where the block
// ended; any other call draws as always. stoprandomahead waits for the
// thread and forgets what it drew.
void startrandomahead(int n, std::vector<std::size_t> blocks);
void stoprandomahead();
// A random real in [0, 1).
double randomreal();

}  // namespace vm
