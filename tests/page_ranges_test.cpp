// Tests of the page filter: the ranges a "Pages=" text gives, the pages they
// select from files of given page counts (order, duplicates, words, open ends,
// ranges past the page count), the overflow error, long lists, and the page
// lists checked against a plain page-by-range scan on random filters.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "items/page_list_spec.hpp"
#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/thread_state.hpp"
#include "support/error_of.hpp"
#include "support/scripted_engine.hpp"

namespace oxitems {
namespace {

// This is the largest int32_t, the end that an open text such as "5-" parses to. With it the plain
// test start <= p <= end holds for each page from the start upward, so an open range needs no case
// of its own.
constexpr int32_t kOpenEnd = 2147483647;

class PageRanges : public ::testing::Test {
 protected:
  // The scripted engine goes into the thread state before PageListSpec is made, because its
  // constructor hands settings to the engine and fails without one. The United States settings fix
  // how numbers are read: "." is the decimal point and "," groups digits.
  void SetUp() override {
    set_regional_settings(RegionalSettings::united_states());
    reset_thread_state_for_testing();
    current_thread_state().gEngineInfo = support::make_scripted_info();
    spec_ = std::make_unique<PageListSpec>();
  }
  void TearDown() override {
    spec_.reset();
    reset_thread_state_for_testing();
  }

  // Returns the parsed ranges as "start:end" pairs joined by commas, so "1-3;last" gives
  // "1:3,-1:0". The parsed lists stay in spec_ afterwards, and other tests call this only to fill
  // them.
  std::string ranges_of(const std::string& text) {
    EXPECT_TRUE(spec_->ParsePageSpec(spec_->cPagesStart, spec_->cPagesEnd, text)) << text;
    EXPECT_EQ(spec_->cPagesStart.count(), spec_->cPagesEnd.count()) << text;
    std::string out;
    for (int32_t i = 1; i <= spec_->cPagesStart.count(); ++i)
      out += (i > 1 ? "," : "") + std::to_string(spec_->cPagesStart.item(i)) + ":" +
             std::to_string(spec_->cPagesEnd.item(i));
    return out;
  }

  // Unlike ranges_of, this ignores the result of the parse and looks only at the pages. The
  // planted 99 would turn up in the returned text if the build appended to the old content.
  std::string pages_of(const std::string& text, int32_t page_count) {
    spec_->ParsePageSpec(spec_->cPagesStart, spec_->cPagesEnd, text);
    OrderedList<int32_t> pages;
    pages.add(99);  // BuildPageList empties the list first
    const int32_t n = spec_->BuildPageList(pages, spec_->cPagesStart, spec_->cPagesEnd, page_count);
    EXPECT_EQ(pages.count(), n) << text;
    std::string out;
    for (int32_t p : pages) out += (out.empty() ? "" : ",") + std::to_string(p);
    return out;
  }

