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
// mm, s, ss, tt (times; tt is the AM/PM designator); anything else is literal.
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

  static RegionalSettings UnitedStates() { return RegionalSettings{}; }
  // FromLocale reads the settings of a locale name such as "de_DE.UTF-8".
  static RegionalSettings FromLocale(const std::string& locale_name);
  // FromEnvironment reads the locale that LC_ALL, LC_NUMERIC/LC_TIME or LANG name.
  static RegionalSettings FromEnvironment();
};

// Regional returns the settings in force (from the environment on first use).
const RegionalSettings& Regional();
// SetRegional replaces the settings in force.
void SetRegional(const RegionalSettings& settings);

}  // namespace oxitems
