// date_text.hpp
//
// The current local date and time, and the general date form of the regional
// settings: the short date, a blank and the long time; the short date alone
// when the time of day is exactly midnight.
#pragma once

#include <cstdint>
#include <string>

#include "oxitems/variant.hpp"

namespace oxitems {

// now returns the current local date and time in whole seconds.
Date now();

using WallClockSource = int64_t (*)();  // seconds since 1970-01-01 UTC
// set_wall_clock_for_testing replaces this thread's clock of now(); nullptr
// restores the real one.
void set_wall_clock_for_testing(WallClockSource source);
// general_date_text writes the general date form under the current settings.
std::string general_date_text(const Date& date);
// format_date_pattern writes a date with a regional-settings pattern
// (tokens in oxitems/regional_settings.hpp).
std::string format_date_pattern(const Date& date, const std::string& pattern);

}  // namespace oxitems
