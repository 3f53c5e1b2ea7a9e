// Tests of the number test, the "#.###" and "#.##" patterns, the text form of
// a double and half-to-even rounding, under United States settings and under
// settings with a decimal comma given by hand.
#include "runtime/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "oxitems/regional_settings.hpp"

namespace oxitems {
namespace {

// Runs tables of inputs through the number parser, the two text formatters and the rounding
// function, and compares each row with a fixed answer. The parser and the formatters read the
// shared regional settings, so the fixture puts United States settings in place before and after
// every test. A test that needs a decimal comma installs decimal_comma() itself and leaves the
// restoring to the fixture.
RegionalSettings decimal_comma() {
  RegionalSettings rs;
  rs.decimal_separator = ",";
  rs.grouping_separator = ".";
  return rs;
}

class NumberText : public ::testing::Test {
 protected:
  void SetUp() override { set_regional_settings(RegionalSettings::united_states()); }
  // Runs even when an ASSERT has ended the test early, so the comma settings cannot reach later
  // tests.
  void TearDown() override { set_regional_settings(RegionalSettings::united_states()); }
};

TEST_F(NumberText, NumberTestUnitedStates) {
  // Spaces, tabs and line ends around a number are ignored. Grouping commas need not mark
  // thousands, so "1,2,3" reads as 123, but each must stand alone between digits: ",5", "5," and
  // "1,,2" all fail.
  static const struct { const char* text; bool numeric; double value; } cases[] = {
      {"0", true, 0},           {"42", true, 42},          {"  -7  ", true, -7},
      {"+3", true, 3},          {".25", true, 0.25},       {"12.", true, 12},
      {"1,234.5", true, 1234.5}, {"1,2,3", true, 123},     {"1e3", true, 1000},
      {"2.5E-1", true, 0.25},   {"\t5\r\n", true, 5},      {"-.5", true, -0.5},
      {"", false, 0},           {".", false, 0},           {"   ", false, 0},
      {"-", false, 0},          {"1e", false, 0},          {"e5", false, 0},
      {"0x1F", false, 0},       {"&H1F", false, 0},        {"$5", false, 0},
      {"(5)", false, 0},        {"5-", false, 0},          {",5", false, 0},
      {"5,", false, 0},         {"1 2", false, 0},         {"1.2.3", false, 0},
      {"abc", false, 0},        {"1,,2", false, 0},        {"12a", false, 0}};
  for (const auto& c : cases) {
    auto value = parse_number(c.text);
    EXPECT_EQ(c.numeric, value.has_value()) << "'" << c.text << "'";
    EXPECT_EQ(c.numeric, is_numeric_text(c.text)) << "'" << c.text << "'";
    // A failed EXPECT does not end the test, so the second condition keeps an empty optional from
    // being read.
    if (c.numeric && value) {
      EXPECT_DOUBLE_EQ(c.value, *value) << "'" << c.text << "'";
    }
  }
}

TEST_F(NumberText, NumberTestFollowsTheLocaleSeparators) {
  set_regional_settings(decimal_comma());
  // The point is now the grouping separator and is dropped, so "2.5" reads as 25, while ".5" fails
  // because grouping cannot lead. "1,2,3" fails on its second decimal separator.
  static const struct { const char* text; bool numeric; double value; } cases[] = {
      {"2,5", true, 2.5}, {"2.5", true, 25}, {"1.234,5", true, 1234.5}, {",25", true, 0.25},
      {"1,2,3", false, 0}, {".5", false, 0}};
  for (const auto& c : cases) {
    auto value = parse_number(c.text);
    ASSERT_EQ(c.numeric, value.has_value()) << c.text;
    if (c.numeric) {
      EXPECT_DOUBLE_EQ(c.value, *value) << c.text;
    }
  }
}

TEST_F(NumberText, HugeExponentsOverflowAndUnderflow) {
  // An exponent beyond the range of double is still a number: the result is infinity, not an empty
  // optional.
  auto big = parse_number("1e400");
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE(std::isinf(*big) && *big > 0);
  auto small = parse_number("-1e-400");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(0.0, *small);
  // The value is 1e-401, far below the smallest double, so it becomes zero without any exponent in
  // the text.
  auto long_zeros = parse_number("0." + std::string(400, '0') + "1");
  ASSERT_TRUE(long_zeros.has_value());
  EXPECT_EQ(0.0, *long_zeros);
}

TEST_F(NumberText, Patterns) {
  // Halves round away from zero on the decimal digits: 2.675 gives "2.68" although the stored
  // double lies slightly below 2.675. The separator stays when no digit is left, so 0 gives ".",
  // and -0.0004 loses its sign as well.
  static const struct { double value; int decimals; const char* text; } cases[] = {
      {1234.5678, 3, "1234.568"}, {0.25, 3, ".25"},     {12, 3, "12."},      {0, 3, "."},
      {-1.5, 3, "-1.5"},          {15.625, 3, "15.625"}, {1000, 3, "1000."}, {0.0004, 3, "."},
      {0.0005, 3, ".001"},        {-0.0004, 3, "."},     {1.0005, 3, "1.001"}, {0.9995, 3, "1."},
      {999.9999, 3, "1000."},     {2.675, 2, "2.68"},    {0.125, 2, ".13"},   {-0.125, 2, "-.13"},
      {12.3, 2, "12.3"},          {1e20, 3, "100000000000000000000."}, {123456.7, 2, "123456.7"},
      {0.005, 2, ".01"},          {0.0049, 2, "."}};
  for (const auto& c : cases) EXPECT_EQ(c.text, format_pattern(c.value, c.decimals)) << c.value;
}

TEST_F(NumberText, PatternsUseTheLocaleSeparatorWithoutGrouping) {
  set_regional_settings(decimal_comma());
  EXPECT_EQ("1234,568", format_pattern(1234.5678, 3));
  EXPECT_EQ(",", format_pattern(0, 2));
}

TEST_F(NumberText, DoubleText) {
  // At most 15 significant digits are kept, which turns 0.1 + 0.2 into "0.3". The exponent form
  // starts at 1E+15 for large values and is used for 0.00001 but not for 0.0001.
  static const struct { double value; const char* text; } cases[] = {
      {0, "0"},          {-0.0, "0"},           {1.5, "1.5"},         {-2.25, "-2.25"},
      {0.1, "0.1"},      {100, "100"},          {1e14, "100000000000000"}, {1e15, "1E+15"},
      {1.5e20, "1.5E+20"}, {0.0001, "0.0001"},  {0.00001, "1E-05"},   {1.0 / 3, "0.333333333333333"},
      {0.1 + 0.2, "0.3"}, {123456789012345678.0, "1.23456789012346E+17"}, {2.0 / 3, "0.666666666666667"}};
  for (const auto& c : cases) EXPECT_EQ(c.text, double_to_text(c.value)) << c.value;
  set_regional_settings(decimal_comma());
  EXPECT_EQ("1,5", double_to_text(1.5));
  EXPECT_EQ("1,5E+20", double_to_text(1.5e20));
}

TEST_F(NumberText, RoundHalfEven) {
  // Only exact ties go to the even neighbour: 2.5 gives 2, but 2.5001 gives 3. The row for -0.5
  // accepts either sign of zero, since -0.0 equals 0.
  static const struct { double in, out; } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {7, 7}};
  for (const auto& c : cases) EXPECT_EQ(c.out, round_half_even(c.in)) << c.in;
}

}  // namespace
}  // namespace oxitems
