// clock.hpp
//
// The component's clocks: a monotonic counter in nanoseconds (CLOCK_MONOTONIC,
// for every timer, so no period goes negative over midnight or jumps with a
// clock change) and seconds since local midnight where a time of day is wanted.
//
// Tests may replace the monotonic clock of their thread with a fake.
#pragma once

#include <cstdint>

namespace oxitems {

int64_t monotonic_nanos();
double monotonic_seconds();
double seconds_since_midnight();

using MonotonicSource = int64_t (*)();
// set_monotonic_source_for_testing replaces this thread's monotonic clock;
// nullptr restores the real one.
void set_monotonic_source_for_testing(MonotonicSource source);

}  // namespace oxitems
