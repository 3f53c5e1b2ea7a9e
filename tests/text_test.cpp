// Tests of the UTF-8 text operations: character positions, case mapping, the
// listing order and the XML-safe rewrite.
#include "runtime/text.hpp"

#include <gtest/gtest.h>

namespace oxitems::text {
namespace {

TEST(Text, CharacterPositions) {
  const std::string s = "a\xC3\xA9" "b\xFF" "c";  // a é b <invalid> c
  EXPECT_EQ(5, char_count(s));
  EXPECT_EQ("a\xC3\xA9", left(s, 2));
  EXPECT_EQ("b\xFF", mid(s, 3, 2));
  EXPECT_EQ("c", right(s, 1));
  EXPECT_EQ(5, in_str(s, "c"));
  EXPECT_EQ(0, in_str(6, s, "c"));
  EXPECT_EQ(4, in_str_rev("a/b/c", "/"));
  EXPECT_EQ("", mid(s, 9));
}

TEST(Text, CountsUpToTheLargestPositionTakeTheRest) {
  static const struct { int32_t start, count; const char* mid; } cases[] = {
      {1, 2147483647, "a\xC3\xA9" "b"}, {2, 2147483647, "\xC3\xA9" "b"}, {3, 2147483646, "b"},
      {2147483647, 2147483647, ""}, {1, 3, "a\xC3\xA9" "b"}, {1, 0, ""}};
  const std::string s = "a\xC3\xA9" "b";
  for (const auto& c : cases) EXPECT_EQ(c.mid, mid(s, c.start, c.count)) << c.start << "," << c.count;
  EXPECT_EQ(s, left(s, 2147483647));
  EXPECT_EQ(s, right(s, 2147483647));
  EXPECT_EQ(0, in_str(2147483647, s, "b"));
}

TEST(Text, CaseMappingAndTrim) {
  EXPECT_EQ("abc\xC3\xA9", lower_case("ABC\xC3\x89"));
  EXPECT_EQ("ABC\xC3\x89", upper_case("abc\xC3\xA9"));
  EXPECT_EQ("X\xFFY", upper_case("x\xFFy"));
  EXPECT_EQ("a \t", trim("  a \t "));
  EXPECT_TRUE(equals_no_case("Scan.TIF", "scan.tif"));
}

TEST(Text, ReplaceRules) {
  static const struct { const char* s; const char* find; const char* with; const char* out; } cases[] = {
      {"a_front.tif", "_front.", "_rear.", "a_rear.tif"}, {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"}, {"", "a", "b", ""}};
  for (const auto& c : cases) EXPECT_EQ(c.out, replace(c.s, c.find, c.with)) << c.s;
  EXPECT_EQ("a_rear.TIF", replace_no_case("a_FRONT.TIF", "_front.", "_rear."));
}

TEST(Text, NameOrderIsUpperCasedThenExact) {
  EXPECT_LT(compare_name_order("a.tif", "B.tif"), 0);
  EXPECT_LT(compare_name_order("A.tif", "a.tif"), 0);  // tie on upper case, then bytes
  EXPECT_EQ(0, compare_name_order("a", "a"));
  EXPECT_GT(compare_name_order("_x", "a"), 0);  // '_' (0x5F) sorts after 'A' (0x41)
}

TEST(Text, XmlSafeRewrite) {
  EXPECT_EQ("a\xEF\xBF\xBD" "b", to_xml_safe("a\x01" "b"));
  EXPECT_EQ("a\tb\n", to_xml_safe("a\tb\n"));
  EXPECT_EQ("\xEF\xBF\xBD(", to_xml_safe("\xC3\x28"));
  EXPECT_EQ("\xEF\xBF\xBD", to_xml_safe("\xEF\xBF\xBE"));  // U+FFFE
  EXPECT_TRUE(is_xml_safe("plain \xC3\xA9"));
}

}  // namespace
}  // namespace oxitems::text
