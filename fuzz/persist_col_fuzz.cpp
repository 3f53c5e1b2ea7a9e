// persist_col_fuzz.cpp
//
// Fuzz target of the list text reader (CPersistCol): classifies the fuzzed
// text, reads it into a list as the page filter does (automatic
// classification) and as the settings lines do (";" list, plain items),
// and checks what must hold whatever the text:
//   - the classification is one of the known formats;
//   - a bracketed text gives nothing;
//   - the only failure is an item key that makes no element name, and the
//     list is then unchanged;
//   - the list document's markup is well-formed;
//   - a ";" list gives its non-empty items in order, each as written but
//     for the blanks the reader trims and the DOM's text trims.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "oxitems/error.hpp"
#include "util/ordered_list.hpp"
#include "util/persist_col.hpp"
#include "util/xml_document.hpp"

namespace {

using oxitems::CPersistCol;
using oxitems::Error;
using oxitems::OrderedList;
using oxitems::fuzz::require;
using oxitems::fuzz::require_empty_or_well_formed;

std::string_view strip(std::string_view s, std::string_view blanks) {
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// semicolon_items is what a ";" list of plain items must give: each
// non-empty item with its spaces trimmed, then its text as the DOM reads it
// (blanks, TABs, CRs and LFs trimmed from both ends). A DOM text holds no NUL
// character (XML cannot carry one): an item's text ends before its first NUL.
std::vector<std::string> semicolon_items(std::string_view text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(';', from);
    const std::string_view raw = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    const std::string_view item = strip(raw, " ");
    if (!item.empty()) out.emplace_back(strip(item.substr(0, item.find('\0')), " \t\r\n"));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CPersistCol reader;

  int32_t format = -1, indexed = -1;
  std::string delim = "unset";
  require(reader.GetFormat(text, format, delim, indexed), "GetFormat reports false");
  require(format == CPersistCol::kFormatDelimited || format == CPersistCol::kFormatXml ||
              format == CPersistCol::kFormatBracketed,
          "a classification outside the known formats");

  OrderedList<std::string> list;
  list.add("before");
  bool got = false;
  try {
    got = reader.ReadCollection(oxitems::Variant(text), list, 3);
  } catch (const Error& e) {
    require(e.number() == oxitems::err::kXmlInvalidName, "ReadCollection fails with an unexpected error");
    require(list.count() == 1, "a failed ReadCollection changed the list");
  }
  if (format == CPersistCol::kFormatBracketed)
    require(!got && list.count() == 1, "a bracketed text gives items");

  try {
    if (const auto doc = reader.ReadToXml(text, 3))
      require_empty_or_well_formed(doc->xml(), "the list document");
  } catch (const Error& e) {
    require(e.number() == oxitems::err::kXmlInvalidName, "ReadToXml fails with an unexpected error");
  }

  OrderedList<std::string> items;
  reader.ReadCollectionFmt(oxitems::Variant(text), items, CPersistCol::kFormatDelimited, ";",
                           CPersistCol::kIndexedPlain, 3);
  const std::vector<std::string> expected = semicolon_items(text);
  require(items.count() == static_cast<int32_t>(expected.size()), "a \";\" list gives another number of items");
  for (int32_t i = 1; i <= items.count(); ++i)
    require(items.item(i) == expected[static_cast<size_t>(i - 1)], "a \";\" list item differs from its text");
  return 0;
}
