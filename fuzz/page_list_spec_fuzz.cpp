// page_list_spec_fuzz.cpp
//
// Fuzz target of the build settings' texts, without walking: the fuzzed text
// runs as a settings text (lines "Tag=value" split at CR LF) with every
// "Path=" and "File=" line left out, and again as a page filter whose ranges
// then select the pages of a file of a fuzzed page count. It checks what
// must hold whatever the text:
//   - a failure is only the overflow error 6 (a number beyond 32 bits) or
//     the list reader's refusal of an item key that makes no element name
//     (a page filter read as keyed items, such as "a#b=1;2");
//   - the two range lists keep one length, also after a failure;
//   - the pages selected are the ones a plain page-by-range scan selects:
//     ascending, once each, within 1 to the page count (the filter "1" alone
//     selects page 1 whatever the count).
//
// Input: two bytes of page count (0 to 1023, little-endian, high bits unused), then the text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/orvex_engine.hpp"
#include "fuzz/fuzz_check.hpp"
#include "items/page_list_spec.hpp"
#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/thread_state.hpp"
#include "util/ordered_list.hpp"
#include "util/xml_document.hpp"

namespace {

using oxitems::Error;
using oxitems::OrderedList;
using oxitems::PageListSpec;
using oxitems::fuzz::require;

// without_walks drops the lines that would walk folders or files.
std::string without_walks(PageListSpec& spec, std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = text.find("\r\n", pos);
    const std::string line(text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    pos = at == std::string_view::npos ? text.size() : at + 2;
    if (!spec.SubToken(line, "Path=").empty() || !spec.SubToken(line, "File=").empty()) continue;
    out += line;
    out += "\r\n";
  }
  return out;
}

template <typename Call>
void allow_known_errors(const char* what, Call&& call) {
  try {
    call();
  } catch (const Error& e) {
    if (e.number() != oxitems::err::kOverflow && e.number() != oxitems::err::kXmlInvalidName) {
      std::fprintf(stderr, "%s failed with error %d: %s\n", what, e.number(), e.description().c_str());
      std::abort();
    }
  }
}

// plain_scan selects the pages of a file of `count` pages one range at a time.
std::vector<int32_t> plain_scan(const OrderedList<int32_t>& starts, const OrderedList<int32_t>& ends, int32_t count) {
  if (starts.count() == 1 && starts.item(1) == 1 && ends.item(1) == 1) return {1};
  std::vector<int32_t> pages;
  for (int32_t p = 1; p <= count; ++p) {
    for (int32_t i = 1; i <= starts.count(); ++i) {
      const int32_t s = starts.item(i), e = ends.item(i);
      if ((s == -1 && p == count) || (s == -2 && p % 2 == 1) || (s == -3 && p % 2 == 0) || (s <= p && p <= e)) {
        pages.push_back(p);
        break;
      }
    }
  }
  return pages;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  oxitems::set_regional_settings(oxitems::RegionalSettings::united_states());
  oxitems::current_thread_state().gEngineInfo = std::make_shared<oxitems::engine::OrvexEngineInfo>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t page_count = size >= 2 ? static_cast<int32_t>((data[0] | (data[1] << 8)) & 0x03FF) : 0;
  const std::string_view text = size >= 2 ? std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2)
                                          : std::string_view();
  oxitems::current_thread_state().gLogText.clear();

  PageListSpec spec;
  const std::string lines = without_walks(spec, text);
  allow_known_errors("ParseSpec", [&] { spec.ParseSpec(lines, nullptr); });
  require(spec.cPagesStart.count() == spec.cPagesEnd.count(), "the range lists differ in length after the lines");

  OrderedList<int32_t> starts, ends;
  allow_known_errors("ParsePageSpec", [&] { spec.ParsePageSpec(starts, ends, std::string(text)); });
  require(starts.count() == ends.count(), "the range lists differ in length after a page filter");
  OrderedList<int32_t> pages;
  const int32_t n = spec.BuildPageList(pages, starts, ends, page_count);
  require(n == pages.count(), "BuildPageList counts other pages than it lists");
  const std::vector<int32_t> expected = plain_scan(starts, ends, page_count);
  require(pages.count() == static_cast<int32_t>(expected.size()), "the filter selects another number of pages");
  for (int32_t i = 1; i <= pages.count(); ++i)
    require(pages.item(i) == expected[static_cast<size_t>(i - 1)], "the filter selects other pages");
  return 0;
}
