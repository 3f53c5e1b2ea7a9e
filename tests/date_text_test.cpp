// Tests of automation dates and their text: calendar round trips around the
// epoch, the general date form under United States settings and under
// day-first settings with a 24-hour clock given by hand, and the patterns.
#include "runtime/date_text.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "oxitems/regional_settings.hpp"
#include "runtime/locale_patterns.hpp"

namespace oxitems {
namespace {

// Regional settings are shared by the whole process, so each case starts from the United States
// values and puts them back afterwards; otherwise a case that installs others would change what
// later tests see.
class DateText : public ::testing::Test {
 protected:
  void SetUp() override { set_regional_settings(RegionalSettings::united_states()); }
  void TearDown() override { set_regional_settings(RegionalSettings::united_states()); }
};

TEST_F(DateText, SerialsOfKnownDates) {
  // A serial counts days from 30 December 1899, with the time as a fraction: 46379.25 is 6:00 on
  // 23 December 2026. Below zero the fraction still counts forward from midnight, so -1.25 is 29
  // December at 6:00, not 28 December at 18:00.
  static const struct { int y, mo, d, h, mi, s; double serial; } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0},         {1899, 12, 31, 0, 0, 0, 1},      {1900, 1, 1, 0, 0, 0, 2},
      {1900, 3, 1, 0, 0, 0, 61},          {2000, 1, 1, 12, 0, 0, 36526.5}, {2026, 12, 23, 6, 0, 0, 46379.25},
      {1899, 12, 29, 6, 0, 0, -1.25},     {1899, 12, 29, 0, 0, 0, -1},     {1800, 1, 1, 0, 0, 0, -36522},
      {2024, 2, 29, 0, 0, 0, 45351}};
  for (const auto& c : cases) {
    Date date = Date::from_parts(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_DOUBLE_EQ(c.serial, date.serial) << c.y << "-" << c.mo << "-" << c.d;
    Date::Parts p = date.to_parts();
    EXPECT_EQ(c.y, p.year) << c.serial;
    EXPECT_EQ(c.mo, p.month) << c.serial;
    EXPECT_EQ(c.d, p.day) << c.serial;
    EXPECT_EQ(c.h, p.hour) << c.serial;
    EXPECT_EQ(c.mi, p.minute) << c.serial;
    EXPECT_EQ(c.s, p.second) << c.serial;
  }
}

TEST_F(DateText, FieldsBeyondTheirRangeCarryOver) {
  // Month 13 becomes January of the next year, 29 February 2026 becomes 1 March, and hour 24
  // becomes midnight of the next day.
  EXPECT_EQ(Date::from_parts(2027, 1, 1).serial, Date::from_parts(2026, 13, 1).serial);
  EXPECT_EQ(Date::from_parts(2026, 3, 1).serial, Date::from_parts(2026, 2, 29).serial);
  EXPECT_EQ(Date::from_parts(2026, 1, 2).serial, Date::from_parts(2026, 1, 1, 24, 0, 0).serial);
}

TEST_F(DateText, TimeRoundsToWholeSecondsAcrossMidnight) {
  // This is 0.2 seconds before midnight, which rounds to a full 86400 seconds. The carry has to
  // reach the date, giving day 24 at 0:00:00 rather than day 23 with hour 24.
  Date almost{Date::from_parts(2026, 12, 23).serial + (86400 - 0.2) / 86400.0};
  Date::Parts p = almost.to_parts();
  EXPECT_EQ(24, p.day);
  EXPECT_EQ(0, p.hour);
  EXPECT_EQ(0, p.second);
}

TEST_F(DateText, GeneralDateUnitedStates) {
  // Hour 0 is written as 12 AM and hour 12 as 12 PM. A time of exactly midnight is left out, so
  // the last row is the date alone.
  static const struct { Date date; const char* text; } cases[] = {
      {Date::from_parts(2026, 12, 23, 18, 20, 40), "12/23/2026 6:20:40 PM"},
      {Date::from_parts(2026, 1, 5, 0, 0, 1), "1/5/2026 12:00:01 AM"},
      {Date::from_parts(2026, 1, 5, 12, 0, 0), "1/5/2026 12:00:00 PM"},
      {Date::from_parts(2026, 1, 5, 9, 5, 7), "1/5/2026 9:05:07 AM"},
      {Date::from_parts(2026, 1, 5), "1/5/2026"}};
  for (const auto& c : cases) EXPECT_EQ(c.text, general_date_text(c.date)) << c.text;
}

TEST_F(DateText, GeneralDateDayFirst) {
  RegionalSettings rs;
  rs.decimal_separator = ",";
  rs.grouping_separator = ".";
  rs.short_date = "dd.MM.yyyy";
  rs.long_time = "HH:mm:ss";
  set_regional_settings(rs);
  EXPECT_EQ("23.12.2026 18:20:40", general_date_text(Date::from_parts(2026, 12, 23, 18, 20, 40)));
  EXPECT_EQ("05.01.2026 09:05:07", general_date_text(Date::from_parts(2026, 1, 5, 9, 5, 7)));
  EXPECT_EQ("05.01.2026", general_date_text(Date::from_parts(2026, 1, 5)));
}

TEST_F(DateText, PatternTokens) {
  Date date = Date::from_parts(2007, 3, 4, 15, 6, 9);
  // A doubled letter pads to two digits, h counts to 12 where H counts to 24, and a backslash
  // makes the next letter literal, so the escaped "day" survives while the bare d becomes 4.
  static const struct { const char* pattern; const char* text; } cases[] = {
      {"d/M/yy", "4/3/07"},   {"dd-MM-yyyy", "04-03-2007"}, {"h:mm tt", "3:06 PM"}, {"hh:mm:ss t", "03:06:09 P"},
      {"H.m.s", "15.6.9"},    {"\\d\\a\\y d", "day 4"},      {"yyyy\xE5\xB9\xB4", "2007\xE5\xB9\xB4"}};
  for (const auto& c : cases) EXPECT_EQ(c.text, format_date_pattern(date, c.pattern)) << c.pattern;
}

TEST_F(DateText, NowIsWholeSeconds) {
  Date t = now();
  // The serial is a binary fraction of a day, so a whole second is rarely exact; the tolerance
  // absorbs that error.
  double seconds = t.serial * 86400.0;
  EXPECT_NEAR(std::round(seconds), seconds, 1e-3);
  EXPECT_GT(t.to_parts().year, 2000);
}

TEST(LocalePatterns, TranslatesLibraryFormats) {
  // Literal text that would read as a pattern letter comes out escaped, as the t of "at" does.
  // Space-padded fields such as %e and %l become unpadded ones.
  static const struct { const char* format; const char* pattern; } cases[] = {
      {"%d.%m.%Y", "dd.MM.yyyy"},      {"%m/%d/%y", "MM/dd/yy"},       {"%Y-%m-%d", "yyyy-MM-dd"},
      {"%-d/%-m/%Y", "d/M/yyyy"},      {"%e.%m.%Y", "d.MM.yyyy"},      {"%H:%M:%S", "HH:mm:ss"},
      {"%T", "HH:mm:ss"},              {"%r", "hh:mm:ss tt"},          {"%l:%M:%S %p", "h:mm:ss tt"},
      {"%Y\xE5\xB9\xB4", "yyyy\xE5\xB9\xB4"}, {"%d at %H", "dd a\\t HH"}, {"%%%F", "%yyyy-MM-dd"},
      {"%Ey", "yy"}};
  for (const auto& c : cases) {
    // The second argument is the format that %r expands to.
    auto pattern = posix_to_pattern(c.format, "%I:%M:%S %p");
    ASSERT_TRUE(pattern.has_value()) << c.format;
    EXPECT_EQ(c.pattern, *pattern) << c.format;
  }
  // Day and month names, time zones, week numbers and a lone trailing percent sign have no
  // pattern, so the whole format is refused rather than partly translated.
  for (const char* format : {"%a %d", "%b %d %Y", "%Z", "%d.%m.%", "%U"})
    EXPECT_FALSE(posix_to_pattern(format).has_value()) << format;
}

TEST(LocalePatterns, UnitedStatesForCAndUnknownLocales) {
  // An unknown locale name raises no error and yields the United States values.
  for (const char* name : {"C", "POSIX", "C.UTF-8", "en_US.UTF-8", "xx_NOWHERE.UTF-8", ""}) {
    RegionalSettings rs = RegionalSettings::from_locale(name);
    EXPECT_EQ(".", rs.decimal_separator) << name;
    EXPECT_EQ(",", rs.grouping_separator) << name;
    EXPECT_EQ("M/d/yyyy", rs.short_date) << name;
    EXPECT_EQ("h:mm:ss tt", rs.long_time) << name;
  }
}

}  // namespace
}  // namespace oxitems
