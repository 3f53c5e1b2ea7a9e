// timers.hpp
//
// Two stopwatches. CPerfTimer times the build's phases for the log: start,
// pause and stop, the running periods summed in seconds and printed with the
// pattern "#.###". CHighPerfTimer times single folders, files and pages for
// their TimeMS attributes: nanosecond counter readings less a calibrated
// reading overhead, scaled by a caller's factor.
//
// Both run on the monotonic clock (runtime/clock.hpp), so no period goes
// negative over midnight or jumps when the wall clock is set. Not for wall-clock
// times of day.
//
// Thread rules: a timer is used on the thread that made it. The reading
// overhead of CHighPerfTimer is calibrated once per thread, by the first timer
// that thread makes, and reused by every later one.
#pragma once

#include <cstdint>
#include <string>

namespace oxitems {

class CPerfTimer {
 public:
  CPerfTimer() = default;

  // DoStart starts from zero when stopped, resumes when paused, and leaves a
  // running period alone.
  void DoStart();
  // DoPause ends the running period (adding it to the total) and returns PrintSec.
  std::string DoPause();
  // DoStop pauses, sets the stopped state and returns what the pause returned.
  std::string DoStop();
  // pause and stop do what DoPause and DoStop do without writing the total
  // as text, for the many callers that do not read it.
  void pause();
  void stop();
  // The total of the finished periods, in seconds, milliseconds and ten-millionths
  // of a second, written with "#.###" and no unit.
  std::string PrintSec() const;
  std::string PrintMsSec() const;
  std::string PrintUSec() const;

 private:
  double vStart = 0;    // monotonic seconds when the running period began
  double vElapsed = 0;  // seconds of the finished periods
  int32_t nState = 1;   // 1 stopped, 2 paused, 3 running
};

class CHighPerfTimer {
 public:
  // Creation calibrates (first timer of the thread only) and starts the timer.
  CHighPerfTimer();

  // Supported tells whether the counter can be read.
  bool Supported() const;
  void StartTimer();
  void StopTimer();
  // Each reading is (stop - start - overhead) / frequency * ReturnAccuracy;
  // ReturnAccuracy 1 gives seconds, 1000 milliseconds, the default 100 hundredths.
  // TimeElapsed stops the timer on its first reading after a start; later
  // readings repeat that value. 0 when not started.
  double TimeElapsed(int32_t ReturnAccuracy = 100);
  // TimeElapsedCont reads the time since the start without stopping.
  double TimeElapsedCont(int32_t ReturnAccuracy = 100) const;
  // TimeInterval returns the time since the previous interval (or the start)
  // and begins the next interval; 6 when the interval count would pass 2^31-1.
  double TimeInterval(int32_t ReturnAccuracy = 100);
  // TimeDifStart returns how much later this timer started than oStart.
  double TimeDifStart(const CHighPerfTimer& oStart, int32_t ReturnAccuracy = 100) const;
  // TimeIntervalAverage stops the timer and returns TimeElapsed per interval;
  // 0 (timer left running) before any interval.
  double TimeIntervalAverage(int32_t ReturnAccuracy = 100);
  int32_t Intervals() const { return m_Intervals; }

  // Counter readings in nanoseconds; 0 means not started (m_Start) or not
  // stopped (m_Stop). m_Start is public: TimeDifStart reads another timer's.
  int64_t m_Start = 0;

  // reset_calibration_for_testing makes the next timer of this thread calibrate
  // again. Tests only, after they change the thread's monotonic clock.
  static void reset_calibration_for_testing();

 private:
  double Elapsed(int64_t nStop, int64_t nStart, int32_t ReturnAccuracy) const;

  int64_t m_Frequency = 0;
  int64_t m_IntervalStart = 0;
  int64_t m_Stop = 0;
  int64_t m_Overhead = 0;
  int32_t m_Intervals = 0;
};

}  // namespace oxitems
