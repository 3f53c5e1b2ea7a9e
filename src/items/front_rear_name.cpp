// front_rear_name.cpp
//
// The front/rear rules and the rear search over a folder's image store. The
// search answers each front with a few hash lookups into an index of the
// store's keys; the index is rebuilt in one pass whenever the store changes.
#include "items/front_rear_name.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "oxitems/error.hpp"
#include "runtime/number_text.hpp"

namespace oxitems {

namespace {

enum class PageKind { kNone, kPage, kOverflow };

struct PageOf {
  PageKind kind = PageKind::kNone;
  int32_t page = 0;
};

// split_page is SplitPath without the error: kNone when there is no "?" (and
// `prefix` untouched), kOverflow for a number outside the 32-bit range. The
// prefix is a view into `path`.
PageOf split_page(std::string_view path, std::string_view& prefix) {
  const size_t question = path.rfind('?');
  if (question == std::string_view::npos) return {};
  prefix = path.substr(0, question + 1);
  const size_t equals = path.find('=', question + 1);
  if (equals == std::string_view::npos) return {PageKind::kPage, 0};
  const std::optional<double> number = parse_number(path.substr(equals + 1));
  if (!number) return {PageKind::kPage, 0};
  const double rounded = round_half_even(*number);
  if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max())) {
    return {PageKind::kOverflow, 0};
  }
  return {PageKind::kPage, static_cast<int32_t>(rounded)};
}

// Index keys: a length-prefixed join, so no two (first, second) pairs collide.
std::string name_key(std::string_view dir, std::string_view name) {
  std::string key = std::to_string(dir.size());
  key += ':';
  key += dir;
  key += name;
  return key;
}

std::string page_key(int64_t page, std::string_view prefix) {
  std::string key = std::to_string(page);
  key += ':';
  key += prefix;
  return key;
}

// utf8_chars splits text into characters as the text module counts them: a
// well-formed UTF-8 sequence, or a single byte that is not part of one.
std::vector<std::string_view> utf8_chars(std::string_view s) {
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < s.size();) {
    const size_t length = text::char_length(s, i);
    chars.push_back(s.substr(i, length));
    i += length;
  }
  return chars;
}

// case_matches tells whether `candidate` is `front` with every occurrence of
// `front_pattern` (lower-case, found without regard to case, left to right,
// no overlaps) replaced by `rear_pattern`, where the replaced stretches may be
// in any letter case and everything else must be exactly the front's.
bool case_matches(std::string_view front, std::string_view candidate, std::string_view front_pattern,
                  std::string_view rear_pattern) {
  struct Expected {
    std::string_view text;
    bool exact;
  };
  const std::vector<std::string_view> front_chars = utf8_chars(front);
  std::vector<std::string> lowered;
  lowered.reserve(front_chars.size());
  for (std::string_view c : front_chars) lowered.push_back(text::lower_case(c));
  const std::vector<std::string_view> rear_chars = utf8_chars(rear_pattern);

  std::vector<Expected> expected;
  size_t i = 0;
  while (i < front_chars.size()) {
    size_t j = i;
    size_t k = 0;
    while (!front_pattern.empty() && k < front_pattern.size() && j < front_chars.size() &&
           front_pattern.compare(k, lowered[j].size(), lowered[j]) == 0) {
      k += lowered[j].size();
      ++j;
    }
    if (!front_pattern.empty() && k == front_pattern.size()) {
      for (std::string_view c : rear_chars) expected.push_back({c, false});
      i = j;
    } else {
      expected.push_back({front_chars[i], true});
      ++i;
    }
  }

  const std::vector<std::string_view> candidate_chars = utf8_chars(candidate);
  if (candidate_chars.size() != expected.size()) return false;
  for (size_t n = 0; n < expected.size(); ++n) {
    const bool same = expected[n].exact ? candidate_chars[n] == expected[n].text
                                        : text::lower_case(candidate_chars[n]) == expected[n].text;
    if (!same) return false;
  }
  return true;
}

}  // namespace

