// front_rear_name.hpp
//
// CFrontRearName: the rules that say which image is the rear side of another
// (its front), and which folder holds the rear images of another folder.
//
// A rule text holds parts separated by "|"; each part is lower-cased and is
//   "1/2"        page 1 of a file is the front of page 2 of the same file,
//   "odd/even"   every odd page n of a file is the front of page n + 1,
//   "f:r"        a name pattern pair: a name maps onto its rear counterpart by
//                replacing every occurrence of f with r (left to right, no
//                overlaps; an empty f leaves the name unchanged),
// and anything else (no ":", two or more ":", a mode word with blanks) is
// ignored. Nothing is trimmed. Rules add up until Init.
//
// Paths are the component's paths with "/" as separator: a folder path, or an
// image path, which is the file path followed by "?image=" and the image
// number. The parent folder and the last name part come from the file-system
// object, so the last name part of an image path keeps its "?image=" suffix.
// Name patterns act on the lower-cased last name part and need the same
// lower-cased parent folder; the page modes compare the part of the path up to
// its last "?" exactly (a store with lower-cased keys thus compares them
// without regard to case).
//
// FindRearCol searches a clsDictionary of image paths (keys) and image
// elements (values). It keeps an index of the store's keys (by parent folder
// and last name part, and by file prefix and page), built on the first call
// for a store and rebuilt by itself whenever the store it is given is another
// one or has changed since (the store's identity and revision tell), so the
// check grouping simply calls it once per image of a folder: the cost is one
// pass over the keys per folder plus a few hash lookups per call. The index
// depends on the keys only, never on the rules, so rules may change between
// calls too. Only the most recent store's index is kept.
//
// On a store with exact keys (KeyMode::kExact, two files of one folder may
// differ only in letter case) three more rules hold: a key that equals the
// front's key after lower-casing (a case twin of the front) is passed over
// like the front itself; the page modes pair pages of one exact file only; and
// a candidate that matches a name pattern only after lower-casing loses to a
// case twin of its own whose letter case equals the front's outside the
// replaced pattern (the parent folder included), while among the remaining
// candidates the earliest still wins. On a store without case twins the result
// is the one of the plain scan: the earliest key, in store order, that passes
// a name pattern or a page mode.
//
// Errors: 9 for a front position outside the store; 6 when, with a page mode
// on, an image number that is split lies outside the 32-bit range (the front's
// always, a candidate's when the search reaches it); errors of the file-system
// object propagate.
//
// Ownership: holds its rules, a file-system object made on first use, and the
// index of one store (never the store itself). Thread rules: used on the
// thread of its OxItems object only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oxitems/variant.hpp"
#include "runtime/text.hpp"
#include "util/dictionary.hpp"
#include "util/file_system_object.hpp"
#include "util/ordered_list.hpp"

namespace oxitems {

class CFrontRearName {
 public:
  CFrontRearName();
  ~CFrontRearName();
  CFrontRearName(const CFrontRearName&) = delete;
  CFrontRearName& operator=(const CFrontRearName&) = delete;

  // Init forgets every rule.
  void Init();
  // AddRule adds the rules of a rule text (see the top of this file).
  void AddRule(std::string_view sRule);

  // FindRear returns the first of `images` that is the rear of `nFront`, or a
  // default-made (null) Node. `path_of(node)` gives a node's "path" attribute
  // ("" when it has none). Unlike FindRearCol, the name patterns act on the
  // whole lower-cased path (no same-folder test) and a candidate equal to the
  // front path is tried by the page modes only. One pass over `images`.
  template <class Node, class Range, class PathOf>
  Node FindRear(const Node& nFront, const Range& images, PathOf path_of);

  // IsMatch tells whether `sR` is the rear counterpart of `sF` by the name
  // patterns: same parent folder, and a pattern maps the last name part of
  // `sF` onto that of `sR` (all lower-cased). The page modes play no part.
  bool IsMatch(std::string_view sF, std::string_view sR);
  // IsMatchDF is IsMatch with the front already split into its lower-cased
  // parent folder `dirF` and last name part `fileF`, used as passed.
  bool IsMatchDF(std::string_view dirF, std::string_view fileF, std::string_view sR);

  // FindRearCol returns the value of the rear of the key at 1-based position
  // `nFront` of `oCol` (the same object reference the store holds), or the
  // Empty value when no key is its rear.
  Variant FindRearCol(int32_t nFront, const clsDictionary& oCol);
  // find_rear_position is FindRearCol giving the rear's position (0 for none).
  int32_t find_rear_position(int32_t nFront, const clsDictionary& oCol);

  // SplitPath returns the image number of `path`, and sets `sOut` to the path
  // up to and including its last "?". Without a "?" it returns 0 and leaves
  // `sOut` as it was; without an "=" after that "?", or when the text after
  // the first such "=" is not a number, it returns 0. A number is rounded to
  // an integer (halves to even); outside the 32-bit range it fails with 6.
  static int32_t SplitPath(std::string_view path, std::string& sOut);

  // front_patterns and rear_patterns are the name patterns, lower-cased, in
  // the order added; position p of one belongs to position p of the other.
  // Read-only: the check grouping indexes folders by the names they map to.
  const OrderedList<std::string>& front_patterns() const { return cFront; }
  const OrderedList<std::string>& rear_patterns() const { return cRear; }

 private:
  struct RearIndex;
  // The page a front's rear must have, and the prefix it must share.
  struct PageTarget {
    bool wanted = false;
    std::string prefix;
    int64_t page = 0;
  };

  bool page_mode() const { return bOneTwo || bOddEven; }
  FileSystemObject& fso();
  // page_target splits a front path when a page mode is on (6 on overflow).
  PageTarget page_target(std::string_view front_path) const;
  // whole_path_targets maps a lower-cased path through every pattern, in order.
  std::vector<std::string> whole_path_targets(const std::string& front_lower) const;
  // is_rear_by_whole_path is FindRear's test of one lower-cased candidate path.
  bool is_rear_by_whole_path(const std::string& front_lower, const std::vector<std::string>& targets,
                             const PageTarget& target, const std::string& candidate_lower) const;
  const RearIndex& index_for(const clsDictionary& oCol);
  bool is_case_exact(const clsDictionary& oCol, int32_t position, const std::string& front_dir,
                     const std::string& front_name, const std::vector<int32_t>& patterns);

  OrderedList<std::string> cFront;
  OrderedList<std::string> cRear;
  bool bOneTwo = false;
  bool bOddEven = false;
  std::shared_ptr<FileSystemObject> oFso;
  std::unique_ptr<RearIndex> index_;
};

template <class Node, class Range, class PathOf>
Node CFrontRearName::FindRear(const Node& nFront, const Range& images, PathOf path_of) {
  const std::string front = text::lower_case(path_of(nFront));
  const PageTarget target = page_target(front);
  const std::vector<std::string> targets = whole_path_targets(front);
  for (const auto& image : images) {
    if (is_rear_by_whole_path(front, targets, target, text::lower_case(path_of(image)))) return image;
  }
  return Node{};
}

}  // namespace oxitems
