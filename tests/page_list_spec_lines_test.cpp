// Tests of the settings line language: every tag with good and bad
// values (the settings afterwards, shown as what differs from the defaults),
// comments and "exit", the errors of out-of-range numbers, the tag matching of
// SubToken, the splitting of skip lists and AddNode on and off a tree.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/thread_state.hpp"
#include "support/error_of.hpp"
#include "support/scripted_engine.hpp"

namespace oxitems {
namespace {

// Feeds settings lines to PageListSpec::ParseLine and compares the resulting object, turned into
// text by describe(), with the expected differences. Further tests call the splitting and tag
// matching steps directly, and the last one adds nodes to a tree through its spec. The fixture
// installs a scripted engine in the thread state before a test body creates a spec, because a new
// spec already has dealings with that engine. The thread state is reset again after each test.
class SettingsLines : public ::testing::Test {
 protected:
  void SetUp() override {
    // The number rows depend on these separators: "1,000" has to read as 1000 and "2.5" as two and
    // a half.
    set_regional_settings(RegionalSettings::united_states());
    // The reset comes before the engine is installed, so that a test starts from fresh state and
    // the engine put in afterwards stays there.
    reset_thread_state_for_testing();
    engine_ = support::make_scripted_info();
    current_thread_state().gEngineInfo = engine_;
  }
  void TearDown() override { reset_thread_state_for_testing(); }

