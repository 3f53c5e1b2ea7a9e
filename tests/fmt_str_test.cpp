// Tests of tagged value strings: the parse (nesting, stray and missing
// brackets, text between entries, other pairs), the reading operations and
// their shared iteration position, paths, the edits and the pretty printer,
// and hostile texts (unbalanced, deep, long).
#include "util/fmt_str.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "support/error_of.hpp"

namespace oxitems {
namespace {

// entries lists the parsed entries as tag=value, each between braces, in
// order, through Iterate with the tag "" (which hands out every entry).
std::string entries(CFmtStr& f) {
  std::string out;
  for (int32_t i = 1; i <= f.Count(); ++i) {
    std::string t;
    // The last argument 0 goes back to the first entry and 1 moves on to the next, so only the
    // first round may pass 0. The walk leaves the object's shared position at its last entry.
    const std::string v = f.Iterate("", t, i == 1 ? 0 : 1);
    out += "{" + t + "=" + v + "}";
  }
  return out;
}

// The pair goes in before the text because SetStr parses at once: in the other order "a(1)" would
// be read with the default square brackets and give no entry.
CFmtStr made_of(std::string_view text, std::string bracket = "[]") {
  CFmtStr f;
  f.set_sBracket(std::move(bracket));
  f.SetStr(text);
  return f;
}

// One closing bracket missing at the end of the text is forgiven, two are not: a[1]b[2 still gives
// b=2, while a[1]b[2[3 loses b. A stray closing bracket between entries becomes part of the next
// tag. An opening bracket with no tag in front starts an entry with an empty tag whose value runs
// on past the first closing bracket, so [1]a[2] is the single value 1]a[2, and [1] alone gives
// nothing.
TEST(FmtStrParse, EntriesOfTexts) {
  static const struct {
    // A hex escape takes in every hex digit that follows it, so literals are split where a digit
    // or the letter b comes right after one.
    const char* text;
    // The first character opens a value and the last one closes it, counted in characters and not
    // in bytes; what stands between them, as in <-->, plays no part. A single character or an
    // empty text makes no pair, hence no entries.
    const char* bracket;
    const char* entries;
  } cases[] = {
      {"a[1]b[2]", "[]", "{a=1}{b=2}"},
      {"a[b[1]c[2]]d[3]", "[]", "{a=b[1]c[2]}{d=3}"},
      {"a[1] b[2]", "[]", "{a=1}{ b=2}"},
      {"a[1]\r\nb[2]", "[]", "{a=1}{\r\nb=2}"},
      {"[1]", "[]", ""},
      {"[1]a[2]", "[]", "{=1]a[2}"},
      {"a[1][2]", "[]", "{a=1}"},
      {"a[1]b[2", "[]", "{a=1}{b=2}"},
      {"a[1]b[2[3", "[]", "{a=1}"},
      {"x]y[z", "[]", "{x]y=z}"},
      {"a[1]xyz", "[]", "{a=1}"},
      {"a[]b[2]", "[]", "{a=}{b=2}"},
      {"", "[]", ""},
      {"no brackets", "[]", ""},
      {"a[[[x]]]b[1]", "[]", "{a=[[x]]}{b=1}"},
      {"a[1]]]b[2]", "[]", "{a=1}{]]b=2}"},
      {"a(1)b(2)", "()", "{a=1}{b=2}"},
      {"a(1)b[2]", "()", "{a=1}"},
      {"a<x<y>>", "<-->", "{a=x<y>}"},
      {"a|1|", "|", ""},
      {"a[1]", "", ""},
      {"a\xC2\xAB" "1\xC2\xBB" "b\xC2\xAB" "2\xC2\xBB", "\xC2\xAB\xC2\xBB", "{a=1}{b=2}"},
      {"\xC3\xA9[\xC3\xA9]", "[]", "{\xC3\xA9=\xC3\xA9}"},
  };
  for (const auto& c : cases) {
    CFmtStr f = made_of(c.text, c.bracket);
    EXPECT_EQ(c.entries, entries(f)) << c.text << " with " << c.bracket;
  }
}

TEST(FmtStrParse, LoneInvalidByteAsBracketNeverMatchesInsideACharacter) {
  // 0xA9 on its own is no valid UTF-8, and it is also the second byte of
  // U+00E9; only the lone byte opens a value.
  CFmtStr f = made_of("\xC3\xA9x\xA9" "1]", "\xA9]");
  // A search by bytes would stop at the 0xA9 inside the first character and cut the tag down to
  // the single byte 0xC3.
  EXPECT_EQ("{\xC3\xA9x=1}", entries(f));
}

TEST(FmtStrParse, WritingTheTextDirectlyKeepsTheOldLists) {
  CFmtStr f = made_of("a[1]");
  // Only the text changes here. The lists from a[1] are not empty, so the reads below answer from
  // them, and b and c stay unseen until SetStr parses.
  f.set_sBuf("b[2]c[3]");
  EXPECT_EQ(1, f.Count());
  EXPECT_FALSE(f.IsPresent("b"));
  EXPECT_EQ("1", f.GetString("a"));
  f.SetStr(f.sBuf());
  EXPECT_EQ("{b=2}{c=3}", entries(f));

  // Empty lists are filled by the first reading operation.
  CFmtStr g;
  g.set_sBuf("b[2]");
  // Count reports the lists as they are and starts no parse, which is why it says 0 before
  // GetString and 1 after it.
  EXPECT_EQ(0, g.Count());
  EXPECT_EQ("2", g.GetString("b"));
  EXPECT_EQ(1, g.Count());

  // A text that gave nothing is parsed again once the pair changes.
  CFmtStr h = made_of("a(1)");
  EXPECT_EQ("", h.GetString("a"));
  h.set_sBracket("()");
  EXPECT_EQ("1", h.GetString("a"));
}

TEST(FmtStrParse, AddStrParsesTheWholeText) {
  CFmtStr f = made_of("a[1]b[");
  EXPECT_EQ("{a=1}{b=}", entries(f));
  // Parsed alone, the added piece would give the tag 2]c; joined to the old text it closes b and
  // adds c. The b found earlier with an empty value is replaced, not kept beside the new one.
  f.AddStr("2]c[3]");
  EXPECT_EQ("{a=1}{b=2}{c=3}", entries(f));
  f.Init();
  // Init has to clear the lists along with the text, since Count looks only at the lists.
  EXPECT_EQ(0, f.Count());
  EXPECT_EQ("", f.sBuf());
}

// Tags compare without regard to case, accented letters included, and the first match wins, so
// A[1]a[2] answers a with 1. A lookup sees only the top level: the c inside a is not found.
TEST(FmtStrRead, LookUps) {
  static const struct {
    const char* text;
    const char* tag;
    // Trimming takes blanks only, so the tab in front of 12 survives while the blank after it
    // goes.
    bool no_trim;
    bool present;
    const char* value;
  } cases[] = {
      {"a[1]b[2]", "b", false, true, "2"},
      {"A[1]a[2]", "a", false, true, "1"},
      {"a[1]", "A", false, true, "1"},
      {"a[1] b[2]", "b", false, false, ""},
      {"a[1] b[2]", " b", false, true, ""},  // Iterate trims its tag: no match
      {"a[]b[2]", "a", false, true, ""},
      {"a[1]", "z", false, false, ""},
      {"n[ 12 ]", "n", false, true, "12"},
      {"n[ 12 ]", "n", true, true, " 12 "},
      {"n[\t12 ]", "n", false, true, "\t12"},
      {"a[b[1]c[2]]", "c", false, false, ""},
      {"\xC3\x89t\xC3\xA9[1]", "\xC3\xA9t\xC3\xA9", false, true, "1"},
  };
  for (const auto& c : cases) {
    CFmtStr f = made_of(c.text);
    // The flag is set once the text is parsed, so the row with true shows that it works without
    // another SetStr.
    f.set_bNoTrim(c.no_trim);
    EXPECT_EQ(c.present, f.IsPresent(c.tag)) << c.text << " / " << c.tag;
    EXPECT_EQ(c.value, f.GetString(c.tag)) << c.text << " / " << c.tag;
  }
}

// The position is a match number and not a place in the lists. After two matches for a it stands
// at 2, so b is asked for its third match, has only two, and the position stays at 2. The next a
// is then the third one, with the value 4.
TEST(FmtStrRead, IterationPositionIsOnePerObject) {
  CFmtStr f = made_of("A[1]a[2]b[3]a[4]b[5]");
  std::string t;
  EXPECT_EQ("1", f.Iterate("a", t, 0));
  EXPECT_EQ("A", t);
  EXPECT_EQ("2", f.Iterate(" a ", t, 1));
  EXPECT_EQ("a", t);
  // Another tag continues from the same position: its first two are skipped.
  EXPECT_EQ("", f.Iterate("b", t, 1));
  EXPECT_EQ("", t);
  EXPECT_EQ("4", f.Iterate("a", t, 1));
  EXPECT_EQ("", f.Iterate("a", t, 1));  // past the last: nothing, position kept
  EXPECT_EQ("", f.Iterate("a", t, 1));
  EXPECT_EQ("3", f.Iterate("b", t, 0));
  EXPECT_EQ("5", f.Iterate("b", t, 1));
  // The tag "" hands out every entry in order.
  EXPECT_EQ("1", f.Iterate("", t, 0));
  EXPECT_EQ("2", f.Iterate("", t, 1));
  EXPECT_EQ("3", f.Iterate("", t, 1));
  EXPECT_EQ("b", t);
  // A parse restarts the position: "next" is then the first.
  f.SetStr(f.sBuf());
  // Were the position still 3, this would ask for a fourth a, which does not exist, and give an
  // empty string.
  EXPECT_EQ("1", f.Iterate("a", t, 1));
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. A value that is not a number as
// a whole, such as 12abc, gives 0 and no error.
TEST(FmtStrRead, GetLongReadsNumbers) {
  // The comma in 1,000 and the point in 2.5 are read by the regional settings, so the test fixes
  // them first.
  set_regional_settings(RegionalSettings::united_states());
  static const struct {
    const char* value;
    int32_t number;
  } cases[] = {
      {" 12 ", 12},       {"abc", 0},          {"", 0},
      {"2.5", 2},         {"3.5", 4},          {"-2.5", -2},
      {"1e3", 1000},      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"1,000", 1000},    {"12abc", 0},
  };
  for (const auto& c : cases) {
    CFmtStr f = made_of(std::string("n[") + c.value + "]");
    EXPECT_EQ(c.number, f.GetLong("n")) << c.value;
  }
  // Out of range is an error, unlike text that is no number. Half a unit is enough: 2147483647.5
  // rounds to 2147483648, one above the largest 32-bit value.
  for (const char* big : {"n[99999999999]", "n[2147483647.5]", "n[-2147483649]", "n[1e999]"}) {
    CFmtStr f = made_of(big);
    EXPECT_EQ(err::kOverflow, support::error_of([&] { f.GetLong("n"); })) << big;
  }
  CFmtStr missing = made_of("a[1]");
  // A missing tag and a value that is no number both give 0; IsPresent tells them apart.
  EXPECT_EQ(0, missing.GetLong("n"));
}

TEST(FmtStrRead, GetFmtStrUsesTheDefaultPairAndCopiesNoTrim) {
  CFmtStr f = made_of("a(x[ 1 ])b(2)", "()");
  f.set_bNoTrim(true);
  // The outer object finds a with round brackets, and its value x[ 1 ] goes to an object with the
  // default pair. Had the outer pair been passed on, x would not be found.
  auto nested = f.GetFmtStr("a");
  EXPECT_EQ("[]", nested->sBracket());
  EXPECT_TRUE(nested->bNoTrim());
  EXPECT_EQ(" 1 ", nested->GetString("x"));
  // A missing tag yields an empty object and not a null pointer, so the result can be used without
  // a test.
  auto missing = f.GetFmtStr("zz");
  EXPECT_EQ(0, missing->Count());
  EXPECT_EQ("", missing->sBuf());
}

TEST(FmtStrRead, GetCollection) {
  OrderedList<std::string> list;
  // An item from earlier use, to show that the call empties the list before filling it.
  list.add("stale");
  CFmtStr f = made_of("a[1]b[2]a[3]");
  EXPECT_EQ("a", f.GetCollection(&list, "a"));
  ASSERT_EQ(2, list.count());
  EXPECT_EQ("1", list.item(1));
  EXPECT_EQ("3", list.item(2));
  // Values gathered for one named tag go in without a key; with the tag as key the second a would
  // collide with the first.
  EXPECT_FALSE(list.has_key_at(1));

  EXPECT_EQ("", f.GetCollection(&list, "zz"));
  EXPECT_EQ(0, list.count());

  // With the tag "" every value goes in under its tag; a second a fails and
  // what came before stays.
  EXPECT_EQ(err::kDuplicateKey, support::error_of([&] { f.GetCollection(&list, ""); }));
  ASSERT_EQ(2, list.count());
  EXPECT_EQ("2", list.item("B"));

  // The walk ends at an entry whose tag is "".
  CFmtStr g = made_of("a[1][2]b[3]c[4]");
  EXPECT_EQ("{a=1}{=2]b[3}{c=4}", entries(g));
  EXPECT_EQ("a", g.GetCollection(&list, ""));
  EXPECT_EQ(1, list.count());
  // A search for a named tag passes over the untagged entry that ends the walk above, so c is
  // reached.
  EXPECT_EQ("c", g.GetCollection(&list, "c"));

  EXPECT_EQ(err::kObjectNotSet, support::error_of([&] { f.GetCollection(nullptr, "a"); }));
}

// Each step looks up one tag in the value found by the step before; steps are trimmed and blank
// ones skipped. For a|b|c on a[b[1]], a gives b[1], b gives 1, and 1 holds no entry c, so the
// default comes back. A path with no step left, such as ||, gives the default too.
TEST(FmtStrPath, Walks) {
  static const struct {
    const char* text;
    const char* path;
    const char* value;
    const char* present;
  } cases[] = {
      {"a[b[1]c[2]]d[3]", "a|c", "2", "True"},
      {"a[b[1]c[2]]d[3]", "a|x", "dflt", "False"},
      {"a[b[1]c[2]]d[3]", "d", "3", "True"},
      {"a[b[1]c[2]]d[3]", "a", "b[1]c[2]", "True"},
      {"a[b[1]c[ 2 ]]", " a | | c ", "2", "True"},
      {"a[b[1]c[2]]", "", "dflt", "False"},
      {"a[b[1]c[2]]", "||", "dflt", "False"},
      {"a[b[x[deep]]]", "A|B|X", "deep", "True"},
      {"a[b[1]]", "a|b|c", "dflt", "False"},
      {"a[]", "a", "", "True"},  // present with an empty value: "" and not the default
  };
  for (const auto& c : cases) {
    CFmtStr f = made_of(c.text);
    // The paths are divided at | although ; is passed, so the expected values hold only if the
    // second argument does not decide the split.
    EXPECT_EQ(c.value, f.GetStringWithPath(c.path, ";", "dflt")) << c.text << " / " << c.path;
    EXPECT_EQ(c.present, f.IsPresentWithPath(c.path, ";", "dflt")) << c.text << " / " << c.path;
  }
}

TEST(FmtStrPath, StepsBelowTheTopUseTheDefaultPair) {
  CFmtStr f = made_of("a(b[1])", "()");
  EXPECT_EQ("1", f.GetStringWithPath("a|b", "|"));
  CFmtStr g = made_of("a(b(1))", "()");
  // The step a uses the outer pair and yields b(1). That holds no square brackets, so b is not
  // found and the default is returned.
  EXPECT_EQ("none", g.GetStringWithPath("a|b", "|", "none"));
}

// Replace and delete write the text anew from the entries, so what belongs to no entry is lost:
// the xyz at the end goes even when no tag matches. Replace changes every match, keeps the tag as
// stored, and adds a missing tag at the end. An entry with an empty tag is written as its bare
// value, which turns [1]a[2] with a=9 added into 1]a[2a[9].
TEST(FmtStrEdit, Edits) {
  // Conversion trims the value, cuts it at a NUL and turns square brackets into round ones,
  // whatever the pair; without it NULs and brackets go in as they are.
  enum Op { kAppend, kAppendNoConv, kReplace, kReplaceConv, kDelete, kModify };
  static const struct {
    const char* bracket;
    const char* start;
    Op op;
    // Instructions run in order and are read with square brackets even when the object has another
    // pair: add[c[3]]del[c] adds c and then removes it. An unknown instruction is passed over, but
    // an empty value ends the work, so del[]del[a] leaves a in place and add[b[1]c[]d[4]] adds b
    // alone.
    const char* tag;  // the instruction text for kModify
    // Values with a NUL are built with an explicit length, because the constructor from a plain
    // pointer would stop at the NUL.
    std::string value;
    std::string text;
  } cases[] = {
      {"[]", "", kAppend, "a", "1", "a[1]"},
      {"[]", "a[1]", kAppend, " b ", "[x]", "a[1]b[(x)]"},
      {"[]", "a[1]", kAppend, "b", std::string(" x\0y", 4), "a[1]b[x]"},
      {"[]", "a[1]", kAppendNoConv, "b", std::string("x\0y", 3), std::string("a[1]b[x\0y]", 10)},
      {"[]", "a[1]", kAppendNoConv, "", "x[1]", "a[1]x[1]"},
      {"[]", "a[1]", kAppend, "", " x[1] ", "a[1]x(1)"},
      {"[]", "a[1]", kAppend, "a", "2", "a[1]a[2]"},
      {"()", "", kAppend, "a", "[1]", "a((1))"},
      {"[]", "a[1]b[2]a[3]xyz", kReplace, "a", "9", "a[9]b[2]a[9]"},
      {"[]", "b[2]", kReplace, "a", "9", "b[2]a[9]"},
      {"[]", "a[1]", kReplace, "A", "5", "a[5]"},
      {"[]", "a[1]", kReplace, "a", "x[2]", "a[x[2]]"},
      {"[]", "a[1]", kReplaceConv, "a", "x[2]", "a[x(2)]"},
      {"[]", "a[1] b[2]", kReplace, "b", "9", "a[1]b[2]b[9]"},
      {"[]", "[1]a[2]", kReplace, "a", "9", "1]a[2a[9]"},
      {"()", "a(1)b(2)", kReplace, "b", "3", "a(1)b(3)"},
      {"[]", "a[1]b[2]a[3]", kDelete, "A", "", "b[2]"},
      {"[]", "a[1]b[2]a[3]xyz", kDelete, "z", "", "a[1]b[2]a[3]"},
      {"[]", "", kDelete, "a", "", ""},
      {"[]", "a[1]b[2]", kModify, "del[a]add[c[3]d[x[1]]]", "", "b[2]c[3]d[x[1]]"},
      {"[]", "b[2]", kModify, "add[c[3]] del[b]", "", "b[2]c[3]"},
      {"[]", "b[2]", kModify, "DEL[b]Add[c[3]]", "", "c[3]"},
      {"[]", "a[1]", kModify, "add[c[3]]del[c]", "", "a[1]"},
      {"[]", "a[1]", kModify, "add[b[1]c[]d[4]]", "", "a[1]b[1]"},
      {"[]", "a[1]", kModify, "del[]del[a]", "", "a[1]"},
      {"[]", "a[1]", kModify, "x[y]del[a]", "", ""},
      {"()", "a(1)", kModify, "add[b[2]]", "", "a(1)b(2)"},
      {"[]", "a[1]", kModify, "add[ b[2]]", "", "a[1]b[2]"},
  };
  for (const auto& c : cases) {
    CFmtStr f;
    f.set_sBracket(c.bracket);
    f.SetStr(c.start);
    // A copy, because the edits write the trimmed tag back into their argument and the table is
    // const.
    std::string tag = c.tag;
    const std::string& value = c.value;
    switch (c.op) {
      case kAppend: f.Append(tag, value); break;
      case kAppendNoConv: f.Append(tag, value, true); break;
      case kReplace: f.ReplaceS(tag, value); break;
      // The third argument switches conversion off. Append converts unless it is true, while
      // ReplaceS converts only when it is passed as false.
      case kReplaceConv: f.ReplaceS(tag, value, false); break;
      case kDelete: f.Delete(tag); break;
      case kModify: f.Modify(c.tag); break;
    }
    EXPECT_EQ(c.text, f.sBuf()) << c.start << " / " << c.tag << " / " << c.value;
    // The lists always agree with the new text.
    CFmtStr fresh = made_of(f.sBuf(), c.bracket);
    EXPECT_EQ(entries(fresh), entries(f)) << c.start << " / " << c.tag;
  }
}

TEST(FmtStrEdit, TagArgumentReceivesItsTrimmedText) {
  CFmtStr f;
  std::string tag = "  b ";
  f.Append(tag, "1");
  EXPECT_EQ("b", tag);
  tag = " b\t ";
  f.ReplaceS(tag, "2");
  EXPECT_EQ("b\t", tag);
  EXPECT_EQ("b[1]b\t[2]", f.sBuf());  // only blanks are trimmed: a tag of its own
  tag = " b ";
  f.Delete(tag);
  EXPECT_EQ("b", tag);
  EXPECT_EQ("b\t[2]", f.sBuf());
}

TEST(FmtStrEdit, EditsReadTheOldListsAfterADirectWrite) {
  CFmtStr f = made_of("a[1]");
  f.set_sBuf("b[2]");
  // ReplaceS rebuilds the text from the lists, which still hold only a=1, so the b[2] written
  // directly is dropped. SetStr has to come between a direct write and an edit if the new text is
  // to count.
  f.ReplaceS("c", "3");
  EXPECT_EQ("a[1]c[3]", f.sBuf());
  EXPECT_EQ(2, f.Count());
}

TEST(FmtStrEdit, AnEditResetsTheIterationPosition) {
  CFmtStr f = made_of("a[1]a[2]");
  std::string t;
  EXPECT_EQ("1", f.Iterate("a", t, 0));
  f.Append("a", "3");
  // Append parses the new text and puts the position back before the first entry; had it been
  // kept, the answer would be 2.
  EXPECT_EQ("1", f.Iterate("a", t, 1));
}

// Entries with a plain value come first, packed into lines of at most width characters, where 0
// means no limit; entries whose value holds entries follow, each on a new line. With width 10,
// a[1] and b[22] take 9 characters and d[4] would make 13, so d starts a line and c comes last. An
// entry wider than the limit is written whole after a line break, even when it is the first.
TEST(FmtStrFormat, Layouts) {
  static const struct {
    const char* text;
    int32_t width;
    // Blanks written after each line break, so text before the first break gets none. A nested
    // level adds 2: with an indent of 1, a stands at 1 and the x inside it at 3.
    int32_t indent;
    const char* out;
  } cases[] = {
      {"a[1]b[22]c[x[1]y[2]]d[4]", 10, 0, "a[1]b[22]\r\nd[4]\r\nc[x[1]y[2]]"},
      {"a[1]b[22]c[x[1]y[2]]d[4]", 0, 0, "a[1]b[22]d[4]\r\nc[x[1]y[2]]"},
      {"a[1]b[2]c[3]", 8, 4, "a[1]b[2]\r\n    c[3]"},
      {"opts[w[1]h[22]z[333]]", 8, 0, "\r\nopts[w[1]\r\n  h[22]\r\n  z[333]]"},
      {"abc[12345]", 5, 0, "\r\nabc[12345]"},
      {"a[x[y[1]]]", 0, 1, "\r\n a[\r\n   x[y[1]]]"},
      {" a[ 1 ]\r\nb[2]", 0, 0, " a[ 1 ]\r\nb[2]"},
      {"a[1][2]b[3]", 0, 0, "a[1]"},
      {"a[1]b[[2]c[3]", 0, 0, "a[1]\r\nb[]"},  // the nested walk stops at its untagged entry
      {"", 10, 2, ""},
      {"\xC3\xA9[1]\xC3\xA9[2]", 8, 0, "\xC3\xA9[1]\xC3\xA9[2]"},  // widths count characters
  };
  for (const auto& c : cases) {
    CFmtStr f = made_of(c.text);
    EXPECT_EQ(c.out, f.FormatS(c.width, c.indent)) << c.text << " " << c.width << "," << c.indent;
  }
}

TEST(FmtStrFormat, TopLevelUsesThePairNestedLevelsUseSquareBrackets) {
  CFmtStr f = made_of("a(1)b(x[1]y(2))", "()");
  // The nested value is read with square brackets, where y(2) is no entry, so y is missing from
  // the output.
  EXPECT_EQ("a[1]\r\nb[x[1]]", f.FormatS());
}

TEST(FmtStrFormat, LeavesThePositionAtTheEntriesWalked) {
  CFmtStr f = made_of("a[1]b[2]c[3]");
  std::string t;
  f.FormatS();
  EXPECT_EQ("", f.Iterate("", t, 1));
  CFmtStr g = made_of("a[1][2]b[3]c[4]");
  EXPECT_EQ("a[1]", g.FormatS());
  EXPECT_EQ("4", g.Iterate("", t, 1));  // the walks stopped at the untagged second entry
}

TEST(FmtStrFormat, NegativeIndentFailsWhereSpacesAreWritten) {
  CFmtStr simple = made_of("a[1]b[2]");
  // With no width limit both entries stay on the first line, no blanks are written, and the
  // negative indent has no effect.
  EXPECT_EQ("a[1]b[2]", simple.FormatS(0, -4));
  EXPECT_EQ(err::kInvalidArgument, support::error_of([&] { simple.FormatS(4, -4); }));
  CFmtStr nested = made_of("a[x[1]]");
  EXPECT_EQ(err::kInvalidArgument, support::error_of([&] { nested.FormatS(0, -1); }));
  CFmtStr deeper = made_of("a[x[y[1]]]");
  EXPECT_EQ(err::kInvalidArgument, support::error_of([&] { deeper.FormatS(0, -2); }));

  // The failure leaves the iteration position at the entry being laid out.
  std::string t;
  CFmtStr packed = made_of("a[1]b[2]c[3]");
  EXPECT_EQ(err::kInvalidArgument, support::error_of([&] { packed.FormatS(4, -1); }));
  // a[1] fills the line and b[2] fails on the new one, so the position is 2 and c is next.
  EXPECT_EQ("3", packed.Iterate("", t, 1));
  CFmtStr second = made_of("a[1]b[x[1]]c[2]d[3]");
  EXPECT_EQ(err::kInvalidArgument, support::error_of([&] { second.FormatS(0, -1); }));
  // The walk over the plain entries is complete by then; the failure comes in the later walk over
  // the nested ones, at b, so c is next.
  EXPECT_EQ("2", second.Iterate("", t, 1));
}

TEST(FmtStrHostile, ManyEntriesAreAllKept) {
  std::string text;
  // 40000 entries are more than a signed 16-bit counter can number.
  for (int i = 0; i < 40000; ++i) text += "t" + std::to_string(i) + "[" + std::to_string(i) + "]";
  CFmtStr f = made_of(text);
  EXPECT_EQ(40000, f.Count());
  EXPECT_EQ("39999", f.GetString("t39999"));
  EXPECT_EQ(32767, f.GetLong("T32767"));
}

TEST(FmtStrHostile, DeepNesting) {
  constexpr int kDepth = 20000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "a[";
  text += "1";
  text += std::string(kDepth, ']');
  CFmtStr f = made_of(text);
  // Only the outermost a is an entry here; the levels inside it stay plain text in its value.
  ASSERT_EQ(1, f.Count());
  EXPECT_EQ(text.substr(2, text.size() - 3), f.GetString("a"));

  // The whole path down to the innermost value.
  std::string path;
  for (int i = 0; i < 200; ++i) path += "a|";
  // This leaves 200 openings, the 1 and all 20000 closing brackets; the surplus after the entry is
  // ignored. The path ends in |, which adds only a blank step.
  CFmtStr shallow = made_of(text.substr(2 * (kDepth - 200)));
  EXPECT_EQ("1", shallow.GetStringWithPath(path, "|"));

  // Every nested level on a line of its own, two more blanks each time (the
  // layout grows with the square of the depth, so a shallower part of it).
  constexpr int kFormatDepth = 2000;
  // The 2000 openings take 4000 characters and the 1 takes one; the other 4000 of the 8001 are
  // closing brackets, half of them surplus.
  std::string formatted_text = text.substr(2 * (kDepth - kFormatDepth), 4 * kFormatDepth + 1);
  CFmtStr g = made_of(formatted_text);
  std::string formatted_expected;
  for (int i = 0; i < kFormatDepth - 1; ++i)
    formatted_expected += "\r\n" + std::string(static_cast<size_t>(2 * i), ' ') + "a[";
  // The innermost a has a plain value and stays on its parent's line, so the loop stops one level
  // early.
  formatted_expected += "a[1]" + std::string(kFormatDepth - 1, ']');
  EXPECT_EQ(formatted_expected, g.FormatS());
}

// Length matters as well as balance: two stray closing brackets become part of the tag of b, but
// after 100000 of them b[2] is no longer kept as an entry.
TEST(FmtStrHostile, UnbalancedTexts) {
  static const struct {
    std::string text;
    int32_t count;
  } cases[] = {
      {std::string(100000, '['), 0},
      {std::string(100000, ']'), 0},
      {"a[" + std::string(100000, '['), 0},
      {"a[1]" + std::string(100000, ']') + "b[2]", 1},
      {"a[1]]]b[2]", 2},
      {"a[" + std::string(50000, '[') + std::string(50000, ']'), 1},
      {std::string(50000, '[') + "a[1]", 0},
  };
  for (const auto& c : cases) {
    CFmtStr f = made_of(c.text);
    EXPECT_EQ(c.count, f.Count()) << c.text.substr(0, 8) << "... (" << c.text.size() << ")";
    // Neither the printer nor a path walk gets stuck on it.
    f.FormatS(40, 0);
    f.GetStringWithPath("a|a|a", "|");
  }
}

TEST(FmtStrHostile, OneCharacterPairGivesNoEntriesAndEditsStillWrite) {
  CFmtStr f = made_of("a|1|b|2|", "|");
  EXPECT_EQ(0, f.Count());
  EXPECT_EQ("", f.GetString("a"));
  f.Append("c", "3");
  EXPECT_EQ("a|1|b|2|c|3|", f.sBuf());
  EXPECT_EQ(0, f.Count());
  f.ReplaceS("c", "4");
  // ReplaceS rebuilds from the lists, and these are empty because the pair gives no entries, so
  // all the earlier text disappears and only the new entry is written.
  EXPECT_EQ("c|4|", f.sBuf());
}

}  // namespace
}  // namespace oxitems
