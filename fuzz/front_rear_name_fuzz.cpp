// front_rear_name_fuzz.cpp
//
// Fuzz target of the front/rear rules: a fuzzed rule text (the configuration's
// "FrontRearMatch" text) and a fuzzed store of image paths. For every front
// of the store, the indexed search FindRearCol must give what the plain scan
// over the store gives: the earliest other key, in store order, that a name
// pattern maps the front onto (same folder) or that the page modes pair with
// it (same file, page 1 with 2, or odd n with n + 1); and where the scan
// fails with the overflow error (an image number beyond 32 bits), so must
// the search.
//
// Input: lines split at LF: the rule text, then one image path per line
// (lower-cased, as the check grouping stores them; repeats dropped).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "items/front_rear_name.hpp"
#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/text.hpp"
#include "util/dictionary.hpp"
#include "util/file_system_object.hpp"

namespace {

using oxitems::CFrontRearName;
using oxitems::Error;
using oxitems::clsDictionary;
using oxitems::fuzz::require;

constexpr size_t kMaxKeys = 64;
constexpr int32_t kThrew = -1;

struct PageModes {
  bool one_two = false;
  bool odd_even = false;
};

PageModes page_modes(std::string_view rule) {
  PageModes m;
  size_t from = 0;
  while (from <= rule.size()) {
    const size_t bar = std::min(rule.find('|', from), rule.size());
    const std::string part = oxitems::text::lower_case(rule.substr(from, bar - from));
    if (part == "1/2") m.one_two = true;
    if (part == "odd/even") m.odd_even = true;
    from = bar + 1;
  }
  return m;
}

// plain_scan is the search without an index; kThrew when it fails with 6.
int32_t plain_scan(CFrontRearName& rules, const PageModes& modes, const clsDictionary& store, int32_t front,
                   const oxitems::FileSystemObject& fso) {
  const auto& keys = store.Keys();
  const std::string& front_key = keys.item(front);
  const bool page_mode = modes.one_two || modes.odd_even;
  try {
    std::string front_prefix;
    int64_t front_page = 0;
    if (page_mode) front_page = CFrontRearName::SplitPath(front_key, front_prefix);
    const std::string dir = oxitems::text::lower_case(fso.GetParentFolderName(front_key));
    const std::string name = oxitems::text::lower_case(fso.GetFileName(front_key));
    for (int32_t i = 1; i <= keys.count(); ++i) {
      if (i == front) continue;
      if (rules.IsMatchDF(dir, name, keys.item(i))) return i;
      if (!page_mode) continue;
      std::string prefix;
      const int64_t page = CFrontRearName::SplitPath(keys.item(i), prefix);
      if (prefix != front_prefix) continue;
      if ((modes.odd_even && front_page % 2 == 1 && page == front_page + 1) ||
          (modes.one_two && front_page == 1 && page == 2))
        return i;
    }
  } catch (const Error& e) {
    require(e.number() == oxitems::err::kOverflow, "the plain scan fails with an error other than 6");
    return kThrew;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  oxitems::set_regional_settings(oxitems::RegionalSettings::united_states());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (size_t from = 0; from <= input.size() && lines.size() <= kMaxKeys;) {
    const size_t lf = std::min(input.find('\n', from), input.size());
    lines.push_back(input.substr(from, lf - from));
    from = lf + 1;
  }
  CFrontRearName rules;
  rules.AddRule(lines[0]);
  const PageModes modes = page_modes(lines[0]);

  clsDictionary store;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string key = oxitems::text::lower_case(lines[i]);
    if (!store.IsPresent(key)) store.Add(key, oxitems::Variant(static_cast<int32_t>(i)));
  }
  const auto fso = oxitems::create_file_system_object();
  for (int32_t front = 1; front <= store.Keys().count(); ++front) {
    int32_t found = kThrew;
    try {
      found = rules.find_rear_position(front, store);
    } catch (const Error& e) {
      require(e.number() == oxitems::err::kOverflow, "FindRearCol fails with an error other than 6");
    }
    const int32_t expected = plain_scan(rules, modes, store, front, *fso);
    if (found != expected) {
      std::fprintf(stderr, "front %d: the search gives %d, the plain scan %d (-1: error 6)\n", front, found,
                   expected);
      std::abort();
    }
  }
  return 0;
}
