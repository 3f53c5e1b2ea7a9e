// fmt_str_read.cpp
//
// CFmtStr: creation, parsing, the tag index and the reading operations
// (presence, first and next values, numbers, nested containers, collections
// and "|" paths).
#include <cmath>
#include <limits>
#include <optional>

#include "runtime/number_text.hpp"
#include "runtime/text.hpp"
#include "util/fmt_str.hpp"
#include "util/fmt_str_scan.hpp"

namespace oxitems {

namespace {

// The most entries one parse keeps; a longer text keeps its first ones.
constexpr size_t kMaxEntries = static_cast<size_t>(std::numeric_limits<int32_t>::max());

}  // namespace

CFmtStr::CFmtStr() : sBracket_("[]") { Init(); }

void CFmtStr::set_sBuf(std::string value) {
  sBuf_ = std::move(value);
  parsed_to_nothing_ = false;
}

void CFmtStr::set_sBracket(std::string value) {
  sBracket_ = std::move(value);
  parsed_to_nothing_ = false;
}

std::string CFmtStr::open_char() const { return std::string(fmt_str_scan::first_char(sBracket_)); }
std::string CFmtStr::close_char() const { return std::string(fmt_str_scan::last_char(sBracket_)); }

void CFmtStr::Init() {
  sBuf_.clear();
  ParseInit();
}

void CFmtStr::SetStr(std::string_view str) {
  sBuf_.assign(str);
  ParseInit();
  Parse();
}

void CFmtStr::AddStr(std::string_view str) {
  sBuf_.append(str);
  ParseInit();
  Parse();
}

void CFmtStr::ParseInit() {
  tags_.clear();
  values_.clear();
  iteration_position_ = 0;
  parsed_to_nothing_ = false;
  index_.clear();
  index_built_ = false;
}

void CFmtStr::Parse() {
  ParseInit();
  const int32_t n = ParseBracketString(values_, tags_, sBuf_, open_char(), close_char());
  parsed_to_nothing_ = n == 0;
}

void CFmtStr::parse_if_empty() {
  if (tags_.empty() && !parsed_to_nothing_) Parse();
}

int32_t CFmtStr::ParseBracketString(OrderedList<std::string>& values, OrderedList<std::string>& tags,
                                    std::string_view text, std::string_view O, std::string_view C) {
  values.clear();
  tags.clear();
  const auto spans = fmt_str_scan::scan_entries(text, O, C, kMaxEntries);
  for (const auto& s : spans) {
    tags.add(std::string(text.substr(s.tag_begin, s.tag_end - s.tag_begin)));
    values.add(std::string(text.substr(s.value_begin, s.value_end - s.value_begin)));
  }
  return static_cast<int32_t>(spans.size());
}

const std::vector<int32_t>* CFmtStr::matches(const std::string& lower_tag) const {
  if (!index_built_) {
    index_.clear();
    for (int32_t i = 1; i <= tags_.count(); ++i) index_[text::lower_case(tags_.item(i))].push_back(i);
    index_built_ = true;
  }
  auto it = index_.find(lower_tag);
  return it == index_.end() ? nullptr : &it->second;
}

bool CFmtStr::IsPresent(std::string_view tag) const {
  if (tags_.empty()) return false;
  return matches(text::lower_case(tag)) != nullptr;
}

std::string CFmtStr::Iterate(std::string_view tag, std::string& tagOut, int32_t cfsType) {
  tagOut.clear();
  const std::string wanted = text::trim(tag);
  parse_if_empty();
  if (cfsType == 0) iteration_position_ = 0;
  // The next match is the one after as many matches as the position counts.
  int32_t position = 0;
  if (wanted.empty()) {
    if (iteration_position_ < Count()) position = iteration_position_ + 1;
  } else if (const auto* found = matches(text::lower_case(wanted))) {
    if (static_cast<size_t>(iteration_position_) < found->size())
      position = (*found)[static_cast<size_t>(iteration_position_)];
  }
  if (position == 0) return std::string();
  ++iteration_position_;
  tagOut = tags_.item(position);
  return values_.item(position);
}

std::string CFmtStr::GetString(std::string_view tag, int32_t cfsType) {
  std::string discarded;
  std::string value = Iterate(tag, discarded, cfsType);
  return bNoTrim_ ? value : text::trim(value);
}

int32_t CFmtStr::GetLong(std::string_view tag, int32_t cfsType) {
  const std::string s = GetString(tag, cfsType);
  const std::optional<double> number = parse_number(s);
  if (!number) return 0;
  const double rounded = round_half_even(*number);
  if (!(rounded >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<int32_t>::max())))
    raise_error(err::kOverflow);
  return static_cast<int32_t>(rounded);
}

