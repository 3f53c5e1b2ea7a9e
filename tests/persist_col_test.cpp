// Tests of the list text reader: classification, the items each kind of list
// text yields, the element names of the list document, and failures that
// leave the caller's list unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "util/persist_col.hpp"
#include "support/error_of.hpp"

namespace oxitems {
namespace {

// Copies the list in iteration order, so a failed comparison covers both order and content and
// prints the items.
std::vector<std::string> items_of(const OrderedList<std::string>& col) {
  return std::vector<std::string>(col.begin(), col.end());
}

// GoogleTest builds a new fixture object for each test, so no test sees a reader another has used.
// The regional settings live outside the fixture, hence their reset in SetUp.
class PersistCol : public ::testing::Test {
 protected:
  void SetUp() override { set_regional_settings(RegionalSettings::united_states()); }
  CPersistCol reader_;
};

TEST_F(PersistCol, GetFormatClassifies) {
  static const struct {
    const char* text;
    int32_t format;
    const char* delim;
    // Expected indexing code: 1 numbers the items, 2 lets "key=value" pieces name themselves, and
    // 3 accompanies markup and brackets. For "a;b;c" there are two separators and no "=", and 0 is
    // below 2 - 1, so the code is 1; "a;b;c=1" has one "=", which reaches 2 - 1 and gives 2.
    int32_t indexed;
  } cases[] = {
      {"", 1, "", 1},
      {"one", 1, "", 1},
      {"k=v", 1, "", 2},
      {"<r><a>1</a></r>", 3, "", 3},
      {"<r>", 1, "", 1},
      {"a\r\nb", 1, "\r\n", 2},      // one break, no "=": at least breaks - 1
      {"a\r\nb\r\nc", 1, "\r\n", 1},
      {"a\r\nb\r\nc=1", 1, "\r\n", 2},
      {"a;b", 1, ";", 2},
      {"a;b;c", 1, ";", 1},
      {"a;b;c=1", 1, ";", 2},
      {"1,2;3", 1, ";", 2},
      {"1,2,3", 1, ",", 1},
      {"a\tb", 1, "\t", 0},
      {"a\nb", 1, "", 1},            // a lone LF is no separator
      {"[1][2]", 5, "[]", 3},
      {"a]b[", 5, "[]", 3},
      {"{a}", 5, "{}", 3},
      {"(a)", 5, "()", 3},
      {"[1;2", 1, ";", 2},           // unbalanced brackets do not count
  };
  for (const auto& c : cases) {
    // No row expects -7 or "junk", so an output that GetFormat fails to write shows up as a
    // mismatch.
    int32_t format = -7, indexed = -7;
    std::string delim = "junk";
    EXPECT_TRUE(reader_.GetFormat(c.text, format, delim, indexed, 3));
    EXPECT_EQ(c.format, format) << c.text;
    EXPECT_EQ(c.delim, delim) << c.text;
    EXPECT_EQ(c.indexed, indexed) << c.text;
  }
}

TEST_F(PersistCol, ReadCollectionItems) {
  static const struct {
    const char* text;
    // Blank pieces and keys with an empty value yield nothing: "k=;m=2" gives only "2". Bracketed
    // text gives an empty list without an error.
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"a;b;c", {"a", "b", "c"}},
      {"a;;b", {"a", "b"}},
      {";a;b;", {"a", "b"}},
      {"*.tif; *.jpg", {"*.tif", "*.jpg"}},
      {"-8; -24", {"-8", "-24"}},
      {"a; ;b", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a\nb"}},
      {"1,2;3", {"1,2", "3"}},
      {"x=1;y", {"1", "y"}},
      {"k=;m=2", {"2"}},
      {"a\tb", {"a", "b"}},
      {"single item", {"single item"}},
      {"[1][2]", {}},
      {"{a}", {}},
      {"(a)", {}},
      {"a]b[", {}},
      {"<r><a>1</a><b> 2 </b></r>", {"1", "2"}},
      {"<x/>", {}},
  };
  for (const auto& c : cases) {
    OrderedList<std::string> col;
    reader_.ReadCollection(Variant(c.text), col, 3);
    EXPECT_EQ(c.items, items_of(col)) << c.text;
  }
}

TEST_F(PersistCol, ReadCollectionFmtOfSettingsLineValues) {
  static const struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"k=v", {"k=v"}},             // indexing code 1: "=" has no effect
      {"a,b;c", {"a,b", "c"}},
      {"1-3; 5", {"1-3", "5"}},
      {"=5;x", {"=5", "x"}},
  };
  for (const auto& c : cases) {
    OrderedList<std::string> col;
    // The earlier item must stay in front, which shows that reading appends to the list and does
    // not replace its contents.
    col.add("before");
    EXPECT_TRUE(reader_.ReadCollectionFmt(Variant(c.text), col, 1, ";", 1, 3));
    std::vector<std::string> expected{"before"};
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(expected, items_of(col)) << c.text;
  }
  OrderedList<std::string> col;
  // Bracket format 5 and markup that does not parse are both reported by a false result, not an
  // exception, and neither adds an item.
  EXPECT_FALSE(reader_.ReadCollectionFmt(Variant("<r/>"), col, 5, "", 3));
  EXPECT_FALSE(reader_.ReadCollectionFmt(Variant("<r>"), col, 3, "", 3));
  EXPECT_TRUE(col.empty());
}

