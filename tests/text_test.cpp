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

// ASCII against ASCII, ASCII against upper-cased non-ASCII, and invalid bytes
// by their own value, in one name.
TEST(Text, NameOrderMixesAsciiAndOtherCharacters) {
  static const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"z", "\xC3\xA9", -1},          // 'Z' (0x5A) before U+00C9
      {"\xC3\xA9", "\xC3\x89", 1},     // same upper case, then bytes: 0xA9 > 0x89
      {"a\xC3\xA9" "b", "A\xC3\x89" "c", -1},
      {"[", "a", 1},                 // '[' (0x5B) after 'A'
      {"@", "a", -1},                // '@' (0x40) before 'A'
      {"x\xFF", "X\xFE", 1},         // invalid bytes compare by value
      {"\xFF", "\xC3\xA9", 1},        // 0xFF after U+00C9
      {"ab", "AB", 1},
      {"ab", "ABC", -1},
  };
  for (const auto& c : cases) {
    const int got = compare_name_order(c.a, c.b);
    EXPECT_EQ(c.sign, (got > 0) - (got < 0)) << c.a << " | " << c.b;
    const int back = compare_name_order(c.b, c.a);
    EXPECT_EQ(-c.sign, (back > 0) - (back < 0)) << c.b << " | " << c.a;
  }
}

// Names of every kind a folder can hold: letter case, non-ASCII letters whose
// upper case changes length or falls into ASCII, invalid bytes equal in value
// to a code point, controls, prefixes of one another, long shared starts.
const char* const kOrderNames[] = {
    "a", "A", "b", "B.tif", "a.tif", "A.TIF", "ab", "aB", "Ab", "ABC", "_x", "[", "@", "z", "Z",
    "\x7F", "\x01", "\xC3\xA9", "\xC3\x89", "e\xCC\x81", "\xC4\xB1", "I", "i", "\xC3\x9F",
    "\xE1\xBA\x9E", "\xC5\xBF", "s", "S", "k", "\xE2\x84\xAA", "\xC7\x85", "\xC7\x84",
    "\xFF", "\xFE", "\xC3", "\xC3\x28", "\xC9", "\xE9", "\xED\xA0\x80", "\xF0\x9F\x98\x80",
    "\xEF\xBF\xBD", "\xC3\xA9\xFF", "x\xFF", "X\xFE", "\xC0\x80", "\xF4\x90\x80\x80",
    // Long names that agree in their first eight characters or more.
    "scan_000123.tif", "SCAN_000123.TIF", "Scan_000123.tif", "scan_000123.tiff", "scan_000123.ti",
    "scan_000123", "scan_0001", "scan_000", "scan_00", "scan_000123.t\xC3\xAF",
    "scan_000123.t\xFF", "scan_000123.T\xC3\x8F", "scan_000124.tif", "scan_000122.tif",
    "scan_00012\xC4\xB1.tif", "scan_00012I.tif", "abcdefgh", "ABCDEFGHI", "abcdefghi",
    "abcdefgh\xC3\xA9", "abcdefg\xC3\xA9", "abcdefghJ"};

// The key of each name, then the bytes on a tie, order every pair as the
// name comparison does.
TEST(Text, NameOrderKeysOrderAsTheNameComparison) {
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const char* a : kOrderNames) {
    for (const char* b : kOrderNames) {
      const int by_key = name_order_key(a).compare(name_order_key(b));
      const int expected = by_key != 0 ? by_key : std::string_view(a).compare(b);
      EXPECT_EQ(sign(compare_name_order(a, b)), sign(expected)) << a << " | " << b;
    }
  }
  EXPECT_EQ("A.TIF", name_order_key("a.tif"));
  EXPECT_EQ("I", name_order_key("\xC4\xB1"));                // dotless i upper-cases into ASCII
  EXPECT_EQ("X\xC3\xBF", name_order_key("x\xFF"));          // an invalid byte as the code point of its value
}

TEST(Text, XmlSafeRewrite) {
  EXPECT_EQ("a\xEF\xBF\xBD" "b", to_xml_safe("a\x01" "b"));
  EXPECT_EQ("a\tb\n", to_xml_safe("a\tb\n"));
  EXPECT_EQ("\xEF\xBF\xBD(", to_xml_safe("\xC3\x28"));
  EXPECT_EQ("\xEF\xBF\xBD", to_xml_safe("\xEF\xBF\xBE"));  // U+FFFE
  EXPECT_TRUE(is_xml_safe("plain \xC3\xA9"));
}

// The one escaping of markup text: references before and after the first
// non-ASCII or control byte, the U+FFFD rule applied from there on, and the
// attribute-only references.
TEST(Text, XmlEscapedText) {
  static const struct {
    std::string_view input;
    const char* text;
    const char* attribute;
  } cases[] = {
      {"", "", ""},
      {"plain", "plain", "plain"},
      {"a&b<c>d\"e", "a&amp;b&lt;c&gt;d\"e", "a&amp;b&lt;c&gt;d&quot;e"},
      {"t\tl\nc\r", "t\tl\nc&#13;", "t&#9;l&#10;c&#13;"},
      {"<\xC3\xA9>&", "&lt;\xC3\xA9&gt;&amp;", "&lt;\xC3\xA9&gt;&amp;"},
      {"&\x01<\xC3(>", "&amp;\xEF\xBF\xBD&lt;\xEF\xBF\xBD(&gt;", "&amp;\xEF\xBF\xBD&lt;\xEF\xBF\xBD(&gt;"},
      {"\xFF\"\n", "\xEF\xBF\xBD\"\n", "\xEF\xBF\xBD&quot;&#10;"},
      {std::string_view("a\0b", 3), "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    std::string text = "[", attribute = "[";
    append_xml_escaped(c.input, false, text);
    append_xml_escaped(c.input, true, attribute);
    EXPECT_EQ(std::string("[") + c.text, text) << c.input;
    EXPECT_EQ(std::string("[") + c.attribute, attribute) << c.input;
  }
}

}  // namespace
}  // namespace oxitems::text