// The index of one store's keys. Keys that are equal after lower-casing form a
// group (a key and its case twins; in a lower-cased store every key is a group
// of its own); groups are found by their lower-cased parent folder and last
// name part, and positions by their exact file prefix and page. Entries that
// share a bucket are chained in flat arrays, in store order, so a build costs
// one pass and few allocations.
struct CFrontRearName::RearIndex {
  static constexpr int32_t kNone = 0;

  struct Chain {
    int32_t first;
    int32_t last;
  };

  std::weak_ptr<const int> owner;
  uint64_t revision = 0;
  std::vector<int32_t> group_of;         // by position - 1: the key's group
  std::vector<int32_t> group_first;      // by group: its first position
  std::vector<int32_t> next_twin;        // by position - 1: the next position of its group
  std::vector<int32_t> next_named;       // by group: the next group of its name bucket
  std::unordered_map<std::string, Chain> groups_by_name;     // links are group + 1; 0 ends
  std::unordered_map<std::string, int32_t> first_by_page;    // the first position of each page
  std::vector<int32_t> overflow_positions;  // keys whose image number is out of range

  bool is_for(const clsDictionary& store) const {
    const auto& identity = store.identity();
    return !owner.owner_before(identity) && !identity.owner_before(owner) &&
           revision == store.revision();
  }
  int32_t group(int32_t position) const { return group_of[static_cast<size_t>(position - 1)]; }
};

CFrontRearName::CFrontRearName() = default;
CFrontRearName::~CFrontRearName() = default;

void CFrontRearName::Init() {
  cFront.clear();
  cRear.clear();
  bOneTwo = false;
  bOddEven = false;
}

