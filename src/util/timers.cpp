// timers.cpp
//
// The phase stopwatch and the high-resolution item timer on the monotonic clock.
#include "util/timers.hpp"

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>

#include "oxitems/error.hpp"
#include "runtime/clock.hpp"
#include "runtime/number_text.hpp"

namespace oxitems {

namespace {

constexpr int64_t kCountsPerSecond = 1000000000;  // the counter counts nanoseconds
constexpr int kCalibrationPairs = 1000;

// The reading overhead of this thread, measured by its first CHighPerfTimer.
thread_local std::optional<int64_t> t_overhead;

int64_t read_counter() { return monotonic_nanos(); }

int64_t calibrate() {
  int64_t sum = 0;
  // Two readings in direct succession differ by about the cost of one reading. Averaging smooths
  // the jitter: a sum of 25400 over 1000 pairs gives 25 ns.
  for (int i = 0; i < kCalibrationPairs; ++i) {
    int64_t start = read_counter();
    int64_t stop = read_counter();
    sum += stop - start;
  }
  return std::llround(static_cast<double>(sum) / kCalibrationPairs);
}

}  // namespace

void CPerfTimer::DoStart() {
  if (nState == 1) {
    vElapsed = 0;
    vStart = monotonic_seconds();
  } else if (nState == 2) {
    vStart = monotonic_seconds();
  }
  // A running timer matches neither branch above, so its vStart survives a repeated start.
  nState = 3;
}

void CPerfTimer::pause() {
  if (nState == 3) {
    // Only state 3 adds to the total, so a second pause counts nothing twice. Periods of 2 s and 3
    // s with a pause between them give 5 s.
    vElapsed += monotonic_seconds() - vStart;
    nState = 2;
  }
}

void CPerfTimer::stop() {
  // The total stays readable after a stop; the next DoStart sets it to zero.
  pause();
  nState = 1;
}

std::string CPerfTimer::DoPause() {
  pause();
  return PrintSec();
}

std::string CPerfTimer::DoStop() {
  stop();
  return PrintSec();
}

std::string CPerfTimer::PrintSec() const { return format_pattern(vElapsed, 3); }
std::string CPerfTimer::PrintMsSec() const { return format_pattern(vElapsed * 1000, 3); }
std::string CPerfTimer::PrintUSec() const { return format_pattern(vElapsed * 10000000, 3); }

CHighPerfTimer::CHighPerfTimer() {
  // The monotonic clock always answers, so the fallback frequency of a failed
  // request never applies here.
  m_Frequency = kCountsPerSecond;
  // Calibration runs before StartTimer, so its many readings do not fall into the period this
  // timer measures.
  if (!t_overhead) t_overhead = calibrate();
  m_Overhead = *t_overhead;
  m_Start = 0;
  m_Stop = 0;
  StartTimer();
}

void CHighPerfTimer::reset_calibration_for_testing() { t_overhead.reset(); }

bool CHighPerfTimer::Supported() const {
  timespec ts{};
  return clock_gettime(CLOCK_MONOTONIC, &ts) == 0;
}

void CHighPerfTimer::StartTimer() {
  m_Start = read_counter();
  // The first interval shares the start reading, and a zero m_Stop tells TimeElapsed to take a
  // fresh stop.
  m_IntervalStart = m_Start;
  m_Stop = 0;
  m_Intervals = 0;
}

void CHighPerfTimer::StopTimer() { m_Stop = read_counter(); }

double CHighPerfTimer::Elapsed(int64_t nStop, int64_t nStart, int32_t ReturnAccuracy) const {
  // With start 1000, stop 2001025 and overhead 25, 2000000 ns remain; divided by the frequency and
  // multiplied by 1000 that is 2 ms. A period shorter than the overhead comes out negative.
  return static_cast<double>(nStop - nStart - m_Overhead) / static_cast<double>(m_Frequency) * ReturnAccuracy;
}

double CHighPerfTimer::TimeElapsed(int32_t ReturnAccuracy) {
  if (m_Start == 0) return 0;
  if (m_Stop == 0) StopTimer();
  return Elapsed(m_Stop, m_Start, ReturnAccuracy);
}

double CHighPerfTimer::TimeElapsedCont(int32_t ReturnAccuracy) const {
  if (m_Start == 0) return 0;
  return Elapsed(read_counter(), m_Start, ReturnAccuracy);
}

double CHighPerfTimer::TimeInterval(int32_t ReturnAccuracy) {
  if (m_IntervalStart == 0) return 0;
  // This also sets the timer's stop reading, so a TimeElapsed call that follows measures up to the
  // end of this interval.
  m_Stop = read_counter();
  double result = Elapsed(m_Stop, m_IntervalStart, ReturnAccuracy);
  // A second reading starts the next interval, which keeps the calculation above out of it.
  m_IntervalStart = read_counter();
  // The check comes before the increment because signed overflow is undefined in C++.
  if (m_Intervals == std::numeric_limits<int32_t>::max()) raise_error(err::kOverflow);
  ++m_Intervals;
  return result;
}

double CHighPerfTimer::TimeDifStart(const CHighPerfTimer& oStart, int32_t ReturnAccuracy) const {
  if (m_Start == 0) return 0;
  return Elapsed(m_Start, oStart.m_Start, ReturnAccuracy);
}

double CHighPerfTimer::TimeIntervalAverage(int32_t ReturnAccuracy) {
  if (m_Start == 0 || m_Intervals == 0) return 0;
  // Without this explicit stop TimeElapsed would reuse the reading left by the last TimeInterval.
  // The average therefore includes the time since that interval: 10 s in total over 4 intervals
  // gives 2.5 s.
  StopTimer();
  return TimeElapsed(ReturnAccuracy) / m_Intervals;
}

}  // namespace oxitems
