// Tests of the two stopwatches on a fake monotonic clock: the phase timer's
// state machine and its three outputs, and the item timer's readings, stop
// rule, intervals and per-thread calibration.
#include "util/timers.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

#include "oxitems/regional_settings.hpp"
#include "runtime/clock.hpp"

namespace oxitems {
namespace {

// The fake clock: reads give `g_now`, then advance it by `g_step` nanoseconds.
int64_t g_now = 0;
int64_t g_step = 0;
int64_t fake_clock() {
  int64_t value = g_now;
  g_now += g_step;
  return value;
}

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    set_regional_settings(RegionalSettings::united_states());
    set_monotonic_source_for_testing(&fake_clock);
    CHighPerfTimer::reset_calibration_for_testing();
    g_now = 5'000'000'000;
    g_step = 0;
  }
  void TearDown() override {
    set_monotonic_source_for_testing(nullptr);
    CHighPerfTimer::reset_calibration_for_testing();
  }
};

// Runs a script of "start", "pause", "stop" and "+seconds" steps; each pause
// and stop must return the timer's PrintSec text.
void run_script(CPerfTimer& timer, const std::string& script) {
  std::istringstream in(script);
  std::string step;
  while (in >> step) {
    if (step == "start") {
      timer.DoStart();
    } else if (step == "pause") {
      EXPECT_EQ(timer.PrintSec(), timer.DoPause()) << script;
    } else if (step == "stop") {
      EXPECT_EQ(timer.PrintSec(), timer.DoStop()) << script;
    } else {
      g_now += static_cast<int64_t>(std::stod(step.substr(1)) * 1e9 + 0.5);
    }
  }
}

TEST_F(Timers, PerfTimerStateMachine) {
  static const struct { const char* script; const char* sec; const char* ms; } cases[] = {
      {"", ".", "."},
      {"pause", ".", "."},
      {"stop", ".", "."},
      {"start +2 start +3 pause", "5.", "5000."},                // a second start goes on from the first
      {"start +1 pause +10 start +2 pause", "3.", "3000."},      // paused time is not counted
      {"start +1 pause +5 pause", "1.", "1000."},                // pause while paused changes nothing
      {"start +1 pause start +2 stop start +4 pause", "4.", "4000."},  // start after stop begins at 0
      {"start +1.25", ".", "."},                                  // a running period is not in the total
      {"start +1 pause start +1.25", "1.", "1000."},
      {"start +1 stop +7", "1.", "1000."},                        // the total stays until the next start
      {"start +0.015625 stop", ".016", "15.625"},
      {"start +0.0004 stop", ".", ".4"},
      {"start +86400.5 stop", "86400.5", "86400500."}};           // a day and more: never negative
  for (const auto& c : cases) {
    CPerfTimer timer;
    run_script(timer, c.script);
    EXPECT_EQ(c.sec, timer.PrintSec()) << c.script;
    EXPECT_EQ(c.ms, timer.PrintMsSec()) << c.script;
  }
}

TEST_F(Timers, PerfTimerTenMillionthsOfASecond) {
  CPerfTimer timer;
  run_script(timer, "start +0.0000015 stop");
  EXPECT_EQ("15.", timer.PrintUSec());
}

// Makes a timer whose calibration finds `overhead` counts per reading pair,
// then stops the clock and starts the timer again at a known instant.
CHighPerfTimer make_timer(int64_t overhead) {
  g_step = overhead;
  CHighPerfTimer timer;
  g_step = 0;
  timer.StartTimer();
  return timer;
}

constexpr int32_t kCounts = 1'000'000'000;  // ReturnAccuracy that gives counts