void CFrontRearName::AddRule(std::string_view sRule) {
  if (sRule.empty()) return;
  size_t start = 0;
  while (true) {
    const size_t bar = sRule.find('|', start);
    const std::string part =
        text::lower_case(sRule.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (part == "1/2") bOneTwo = true;
    if (part == "odd/even") bOddEven = true;
    const size_t colon = part.find(':');
    if (colon != std::string::npos && part.find(':', colon + 1) == std::string::npos) {
      cFront.add(part.substr(0, colon));
      cRear.add(part.substr(colon + 1));
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
}

int32_t CFrontRearName::SplitPath(std::string_view path, std::string& sOut) {
  std::string_view prefix;
  const PageOf page = split_page(path, prefix);
  if (page.kind != PageKind::kNone) sOut.assign(prefix);
  if (page.kind == PageKind::kOverflow) raise_error(err::kOverflow);
  return page.page;
}

FileSystemObject& CFrontRearName::fso() {
  if (!oFso) oFso = create_file_system_object();
  if (!oFso) raise_error(err::kObjectNotSet);
  return *oFso;
}

bool CFrontRearName::IsMatch(std::string_view sF, std::string_view sR) {
  const std::string front(sF);
  FileSystemObject& fs = fso();
  return IsMatchDF(text::lower_case(fs.GetParentFolderName(front)), text::lower_case(fs.GetFileName(front)), sR);
}

bool CFrontRearName::IsMatchDF(std::string_view dirF, std::string_view fileF, std::string_view sR) {
  const std::string rear(sR);
  FileSystemObject& fs = fso();
  const std::string rear_dir = text::lower_case(fs.GetParentFolderName(rear));
  const std::string rear_name = text::lower_case(fs.GetFileName(rear));
  if (dirF != rear_dir) return false;
  for (int32_t p = 1; p <= cFront.count(); ++p) {
    if (text::replace(fileF, cFront.item(p), cRear.item(p)) == rear_name) return true;
  }
  return false;
}

CFrontRearName::PageTarget CFrontRearName::page_target(std::string_view front_path) const {
  PageTarget target;
  if (!page_mode()) return target;
  std::string_view prefix;
  const PageOf page = split_page(front_path, prefix);
  target.prefix.assign(prefix);
  if (page.kind == PageKind::kOverflow) raise_error(err::kOverflow);
  // 64-bit, so the front numbered 2147483647 asks for a page that cannot exist
  // instead of overflowing.
  const int64_t front_page = page.page;
  if ((bOddEven && front_page % 2 == 1) || (bOneTwo && front_page == 1)) {
    target.wanted = true;
    target.page = front_page + 1;
  }
  return target;
}

std::vector<std::string> CFrontRearName::whole_path_targets(const std::string& front_lower) const {
  std::vector<std::string> targets;
  targets.reserve(static_cast<size_t>(cFront.count()));
  for (int32_t p = 1; p <= cFront.count(); ++p) {
    targets.push_back(text::replace(front_lower, cFront.item(p), cRear.item(p)));
  }
  return targets;
}

bool CFrontRearName::is_rear_by_whole_path(const std::string& front_lower, const std::vector<std::string>& targets,
                                           const PageTarget& target, const std::string& candidate_lower) const {
  if (candidate_lower != front_lower) {
    for (const std::string& mapped : targets) {
      if (mapped == candidate_lower) return true;
    }
  }
  if (!page_mode()) return false;
  std::string_view prefix;
  const PageOf page = split_page(candidate_lower, prefix);
  if (page.kind == PageKind::kOverflow) raise_error(err::kOverflow);
  return target.wanted && page.kind == PageKind::kPage && page.page == target.page && prefix == target.prefix;
}

const CFrontRearName::RearIndex& CFrontRearName::index_for(const clsDictionary& oCol) {
  if (index_ && index_->is_for(oCol)) return *index_;
  index_.reset();  // a failed build leaves no stale index behind

  auto index = std::make_unique<RearIndex>();
  index->owner = oCol.identity();
  index->revision = oCol.revision();
  const OrderedList<std::string>& keys = oCol.Keys();
  const size_t count = static_cast<size_t>(keys.count());
  const bool lowered_keys = oCol.key_mode() == KeyMode::kNoCase;
  FileSystemObject& fs = fso();

  index->group_of.reserve(count);
  index->group_first.reserve(count);
  index->next_twin.assign(count, RearIndex::kNone);
  index->next_named.reserve(count);
  index->groups_by_name.reserve(count);
  std::unordered_map<std::string, int32_t> group_by_key;  // exact stores only
  std::vector<int32_t> group_last;                         // exact stores only
  if (!lowered_keys) {
    group_by_key.reserve(count);
    group_last.reserve(count);
  }

  std::string bucket;
  for (int32_t i = 1; i <= keys.count(); ++i) {
    const std::string& key = keys.item(i);
    // The keys of a lower-cased store are unique after lower-casing.
    int32_t group = static_cast<int32_t>(index->group_first.size());
    bool fresh = true;
    const std::string* lowered = &key;
    if (!lowered_keys) {
      auto [it, inserted] = group_by_key.try_emplace(text::lower_case(key), group);
      fresh = inserted;
      group = it->second;
      lowered = &it->first;
    }
    index->group_of.push_back(group);
    if (fresh) {
      index->group_first.push_back(i);
      index->next_named.push_back(RearIndex::kNone);
      if (!lowered_keys) group_last.push_back(i);
      // Case twins split alike, so the group's first key stands for all.
      // Splitting happens at "/", which lower-casing never moves or makes, so
      // the parts of the lower-cased key are the lower-cased parts.
      bucket = name_key(fs.GetParentFolderName(*lowered), fs.GetFileName(*lowered));
      auto [named, first] = index->groups_by_name.try_emplace(bucket, RearIndex::Chain{group + 1, group + 1});
      if (!first) {
        index->next_named[static_cast<size_t>(named->second.last - 1)] = group + 1;
        named->second.last = group + 1;
      }
    } else {
      int32_t& last = group_last[static_cast<size_t>(group)];
      index->next_twin[static_cast<size_t>(last - 1)] = i;
      last = i;
    }

    std::string_view prefix;
    const PageOf page = split_page(key, prefix);
    if (page.kind == PageKind::kOverflow) {
      index->overflow_positions.push_back(i);
    } else if (page.kind == PageKind::kPage && page.page >= 2) {
      // Only a page of 2 or more can be the rear of an odd front page; only
      // the first key of a page can be found.
      index->first_by_page.try_emplace(page_key(page.page, prefix), i);
    }
  }
  index_ = std::move(index);
  return *index_;
}

bool CFrontRearName::is_case_exact(const clsDictionary& oCol, int32_t position, const std::string& front_dir,
                                   const std::string& front_name, const std::vector<int32_t>& patterns) {
  const std::string& key = oCol.Keys().item(position);
  FileSystemObject& fs = fso();
  if (fs.GetParentFolderName(key) != front_dir) return false;
  const std::string name = fs.GetFileName(key);
  for (int32_t p : patterns) {
    if (case_matches(front_name, name, cFront.item(p), cRear.item(p))) return true;
  }
  return false;
}

int32_t CFrontRearName::find_rear_position(int32_t nFront, const clsDictionary& oCol) {
  const std::string& front = oCol.Keys().item(nFront);  // 9 outside the store
  const PageTarget target = page_target(front);
  const RearIndex& index = index_for(oCol);
  const int32_t front_group = index.group(nFront);

  FileSystemObject& fs = fso();
  const std::string front_dir = fs.GetParentFolderName(front);
  const std::string front_name = fs.GetFileName(front);
  const bool lowered_keys = oCol.key_mode() == KeyMode::kNoCase;
  const std::string dir_lower = lowered_keys ? front_dir : text::lower_case(front_dir);
  const std::string name_lower = lowered_keys ? front_name : text::lower_case(front_name);

  int32_t best = 0;
  auto consider = [&best](int32_t position) {
    if (best == 0 || position < best) best = position;
  };

  // Name patterns: the candidates are the groups whose lower-cased split is
  // (front folder, front name mapped by a pattern). Patterns that map the name
  // alike are looked up once, together.
  std::vector<std::pair<std::string, int32_t>> mapped;
  mapped.reserve(static_cast<size_t>(cFront.count()));
  for (int32_t p = 1; p <= cFront.count(); ++p) {
    mapped.emplace_back(text::replace(name_lower, cFront.item(p), cRear.item(p)), p);
  }
  std::stable_sort(mapped.begin(), mapped.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int32_t> patterns;
  for (size_t run = 0; run < mapped.size();) {
    size_t end = run;
    patterns.clear();
    while (end < mapped.size() && mapped[end].first == mapped[run].first) patterns.push_back(mapped[end++].second);
    const auto found = index.groups_by_name.find(name_key(dir_lower, mapped[run].first));
    run = end;
    if (found == index.groups_by_name.end()) continue;
    for (int32_t link = found->second.first; link != RearIndex::kNone;
         link = index.next_named[static_cast<size_t>(link - 1)]) {
      const int32_t group = link - 1;
      if (group == front_group) continue;  // the front and its case twins
      const int32_t first = index.group_first[static_cast<size_t>(group)];
      if (best != 0 && first >= best) break;
      int32_t chosen = first;
      if (index.next_twin[static_cast<size_t>(first - 1)] != RearIndex::kNone) {
        // Case twins: the first whose letter case follows the front's wins.
        for (int32_t twin = first; twin != RearIndex::kNone; twin = index.next_twin[static_cast<size_t>(twin - 1)]) {
          if (is_case_exact(oCol, twin, front_dir, front_name, patterns)) {
            chosen = twin;
            break;
          }
        }
      }
      consider(chosen);
    }
  }

  // Page modes: the earliest key of the front's exact file with the page
  // wanted. It is never a case twin of the front: a twin has the front's page.
  if (target.wanted) {
    const auto found = index.first_by_page.find(page_key(target.page, target.prefix));
    if (found != index.first_by_page.end()) consider(found->second);
  }

  // A key whose image number cannot be split fails the search when the search
  // would have reached its page test before finding the rear.
  if (page_mode()) {
    for (int32_t position : index.overflow_positions) {
      if (index.group(position) == front_group) continue;
      if (best == 0 || position < best) raise_error(err::kOverflow);
      break;
    }
  }
  return best;
}

Variant CFrontRearName::FindRearCol(int32_t nFront, const clsDictionary& oCol) {
  const int32_t position = find_rear_position(nFront, oCol);
  if (position == 0) return Variant();
  return oCol.Values().item(position);
}

}  // namespace oxitems
