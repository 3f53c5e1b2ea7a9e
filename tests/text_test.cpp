// Tests of the UTF-8 text operations: character positions, case mapping, the
// listing order and the XML-safe rewrite.
#include "runtime/text.hpp"

#include <gtest/gtest.h>

namespace oxitems::text {
namespace {

TEST(Text, CharacterPositions) {
  const std::string s = "a\xC3\xA9" "b\xFF" "c";  // a é b <invalid> c
  EXPECT_EQ(5, CharCount(s));
  EXPECT_EQ("a\xC3\xA9", Left(s, 2));
  EXPECT_EQ("b\xFF", Mid(s, 3, 2));
  EXPECT_EQ("c", Right(s, 1));
  EXPECT_EQ(5, InStr(s, "c"));
  EXPECT_EQ(0, InStr(6, s, "c"));
  EXPECT_EQ(4, InStrRev("a/b/c", "/"));
  EXPECT_EQ("", Mid(s, 9));
}

TEST(Text, CaseMappingAndTrim) {
  EXPECT_EQ("abc\xC3\xA9", LowerCase("ABC\xC3\x89"));
  EXPECT_EQ("ABC\xC3\x89", UpperCase("abc\xC3\xA9"));
  EXPECT_EQ("X\xFFY", UpperCase("x\xFFy"));
  EXPECT_EQ("a \t", Trim("  a \t "));
  EXPECT_TRUE(EqualsNoCase("Scan.TIF", "scan.tif"));
}

TEST(Text, ReplaceRules) {
  static const struct { const char* s; const char* find; const char* with; const char* out; } cases[] = {
      {"a_front.tif", "_front.", "_rear.", "a_rear.tif"}, {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"}, {"", "a", "b", ""}};
  for (const auto& c : cases) EXPECT_EQ(c.out, Replace(c.s, c.find, c.with)) << c.s;
  EXPECT_EQ("a_rear.TIF", ReplaceNoCase("a_FRONT.TIF", "_front.", "_rear."));
}

TEST(Text, NameOrderIsUpperCasedThenExact) {
  EXPECT_LT(CompareNameOrder("a.tif", "B.tif"), 0);
  EXPECT_LT(CompareNameOrder("A.tif", "a.tif"), 0);  // tie on upper case, then bytes
  EXPECT_EQ(0, CompareNameOrder("a", "a"));
  EXPECT_GT(CompareNameOrder("_x", "a"), 0);  // '_' (0x5F) sorts after 'A' (0x41)
}

TEST(Text, XmlSafeRewrite) {
  EXPECT_EQ("a\xEF\xBF\xBD" "b", ToXmlSafe("a\x01" "b"));
  EXPECT_EQ("a\tb\n", ToXmlSafe("a\tb\n"));
  EXPECT_EQ("\xEF\xBF\xBD(", ToXmlSafe("\xC3\x28"));
  EXPECT_EQ("\xEF\xBF\xBD", ToXmlSafe("\xEF\xBF\xBE"));  // U+FFFE
  EXPECT_TRUE(IsXmlSafe("plain \xC3\xA9"));
}

}  // namespace
}  // namespace oxitems::text
