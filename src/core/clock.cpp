// The system clock, calendar helpers and the random generator.
#include "core/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <random>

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

double randomreal() { return std::generate_canonical<double, 32>(generator); }

}  // namespace vm
