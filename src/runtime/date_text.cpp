// date_text.cpp
//
// Automation dates: calendar arithmetic, the current local time, and date and
// time text under the regional settings' patterns.
#include "runtime/date_text.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "oxitems/regional_settings.hpp"
#include "runtime/text.hpp"

namespace oxitems {

namespace {

// Converts between calendar fields and a serial, whose whole part is a day number and whose
// fraction is the time of day, and writes serials as text. from_parts carries out-of-range fields
// and encodes; to_parts rounds to whole seconds and decodes. now passes the local clock's fields
// to from_parts, while the text functions decode with to_parts and use the current regional
// settings. The only state kept here is the per-thread wall clock override.
constexpr int64_t kSecondsPerDay = 86400;
// Days from 1970-01-01 to the automation epoch 1899-12-30.
constexpr int64_t kEpochOffset = -25569;

// Rounds down where C++ division truncates toward zero: floor_div(-1, 12) is -1, not 0. The
// carries below depend on this for negative input; b must not be zero.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, which puts the leap day last: January 1970 belongs to year
  // 1969.
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives
  // 0.
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. On an era's last day, doe 146096 becomes
  // 145999, giving year 399 and not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// A day number since the epoch and a time of day in seconds to a serial.
// Before the epoch the day counts down while the time still counts up, so
// 1899-12-29 06:00 is -1.25.
double to_serial(int64_t day, int64_t seconds) {
  double fraction = static_cast<double>(seconds) / kSecondsPerDay;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

std::string two_digits(int value) {
  std::string s = std::to_string(value);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

Date Date::from_parts(int year, int month, int day, int hour, int minute, int second) {
  int64_t m0 = static_cast<int64_t>(month) - 1;
  int64_t y = year + floor_div(m0, 12);
  // Month 0 of 2024 has m0 = -1, so it becomes month 12 of 2023. The day is added as a plain
  // offset afterwards, so day 0 is the last day of the previous month.
  int64_t m = m0 - floor_div(m0, 12) * 12 + 1;
  int64_t days = days_from_civil(y, m, 1) + (day - 1) - kEpochOffset;
  int64_t seconds = static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
  // Second -1 carries one day back and leaves 86399, which keeps the time of day within 0..86399
  // as to_serial needs.
  days += floor_div(seconds, kSecondsPerDay);
  seconds -= floor_div(seconds, kSecondsPerDay) * kSecondsPerDay;
  return Date{to_serial(days, seconds)};
}

Date::Parts Date::to_parts() const {
  // Out-of-range serials (never made by from_parts or now) are clamped so the
  // arithmetic below stays defined.
  double value = std::isfinite(serial) ? std::clamp(serial, -1e9, 1e9) : 0.0;
  double whole = std::trunc(value);
  int64_t day = static_cast<int64_t>(whole);
  // The fraction counts up even before the epoch, hence fabs: -1.25 gives day -1 and 21600
  // seconds, 06:00.
  auto seconds = static_cast<int64_t>(std::llround(std::fabs(value - whole) * kSecondsPerDay));
  if (seconds >= kSecondsPerDay) {  // rounded up into the next calendar day
    seconds -= kSecondsPerDay;
    ++day;
  }
  Parts p{};
  civil_from_days(day + kEpochOffset, p.year, p.month, p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

namespace {
thread_local WallClockSource g_wall_clock = nullptr;
}  // namespace

void set_wall_clock_for_testing(WallClockSource source) { g_wall_clock = source; }

Date now() {
  time_t t = g_wall_clock ? static_cast<time_t>(g_wall_clock()) : std::time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return Date::from_parts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
}

std::string format_date_pattern(const Date& date, const std::string& pattern) {
  const RegionalSettings& rs = current_regional_settings();
  const Date::Parts p = date.to_parts();
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    // A backslash copies the next character literally. At the pattern's end it writes nothing, and
    // the step of two ends the loop.
    if (c == '\\') {
      if (i + 1 < pattern.size()) out.push_back(pattern[i + 1]);
      i += 2;
      continue;
    }
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    bool pad = run >= 2;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    switch (c) {
      case 'd': out += pad ? two_digits(p.day) : std::to_string(p.day); break;
      case 'M': out += pad ? two_digits(p.month) : std::to_string(p.month); break;
      // The added 100 keeps the two digits non-negative for a negative year: -5 gives 95.
      case 'y': out += run >= 3 ? std::to_string(p.year) : two_digits(((p.year % 100) + 100) % 100); break;
      case 'h': out += pad ? two_digits(hour12) : std::to_string(hour12); break;
      case 'H': out += pad ? two_digits(p.hour) : std::to_string(p.hour); break;
      case 'm': out += pad ? two_digits(p.minute) : std::to_string(p.minute); break;
      case 's': out += pad ? two_digits(p.second) : std::to_string(p.second); break;
      case 't': {
        const std::string& designator = p.hour < 12 ? rs.am : rs.pm;
        out += pad ? designator : text::left(designator, 1);
        break;
      }
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

std::string general_date_text(const Date& date) {
  const RegionalSettings& rs = current_regional_settings();
  const Date::Parts p = date.to_parts();
  std::string text = format_date_pattern(date, rs.short_date);
  // The parts are already rounded, so a time less than half a second from midnight also gives the
  // date alone.
  if (p.hour == 0 && p.minute == 0 && p.second == 0) return text;
  return text + " " + format_date_pattern(date, rs.long_time);
}

}  // namespace oxitems