TEST_F(Timers, HighPerfElapsedStopsOnFirstReading) {
  CHighPerfTimer timer = make_timer(4);
  g_now += 2'000'000;
  EXPECT_DOUBLE_EQ((2'000'000 - 4) / 1e6, timer.TimeElapsed(1000));
  g_now += 9'000'000;
  EXPECT_DOUBLE_EQ((2'000'000 - 4) / 1e6, timer.TimeElapsed(1000));  // stopped by the first reading
  EXPECT_DOUBLE_EQ((2'000'000 - 4) / 1e7, timer.TimeElapsed());      // default: hundredths
  timer.StartTimer();
  g_now += 1'000;
  EXPECT_DOUBLE_EQ(1'000 - 4, timer.TimeElapsed(kCounts));
  EXPECT_EQ(0, timer.Intervals());
}

TEST_F(Timers, HighPerfContinuousReadingDoesNotStop) {
  CHighPerfTimer timer = make_timer(0);
  g_now += 300;
  EXPECT_DOUBLE_EQ(300, timer.TimeElapsedCont(kCounts));
  g_now += 200;
  EXPECT_DOUBLE_EQ(500, timer.TimeElapsedCont(kCounts));
  EXPECT_DOUBLE_EQ(500, timer.TimeElapsed(kCounts));
}

TEST_F(Timers, HighPerfIntervalsAndAverage) {
  CHighPerfTimer timer = make_timer(4);
  EXPECT_EQ(0, timer.TimeIntervalAverage(kCounts));  // no interval yet: 0, and the timer runs on
  static const int64_t lengths[] = {1'000, 2'000, 3'000};
  for (int64_t length : lengths) {
    g_now += length;
    EXPECT_DOUBLE_EQ(static_cast<double>(length - 4), timer.TimeInterval(kCounts)) << length;
  }
  EXPECT_EQ(3, timer.Intervals());
  EXPECT_DOUBLE_EQ((6'000 - 4) / 3.0, timer.TimeIntervalAverage(kCounts));
  g_now += 50'000;
  EXPECT_DOUBLE_EQ(6'000 - 4, timer.TimeElapsed(kCounts));  // the average stopped the timer
}

TEST_F(Timers, HighPerfAverageBeforeIntervalsLeavesTimerRunning) {
  CHighPerfTimer timer = make_timer(0);
  EXPECT_EQ(0, timer.TimeIntervalAverage(kCounts));
  g_now += 700;
  EXPECT_DOUBLE_EQ(700, timer.TimeElapsed(kCounts));
}

TEST_F(Timers, HighPerfDifferenceOfStarts) {
  CHighPerfTimer first = make_timer(4);
  g_now += 5'000;
  CHighPerfTimer second = make_timer(0);  // same thread: calibration reused, overhead 4
  EXPECT_DOUBLE_EQ(5'000 - 4, second.TimeDifStart(first, kCounts));
  EXPECT_DOUBLE_EQ(-5'000 - 4, first.TimeDifStart(second, kCounts));
  second.m_Start = 0;
  EXPECT_EQ(0, second.TimeDifStart(first, kCounts));
  EXPECT_EQ(0, second.TimeElapsed(kCounts));
  EXPECT_EQ(0, second.TimeElapsedCont(kCounts));
}

TEST_F(Timers, HighPerfRunsFromCreation) {
  g_step = 6;
  CHighPerfTimer timer;  // calibrates (1000 pairs) and starts
  g_step = 0;
  g_now += 10'000;
  // The start reading itself moved the clock on by 6, which the overhead takes off again.
  EXPECT_DOUBLE_EQ(6 + 10'000 - 6, timer.TimeElapsed(kCounts));
  EXPECT_TRUE(timer.Supported());
}

TEST_F(Timers, HighPerfCalibratesOncePerThread) {
  make_timer(4);
  CHighPerfTimer again = make_timer(40);  // not measured again on this thread
  g_now += 1'000;
  EXPECT_DOUBLE_EQ(1'000 - 4, again.TimeElapsed(kCounts));

  double other_thread_reading = 0;
  std::thread other([&] {
    set_monotonic_source_for_testing(&fake_clock);
    CHighPerfTimer timer = make_timer(10);  // a new thread measures its own overhead
    g_now += 1'000;
    other_thread_reading = timer.TimeElapsed(kCounts);
  });
  other.join();
  EXPECT_DOUBLE_EQ(1'000 - 10, other_thread_reading);
}

TEST_F(Timers, HighPerfOverheadIsTheRoundedMean) {
  // Calibration pairs alternate 1 and 2 counts apart: the mean 1.5 rounds to 2.
  static int64_t reads = 0;
  reads = 0;
  set_monotonic_source_for_testing([]() -> int64_t {
    int64_t value = g_now;
    if (reads % 2 == 0) g_now += (reads / 2) % 2 == 0 ? 1 : 2;
    ++reads;
    return value;
  });
  CHighPerfTimer timer;
  set_monotonic_source_for_testing(&fake_clock);
  timer.StartTimer();
  g_now += 100;
  EXPECT_DOUBLE_EQ(100 - 2, timer.TimeElapsed(kCounts));
}

}  // namespace
}  // namespace oxitems
