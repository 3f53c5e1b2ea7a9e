// Tests of the front/rear rules: rule parsing, the image-number split, folder
// matching, the whole-path search, and the indexed rear search of a folder
// store, checked against a plain scan on random folders.
#include "items/front_rear_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "support/error_of.hpp"

namespace oxitems {
namespace {

class FrontRearTest : public ::testing::Test {
 protected:
  // Page numbers such as 2.5 are read by the regional settings, so each test starts from the same
  // ones.
  void SetUp() override { set_regional_settings(RegionalSettings::united_states()); }
};

// Each Tag is an object of its own, so comparing pointers tells which key a found value was stored
// under.
struct Tag : Object {
  explicit Tag(int32_t n) : number(n) {}
  int32_t number;
};

// A store whose values are tags numbered by position, so a found value names its key.
clsDictionary make_store(const std::vector<std::string>& keys, KeyMode mode) {
  clsDictionary store(mode);
  // Positions in a store count from 1, hence i + 1.
  for (size_t i = 0; i < keys.size(); ++i) store.Add(keys[i], Variant(std::make_shared<Tag>(int32_t(i + 1))));
  return store;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += "[" + s + "]";
  return out;
}

// The page is the number behind a single = after the last ?, and the prefix keeps that ?. Anything
// else there, such as abc or x=1=2, counts as page 0. Halves go to the even neighbour, 2.5 to 2
// and 3.5 to 4, and a number outside the signed 32-bit range is an error.
TEST_F(FrontRearTest, SplitPath) {
  static const struct {
    const char* path;
    int32_t page;
    const char* prefix;  // "keep" when sOut must stay as it was
    int32_t error;
  } cases[] = {
      {"/s/a.tif?image=12", 12, "/s/a.tif?", 0},
      {"/s/a.tif", 0, "keep", 0},
      {"/s/q?z/a?b.tif?image=3", 3, "/s/q?z/a?b.tif?", 0},  // the last "?" counts
      {"/s/a.tif?image", 0, "/s/a.tif?", 0},
      {"/s/a.tif?image=", 0, "/s/a.tif?", 0},
      {"/s/a.tif?image=abc", 0, "/s/a.tif?", 0},
      {"/s/a.tif?x=1=2", 0, "/s/a.tif?", 0},
      {"/s/a.tif?image=2.5", 2, "/s/a.tif?", 0},
      {"/s/a.tif?image=3.5", 4, "/s/a.tif?", 0},
      {"/s/a.tif?image=-3", -3, "/s/a.tif?", 0},
      {"/s/a.tif?image=40000", 40000, "/s/a.tif?", 0},
      {"?image=2147483647", 2147483647, "?", 0},
      {"?image=-2147483648", -2147483647 - 1, "?", 0},
      {"?image=2147483648", 0, "", 6},
      {"?image=1e10", 0, "", 6},
  };
  for (const auto& c : cases) {
    // Markers that reveal an untouched result. Without a ? the call returns 0 and leaves out
    // alone, so a caller that reuses one string still has the earlier prefix in it.
    std::string out = "keep";
    int32_t page = -99;
    EXPECT_EQ(c.error, support::error_of([&] { page = CFrontRearName::SplitPath(c.path, out); })) << c.path;
    // After an error page was never assigned, so the row's other two columns are not checked.
    if (c.error != 0) continue;
    EXPECT_EQ(c.page, page) << c.path;
    EXPECT_EQ(c.prefix, out) << c.path;
  }
}

// One table for the rule texts and the rear search: each case adds its rule
// texts, fills a store and asks for the rear of one key (0: none).
TEST_F(FrontRearTest, RulesAndRearSearch) {
  // A pattern is applied to the name after the last separator, with the image number as part of
  // it, and the folder has to stay the same. So front:rear turns /s/front_a.tif?image=1 into
  // /s/rear_a.tif?image=1, and neither the same name in /t nor page 2 will do.
  static const struct {
    // Each text goes to an AddRule call of its own, and the rules of all calls apply together.
    std::vector<std::string> rules;
    // With kExact, keys that differ only in case can stand side by side. Front_A then asks for
    // rear_A: the search meets rear_a at position 2, sees that the closer twin rear_A is at 3, and
    // goes on to it. Where no closer twin exists, rear_a is accepted.
    KeyMode mode;
    std::vector<std::string> keys;
    int32_t front;
    // For the page modes, odd/even pairs any odd page with the next one, such as 3 with 4, while
    // 1/2 pairs only page 1 with page 2. Pages are compared after rounding, so 1.4 and 1.6 count
    // as 1 and 2.
    int32_t rear;
  } cases[] = {
      {{"front:rear"}, KeyMode::kNoCase, {"/s/front_a.tif?image=1", "/s/rear_a.tif?image=1"}, 1, 2},
      {{"FRONT:Rear"}, KeyMode::kNoCase, {"/s/Front_A.tif?image=1", "/s/REAR_a.tif?image=1"}, 1, 2},
      {{"front:rear"}, KeyMode::kNoCase, {"/s/rear_a.tif?image=1", "/s/front_a.tif?image=1"}, 1, 0},
      {{"front:rear"}, KeyMode::kNoCase, {"/s/front_a.tif?image=1", "/t/rear_a.tif?image=1"}, 1, 0},
      {{"front:rear"}, KeyMode::kNoCase, {"/s/front_a.tif?image=1", "/s/rear_a.tif?image=2"}, 1, 0},
      // Blanks belong to the part: no pattern matches, no mode switches.
      {{" front:rear"}, KeyMode::kNoCase, {"/s/front_a.tif?image=1", "/s/rear_a.tif?image=1"}, 1, 0},
      {{"front:rear "}, KeyMode::kNoCase, {"/s/front_a.tif?image=1", "/s/rear_a.tif?image=1"}, 1, 0},
      {{"front :rear"}, KeyMode::kNoCase, {"/s/front _a.tif?image=1", "/s/rear_a.tif?image=1"}, 1, 2},
      {{" odd/even"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/a.tif?image=2"}, 1, 0},
      {{"1/2 "}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/a.tif?image=2"}, 1, 0},
      // Two colons, empty pieces, empty parts.
      {{"a:b:c"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/b.tif?image=1", "/s/b:c.tif?image=1"}, 1, 0},
      {{":x"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/xa.tif?image=1", "/s/a.tifx?image=1"}, 1, 0},
      {{"x:"}, KeyMode::kNoCase, {"/s/xax.tif?image=1", "/s/a.tif?image=1"}, 1, 2},
      {{":"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/b.tif?image=1"}, 1, 0},
      // An empty front pattern keeps the name: only another path of the same
      // folder and name (a doubled separator) can match it.
      {{":q"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/b.tif?image=1", "/s//a.tif?image=1"}, 1, 3},
      {{"", "|", "||"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/a.tif?image=2"}, 1, 0},
      // Every occurrence is replaced, the extension's too.
      {{"f:r"}, KeyMode::kNoCase, {"/s/f1.tif?image=1", "/s/r1.tif?image=1"}, 1, 0},
      {{"f:r"}, KeyMode::kNoCase, {"/s/f1.tif?image=1", "/s/r1.tir?image=1"}, 1, 2},
      // A pattern may span the image number.
      {{"image=1:image=2"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/a.tif?image=2"}, 1, 2},
      // Several patterns, in one text or in two calls: the earliest key wins.
      {{"a:b|c:d"}, KeyMode::kNoCase, {"/s/c1.tif?image=1", "/s/b1.tif?image=1", "/s/d1.tif?image=1"}, 1, 3},
      {{"c:d|c:b"}, KeyMode::kNoCase, {"/s/c1.tif?image=1", "/s/b1.tif?image=1", "/s/d1.tif?image=1"}, 1, 2},
      {{"c:x", "c:d"}, KeyMode::kNoCase, {"/s/c1.tif?image=1", "/s/b1.tif?image=1", "/s/d1.tif?image=1"}, 1, 3},
      // Page modes.
      {{"Odd/Even"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/a.tif?image=2", "/s/a.tif?image=3", "/s/a.tif?image=4"}, 3, 4},
      {{"odd/even"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/a.tif?image=2", "/s/a.tif?image=3"}, 2, 0},
      {{"odd/even"}, KeyMode::kNoCase, {"/s/a.tif?image=4", "/s/a.tif?image=3"}, 2, 1},
      {{"odd/even"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/b.tif?image=2"}, 1, 0},
      {{"odd/even"}, KeyMode::kNoCase, {"/s/a.tif?image=40001", "/s/a.tif?image=40002"}, 1, 2},
      {{"1/2"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/a.tif?image=2", "/s/a.tif?image=3", "/s/a.tif?image=4"}, 1, 2},
      {{"1/2"}, KeyMode::kNoCase, {"/s/a.tif?image=1", "/s/a.tif?image=2", "/s/a.tif?image=3", "/s/a.tif?image=4"}, 3, 0},
      {{"1/2"}, KeyMode::kNoCase, {"/s/a.tif?image=1.4", "/s/a.tif?image=1.6"}, 1, 2},
      {{"1/2"}, KeyMode::kNoCase, {"/s/a.tif", "/s/a.tif?image=2"}, 1, 0},
      // Pattern or page, whichever key comes first.
      {{"front:rear|odd/even"}, KeyMode::kNoCase, {"/s/front.tif?image=1", "/s/front.tif?image=2", "/s/rear.tif?image=1"}, 1, 2},
      {{"front:rear|odd/even"}, KeyMode::kNoCase, {"/s/front.tif?image=1", "/s/rear.tif?image=1", "/s/front.tif?image=2"}, 1, 2},
      {{}, KeyMode::kNoCase, {"/s/front.tif?image=1", "/s/rear.tif?image=1"}, 1, 0},
      // Exact keys: case twins of the front are passed over...
      {{"x:"}, KeyMode::kExact, {"/s/A.tif?image=1", "/s/a.tif?image=1"}, 1, 0},
      {{"x:"}, KeyMode::kExact, {"/s/Ax.tif?image=1", "/s/a.tif?image=1", "/s/A.tif?image=1"}, 1, 3},
      // ...page modes pair pages of one exact file...
      {{"odd/even"}, KeyMode::kExact, {"/s/A.tif?image=1", "/s/a.tif?image=2", "/s/A.tif?image=2"}, 1, 3},
      {{"odd/even"}, KeyMode::kExact, {"/s/A.tif?image=1", "/s/a.tif?image=2"}, 1, 0},
      // ...and the twin whose case follows the front's outside the pattern wins.
      {{"front:rear"}, KeyMode::kExact, {"/s/Front_A.tif?image=1", "/s/rear_a.tif?image=1", "/s/rear_A.tif?image=1"}, 1, 3},
      {{"front:rear"}, KeyMode::kExact, {"/s/Front_A.tif?image=1", "/s/REAR_A.tif?image=1", "/s/rear_a.tif?image=1"}, 1, 2},
      {{"front:rear"}, KeyMode::kExact, {"/s/Front_A.tif?image=1", "/s/rear_a.tif?image=1", "/s/Rear_a.tif?image=1"}, 1, 2},
      {{"front:rear"}, KeyMode::kExact, {"/S/front.tif?image=1", "/s/rear.tif?image=1", "/S/rear.tif?image=1"}, 1, 3},
      {{"front:rear"}, KeyMode::kExact, {"/s/Front_A.tif?image=1", "/s/rear_a.tif?image=1"}, 1, 2},
      {{"front:rear|odd/even"}, KeyMode::kExact,
       {"/s/Front_A.tif?image=1", "/s/rear_a.tif?image=1", "/s/Front_A.tif?image=2", "/s/rear_A.tif?image=1"}, 1, 3},
      {{"\xC3\xA9:e"}, KeyMode::kExact, {"/s/\xC3\x89X.tif?image=1", "/s/ex.tif?image=1", "/s/EX.tif?image=1"}, 1, 3},
      // Names that are not valid UTF-8 split into characters as the text
      // module counts them: here an overlong sequence is three characters, the
      // last of which starts the pattern.
      {{"\x80" "f:\x80" "r"}, KeyMode::kExact,
       {"/s/\xE0\x80\x80" "f.Tif?image=1", "/s/\xE0\x80\x80" "r.tif?image=1", "/s/\xE0\x80\x80" "r.Tif?image=1"}, 1, 3},
  };
  for (const auto& c : cases) {
    CFrontRearName rules;
    for (const std::string& r : c.rules) rules.AddRule(r);
    const clsDictionary store = make_store(c.keys, c.mode);
    const std::string label = joined(c.rules) + " " + joined(c.keys) + " front " + std::to_string(c.front);
    // The position and the value are two ways to ask the same question, so both are checked
    // against the same expected row.
    EXPECT_EQ(c.rear, rules.find_rear_position(c.front, store)) << label;
    const Variant rear = rules.FindRearCol(c.front, store);
    if (c.rear == 0) {
      EXPECT_TRUE(rear.is_empty()) << label;
    } else {
      // Stops the test here if the result holds no object, because the next line reads through it.
      ASSERT_TRUE(rear.is_object()) << label;
      // Compares addresses, so an equal Tag stored under another key would not pass.
      EXPECT_EQ(store.Values().item(c.rear).object().get(), rear.object().get()) << label;
    }
  }
}

TEST_F(FrontRearTest, InitForgetsRulesAndRulesAddUp) {
  const clsDictionary store =
      make_store({"/s/front.tif?image=1", "/s/front.tif?image=2", "/s/rear.tif?image=1"}, KeyMode::kNoCase);
  CFrontRearName rules;
  rules.AddRule("1/2");
  rules.AddRule("front:rear");
  EXPECT_EQ(2, rules.find_rear_position(1, store));  // the earlier key, by the page mode
  // Page 2 is no front under 1/2, and front:rear would need rear.tif?image=2, which the store does
  // not hold.
  EXPECT_EQ(0, rules.find_rear_position(2, store));
  rules.Init();
  EXPECT_EQ(0, rules.find_rear_position(1, store));
  rules.AddRule("front:rear");
  // Position 3 shows that Init dropped the page mode too; had 1/2 survived, the earlier key at 2
  // would win again.
  EXPECT_EQ(3, rules.find_rear_position(1, store));
}

TEST_F(FrontRearTest, FolderMatching) {
  // Only the last name of the path is mapped; the folder before it has to be equal apart from
  // case. Page modes play no part, so 1/2|odd/even matches nothing. Replacement runs from left to
  // right without overlap: with aa:b, aaa becomes ba.
  static const struct {
    const char* rule;
    const char* front;
    const char* rear;
    bool match;
  } cases[] = {
      {"front:rear", "/scan/front", "/scan/rear", true},
      {"front:rear", "/Scan/FRONT", "/scan/Rear", true},
      {"front:rear", "/scan/front", "/other/rear", false},
      {"front:rear", "/scan/front", "/scan/rear2", false},
      {"front:rear;1/2", "/scan/front", "/scan/rear", false},  // ";" is no separator here
      {"front:rear|1/2", "/scan/front", "/scan/rear", true},
      {"1/2|odd/even", "/scan/a?image=1", "/scan/a?image=2", false},
      {"", "/scan/front", "/scan/rear", false},
      {"f:r", "/scan/ff", "/scan/rr", true},
      {"aa:b", "/scan/aaa", "/scan/ba", true},
  };
  for (const auto& c : cases) {
    CFrontRearName rules;
    rules.AddRule(c.rule);
    EXPECT_EQ(c.match, rules.IsMatch(c.front, c.rear)) << c.rule << " " << c.front << " -> " << c.rear;
  }
  CFrontRearName rules;
  rules.AddRule("front:rear");
  // The rear path is lowered inside the call, but the front's folder and name are not, so a caller
  // has to pass both in lower case.
  EXPECT_TRUE(rules.IsMatchDF("/scan", "front", "/SCAN/REAR"));
  EXPECT_FALSE(rules.IsMatchDF("/Scan", "front", "/scan/rear"));  // dirF is used as passed
  EXPECT_FALSE(rules.IsMatchDF("/scan", "Front", "/scan/rear"));
}

struct Element {
  std::string path;
};

TEST_F(FrontRearTest, WholePathSearch) {
  // The order in images matters as much as the paths: f2 stands before r1, and the first image
  // that fits is the rear.
  const Element f1{"/scan/front/A.tif?image=1"}, f2{"/scan/front/a.tif?image=2"}, r1{"/scan/rear/a.tif?image=1"},
      f3{"/scan/front/a.tif?image=3"};
  const std::vector<const Element*> images = {&f1, &f2, &r1, &f3};
  // Returns an empty path for a null element instead of reading through the pointer.
  auto path_of = [](const Element* e) { return e ? e->path : std::string(); };
  // Case is ignored here: A.tif page 1 finds a.tif page 2. With front:rear|odd/even both f2 and r1
  // fit, and f2 wins by coming first. The rule x: changes nothing in a path without an x, so the
  // front maps to itself, and an image is not its own rear.
  static const struct {
    const char* rule;
    int front;  // index into images
    int rear;   // index into images, -1 for none
  } cases[] = {
      {"front:rear", 0, 2},  // across folders: the whole path is mapped
      {"odd/even", 0, 1},    {"odd/even", 1, -1},        {"1/2", 3, -1},
      {"x:", 0, -1},         {"front:rear|odd/even", 0, 1}, {"", 0, -1},
  };
  for (const auto& c : cases) {
    CFrontRearName rules;
    rules.AddRule(c.rule);
    // The result is one of the pointers passed in, or null when nothing fits, so comparing
    // addresses is enough.
    const Element* found = rules.FindRear(images[size_t(c.front)], images, path_of);
    EXPECT_EQ(c.rear < 0 ? nullptr : images[size_t(c.rear)], found) << c.rule << " front " << c.front;
  }
}

TEST_F(FrontRearTest, BadPositionsAndNumbers) {
  CFrontRearName rules;
  rules.AddRule("odd/even");
  const clsDictionary store = make_store({"/s/a.tif?image=1", "/s/a.tif?image=2"}, KeyMode::kNoCase);
  // Valid positions run from 1 to the number of keys, so 0, 3 in a store of two, and 1 in an empty
  // store all fail.
  EXPECT_EQ(err::kSubscript, support::error_of([&] { rules.FindRearCol(0, store); }));
  EXPECT_EQ(err::kSubscript, support::error_of([&] { rules.FindRearCol(3, store); }));
  const clsDictionary empty;
  EXPECT_EQ(err::kSubscript, support::error_of([&] { rules.FindRearCol(1, empty); }));

  // A number beyond 32 bits fails when the search reaches it, not before.
  const clsDictionary far =
      make_store({"/s/a.tif?image=1", "/s/a.tif?image=2", "/s/a.tif?image=9999999999", "/s/b.tif?image=1"},
                 KeyMode::kNoCase);
  // Page 2 of a.tif at position 2 ends the search before the oversized number at position 3 is
  // read.
  EXPECT_EQ(2, rules.find_rear_position(1, far));
  // b.tif has no page 2, so the search runs on through the keys and meets the oversized number at
  // position 3.
  EXPECT_EQ(err::kOverflow, support::error_of([&] { rules.find_rear_position(4, far); }));
  EXPECT_EQ(err::kOverflow, support::error_of([&] { rules.find_rear_position(3, far); }));
  // The front numbered 2147483647 asks for a page that cannot exist.
  const clsDictionary top = make_store({"/s/a.tif?image=2147483647", "/s/a.tif?image=1"}, KeyMode::kNoCase);
  // 2147483647 is odd, so the rule asks for the next page, and adding 1 in 32 bits would overflow.
  // The answer has to be none, not a match with a wrapped number.
  EXPECT_EQ(0, rules.find_rear_position(1, top));
  // Without a page mode nothing is split.
  CFrontRearName names;
  names.AddRule("b:a");
  EXPECT_EQ(1, names.find_rear_position(4, far));
}

// ---------------------------------------------------------------------------
// The indexed search against a plain scan of every key, on random folders.

std::string ascii_lower(std::string s) {
  // The cast is needed because tolower is undefined for a negative char.
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string parent_of(const std::string& path) {
  // Cuts at the last separator and leaves it out; a path without one has the empty folder, which
  // equals the folder of a path like /a.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  // The name runs to the end of the path, ?image= and the number included, which is what lets a
  // pattern such as image=1:image=2 change the page.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string replace_all(const std::string& s, const std::string& find, const std::string& with) {
  // An empty search text would be found at the same place again and again, and the loop below
  // would not end. Returning the text as it is also gives a rule like :x its effect, which is to
  // change nothing.
  if (find.empty()) return s;
  std::string out;
  size_t i = 0;
  // The search goes on behind each match and does not look at inserted text, so aaa with aa
  // replaced by b gives ba.
  for (size_t at; (at = s.find(find, i)) != std::string::npos; i = at + find.size()) {
    out += s.substr(i, at - i) + with;
  }
  return out + s.substr(i);
}

// Both halves are in lower case, because add_rule lowers each part before it splits it.
struct Pattern {
  std::string front, rear;
};

// case_exact: `candidate` is the ASCII `front` with `p` replaced, its letter
// case free inside the replaced stretches and the front's everywhere else.
bool case_exact(const std::string& front, const std::string& candidate, const Pattern& p) {
  // Builds the name the front asks for and marks where its case is free. Front_A with front:rear
  // gives rear_A marked yyyynn: REAR_A passes because its differences are in the free part, while
  // rear_a fails at the last letter. Lowering keeps the length, so one index serves both front and
  // lowered.
  const std::string lowered = ascii_lower(front);
  std::string expected;
  std::string free_case;  // 'y' where the case is free
  size_t i = 0;
  while (i < front.size()) {
    // The test for an empty pattern comes first: such a pattern would match at every index and
    // move i by 0, so the loop would not end.
    if (!p.front.empty() && lowered.compare(i, p.front.size(), p.front) == 0) {
      expected += p.rear;
      free_case += std::string(p.rear.size(), 'y');
      i += p.front.size();
    } else {
      expected += front[i];
      free_case += 'n';
      ++i;
    }
  }
  // With equal lengths, k stays in range for candidate as well as for expected.
  if (candidate.size() != expected.size()) return false;
  for (size_t k = 0; k < expected.size(); ++k) {
    // Only the candidate is lowered in the free part, since the text from the rule is in lower
    // case already.
    const char c = free_case[k] == 'y' ? char(std::tolower(static_cast<unsigned char>(candidate[k]))) : candidate[k];
    if (c != expected[k]) return false;
  }
  return true;
}

// The reference the indexed search is compared with: no index, just every key in order. Rules add
// up over calls to add_rule and are not taken back, so each round needs a new Scan.
struct Scan {
  std::vector<Pattern> patterns;
  bool one_two = false, odd_even = false;

  void add_rule(const std::string& rule) {
    size_t start = 0;
    // An empty rule adds nothing, not even an empty part. For other texts the condition stays true
    // and the loop ends at the break after the last bar.
    while (!rule.empty()) {
      const size_t bar = rule.find('|', start);
      const std::string part = ascii_lower(rule.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      // The flags are or-ed, so a later part that is no page mode does not switch an earlier one
      // off. The comparison is with the whole part, which is why " odd/even" with its blank sets
      // nothing.
      one_two |= part == "1/2";
      odd_even |= part == "odd/even";
      // Exactly one colon makes a pattern, so a:b:c is dropped. Either half may be empty: a:
      // removes every a, and :x leaves the name unchanged.
      if (std::count(part.begin(), part.end(), ':') == 1) {
        patterns.push_back({part.substr(0, part.find(':')), part.substr(part.find(':') + 1)});
      }
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }

  bool is_match_df(const std::string& dir, const std::string& name, const std::string& key) const {
    // dir and name have to arrive in lower case, as rear_of prepares them; the key is lowered
    // here.
    if (dir != ascii_lower(parent_of(key))) return false;
    for (const Pattern& p : patterns) {
      if (replace_all(name, p.front, p.rear) == ascii_lower(name_of(key))) return true;
    }
    return false;
  }

  bool exact(const std::string& front, const std::string& key) const {
    // The folder is compared with its case, unlike in is_match_df, so /s and /S are different
    // here.
    if (parent_of(front) != parent_of(key)) return false;
    for (const Pattern& p : patterns) {
      if (case_exact(name_of(front), name_of(key), p)) return true;
    }
    return false;
  }

  // The plain scan: every key in order; on exact keys with the twin rules.
  int32_t rear_of(int32_t n_front, const std::vector<std::string>& keys) const {
    // Paths are split only when a page mode is set; otherwise an oversized number in a key must
    // not cause an error.
    const bool modes = one_two || odd_even;
    const std::string& front = keys[size_t(n_front - 1)];
    std::string front_prefix, prefix;
    // 64 bits, so that front_page + 1 cannot overflow when the page is 2147483647.
    int64_t front_page = 0;
    // SplitPath is the tested class's own function, so the scan is no independent check of the
    // split. An oversized number in the front fails here, before any key is looked at.
    if (modes) front_page = CFrontRearName::SplitPath(front, front_prefix);
    const std::string dir = ascii_lower(parent_of(front)), name = ascii_lower(name_of(front));
    for (int32_t i = 1; i <= int32_t(keys.size()); ++i) {
      const std::string& key = keys[size_t(i - 1)];
      // Passes over the front itself and every key that differs from it only in case, whatever the
      // rules say.
      if (i == n_front || ascii_lower(key) == ascii_lower(front)) continue;
      if (is_match_df(dir, name, key)) {
        // A key that follows the front's case is taken at once. Any other key is taken only if
        // none of its case twins, earlier or later in the store, follows that case. If one does,
        // this key can still be chosen by the page modes below.
        if (exact(front, key)) return i;
        bool twin_exact = false;
        for (const std::string& other : keys) {
          twin_exact |= other != key && ascii_lower(other) == ascii_lower(key) && exact(front, other);
        }
        if (!twin_exact) return i;
      }
      if (modes) {
        // Splitting happens only when the scan gets this far, so an oversized number behind the
        // first match causes no error. A key without a ? leaves prefix as an earlier key set it,
        // but its page is 0, and the tests below accept only pages from 2 up.
        const int64_t page = CFrontRearName::SplitPath(key, prefix);
        // The prefix is compared with its case, so page modes pair pages of one exact file. A
        // negative odd page is no front, because its remainder is -1 and not 1.
        if (prefix == front_prefix && ((odd_even && front_page % 2 == 1 && page == front_page + 1) ||
                                       (one_two && front_page == 1 && page == 2))) {
          return i;
        }
      }
    }
    return 0;
  }
};

TEST_F(FrontRearTest, IndexedSearchEqualsPlainScan) {
  // A fixed seed repeats the same folders on each run with the same standard library. The
  // generator is defined by the standard, but the distributions may give other values elsewhere.
  const uint32_t seed = 20240611;
  std::mt19937 rng(seed);
  auto pick = [&rng](const std::vector<std::string>& from) {
    // The list must not be empty, or size() - 1 would wrap around to the largest size_t.
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  };
  const std::vector<std::string> dirs = {"/s", "/S", "/t"};
  // Few letters in both cases make mapped names and case twins meet often. A ? inside a name
  // checks that only the last one starts the image number.
  const std::vector<std::string> tokens = {"f", "r", "F", "R", "a", "A", "x", "X", "?"};
  // 2.5 rounds to page 2, x and the empty text count as page 0, and 99999999999 makes both
  // searches fail with an error that has to agree.
  const std::vector<std::string> pages = {"1", "2", "3", "4", "5", "2.5", "x", "", "99999999999"};
  // Some parts are no rule at all, such as a:b:c and " odd/even", so rounds with nothing to find
  // occur as well.
  const std::vector<std::string> parts = {"f:r", "F:R", "a:", ":x", "x:a", "1/2", "odd/even", " odd/even",
                                          "r:f", "a:b:c", "image=1:image=2", "?:", "f:", "fa:rx"};
  auto random_key = [&]() {
    std::string name;
    const int n = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < n; ++i) name += pick(tokens);
    std::string key = pick(dirs) + "/" + name + ".tif";
    // One key in ten on average has no ?, one in ten has no number, and the rest get a page text.
    const int form = std::uniform_int_distribution<int>(0, 9)(rng);
    if (form == 0) return key;
    if (form == 1) return key + "?image";
    return key + "?image=" + pick(pages);
  };

  CFrontRearName rules;  // one object for every folder: its index must follow the store
  int32_t checked = 0;
  for (int round = 0; round < 400; ++round) {
    Scan scan;
    // The object is shared by all rounds, so the rules of the last round have to go, while scan
    // starts empty by itself.
    rules.Init();
    const int n_rules = std::uniform_int_distribution<int>(1, 3)(rng);
    std::string rule_texts;
    for (int r = 0; r < n_rules; ++r) {
      std::string text = pick(parts);
      if (rng() % 2) text += "|" + pick(parts);
      rules.AddRule(text);
      scan.add_rule(text);
      rule_texts += "{" + text + "}";
    }
    const KeyMode mode = rng() % 2 ? KeyMode::kExact : KeyMode::kNoCase;
    // An index remembered by the store's address alone would answer from the keys of an earlier
    // round.
    clsDictionary store(mode);  // the same address every round
    const int n_keys = std::uniform_int_distribution<int>(1, 8)(rng);
    for (int k = 0; k < n_keys; ++k) store.Add(random_key(), Variant(k));
    // Case twins and mapped names of keys already there, so the twin rules get work.
    for (int k = 0; k < n_keys; ++k) {
      // Positions run from 1 to the count inclusive. The count is read anew each time because the
      // loop itself adds keys.
      std::string key = store.Keys().item(std::uniform_int_distribution<int32_t>(1, store.Keys().count())(rng));
      if (rng() % 2) key = replace_all(replace_all(key, "f", "r"), "F", "R");
      for (char& ch : key) {
        // Flipping bit 0x20 changes the case of an ASCII letter, and isalpha keeps digits and
        // separators out of it. About a third of the letters change, those of the folder and the
        // extension among them.
        if (std::isalpha(static_cast<unsigned char>(ch)) && rng() % 3 == 0) ch = char(ch ^ 0x20);
      }
      store.Add(key, Variant(n_keys + k));
    }

    for (int change = 0; change < 3; ++change) {
      // A copy of the keys in store order, so that the scan's positions match the store's and the
      // Delete below can still pick from it.
      const std::vector<std::string> keys(store.Keys().begin(), store.Keys().end());
      for (int32_t front = 1; front <= int32_t(keys.size()); ++front) {
        // Both start at -1 and stay there when a search fails, so after two equal errors the
        // comparison of positions holds as well.
        int32_t expected = -1, got = -1;
        const int32_t expected_error = support::error_of([&] { expected = scan.rear_of(front, keys); });
        const int32_t got_error = support::error_of([&] { got = rules.find_rear_position(front, store); });
        // Errors are compared before positions, and the first difference ends the test. The
        // message carries the rules, the mode, the keys and the front, enough to build the case by
        // hand.
        ASSERT_EQ(expected_error, got_error) << "seed " << seed << " round " << round << " rules " << rule_texts
                                             << (mode == KeyMode::kExact ? " exact " : " no-case ") << joined(keys)
                                             << " front " << front;
        ASSERT_EQ(expected, got) << "seed " << seed << " round " << round << " rules " << rule_texts
                                 << (mode == KeyMode::kExact ? " exact " : " no-case ") << joined(keys)
                                 << " front " << front;
        ++checked;
      }
      // Change the store between calls: drop one key, add another.
      store.Delete(keys[size_t(rng() % keys.size())]);
      store.Add(random_key(), Variant(-1));
    }
  }
  // Guards against a run that checks too little. One key per store would give 400 times 3, or 1200
  // checks, so more than 2000 needs larger folders.
  EXPECT_GT(checked, 2000);
}

}  // namespace
}  // namespace oxitems
