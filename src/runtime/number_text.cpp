// number_text.cpp
//
// The locale-aware number test, the "#.###"-style patterns, the text form of a
// double and half-to-even rounding. Every conversion goes through std::from_chars
// and std::to_chars, so the process locale never changes a result: the
// separators come only from the regional settings.
#include "runtime/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "oxitems/regional_settings.hpp"

namespace oxitems {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with_at(std::string_view text, size_t pos, std::string_view what) {
  return !what.empty() && text.substr(pos, what.size()) == what;
}

// Digits of a finite, non-negative value in decimal: `digits` holds 15
// significant digits (no leading zero unless the value is 0), `exponent` the
// power of ten of the first digit.
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
};

DecimalDigits decimal_digits(double value, int significant) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                              significant - 1);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  DecimalDigits out;
  size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (is_digit(c)) out.digits.push_back(c);
  }
  out.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  return out;
}

// Shortest digits that read back as `value`, falling back to 15 significant
// digits when the shortest form needs more.
DecimalDigits shortest_digits(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  size_t e = text.find('e');
  DecimalDigits out;
  for (char c : text.substr(0, e)) {
    if (is_digit(c)) out.digits.push_back(c);
  }
  out.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  if (out.digits.size() > 15) {
    out = decimal_digits(value, 15);
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  }
  return out;
}

// magnitude_of returns roughly the power of ten of a plain number text
// ("-0.00012e5" gives 2): enough to tell an overflow from an underflow.
long magnitude_of(std::string_view plain) {
  size_t e = plain.find('e');
  std::string_view mantissa = plain.substr(0, e);
  long exponent = 0;
  if (e != std::string_view::npos) {
    exponent = std::strtol(std::string(plain.substr(e + 1)).c_str(), nullptr, 10);  // saturates
    exponent = std::clamp(exponent, -1000000L, 1000000L);
  }
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  long place = first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point) + 1;
  return place + exponent;
}

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Infinity" : "Infinity";
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  const RegionalSettings& rs = current_regional_settings();
  const std::string_view decimal = rs.decimal_separator;
  const std::string_view grouping = rs.grouping_separator;

  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n && is_blank(text[pos])) ++pos;

  std::string plain;  // the number rewritten for from_chars: digits, '.', 'e'
  if (pos < n && (text[pos] == '+' || text[pos] == '-')) {
    if (text[pos] == '-') plain.push_back('-');
    ++pos;
  }

  size_t int_digits = 0;
  while (pos < n) {
    if (is_digit(text[pos])) {
      plain.push_back(text[pos++]);
      ++int_digits;
      continue;
    }
    // A grouping separator counts only between two digits.
    if (int_digits > 0 && starts_with_at(text, pos, grouping) && pos + grouping.size() < n &&
        is_digit(text[pos + grouping.size()])) {
      pos += grouping.size();
      continue;
    }
    break;
  }

  size_t frac_digits = 0;
  if (starts_with_at(text, pos, decimal)) {
    pos += decimal.size();
    plain.push_back('.');
    while (pos < n && is_digit(text[pos])) {
      plain.push_back(text[pos++]);
      ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) return std::nullopt;

  if (pos < n && (text[pos] == 'e' || text[pos] == 'E')) {
    size_t p = pos + 1;
    std::string exponent = "e";
    if (p < n && (text[p] == '+' || text[p] == '-')) exponent.push_back(text[p++]);
    size_t exp_digits = 0;
    while (p < n && is_digit(text[p])) {
      exponent.push_back(text[p++]);
      ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
    plain += exponent;
    pos = p;
  }

  while (pos < n && is_blank(text[pos])) ++pos;
  if (pos != n) return std::nullopt;

  // Give from_chars a digit on both sides of the point.
  if (frac_digits == 0 && plain.find('.') != std::string::npos) {
    plain.insert(plain.find('.') + 1, "0");
  }
  if (int_digits == 0) plain.insert(plain.find('.'), "0");

  double value = 0;
  const char* first = plain.data();
  const char* last = plain.data() + plain.size();
  auto result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: an overflow keeps its sign as an
    // infinity (conversions then fail with 6), an underflow reads as zero.
    bool negative = plain[0] == '-';
    return magnitude_of(plain) > 0 ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
  }
  if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
  return value;
}