  // Shares ownership with the thread state, so a test can read and clear the calls the engine has
  // recorded.
  std::shared_ptr<support::ScriptedInfo> engine_;
};

std::string join(const OrderedList<std::string>& list) {
  std::string out;
  for (const std::string& item : list) out += (out.empty() ? "" : "|") + item;
  return out;
}

// describe lists the settings that differ from the defaults, in a fixed order.
std::string describe(const PageListSpec& s) {
  std::ostringstream out;
  // Writes a switch only when it differs from its default, so untouched settings leave no trace
  // and a row names just what its lines changed.
  const auto flag = [&](const char* name, bool value, bool by_default) {
    if (value != by_default) out << name << '=' << (value ? 1 : 0) << ' ';
  };
  const auto number = [&](const char* name, double value, double by_default) {
    if (value != by_default) out << name << '=' << value << ' ';
  };
  // Zero is the default of all four limits, so a limit that has been lifted again disappears from
  // the text.
  const auto integer = [&](const char* name, int32_t value) {
    if (value != 0) out << name << '=' << value << ' ';
  };
  const auto list = [&](const char* name, const OrderedList<std::string>& items) {
    if (!items.empty()) out << name << "=[" << join(items) << "] ";
  };
  flag("bContinue", s.bContinue, true);
  flag("bSub", s.bSub, true);
  flag("bBw", s.bBw, true);
  flag("bGs", s.bGs, true);
  flag("bColor", s.bColor, true);
  flag("bTiffInfo", s.bTiffInfo, true);
  flag("bFileInfo", s.bFileInfo, true);
  flag("bIclInfo", s.bIclInfo, true);
  flag("bTimeInfo", s.bTimeInfo, false);
  flag("bCheck", s.bCheck, false);
  integer("nLevelLimit", s.nLevelLimit);
  integer("nMaxDirs", s.nMaxDirs);
  integer("nMaxFiles", s.nMaxFiles);
  integer("nMaxPages", s.nMaxPages);
  number("dMinPdfWidth", s.dMinPdfWidth, kMinPdfNotSet);
  number("dMinPdfHeight", s.dMinPdfHeight, kMinPdfNotSet);
  list("cIncl", s.cIncl);
  list("cExcl", s.cExcl);
  list("cPrefixSkip", s.cPrefixSkip);
  list("cSuffixSkip", s.cSuffixSkip);
  // Either list alone is enough to print the ranges, so a start without an end cannot go
  // unnoticed.
  if (!s.cPagesStart.empty() || !s.cPagesEnd.empty()) {
    out << "ranges=";
    // The loop reads both lists by the same position, so they must be equally long; a missing end
    // would raise an error in item(). "Pages=5;last" comes out as "5:5,-1:0".
    EXPECT_EQ(s.cPagesStart.count(), s.cPagesEnd.count());
    for (int32_t i = 1; i <= s.cPagesStart.count(); ++i)
      out << (i > 1 ? "," : "") << s.cPagesStart.item(i) << ':' << s.cPagesEnd.item(i);
    out << ' ';
  }
  std::string text = out.str();
  // Each part ends with a space, and the last one is cut off. The check matters because pop_back()
  // on an empty string is undefined, and unchanged settings give one.
  if (!text.empty()) text.pop_back();
  return text;
}

// Joins the lines of a row for the failure messages, since a row has no label of its own.
std::string lines_text(const std::vector<const char*>& lines) {
  std::string out;
  for (const char* line : lines) out += std::string(out.empty() ? "" : " / ") + line;
  return out;
}

TEST_F(SettingsLines, EachTagAndWhatItLeaves) {
  // Leading spaces are skipped before a tag but a tab is not, so "\tSub=0" changes nothing, and
  // "exit" must start in the first column. Items take effect from left to right: "Levels=3;-" ends
  // without a limit, "Levels=-;3" with 3. An emptying word drops everything collected so far, from
  // earlier lines too, and the items after it are kept, so "tmp_;clear;old_" leaves only "old_".
  static const struct {
    std::vector<const char*> lines;  // run in order on new settings
    bool result;                     // ParseLine's answer to the last line
    const char* after;               // the settings that differ from the defaults
  } cases[] = {
      // Comments, exit, unknown and empty lines.
      {{"#Sub=0"}, true, ""},
      {{";Sub=0"}, true, ""},
      {{"//Sub=0"}, true, ""},
      {{" #Sub=0"}, true, ""},
      {{"exit"}, false, ""},
      {{"Exit"}, false, ""},
      {{"EXITING"}, false, ""},
      {{" exit"}, true, ""},
      {{"exi"}, true, ""},
      {{""}, true, ""},
      {{"   "}, true, ""},
      {{"Unknown=1"}, true, ""},
      {{"Sub"}, true, ""},
      {{"Sub=0 # no comment here"}, true, ""},
      // Sub=: exact words after lower-casing; anything else changes nothing.
      {{"Sub=0"}, true, "bSub=0"},
      {{"sub=No"}, true, "bSub=0"},
      {{"SUB=false"}, true, "bSub=0"},
      {{"Sub=0", "Sub=YES"}, true, ""},
      {{"Sub=0", "Sub=1"}, true, ""},
      {{"Sub=0", "Sub=maybe"}, true, "bSub=0"},
      {{"Sub=0", "Sub="}, true, "bSub=0"},
      {{"Sub= 0"}, true, ""},
      {{"  Sub=0  "}, true, "bSub=0"},
      {{"\tSub=0"}, true, ""},
      // Pages=: replaces the ranges; a bare Pages= keeps them.
      {{"  Pages=2"}, true, "ranges=2:2"},
      {{"PAGES=2"}, true, "ranges=2:2"},
      {{"Pages=1-3", "Pages="}, true, "ranges=1:3"},
      {{"Pages=1-3", "Pages=5;last"}, true, "ranges=5:5,-1:0"},
      {{"Pages=abc"}, true, ""},
      // MinPdfWidth= / MinPdfHeight=: numbers only.
      {{"MinPdfWidth=100"}, true, "dMinPdfWidth=100"},
      {{"minpdfheight=2.5"}, true, "dMinPdfHeight=2.5"},
      {{"MinPdfHeight=abc"}, true, ""},
      {{"MinPdfWidth=-1e3"}, true, "dMinPdfWidth=-1000"},
      // PrefixSkip= / SuffixSkip=: emptying words in lower case only.
      {{"PrefixSkip=tmp_;clear;old_"}, true, "cPrefixSkip=[old_]"},
      {{"PrefixSkip=a; ;b"}, true, "cPrefixSkip=[a|b]"},
      {{"PrefixSkip=Clear"}, true, "cPrefixSkip=[Clear]"},
      {{"PrefixSkip=a", "PrefixSkip=b"}, true, "cPrefixSkip=[a|b]"},
      {{"SuffixSkip=.bak", "SuffixSkip= empty "}, true, ""},
      {{"SuffixSkip=.bak;clean;.old;EMPTY"}, true, "cSuffixSkip=[.old|EMPTY]"},
      {{"SuffixSkip=;;"}, true, ""},
      // Bpp=: the minus forms narrow, the plain forms widen again.
      {{"Bpp=gs"}, true, ""},
      {{"Bpp=-8;-24"}, true, "bGs=0 bColor=0"},
      {{"Bpp=-bw;bw"}, true, ""},
      {{"Bpp=-BW"}, true, "bBw=0"},
      {{"Bpp=-1; -gs ;x;32"}, true, "bBw=0 bGs=0"},
      {{"Bpp=-color", "Bpp=24"}, true, ""},
      {{"Bpp=-Color", "Bpp=color"}, true, ""},
      // Levels= and the limits: "*" or "-" lift, numbers round half to even.
      {{"Levels=5", "Levels=*"}, true, ""},
      {{"Levels=5", "Levels=-"}, true, ""},
      {{"Levels=3;-"}, true, ""},
      {{"Levels=-;3"}, true, "nLevelLimit=3"},
      {{"Levels=4", "Levels=abc"}, true, "nLevelLimit=4"},
      {{"Levels=2.5"}, true, "nLevelLimit=2"},
      {{"Levels=3.5"}, true, "nLevelLimit=4"},
      {{"Levels=2;x;7"}, true, "nLevelLimit=7"},
      {{"MaxDirs=7"}, true, "nMaxDirs=7"},
      {{"MaxFiles=1,000"}, true, "nMaxFiles=1000"},
      {{"MaxPages=-3"}, true, "nMaxPages=-3"},
      {{"maxpages=2147483647"}, true, "nMaxPages=2147483647"},
      // Incl= / Excl=: appended as they are, duplicates kept.
      {{"Incl=*.tif;*.jpg", "Incl=*.tif;*.jpg"}, true, "cIncl=[*.tif|*.jpg|*.tif|*.jpg]"},
      {{"Incl=;*.TIF;;"}, true, "cIncl=[*.TIF]"},
      {{"Excl=clear;a b.tif"}, true, "cExcl=[clear|a b.tif]"},
      {{"Incl=x=1"}, true, "cIncl=[x=1]"},
  };
  for (const auto& c : cases) {
    PageListSpec spec;
    bool result = true;
    // All lines of a row go to the same spec, so a later line meets what the earlier ones left.
    // Only the last answer is kept for the comparison.
    for (const char* line : c.lines) result = spec.ParseLine(line, nullptr);
    EXPECT_EQ(c.result, result) << lines_text(c.lines);
    EXPECT_EQ(c.after, describe(spec)) << lines_text(c.lines);
  }
}

TEST_F(SettingsLines, NumbersOutOfRangeFailWithOverflowAndKeepEarlierItems) {
  // Items are stored one at a time, so those before the failing one remain and those after it are
  // not reached: "MaxFiles=5;3e10;7" leaves 5. A Pages= line with a value drops the old ranges
  // before it reads the new ones, which is why the last row ends with none. 2147483648 is one more
  // than an int32_t can hold.
  static const struct {
    std::vector<const char*> lines;  // the last one fails
    const char* after;
  } cases[] = {
      {{"Levels=99999999999"}, ""},
      {{"Levels=4", "Levels=2147483648"}, "nLevelLimit=4"},
      {{"MaxFiles=5;3e10;7"}, "nMaxFiles=5"},
      {{"MaxDirs=-2147483649"}, ""},
      {{"MaxPages=1e999"}, ""},
      {{"MinPdfWidth=1e400"}, ""},
      {{"Pages=3;1-99999999999;5"}, "ranges=3:3"},
      {{"Pages=1-2", "Pages=-2147483648.5"}, ""},
  };
  for (const auto& c : cases) {
    PageListSpec spec;
    // Runs all lines but the last outside the try block, so an error in the preparation is not
    // taken for the expected one. Writing i + 1 avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < c.lines.size(); ++i) spec.ParseLine(c.lines[i], nullptr);
    try {
      spec.ParseLine(c.lines.back(), nullptr);
      // Records the failure without leaving the test, so the settings are still compared below and
      // the other rows still run.
      ADD_FAILURE() << "no error: " << lines_text(c.lines);
    } catch (const Error& e) {
      EXPECT_EQ(err::kOverflow, e.number()) << lines_text(c.lines);
      EXPECT_EQ("OxItemsList", e.source()) << lines_text(c.lines);
    }
    // Compared after the error, to show what a caller that catches it finds in the spec.
    EXPECT_EQ(c.after, describe(spec)) << lines_text(c.lines);
  }
}

TEST_F(SettingsLines, PdfSizeLinesSendNothingToTheEngine) {
  PageListSpec spec;
  // Four option calls are on record once the spec exists. They are cleared next, so that the check
  // further down sees only what the two lines cause.
  EXPECT_EQ(4u, engine_->option_calls().size());
  engine_->clear_records();
  spec.ParseLine("MinPdfWidth=100", nullptr);
  spec.ParseLine("MinPdfHeight=50", nullptr);
  EXPECT_TRUE(engine_->option_calls().empty());
  EXPECT_EQ(100, spec.dMinPdfWidth);
  EXPECT_EQ(50, spec.dMinPdfHeight);
}

TEST_F(SettingsLines, SubTokenNeedsTheTagAtTheStartOfTheTrimmedLine) {
  // A missing tag and a tag without a value both give an empty string, so the caller cannot tell
  // them apart. Only the ends of the whole line are trimmed: "Pages= 1 ;2" keeps the space after
  // the equals sign. The UTF-8 literals are written in two pieces because "B" and "C" would
  // otherwise be read as more hex digits of the escape.
  static const struct {
    const char* line;
    const char* tag;
    const char* value;
  } cases[] = {
      {"  Pages=1-3  ", "Pages=", "1-3"},
      {"pages=1", "Pages=", "1"},
      {"Pages= 1 ;2", "Pages=", " 1 ;2"},
      {"Pages=", "Pages=", ""},
      {"Pagesx=1", "Pages=", ""},
      {"Pa", "Pages=", ""},
      {"\tPages=1", "Pages=", ""},
      {"x Pages=1", "Pages=", ""},
      {"\xC3\x84" "BC=1", "\xC3\xA4" "bc=", "1"},  // non-ASCII letters compare case-blind
      {"Incl=a=b", "Incl=", "a=b"},
  };
  PageListSpec spec;
  for (const auto& c : cases) EXPECT_EQ(c.value, spec.SubToken(c.line, c.tag)) << c.line;
}

TEST_F(SettingsLines, SubTokenColSplitsAtSemicolonsOnly) {
  // Empty items are dropped and a comma is ordinary text, so "a,b;c" gives two items. A line with
  // another tag gives an empty list, not an error.
  static const struct {
    const char* line;
    const char* items;
  } cases[] = {
      {"Incl=a;;b;", "a|b"},
      {"Incl=a,b;c", "a,b|c"},
      {"Incl=k=v;x", "k=v|x"},
      {"Incl=", ""},
      {"Excl=a", ""},
  };
  PageListSpec spec;
  for (const auto& c : cases) EXPECT_EQ(c.items, join(spec.SubTokenCol(c.line, "Incl="))) << c.line;
}

TEST_F(SettingsLines, SplitToCollectionSeparatorsAndEmptyingWords) {
  // With clean set, an emptying word also removes the "x" that was there before the call; without
  // it the word is an item like any other. The separator is matched as a whole and with regard to
  // case, so "::" does not split "b:c" and "X" does not split "bxc". An empty separator leaves the
  // text in one piece.
  static const struct {
    const char* text;
    const char* sep;
    bool clean;
    const char* items;  // appended to the list "x"
  } cases[] = {
      {"a;;b", ";", true, "x|a|b"},
      {" a ; b ", ";", false, "x|a|b"},
      {"a;clear;b", ";", true, "b"},
      {"a;clear;b", ";", false, "x|a|clear|b"},
      {"empty", ";", true, ""},
      {"a::b:c", "::", false, "x|a|b:c"},
      {"aXbxc", "X", false, "x|a|bxc"},
      {"a;b", "", false, "x|a;b"},
      {"", ";", true, "x"},
  };
  PageListSpec spec;
  for (const auto& c : cases) {
    OrderedList<std::string> list;
    // An item already in the list shows whether the call appended to it or emptied it.
    list.add("x");
    spec.SplitToCollection(c.text, list, c.sep, c.clean);
    EXPECT_EQ(c.items, join(list)) << c.text << " / " << c.sep;
  }
}

TEST_F(SettingsLines, AddNodeGoesThroughTheTreeOrGivesNothing) {
  auto tree = std::make_shared<PathNodes>();
  const std::shared_ptr<PageListSpec>& spec = tree->Spec();
  auto loose = std::make_shared<PathNode>();
  // A node that belongs to no tree gives a null pointer instead of an error, so callers have to
  // check the result.
  EXPECT_EQ(nullptr, spec->AddNode(loose, "/scans", kNodeFolder));  // no tree yet

  // The start node is used as the parent only after Init() has run.
  tree->Init();
  auto folder = spec->AddNode(tree->start, "/scans/", kNodeFolder);
  ASSERT_NE(nullptr, folder);
  EXPECT_EQ("/scans/", folder->sPath);
  EXPECT_EQ(1, folder->nLevel);
  // The path is also the key among the parent's children, trailing slash included, and the lookup
  // gives the very node that AddNode returned.
  EXPECT_EQ(folder, tree->start->cNodes.item("/scans/"));
  EXPECT_EQ(nullptr, spec->AddNode(nullptr, "/x", kNodeFolder));
  // A null parent is passed over quietly, but adding the same path twice under one parent raises
  // the duplicate key error of the child list.
  EXPECT_EQ(err::kDuplicateKey, support::error_of([&] { spec->AddNode(tree->start, "/scans/", kNodeFolder); }));
}

}  // namespace
}  // namespace oxitems
