// regional_settings.hpp
//
// The process-wide regional settings: decimal separator, digit grouping
// separator, short-date and long-time patterns. By default they follow the
// environment's locale (LC_NUMERIC for the separators, LC_TIME for the
// patterns), read with newlocale/nl_langinfo_l, never by changing the process
// locale. "C", "C.UTF-8", "POSIX", the en_US locales, and any locale that
// cannot be loaded give the United States settings.
//
// Patterns use the tokens d, dd, M, MM, yy, yyyy (dates) and h, hh, H, HH, m,
// mm, s, ss, tt (times; tt is the AM/PM designator); a backslash makes the next
// character literal, and anything else is literal too.
//
// Thread safety: set them before builds start; they are read-only while builds run.
#pragma once

#include <string>

namespace oxitems {

struct RegionalSettings {
  std::string decimal_separator = ".";
  std::string grouping_separator = ",";
  std::string short_date = "M/d/yyyy";
  std::string long_time = "h:mm:ss tt";
  std::string am = "AM";
  std::string pm = "PM";

  static RegionalSettings united_states() { return RegionalSettings{}; }
  // from_locale reads the settings of a locale name such as "de_DE.UTF-8".
  static RegionalSettings from_locale(const std::string& locale_name);
  // from_environment reads the locale that LC_ALL, LC_NUMERIC/LC_TIME or LANG name.
  static RegionalSettings from_environment();
};

// current_regional_settings returns the settings in force (from the environment on first use).
const RegionalSettings& current_regional_settings();
// set_regional_settings replaces the settings in force.
void set_regional_settings(const RegionalSettings& settings);

}  // namespace oxitems
