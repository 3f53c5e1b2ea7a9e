// fmt_str_fuzz.cpp
//
// Fuzz target of tagged value strings (CFmtStr): parses a fuzzed text under a
// fuzzed bracket pair, runs every reading operation, the paths, the edits and
// the pretty printer on fuzzed arguments, and checks what must hold whatever
// the text: the lists agree with Count, Count never passes 32767, each stored
// tag is found again, and an operation fails only with the error it is known
// for (6 from GetLong, 457 from GetCollection, 5 from a negative indent).
//
// Input: four header bytes, then pieces separated by the byte 0x1F:
//   byte 0   bracket pair: "[]", "()", "{}", "|", "", "<>", the sixth piece,
//            or the two-byte-character pair "«»" (value mod 8)
//   byte 1   flags: 1 bNoTrim, 2 Append noConv, 4 ReplaceS noConv,
//            8 write sBuf directly before the edits (stale lists)
//   byte 2   FormatS width (mod 40; 0 means no breaking)
//   byte 3   FormatS indent (signed, mod 8: -7..7)
//   pieces   text, tag, value, path, Modify instructions, bracket pair
// Missing header bytes or pieces are taken as zero and empty, so every input
// runs; printable header bytes make readable seeds ("0000a[1]...").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/text.hpp"
#include "util/fmt_str.hpp"
#include "util/ordered_list.hpp"

namespace {

using oxitems::CFmtStr;
using oxitems::Error;
using oxitems::fuzz::require;

constexpr char kPieceSeparator = '\x1f';
constexpr int32_t kMaxEntries = 32767;

struct Input {
  uint8_t bracket = 0, flags = 0, width = 0;
  int8_t indent = 0;
  std::string text, tag, value, path, instructions, pair;
};

Input split(const uint8_t* data, size_t size) {
  Input in;
  auto header = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
  in.bracket = header(0);
  in.flags = header(1);
  in.width = header(2);
  in.indent = static_cast<int8_t>(header(3));
  std::string* pieces[] = {&in.text, &in.tag, &in.value, &in.path, &in.instructions, &in.pair};
  size_t piece = 0;
  for (size_t i = 4; i < size; ++i) {
    const char ch = static_cast<char>(data[i]);
    if (ch == kPieceSeparator && piece + 1 < std::size(pieces)) {
      ++piece;
      continue;
    }
    pieces[piece]->push_back(ch);
  }
  return in;
}

std::string bracket_pair(const Input& in) {
  switch (in.bracket % 8) {
    case 0: return "[]";
    case 1: return "()";
    case 2: return "{}";
    case 3: return "|";
    case 4: return "";
    case 5: return "<>";
    case 6: return in.pair;
    default: return "\xC2\xAB\xC2\xBB";
  }
}

// expect_only runs `call`; an Error is allowed only with the number `allowed`.
template <typename Call>
void expect_only(int32_t allowed, const char* what, Call&& call) {
  try {
    call();
  } catch (const Error& e) {
    if (e.number() != allowed) {
      std::fprintf(stderr, "%s failed with error %d: %s\n", what, e.number(), e.description().c_str());
      std::abort();
    }
  }
}

// check_lists walks every entry through Iterate with the tag "" and checks
// that the walk and Count agree, that each stored tag is present, and that a
// tag equal to its own trimmed text finds the first entry of that tag.
void check_lists(CFmtStr& f) {
  const int32_t count = f.Count();
  require(count >= 0 && count <= kMaxEntries, "Count outside 0..32767");
  std::vector<std::string> tags;
  tags.reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) {
    std::string t = "unset";
    f.Iterate("", t, i == 1 ? 0 : 1);
    tags.push_back(t);
  }
  std::string after = "unset";
  const std::string past = f.Iterate("", after, count == 0 ? 0 : 1);
  require(past.empty() && after.empty(), "Iterate hands out more entries than Count");
  // Only the first few tags are looked up again, so a text of thousands of
  // entries costs no more than a linear walk.
  for (size_t i = 0; i < tags.size() && i < 16; ++i) {
    require(f.IsPresent(tags[i]), "a stored tag is not present");
    if (tags[i].empty() || oxitems::text::trim(tags[i]) != tags[i]) continue;
    std::string found;
    f.Iterate(tags[i], found, 0);
    require(oxitems::text::lower_case(found) == oxitems::text::lower_case(tags[i]),
            "Iterate of a stored tag hands out another tag");
  }
}

void read_all(CFmtStr& f, const Input& in) {
  check_lists(f);
  (void)f.IsPresent(in.tag);
  (void)f.GetString(in.tag);
  std::string t;
  for (int32_t i = 0; i <= f.Count(); ++i)
    if (f.Iterate(in.tag, t, 1).empty() && t.empty()) break;
  expect_only(oxitems::err::kOverflow, "GetLong", [&] { (void)f.GetLong(in.tag); });
  const auto nested = f.GetFmtStr(in.tag);
  require(nested != nullptr && nested->sBracket() == "[]", "GetFmtStr gives no \"[]\" container");
  check_lists(*nested);
  (void)f.GetStringWithPath(in.path, "|", "default");
  const std::string present = f.IsPresentWithPath(in.path, "|");
  require(present == "True" || present == "False", "IsPresentWithPath gives neither True nor False");
  oxitems::OrderedList<std::string> list;
  expect_only(oxitems::err::kDuplicateKey, "GetCollection", [&] { (void)f.GetCollection(&list, in.tag); });
  expect_only(oxitems::err::kDuplicateKey, "GetCollection", [&] { (void)f.GetCollection(&list, ""); });
}

void format(CFmtStr& f, const Input& in) {
  const int32_t width = in.width % 40;
  const int32_t indent = in.indent % 8;
  expect_only(indent < 0 ? oxitems::err::kInvalidArgument : 0, "FormatS",
              [&] { (void)f.FormatS(width, indent); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  oxitems::set_regional_settings(oxitems::RegionalSettings::united_states());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = split(data, size);
  CFmtStr f;
  f.set_sBracket(bracket_pair(in));
  f.set_bNoTrim((in.flags & 1) != 0);
  f.SetStr(in.text);
  read_all(f, in);
  format(f, in);

  if ((in.flags & 8) != 0) f.set_sBuf(in.value);
  std::string tag = in.tag;
  f.ReplaceS(tag, in.value, (in.flags & 4) != 0);
  require(tag == oxitems::text::trim(in.tag), "ReplaceS leaves the caller's tag untrimmed");
  check_lists(f);
  tag = in.tag;
  f.Append(tag, in.value, (in.flags & 2) != 0);
  check_lists(f);
  f.Modify(in.instructions);
  check_lists(f);
  tag = in.tag;
  f.Delete(tag);
  check_lists(f);
  f.AddStr(in.text);
  read_all(f, in);
  format(f, in);
  return 0;
}
