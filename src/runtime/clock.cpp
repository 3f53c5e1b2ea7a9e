// clock.cpp
//
// CLOCK_MONOTONIC readings, a per-thread test override, and the time of day.
#include "runtime/clock.hpp"

#include <ctime>

namespace oxitems {

namespace {
// Timer readings funnel through monotonic_nanos, which asks this thread's replacement source
// first, so the seconds form follows a fake clock too. The time of day reads the real-time clock
// and ignores the replacement.
thread_local MonotonicSource g_source = nullptr;
}  // namespace

int64_t monotonic_nanos() {
  if (g_source) return g_source();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double monotonic_seconds() { return static_cast<double>(monotonic_nanos()) / 1e9; }

double seconds_since_midnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t seconds = ts.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  // Built from local clock fields, so 01:30:00.5 gives 5400.5.
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
}

void set_monotonic_source_for_testing(MonotonicSource source) { g_source = source; }

}  // namespace oxitems
