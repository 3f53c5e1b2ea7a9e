// regional_settings.cpp
//
// Reads regional settings from a locale through newlocale/nl_langinfo_l (the
// process locale is never touched), translates the locale's date and time
// formats into our patterns, and holds the one process-wide settings object.
#include "oxitems/regional_settings.hpp"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "runtime/locale_patterns.hpp"

namespace oxitems {

namespace {

bool is_pattern_letter(char c) {
  switch (c) {
    case 'd': case 'M': case 'y': case 'h': case 'H': case 'm': case 's': case 't': case '\\':
      return true;
    default:
      return false;
  }
}

// The C, POSIX and United States English locales give the United States
// patterns whatever the C library spells for them (glibc's en_US date is
// "%m/%d/%Y", with leading zeros).
bool is_united_states_locale(std::string_view name) {
  if (name.empty() || name == "C" || name == "POSIX") return true;
  if (name.substr(0, 2) == "C." || name.substr(0, 2) == "C@") return true;
  return name.substr(0, 5) == "en_US";
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The locale name that decides one category: LC_ALL, then the category's
// variable, then LANG; "C" when none is set.
std::string category_locale_name(const char* category_variable) {
  for (const char* name : {"LC_ALL", category_variable, "LANG"}) {
    std::string value = env(name);
    if (!value.empty()) return value;
  }
  return "C";
}

void read_numeric(const std::string& name, RegionalSettings& out) {
  if (is_united_states_locale(name)) return;
  locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return;
  const char* decimal = nl_langinfo_l(RADIXCHAR, loc);
  const char* grouping = nl_langinfo_l(THOUSEP, loc);
  if (decimal && *decimal) {
    out.decimal_separator = decimal;
    out.grouping_separator = grouping ? grouping : "";
  }
  freelocale(loc);
}

void read_time(const std::string& name, RegionalSettings& out) {
  if (is_united_states_locale(name)) return;
  locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return;
  std::string ampm = nl_langinfo_l(T_FMT_AMPM, loc);
  if (auto date = posix_to_pattern(nl_langinfo_l(D_FMT, loc), ampm); date && !date->empty())
    out.short_date = *date;
  if (auto time = posix_to_pattern(nl_langinfo_l(T_FMT, loc), ampm); time && !time->empty())
    out.long_time = *time;
  std::string am = nl_langinfo_l(AM_STR, loc);
  std::string pm = nl_langinfo_l(PM_STR, loc);
  if (!am.empty() || !pm.empty()) {
    out.am = am;
    out.pm = pm;
  }
  freelocale(loc);
}

std::once_flag g_once;
RegionalSettings g_settings;

}  // namespace

std::optional<std::string> posix_to_pattern(std::string_view format, std::string_view ampm_format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      if (is_pattern_letter(c)) out.push_back('\\');
      out.push_back(c);
      continue;
    }
    if (++i >= format.size()) return std::nullopt;
    // glibc flags: "-" (no padding), "_" and "0" (padding); E and O modifiers.
    bool no_pad = false;
    while (i < format.size() && (format[i] == '-' || format[i] == '_' || format[i] == '0' ||
                                 format[i] == 'E' || format[i] == 'O')) {
      if (format[i] == '-') no_pad = true;
      ++i;
    }
    if (i >= format.size()) return std::nullopt;
    switch (format[i]) {
      case 'd': out += no_pad ? "d" : "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += no_pad ? "M" : "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      case 'H': out += no_pad ? "H" : "HH"; break;
      case 'k': out += "H"; break;
      case 'I': out += no_pad ? "h" : "hh"; break;
      case 'l': out += "h"; break;
      case 'M': out += no_pad ? "m" : "mm"; break;
      case 'S': out += no_pad ? "s" : "ss"; break;
      case 'p': case 'P': out += "tt"; break;
      case 'D': out += "MM/dd/yy"; break;
      case 'F': out += "yyyy-MM-dd"; break;
      case 'T': out += "HH:mm:ss"; break;
      case 'R': out += "HH:mm"; break;
      case 'r': {
        if (ampm_format.empty() || ampm_format.find("%r") != std::string_view::npos) {
          out += "hh:mm:ss tt";
          break;
        }
        auto inner = posix_to_pattern(ampm_format);
        if (!inner) return std::nullopt;
        out += *inner;
        break;
      }
      case '%': out += "%"; break;
      case 'n': out += "\n"; break;
      case 't': out += "\t"; break;
      default: return std::nullopt;  // names, zones, week numbers: no pattern token
    }
  }
  return out;
}

RegionalSettings RegionalSettings::from_locale(const std::string& locale_name) {
  RegionalSettings out;
  read_numeric(locale_name, out);
  read_time(locale_name, out);
  return out;
}

RegionalSettings RegionalSettings::from_environment() {
  RegionalSettings out;
  read_numeric(category_locale_name("LC_NUMERIC"), out);
  read_time(category_locale_name("LC_TIME"), out);
  return out;
}

const RegionalSettings& current_regional_settings() {
  std::call_once(g_once, [] { g_settings = RegionalSettings::from_environment(); });
  return g_settings;
}

void set_regional_settings(const RegionalSettings& settings) {
  std::call_once(g_once, [] {});  // an explicit setting wins over the environment
  g_settings = settings;
}

}  // namespace oxitems
