// number_text.hpp
//
// Numbers as text under the regional settings.
//
// The number test (parse_number / is_numeric_text) accepts exactly: optional
// blanks (space, tab, CR, LF, VT, FF), an optional sign ("+" or "-"), digits
// that may carry the locale's grouping separator between two of them, an optional decimal separator (the
// locale's) with digits on at least one side of it, an optional exponent ("E"
// or "e", an optional sign, digits), optional blanks. "", ".", hexadecimal,
// currency and parenthesised forms are not numbers. Under a locale whose
// grouping separator is ".", "2.5" therefore reads as 25. A number too large
// for a double reads as an infinity of its sign (the conversions of
// oxitems/variant.hpp then fail with 6); one too small reads as 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oxitems {

std::optional<double> parse_number(std::string_view text);
bool is_numeric_text(std::string_view text);

// format_pattern writes `value` with the pattern "#.##..." of `decimals`
// decimals: rounded half away from zero, integer digits without leading zeros
// (none when the integer part is 0), the locale's decimal separator always
// written, trailing zeros dropped, a minus sign in front of a negative value
// that does not round to zero. format_pattern(1234.5678, 3) is "1234.568",
// format_pattern(0.25, 3) ".25", format_pattern(12, 3) "12.", format_pattern(0, 3) ".".
std::string format_pattern(double value, int decimals);

// double_to_text writes the text form of a double: its shortest round-trip
// decimal with at most 15 significant digits, the locale's decimal separator,
// no grouping.
std::string double_to_text(double value);

// round_half_even rounds to the nearest integer, halves to the even neighbour.
double round_half_even(double value);

}  // namespace oxitems