bool is_numeric_text(std::string_view text) { return parse_number(text).has_value(); }

std::string format_pattern(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite_text(value);
  const std::string& separator = current_regional_settings().decimal_separator;
  if (decimals < 0) decimals = 0;

  // Work on the value's 15 significant decimal digits, as the runtime's
  // formatting did, so 1.0005 rounds up although its binary value lies below.
  bool negative = std::signbit(value);
  DecimalDigits d = decimal_digits(std::fabs(value), 15);
  if (value == 0) d = DecimalDigits{"0", 0};

  // Place the digits on a fixed grid: integer part, then `decimals` decimals.
  // kept = number of digits up to and including the last wanted decimal.
  long kept = static_cast<long>(d.exponent) + 1 + decimals;
  std::string digits;  // integer digits followed by exactly `decimals` digits
  if (kept <= 0) {
    // Every digit lies below the last decimal; only a round-up can leave something.
    bool round_up = kept == 0 && d.digits[0] >= '5';
    digits.assign(static_cast<size_t>(decimals) + 1, '0');
    if (round_up) digits.back() = '1';
  } else {
    std::string all = d.digits;
    if (static_cast<long>(all.size()) < kept) all.append(static_cast<size_t>(kept) - all.size(), '0');
    bool round_up = static_cast<long>(all.size()) > kept && all[static_cast<size_t>(kept)] >= '5';
    digits = all.substr(0, static_cast<size_t>(kept));
    if (round_up) {
      long i = kept - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
      if (i < 0)
        digits.insert(digits.begin(), '1');
      else
        ++digits[static_cast<size_t>(i)];
    }
    // Leading zeros for values below 1 whose integer part has no digit.
    if (static_cast<long>(digits.size()) < decimals + 1)
      digits.insert(0, static_cast<size_t>(decimals + 1) - digits.size(), '0');
  }

  std::string int_part = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  std::string frac_part = digits.substr(digits.size() - static_cast<size_t>(decimals));
  size_t nz = int_part.find_first_not_of('0');
  int_part = nz == std::string::npos ? "" : int_part.substr(nz);
  while (!frac_part.empty() && frac_part.back() == '0') frac_part.pop_back();

  std::string out;
  if (negative && !(int_part.empty() && frac_part.empty())) out.push_back('-');
  out += int_part;
  out += separator;
  out += frac_part;
  return out;
}

std::string double_to_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (value == 0) return "0";
  const std::string& separator = current_regional_settings().decimal_separator;
  DecimalDigits d = shortest_digits(std::fabs(value));
  std::string out = value < 0 ? "-" : "";

  // Plain decimals from 1E-5 to below 1E15; scientific form outside, as
  // "1.5E+20" or "1E-05".
  if (d.exponent >= 15 || d.exponent < -4) {
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) out += separator + d.digits.substr(1);
    int e = d.exponent;
    out += e < 0 ? "E-" : "E+";
    std::string ed = std::to_string(e < 0 ? -e : e);
    if (ed.size() < 2) ed.insert(0, "0");
    out += ed;
    return out;
  }
  if (d.exponent < 0) {
    out += "0" + separator;
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out += d.digits;
    return out;
  }
  size_t int_len = static_cast<size_t>(d.exponent) + 1;
  if (d.digits.size() <= int_len) {
    out += d.digits;
    out.append(int_len - d.digits.size(), '0');
    return out;
  }
  out += d.digits.substr(0, int_len) + separator + d.digits.substr(int_len);
  return out;
}

double round_half_even(double value) {
  if (!std::isfinite(value)) return value;
  double lower = std::floor(value);
  double diff = value - lower;
  if (diff < 0.5) return lower;
  if (diff > 0.5) return lower + 1;
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

}  // namespace oxitems
