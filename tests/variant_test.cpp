// Tests of the Variant conversions: Boolean reading, integer rounding and its
// overflow edges, text forms, typed access and object references.
#include "oxitems/variant.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "support/error_of.hpp"

namespace oxitems {
namespace {

// Number and date text is read and written by the regional settings, so they are fixed before each
// test: "1,000" reads as 1000 and dates print as month/day/year only under the United States
// settings.
class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override { set_regional_settings(RegionalSettings::united_states()); }
};

// Text is read in two ways: the words True and False in any letter case, else as a number. Only
// the number may have blanks around it, so " 0.0 " is False while " True" is a type mismatch.
TEST_F(VariantTest, BooleanReading) {
  // The label names the row in a failure message, since to_text raises an error for the Null and
  // object rows and cannot name them.
  static const struct { Variant value; const char* label; bool result; int32_t error; } cases[] = {
      {Variant(true), "True", true, 0},
      {Variant(false), "False", false, 0},
      {Variant(), "Empty", false, 0},
      {Variant("True"), "'True'", true, 0},
      {Variant("tRUE"), "'tRUE'", true, 0},
      {Variant("FALSE"), "'FALSE'", false, 0},
      {Variant("-1"), "'-1'", true, 0},
      {Variant("0"), "'0'", false, 0},
      {Variant("2"), "'2'", true, 0},
      {Variant(" 0.0 "), "' 0.0 '", false, 0},
      {Variant("0.5"), "'0.5'", true, 0},
      {Variant(int16_t{0}), "int16 0", false, 0},
      {Variant(int32_t{7}), "int32 7", true, 0},
      {Variant(-0.25), "-0.25", true, 0},
      {Variant(0.0), "0.0", false, 0},
      {Variant("yes"), "'yes'", false, err::kTypeMismatch},
      {Variant(""), "''", false, err::kTypeMismatch},
      {Variant(" True"), "' True'", false, err::kTypeMismatch},
      {Variant::null(), "Null", false, err::kTypeMismatch},
      {Variant(std::make_shared<Object>()), "object", false, err::kTypeMismatch}};
  for (const auto& c : cases) {
    bool result = false;
    EXPECT_EQ(c.error, support::error_of([&] { result = to_boolean(c.value); })) << c.label;
    // After an error the result still holds its starting value, so it is compared only where the
    // conversion went through.
    if (c.error == 0) {
      EXPECT_EQ(c.result, result) << c.label;
    }
  }
}

// Rounding comes before the range check. 2147483647.5 lies between an odd and an even number,
// rounds to the even 2147483648 and overflows; -2147483648.5 rounds to the even -2147483648 and
// still fits. Numeric text takes the same path, and "1e400" is an overflow, not a type mismatch,
// because it is a well-formed number.
TEST_F(VariantTest, LongRoundsHalvesToEvenAndOverflows) {
  static const struct { Variant value; const char* label; int32_t result; int32_t error; } cases[] = {
      {Variant(0.5), "0.5", 0, 0},
      {Variant(1.5), "1.5", 2, 0},
      {Variant(2.5), "2.5", 2, 0},
      {Variant(-2.5), "-2.5", -2, 0},
      {Variant(-3.5), "-3.5", -4, 0},
      {Variant("2.5"), "'2.5'", 2, 0},
      {Variant(" 3.5 "), "' 3.5 '", 4, 0},
      {Variant("1,000"), "'1,000'", 1000, 0},
      {Variant(true), "True", -1, 0},
      {Variant(), "Empty", 0, 0},
      {Variant(2147483647.0), "max", 2147483647, 0},
      {Variant(2147483647.4), "max+0.4", 2147483647, 0},
      {Variant(2147483647.5), "max+0.5", 0, err::kOverflow},
      {Variant(-2147483648.0), "min", std::numeric_limits<int32_t>::min(), 0},
      {Variant(-2147483648.5), "min-0.5 (rounds to even min)", std::numeric_limits<int32_t>::min(), 0},
      {Variant(-2147483649.0), "min-1", 0, err::kOverflow},
      {Variant("1e10"), "'1e10'", 0, err::kOverflow},
      {Variant("1e400"), "'1e400'", 0, err::kOverflow},
      {Variant(std::nan("")), "NaN", 0, err::kOverflow},
      {Variant("abc"), "'abc'", 0, err::kTypeMismatch},
      {Variant(""), "''", 0, err::kTypeMismatch},
      {Variant::null(), "Null", 0, err::kTypeMismatch}};
  for (const auto& c : cases) {
    int32_t result = 0;
    EXPECT_EQ(c.error, support::error_of([&] { result = to_long(c.value); })) << c.label;
    if (c.error == 0) {
      EXPECT_EQ(c.result, result) << c.label;
    }
  }
}

// The same order of steps with the 16-bit limits: 32767.5 goes to the even 32768 and overflows,
// -32768.5 goes to -32768 and fits, and -0.5 goes to 0.
TEST_F(VariantTest, IntegerRangeIsSixteenBits) {
  static const struct { double value; int16_t result; int32_t error; } cases[] = {
      {32767, 32767, 0}, {32767.5, 0, err::kOverflow}, {-32768.5, -32768, 0}, {-32769, 0, err::kOverflow},
      {32768, 0, err::kOverflow}, {-0.5, 0, 0}};
  for (const auto& c : cases) {
    int16_t result = 0;
    EXPECT_EQ(c.error, support::error_of([&] { result = to_integer(Variant(c.value)); })) << c.value;
    if (c.error == 0) {
      EXPECT_EQ(c.result, result) << c.value;
    }
  }
}

// True reads as -1, not 1, and a Date reads as the number it holds.
TEST_F(VariantTest, DoubleReading) {
  EXPECT_DOUBLE_EQ(0.25, to_double(Variant(".25")));
  EXPECT_DOUBLE_EQ(-1, to_double(Variant(true)));
  EXPECT_DOUBLE_EQ(2.5, to_double(Variant(Date{2.5})));
  EXPECT_EQ(err::kTypeMismatch, support::error_of([] { to_double(Variant("1.2.3")); }));
  EXPECT_EQ(err::kOverflow, support::error_of([] { to_double(Variant("-1e999")); }));
}

// A Date at midnight prints without a time part, so the last two rows differ only in that.
TEST_F(VariantTest, TextForms) {
  static const struct { Variant value; const char* text; } cases[] = {
      {Variant(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(int16_t{-12}), "-12"},
      {Variant(int32_t{123456}), "123456"},
      {Variant(15.625), "15.625"},
      {Variant(1e20), "1E+20"},
      {Variant("as is"), "as is"},
      {Variant(Date::from_parts(2026, 12, 23, 18, 20, 40)), "12/23/2026 6:20:40 PM"},
      {Variant(Date::from_parts(2026, 12, 23)), "12/23/2026"}};
  for (const auto& c : cases) EXPECT_EQ(c.text, to_text(c.value)) << c.text;
  // Null and an object both have no text, but callers can tell them apart by the error number.
  EXPECT_EQ(err::kInvalidNull, support::error_of([] { to_text(Variant::null()); }));
  EXPECT_EQ(err::kTypeMismatch, support::error_of([] { to_text(Variant(std::make_shared<Object>())); }));
}

// The typed accessors do not convert: 5 would fit 16 bits, yet integer() raises an error on a
// value held as int32.
TEST_F(VariantTest, TypedAccessChecksTheType) {
  Variant number(int32_t{5});
  EXPECT_EQ(5, number.long_value());
  EXPECT_EQ(err::kTypeMismatch, support::error_of([&] { number.integer(); }));
  EXPECT_EQ(err::kTypeMismatch, support::error_of([&] { number.text(); }));
  EXPECT_EQ(err::kTypeMismatch, support::error_of([] { Variant("x").boolean(); }));
  // Unlike the other accessors tested here, object() answers a wrong type with a null pointer and
  // no error.
  EXPECT_EQ(nullptr, Variant("x").object());
}

// This test is narrower than the conversions: Empty and a Date are not numeric here, although
// to_long reads Empty as 0 and to_double reads a Date.
TEST_F(VariantTest, NumericTest) {
  static const struct { Variant value; bool numeric; } cases[] = {
      {Variant(true), true},   {Variant(1.5), true},  {Variant("12."), true}, {Variant(" 1e3 "), true},
      {Variant(""), false},    {Variant("."), false}, {Variant(), false},     {Variant::null(), false},
      {Variant(Date{1}), false}};
  // Null is swapped for the text "Null" in the message because to_text would raise an error on it.
  for (const auto& c : cases) EXPECT_EQ(c.numeric, is_numeric(c.value)) << to_text(c.value.is_null() ? Variant("Null") : c.value);
}

struct Node : Object {
  int id = 0;
};
// A sibling of Node, so that a cast to it must fail although both are Objects.
struct Other : Object {};

TEST_F(VariantTest, ObjectReferenceIsSharedAndCast) {
  auto node = std::make_shared<Node>();
  node->id = 9;
  Variant v(node);
  EXPECT_TRUE(v.is_object());
  // The count of 2 is the test's own pointer and the Variant's: the Variant shares the object and
  // does not copy it.
  EXPECT_EQ(2, node.use_count());
  ASSERT_NE(nullptr, v.object_as<Node>());
  EXPECT_EQ(9, v.object_as<Node>()->id);
  EXPECT_EQ(nullptr, v.object_as<Other>());
}

}  // namespace
}  // namespace oxitems
