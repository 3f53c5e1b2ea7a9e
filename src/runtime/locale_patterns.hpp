// locale_patterns.hpp
//
// Turns the C library's date and time formats (nl_langinfo D_FMT, T_FMT,
// T_FMT_AMPM: "%d.%m.%Y", "%I:%M:%S %p") into the patterns of the regional
// settings ("dd.MM.yyyy", "hh:mm:ss tt"). Used when the settings are read from a
// locale; not a general strftime.
//
// Values only; no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oxitems {

// posix_to_pattern translates a strftime-style format. `ampm_format` stands in
// for "%r". Conversions without a numeric counterpart in the patterns (month or
// day names, time zones, week numbers) give nullopt, and the caller keeps its
// default. Literal letters that are pattern tokens are escaped with "\".
std::optional<std::string> posix_to_pattern(std::string_view format, std::string_view ampm_format = "");

}  // namespace oxitems
