// request.cpp
//
// Request text splitting: name, bracketed item, trailing selector.
#include "engine/request.hpp"

#include <limits>

namespace oxitems::engine {
namespace {

// Cuts a request text into name, item and selector without touching the file system. parse_request
// finds the brackets, matches the text before them against the known names, and hands the inside
// to split_item, which can also be called directly with a name already known. A tail that is no
// selector is not an error: the item stays whole and the selector stays kNone.
constexpr RequestName kNames[] = {RequestName::kTiffInfo, RequestName::kIclInfo, RequestName::kIclItemInfo,
                                  RequestName::kIclImageInfo, RequestName::kHashInfo};

// Matching goes through request_name, so its spellings serve both directions; a name missing from
// kNames is never recognised.
std::optional<RequestName> name_of(std::string_view name) {
  for (const RequestName n : kNames) {
    if (name == request_name(n)) return n;
  }
  return std::nullopt;
}

// digits_value reads a run of one or more decimal digits; values past the
// 64-bit range stay at its maximum, which no file holds.
std::optional<int64_t> digits_value(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. After 922337203685477580 a 7
    // still fits, but an 8 lowers the limit to 922337203685477579 and the value saturates. The
    // loop runs on, so a later non-digit still rejects the text.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      value = std::numeric_limits<int64_t>::max();
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace

std::string_view request_name(RequestName name) {
  switch (name) {
    case RequestName::kTiffInfo: return "TiffInfoXml";
    case RequestName::kIclInfo: return "IclInfoXml";
    case RequestName::kIclItemInfo: return "IclItemInfoXml";
    case RequestName::kIclImageInfo: return "IclImageInfoXml";
    case RequestName::kHashInfo: return "HashInfoXml";
  }
  return "";
}

std::optional<Request> parse_request(std::string_view text) {
  const size_t open = text.find('[');
  const size_t close = text.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const auto name = name_of(text.substr(0, open));
  if (!name) return std::nullopt;
  return split_item(*name, text.substr(open + 1, close - open - 1));
}

Request split_item(RequestName name, std::string_view item) {
  Request r;
  r.name = name;
  r.item = std::string(item);
  // The last mark counts, so "a?b.icl?item=12" gives path "a?b.icl", kItem and 12.
  const size_t mark = r.item.rfind('?');
  if (mark == std::string::npos) return r;
  const std::string_view tail = std::string_view(r.item).substr(mark + 1);
  // The empty prefix matches every tail, so it must come last. "item=x" fails as an item, then
  // also as a page, and leaves path empty.
  static const struct { std::string_view prefix; Selector selector; } kForms[] = {
      {"item=", Selector::kItem}, {"image=", Selector::kImage}, {"", Selector::kPage}};
  for (const auto& form : kForms) {
    if (tail.substr(0, form.prefix.size()) != form.prefix) continue;
    const auto value = digits_value(tail.substr(form.prefix.size()));
    if (!value) continue;
    r.path = r.item.substr(0, mark);
    r.selector = form.selector;
    r.number = *value;
    break;
  }
  return r;
}

}  // namespace oxitems::engine