TEST_F(PersistCol, ListDocumentElements) {
  static const struct {
    const char* text;
    int32_t indexed;
    // An unnamed piece is numbered by its position among the pieces, not among the unnamed ones:
    // in "x=1;y" the second piece becomes i2 although jx took no number. A dropped "k=" still uses
    // up its position. The split is at the first "=", so "a=b=c" keeps "b=c" as its value.
    const char* markup;
  } cases[] = {
      {"a;b;c", 1, "<PersistStore version=\"1.0\"><i1>a</i1><i2>b</i2><i3>c</i3></PersistStore>"},
      {"x=1;y", 2, "<PersistStore version=\"1.0\"><jx>1</jx><i2>y</i2></PersistStore>"},
      {"a b=1;c", 2, "<PersistStore version=\"1.0\"><ja_b>1</ja_b><i2>c</i2></PersistStore>"},
      {"=5;k", 2, "<PersistStore version=\"1.0\"><i1>=5</i1><i2>k</i2></PersistStore>"},
      {"k=;m", 2, "<PersistStore version=\"1.0\"><i2>m</i2></PersistStore>"},
      {"a=b=c", 2, "<PersistStore version=\"1.0\"><ja>b=c</ja></PersistStore>"},
      {";;", 1, "<PersistStore version=\"1.0\"/>"},
  };
  for (const auto& c : cases) {
    XmlDocumentPtr doc = reader_.ReadToXmlFmt(c.text, 1, ";", c.indexed);
    // Must be an ASSERT, because the next line dereferences the document.
    ASSERT_NE(nullptr, doc) << c.text;
    EXPECT_EQ(c.markup, doc->documentElement()->xml()) << c.text;
  }
  // Format 0 and unparsable markup give a null document, so callers have to test the pointer.
  EXPECT_EQ(nullptr, reader_.ReadToXmlFmt("a", 0, "", 1));
  EXPECT_EQ(nullptr, reader_.ReadToXmlFmt("<bad", 3, "", 3));
  EXPECT_EQ("", reader_.WriteCol(OrderedList<std::string>(), 1, ";"));
}

TEST_F(PersistCol, FailuresLeaveTheListUnchanged) {
  OrderedList<std::string> col;
  // One list goes through all three failures. In the first, "a=1" is valid and only the second key
  // fails, so a reader that added items as it went would leave "1" behind.
  col.add("kept");
  // A key that makes no element name fails with the document layer's error.
  EXPECT_EQ(err::kXmlInvalidName, support::error_of([&] { reader_.ReadCollection(Variant("a=1;b<c=2"), col); }));
  // Null is an error, unlike empty text, which reads as an empty list.
  EXPECT_EQ(err::kInvalidNull, support::error_of([&] { reader_.ReadCollection(Variant::null(), col); }));
  EXPECT_EQ(err::kTypeMismatch,
            support::error_of([&] { reader_.ReadCollection(Variant(CPersistCol().ReadToXml("<r/>")), col); }));
  EXPECT_EQ((std::vector<std::string>{"kept"}), items_of(col));
}

}  // namespace
}  // namespace oxitems