std::shared_ptr<CFmtStr> CFmtStr::GetFmtStr(std::string_view tag, int32_t cfsType) {
  auto nested = std::make_shared<CFmtStr>();
  nested->set_bNoTrim(bNoTrim_);
  nested->SetStr(GetString(tag, cfsType));
  return nested;
}

std::string CFmtStr::GetCollection(OrderedList<std::string>* oClct, std::string_view tag) {
  if (oClct == nullptr) raise_error(err::kObjectNotSet);
  std::string result;
  oClct->clear();
  std::string t;
  std::string v = Iterate(tag, t, 0);
  while (!t.empty()) {
    result = t;
    if (!tag.empty()) {
      oClct->add(std::move(v));
    } else {
      oClct->add(std::move(v), t);
    }
    v = Iterate(tag, t, 1);
  }
  return result;
}

OrderedList<std::string> CFmtStr::DelimToCollection(std::string_view text, std::string_view sDelim,
                                                    std::string_view sReplace, bool bTrim) {
  OrderedList<std::string> parts;
  std::string s(text);
  for (size_t i = 0; i < sReplace.size();) {
    const std::string_view ch = fmt_str_scan::first_char(sReplace.substr(i));
    s = text::replace(s, ch, sDelim);
    i += ch.size();
  }
  if (s.empty()) return parts;
  auto add_part = [&](std::string_view part) {
    std::string item = bTrim ? text::trim(part) : std::string(part);
    if (!item.empty()) parts.add(std::move(item));
  };
  if (sDelim.empty()) {
    add_part(s);
    return parts;
  }
  const std::string_view all(s);
  size_t begin = 0;
  for (size_t at = all.find(sDelim); at != std::string_view::npos; at = all.find(sDelim, begin)) {
    add_part(all.substr(begin, at - begin));
    begin = at + sDelim.size();
  }
  add_part(all.substr(begin));
  return parts;
}

std::string CFmtStr::DelEOS(std::string_view text) {
  const size_t nul = text.find('\0');
  return text::trim(nul == std::string_view::npos ? text : text.substr(0, nul));
}

std::string CFmtStr::GetStringWithPath(std::string_view tagPath, std::string_view /*sep*/,
                                       std::string_view default_value) {
  const OrderedList<std::string> steps = DelimToCollection(tagPath, "|", "", true);
  std::shared_ptr<CFmtStr> held;  // keeps the current nested container alive
  CFmtStr* current = this;
  for (int32_t i = 1; i <= steps.count(); ++i) {
    const std::string& step = steps.item(i);
    if (!current->IsPresent(step)) break;
    if (i == steps.count()) return current->GetString(step, 0);
    held = current->GetFmtStr(step, 0);
    current = held.get();
  }
  return std::string(default_value);
}

std::string CFmtStr::IsPresentWithPath(std::string_view tagPath, std::string_view /*sep*/,
                                       std::string_view /*default_value*/) {
  const OrderedList<std::string> steps = DelimToCollection(tagPath, "|", "", true);
  std::shared_ptr<CFmtStr> held;
  CFmtStr* current = this;
  for (int32_t i = 1; i <= steps.count(); ++i) {
    const std::string& step = steps.item(i);
    if (!current->IsPresent(step)) break;
    if (i == steps.count()) return "True";
    held = current->GetFmtStr(step, 0);
    current = held.get();
  }
  return "False";
}

}  // namespace oxitems
