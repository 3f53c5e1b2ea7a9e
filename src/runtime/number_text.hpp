// number_text.hpp
//
// Numbers as text under the regional settings.
//
// The number test (ParseNumber / IsNumericText) accepts exactly: optional
// blanks, an optional sign ("+" or "-"), digits that may carry the locale's
// grouping separator between them, an optional decimal separator (the
// locale's) with digits on at least one side of it, an optional exponent ("E"
// or "e", an optional sign, digits), optional blanks. "", ".", hexadecimal,
// currency and parenthesised forms are not numbers. Under a locale whose
// grouping separator is ".", "2.5" therefore reads as 25.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oxitems {

std::optional<double> ParseNumber(std::string_view text);
bool IsNumericText(std::string_view text);

// FormatPattern writes `value` with the pattern "#.##..." of `decimals`
// decimals: rounded half away from zero, integer digits without leading zeros
// (none when the integer part is 0), the locale's decimal separator always
// written, trailing zeros dropped, a minus sign in front of a negative value
// that does not round to zero. FormatPattern(1234.5678, 3) is "1234.568",
// FormatPattern(0.25, 3) ".25", FormatPattern(12, 3) "12.", FormatPattern(0, 3) ".".
std::string FormatPattern(double value, int decimals);

// DoubleToText writes the text form of a double: its shortest round-trip
// decimal with at most 15 significant digits, the locale's decimal separator,
// no grouping.
std::string DoubleToText(double value);

// RoundHalfEven rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double value);

}  // namespace oxitems
