// date_text.hpp
//
// The current local date and time, and the general date form of the regional
// settings: the short date, a blank and the long time; the short date alone
// when the time of day is exactly midnight.
#pragma once

#include <string>

#include "oxitems/variant.hpp"

namespace oxitems {

// Now returns the current local date and time in whole seconds.
Date Now();
std::string GeneralDateText(const Date& date);
// FormatDate / FormatTime apply a regional-settings pattern to a date.
std::string FormatDatePattern(const Date& date, const std::string& pattern);

}  // namespace oxitems