  std::unique_ptr<PageListSpec> spec_;
};

TEST_F(PageRanges, TextsGiveRanges) {
  // Words are stored as negative starts with end 0: -1 is last, -2 is odd, -3 is even. A part that
  // cannot be read is dropped and the others stand, as in "abc;2". Halves round to the even
  // neighbour: 2.5 gives 2 and 3.5 gives 4.
  static const struct {
    const char* text;
    const char* ranges;
  } cases[] = {
      {"1-3;last", "1:3,-1:0"},
      {"odd;EVEN;Last", "-2:0,-3:0,-1:0"},
      {"5-", "5:2147483647"},
      {"-", "1:2147483647"},
      {"+", "1:2147483647"},
      {"-2", "1:2"},
      {"-1", "1:1"},
      {"-5", "1:5"},
      {"5-1", "5:1"},
      {"1; ;3", "1:1,3:3"},
      {"1;-;", "1:1,1:2147483647"},
      {"3:5;3+5", "3:5,3:5"},
      {"5-3", "5:3"},
      {"0", "0:0"},
      {"3-5-7", ""},
      {"last-1", ""},
      {"abc", ""},
      {"abc;2", "2:2"},
      {";", "1:2147483647"},
      {";;;", "1:2147483647"},
      {"", "1:2147483647"},
      {"[1-3]", "1:2147483647"},
      {"{2}", "1:2147483647"},
      {"1,3", "1:1,3:3"},
      {"1,2;3", "12:12,3:3"},  // ";" splits first; "1,2" reads as 12 with "," grouping
      {"2.5;3.5", "2:2,4:4"},
      {" 2 - 4 ", "2:4"},
      {"1-2147483647", "1:2147483647"},
      {"1e2", "100:100"},
      {"1e-2", ""},
      {"lastx;odd ", "-2:0"},
      {"1\r\n4-6\r\n", "1:1,4:6"},
      {"<p><a>2</a><b>4-5</b></p>", "2:2,4:5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ranges, ranges_of(c.text)) << c.text;
}

TEST_F(PageRanges, RangesSelectPagesOfAFile) {
  // The result follows page order, not filter order: "last;odd" on 6 pages gives 1,3,5,6. The
  // exemption from the page count holds for a single 1:1 range only, so "1-1;1-1" on 0 pages
  // selects nothing.
  static const struct {
    const char* text;
    int32_t page_count;
    const char* pages;
  } cases[] = {
      {"1-3;last", 10, "1,2,3,10"},
      {"last", 1, "1"},
      {"last", 0, ""},
      {"odd", 5, "1,3,5"},
      {"even", 5, "2,4"},
      {"even", 1, ""},
      {"5-", 7, "5,6,7"},
      {"5-", 3, ""},
      {"-2", 5, "1,2"},
      {"-", 4, "1,2,3,4"},
      {"3:5", 6, "3,4,5"},
      {"3+5", 6, "3,4,5"},
      {"2-3;1;2", 5, "1,2,3"},
      {"last;1-10;odd", 4, "1,2,3,4"},
      {"last;odd", 6, "1,3,5,6"},
      {"5-3", 5, ""},
      {"0", 5, ""},
      {"7", 5, ""},
      {"0-2", 3, "1,2"},
      {"abc;2", 5, "2"},
      {"LAST", 3, "3"},
      {"Odd", 4, "1,3"},
      {"EVEN", 4, "2,4"},
      {";", 3, "1,2,3"},
      {"1", 0, "1"},   // the first-page filter needs no page count
      {"1", -4, "1"},
      {"1", 7, "1"},
      {"-1", 7, "1"},
      {"1-1;1-1", 0, ""},
      {"1;1", 3, "1"},
      {"2", 0, ""},
      {"1-3", -1, ""},
      {"1,3", 5, "1,3"},
      {"1-2147483647", 4, "1,2,3,4"},
      {"2147483647", 4, ""},
      {"2;5-", 6, "2,5,6"},
      {"-5", 3, "1,2,3"},
      {"5-1", 9, ""},
      {"5-1;4", 9, "4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.pages, pages_of(c.text, c.page_count)) << c.text << " on " << c.page_count;
}

TEST_F(PageRanges, OpenEndsReachThePagesOfLargeFiles) {
  OrderedList<int32_t> pages;
  // Called for its side effect: it leaves the range 1:2147483647 in spec_ for the build on the
  // next line.
  ranges_of("1-");
  EXPECT_EQ(40000, spec_->BuildPageList(pages, spec_->cPagesStart, spec_->cPagesEnd, 40000));
  EXPECT_EQ(1, pages.item(1));
  EXPECT_EQ(40000, pages.item(40000));
  EXPECT_EQ("32000,32001,40000", pages_of("32000-32001;last", 40000));
  EXPECT_EQ("39999,40000", pages_of("39999-", 40000));
}

TEST_F(PageRanges, AnOverflowingBoundFailsAndKeepsTheEarlierRanges) {
  static const struct {
    const char* text;
    const char* ranges_after;
  } cases[] = {
      {"2147483648", ""},
      {"3;1-99999999999;5", "3:3"},
      {"last;-2147483648.5", "-1:0"},
      {"1e400", ""},
  };
  for (const auto& c : cases) {
    // Fills the lists with 7:7 first, so a failing parse that did not clear them would show the
    // old range in the text built below.
    ranges_of("7");
    EXPECT_EQ(err::kOverflow, support::error_of([&] { spec_->ParsePageSpec(spec_->cPagesStart, spec_->cPagesEnd, c.text); })) << c.text;
    // The lists must stay paired even when a bound overflows after its start was read. In
    // "3;1-99999999999;5" the 1 leaves no entry, 3:3 stays, and the 5 is not reached.
    ASSERT_EQ(spec_->cPagesStart.count(), spec_->cPagesEnd.count()) << c.text;
    std::string after;
    for (int32_t i = 1; i <= spec_->cPagesStart.count(); ++i)
      after += (i > 1 ? "," : "") + std::to_string(spec_->cPagesStart.item(i)) + ":" +
               std::to_string(spec_->cPagesEnd.item(i));
    EXPECT_EQ(c.ranges_after, after) << c.text;
  }
}

TEST_F(PageRanges, LongListsInAnyOrderGiveAscendingPagesOnce) {
  std::string forward, backward;
  for (int32_t p = 1; p <= 5000; ++p) forward += std::to_string(p) + ";";
  // Neighbouring ranges overlap: page 4000 is selected by both "4000-4001" and "3999-4000", yet
  // must appear once. Ranges starting above 4000 lie past the page count used below and add
  // nothing.
  for (int32_t p = 5000; p >= 1; --p) backward += std::to_string(p) + "-" + std::to_string(p + 1) + ";";
  for (const std::string& text : {forward, backward}) {
    OrderedList<int32_t> pages;
    spec_->ParsePageSpec(spec_->cPagesStart, spec_->cPagesEnd, text);
    ASSERT_EQ(5000, spec_->cPagesStart.count());
    ASSERT_EQ(4000, spec_->BuildPageList(pages, spec_->cPagesStart, spec_->cPagesEnd, 4000));
    for (int32_t i = 1; i <= 4000; ++i) ASSERT_EQ(i, pages.item(i));
  }
}

// The page-by-range scan: each page, ascending, taken at the first range that
// selects it.
std::vector<int32_t> scan(const std::vector<std::pair<int32_t, int32_t>>& ranges, int32_t page_count) {
  std::vector<int32_t> pages;
  // Mirrors the first-page exemption: a lone 1:1 range yields page 1 even when page_count is 0 or
  // -1, where the loop would not run at all.
  if (ranges.size() == 1 && ranges[0] == std::pair<int32_t, int32_t>{1, 1}) return {1};
  for (int32_t p = 1; p <= page_count; ++p) {
    for (const auto& [start, end] : ranges) {
      // The four tests are independent, so a word start with a positive end also acts as a plain
      // range: start -2 with end 10 selects pages 1 to 10 and the odd pages after them.
      if ((start == -1 && p == page_count) || (start == -2 && p % 2 == 1) ||
          (start == -3 && p % 2 == 0) || (start <= p && p <= end)) {
        pages.push_back(p);
        break;
      }
    }
  }
  return pages;
}

TEST_F(PageRanges, MatchesAPlainScanOnRandomFilters) {
  // The fixed seed repeats the same filters on each run with the same library, so the round number
  // in a failure message is enough to find the case again.
  std::mt19937 random(20240611);
  const auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
  };
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::pair<int32_t, int32_t>> ranges;
    OrderedList<int32_t> starts, ends;
    const int32_t count = pick(1, 6);
    for (int32_t i = 0; i < count; ++i) {
      std::pair<int32_t, int32_t> range;
      switch (pick(0, 5)) {
        case 0: range = {-pick(1, 3), 0}; break;                       // a word
        case 1: range = {pick(1, 30), kOpenEnd}; break;                // n-
        case 2: range = {pick(-3, 30), pick(-3, 30)}; break;           // any, reversed too
        // Draws 3 to 5 land here, so about half the ranges are short ascending ones. They can
        // start at 0 and end as high as 38, beyond the largest page count of 32.
        default: {
          const int32_t a = pick(0, 30);
          range = {a, a + pick(0, 8)};
        }
      }
      ranges.push_back(range);
      starts.add(range.first);
      ends.add(range.second);
    }
    const int32_t page_count = pick(-1, 32);
    OrderedList<int32_t> pages;
    spec_->BuildPageList(pages, starts, ends, page_count);
    const std::vector<int32_t> got(pages.begin(), pages.end());
    ASSERT_EQ(scan(ranges, page_count), got) << "round " << round;
  }
}

TEST_F(PageRanges, ASecondPagesLineReplacesTheFirst) {
  // If the second line added to the first, the 9 pages would give 1,2,3,5,7,9, six entries instead
  // of the one expected.
  spec_->ParseLine("Pages=1-3;odd", nullptr);
  spec_->ParseLine("Pages=last", nullptr);
  OrderedList<int32_t> pages;
  EXPECT_EQ(1, spec_->BuildPageList(pages, spec_->cPagesStart, spec_->cPagesEnd, 9));
  EXPECT_EQ(9, pages.item(1));
}

}  // namespace
}  // namespace oxitems
