// page_list_spec_pages.cpp
//
// Page ranges of the build settings: the "Pages=" text (such as "1-3;last")
// becomes a list of ranges once per line (ParsePageSpec), and the ranges
// become the ascending page numbers of one file once its page count is known
// (BuildPageList).
//
// A range is (start, end) of two parallel lists: (-1, 0) the last page,
// (-2, 0) the odd pages, (-3, 0) the even pages, otherwise the pages from
// start to end. An open end ("n-", a lone "-", a filter without items)
// reaches kOpenPageEnd, the largest page number there is, so a filter never
// drops the pages of a very large file.
#include <algorithm>
#include <string>
#include <vector>

#include "items/page_list_spec.hpp"
#include "oxitems/variant.hpp"
#include "runtime/number_text.hpp"
#include "runtime/text.hpp"
#include "util/page_list_helpers.hpp"
#include "util/persist_col.hpp"

namespace oxitems {

namespace {

constexpr int32_t kOpenPageEnd = 2147483647;
constexpr int32_t kLastPage = -1;
constexpr int32_t kOddPages = -2;
constexpr int32_t kEvenPages = -3;

constexpr int32_t kReaderFlags = 3;

const std::string kOpenPageEndText = std::to_string(kOpenPageEnd);

// The two bounds of an item as texts, before the number test.
struct RangeText {
  std::string start;
  std::string end;
};

// split_range reads "n", "-m", "n-", "-" and "n-m"; "+" and ":" stand for "-",
// and only the first "-" splits.
RangeText split_range(const std::string& item) {
  std::string range = item;
  std::replace(range.begin(), range.end(), '+', '-');
  std::replace(range.begin(), range.end(), ':', '-');
  const size_t dash = range.find('-');
  if (dash == std::string::npos) return {range, range};
  const bool at_start = dash == 0;
  const bool at_end = dash + 1 == range.size();
  if (at_start && at_end) return {"1", kOpenPageEndText};
  if (at_start) return {"1", range.substr(1)};
  if (at_end) return {range.substr(0, dash), kOpenPageEndText};
  return {range.substr(0, dash), range.substr(dash + 1)};
}

void add_range(OrderedList<int32_t>& starts, OrderedList<int32_t>& ends, int32_t start, int32_t end) {
  starts.add(start);
  ends.add(end);
}

}  // namespace

bool PageListSpec::ParsePageSpec(OrderedList<int32_t>& PagesStart, OrderedList<int32_t>& PagesEnd,
                                 const std::string& sPageSpec) {
  EmptyCollection(PagesStart);
  EmptyCollection(PagesEnd);

  OrderedList<std::string> items;
  CPersistCol reader;
  reader.ReadCollection(Variant(sPageSpec), items, kReaderFlags);
  if (items.empty()) {
    add_range(PagesStart, PagesEnd, 1, kOpenPageEnd);
    return true;
  }

  for (const std::string& item : items) {
    const std::string word = text::lower_case(item);
    if (word == "last") {
      add_range(PagesStart, PagesEnd, kLastPage, 0);
    } else if (word == "odd") {
      add_range(PagesStart, PagesEnd, kOddPages, 0);
    } else if (word == "even") {
      add_range(PagesStart, PagesEnd, kEvenPages, 0);
    } else {
      const RangeText range = split_range(item);
      // Items that are not numbers are dropped without a word. Both bounds
      // are converted before either is stored, so an overflow (6) leaves the
      // two lists of one length.
      if (!is_numeric_text(range.start) || !is_numeric_text(range.end)) continue;
      const int32_t start = to_long(Variant(range.start));
      const int32_t end = to_long(Variant(range.end));
      add_range(PagesStart, PagesEnd, start, end);
    }
  }
  return true;
}

int32_t PageListSpec::BuildPageList(OrderedList<int32_t>& Pages, const OrderedList<int32_t>& PagesStart,
                                    const OrderedList<int32_t>& PagesEnd, int32_t nPageCnt) {
  EmptyCollection(Pages);

  // A filter for the first page alone needs no page count.
  if (PagesStart.count() == 1 && PagesStart.item(1) == 1 && PagesEnd.item(1) == 1) {
    Pages.add(1);
    return Pages.count();
  }
  if (nPageCnt < 1) return 0;

  // A page is listed when any range selects it, so the order of the ranges
  // and their overlaps do not matter. Plain ranges, cut to 1..nPageCnt, are
  // marked in a difference array; the three words are flags. One pass over
  // the pages then lists them in ascending order: pages plus ranges, no sort.
  const size_t page_count = static_cast<size_t>(nPageCnt);
  std::vector<int32_t> coverage_change(page_count + 2, 0);
  bool last = false, odd = false, even = false;
  const int32_t ranges = std::min(PagesStart.count(), PagesEnd.count());
  for (int32_t i = 1; i <= ranges; ++i) {
    const int32_t start = PagesStart.item(i);
    const int32_t end = PagesEnd.item(i);
    if (start == kLastPage) last = true;
    if (start == kOddPages) odd = true;
    if (start == kEvenPages) even = true;
    const int32_t from = std::max(start, 1);
    const int32_t to = std::min(end, nPageCnt);
    if (from > to) continue;
    ++coverage_change[static_cast<size_t>(from)];
    --coverage_change[static_cast<size_t>(to) + 1];
  }

  int64_t coverage = 0;
  for (int32_t p = 1; p <= nPageCnt; ++p) {
    coverage += coverage_change[static_cast<size_t>(p)];
    const bool selected = coverage > 0 || (odd && p % 2 == 1) || (even && p % 2 == 0) ||
                          (last && p == nPageCnt);
    if (selected) Pages.add(p);
    if (p == nPageCnt) break;  // p + 1 would overflow at the largest page count
  }
  return Pages.count();
}

}  // namespace oxitems
