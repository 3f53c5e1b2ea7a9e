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

int64_t MonotonicNanos();
double MonotonicSeconds();
double SecondsSinceMidnight();

using MonotonicSource = int64_t (*)();
// SetMonotonicSourceForTesting replaces this thread's monotonic clock;
// nullptr restores the real one.
void SetMonotonicSourceForTesting(MonotonicSource source);

}  // namespace oxitems
