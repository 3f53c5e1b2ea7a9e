// Tests of the check grouping: grouped documents for hand-made raw lists,
// the source filter of the single-file retry, callbacks and cancel, errors,
// and the indexed grouping against the plain one on random trees.
#include "items/check_grouping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "items/front_rear_name.hpp"
#include "oxitems/error.hpp"
#include "oxitems/object.hpp"
#include "oxitems/regional_settings.hpp"
#include "oxitems/variant.hpp"
#include "runtime/thread_state.hpp"
#include "support/error_of.hpp"
#include "support/check_reference.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

// The host's progress object: records each check as it stands when reported,
// and answers true (cancel) from call number `cancel_at` on (0: never).
class CheckRecorder : public Dispatch {
 public:
  // The default 0 makes every answer false, so a test that only wants the record needs no
  // argument.
  explicit CheckRecorder(int cancel_at = 0) : cancel_at_(cancel_at) {}
  Variant Invoke(std::string_view name, std::vector<Variant>& arguments) override {
    // Any other member name raises an error, so a grouping that called the host by a different
    // name would fail the test instead of passing unnoticed.
    if (name != "ItemListCallback") raise_error(err::kNoSuchMember);
    // The text is taken at once rather than the node being kept, so changes made to the check
    // after the callback cannot slip into the record.
    seen.push_back(arguments.at(0).object_as<XmlNode>()->xml());
    // The check is pushed before the size is read, so the size is the number of the current call.
    // With cancel_at 1 the first call already sees 1 >= 1 and cancels, and later calls would go on
    // answering true.
    return Variant(cancel_at_ != 0 && static_cast<int>(seen.size()) >= cancel_at_);
  }
  std::vector<std::string> seen;

 private:
  int cancel_at_;
};

// The grouping reads its callback and its cancel flag from per-thread state, which outlives a
// single test. Resetting it on both sides keeps a recorder or a flag set by one test away from the
// next one.
class CheckGrouping : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_thread_state_for_testing();
    // Pins the number format to one whose decimal sign is the point, as in the "2.5" that
    // ImageNodesOfAnItem expects to be read as a number.
    set_regional_settings(RegionalSettings::united_states());
  }
  void TearDown() override { reset_thread_state_for_testing(); }
};

// A parse failure is recorded with the parser's reason and the text, but the document is still
// returned. An ASSERT is not possible here because gtest allows it only in functions that return
// void.
XmlDocumentPtr load(const std::string& text) {
  XmlDocumentPtr doc = XmlDocument::create();
  EXPECT_TRUE(doc->loadXML(text)) << doc->parseError().reason << text;
  return doc;
}

// An empty string gives a rule set to which nothing was added. Alternatives joined by a bar, as in
// "1/2|b:a", go to AddRule as one string.
std::shared_ptr<CFrontRearName> rules_of(const std::string& rule) {
  auto rules = std::make_shared<CFrontRearName>();
  if (!rule.empty()) rules->AddRule(rule);
  return rules;
}

// The markup of the grouped document's root, after checking that the raw
// document came through unchanged.
std::string group(const std::string& raw, const std::string& rule, const std::string& source = "") {
  XmlDocumentPtr doc = load(raw);
  // BuildCheck gets this very document and not a copy, so comparing its text before and after
  // shows whether nodes were moved out of it or changed in place.
  const std::string before = doc->xml();
  XmlDocumentPtr grouped = BuildCheck(doc, source, rules_of(rule));
  EXPECT_EQ(before, doc->xml()) << "the raw document changed";
  return grouped->documentElement()->xml();
}

// Raw-document pieces in the shape the tree writes.
std::string images(const std::string& file, std::initializer_list<int> pages) {
  // Pages are written exactly as listed, so a caller can leave gaps or choose another order.
  std::string out;
  for (int page : pages) out += "<image path=\"" + file + "?image=" + std::to_string(page) + "\"/>";
  return out;
}
// The images attribute follows the list while the TiffInfo count stays 2: four pages give
// images="4" beside pages="2". The mismatch does no harm, because the expected documents contain
// no TiffInfo at all.
std::string tiff(const std::string& path, std::initializer_list<int> pages) {
  return "<file path=\"" + path + "\" images=\"" + std::to_string(pages.size()) + "\"><FileInfo><Size>7</Size></FileInfo>" +
         "<TiffInfo pages=\"2\"/>" + images(path, pages) + "</file>";
}
std::string folder(const std::string& path, const std::string& inner) {
  return "<folder path=\"" + path + "\">" + inner + "</folder>";
}
// Folders and files both go directly under start. Which of the two stands there matters, since a
// lone file under start yields no image pairs.
std::string raw_list(const std::string& inner) { return "<OxImageList><start>" + inner + "</start></OxImageList>"; }
// What a section B check of two images of the tiff() shape looks like.
std::string pair(const std::string& front, const std::string& rear) {
  // The check takes the path of its front image, also when the rear image comes from another file.
  return "<check path=\"" + front + "\" type=\"imageItem\"><image path=\"" + front + "\" side=\"front\"/><image path=\"" +
         rear + "\" side=\"rear\"/></check>";
}
// The file element expected around the checks: the raw attributes and FileInfo are kept, TiffInfo
// and the loose images are gone. Since images is copied from the raw file, `pages` must equal the
// number of pages given to tiff(), not the number of checks inside.
std::string copy_of(const std::string& file, const std::string& inner, int pages = 2) {
  return "<file path=\"" + file + "\" images=\"" + std::to_string(pages) + "\"><FileInfo><Size>7</Size></FileInfo>" +
         inner + "</file>";
}

// An ICL file with one item (front 1, rear 2) and its two images.
const std::string kIclFile =
    "<file path=\"/s/c.icl\" images=\"2\" icl=\"1\" iclItems=\"1\"><FileInfo><Size>9</Size></FileInfo>"
    "<TiffInfo pages=\"2\"/><IclInfo><items>1</items></IclInfo>"
    "<iclItem path=\"/s/c.icl?item=1\" front=\"1\" rear=\"2\"><IclItemInfo><front>1</front><rear>2</rear></IclItemInfo></iclItem>"
    "<image path=\"/s/c.icl?image=1\"><TiffImageInfo image=\"1\"/></image><image path=\"/s/c.icl?image=2\"/></file>";
// The grouped form of kIclFile. TiffInfo is dropped and IclInfo stays, the iclItem turns into a
// check that keeps its attributes and gains a type, and the two images move into it with a side
// each, keeping their children.
const std::string kIclCheck =
    "<file path=\"/s/c.icl\" images=\"2\" icl=\"1\" iclItems=\"1\"><FileInfo><Size>9</Size></FileInfo>"
    "<IclInfo><items>1</items></IclInfo>"
    "<check path=\"/s/c.icl?item=1\" front=\"1\" rear=\"2\" type=\"iclItem\"><IclItemInfo><front>1</front><rear>2</rear></IclItemInfo>"
    "<image path=\"/s/c.icl?image=1\" side=\"front\"><TiffImageInfo image=\"1\"/></image>"
    "<image path=\"/s/c.icl?image=2\" side=\"rear\"/></check></file>";

// Each case runs without a source filter. Expected markup is loaded and written out again before
// the comparison, so both sides pass through the same serializer and only real differences in
// content or order count.
TEST_F(CheckGrouping, GroupedDocuments) {
  const std::string front_rear = folder("/s", folder("/s/front", tiff("/s/front/a.tif", {1, 2})) +
                                                  folder("/s/rear", tiff("/s/rear/a.tif", {1, 2})));
  // Same folders and files as front_rear with only the sibling order swapped, so a different
  // result can come only from the order.
  const std::string rear_first = folder("/s", folder("/s/rear", tiff("/s/rear/a.tif", {1, 2})) +
                                                  folder("/s/front", tiff("/s/front/a.tif", {1, 2})));
  // How an item's numbers find images: front="-3" takes "?image=-3", while rear="1" passes over
  // "?image=01" and takes "?image=1", because the text is compared and not the value. A missing
  // number counts as 0, so an item with neither names image 0 for both sides. When one side has no
  // image, the check is still made with the other side alone.
  static const struct {
    const char* name;
    std::string raw;
    const char* rule;
    // The order of files is part of the expectation. In the first raw list with rule "1/2", a.tif
    // stands before c.icl, yet the checks of c.icl come first in the result.
    std::string expected;
  } cases[] = {
      {"no rule: only ICL items", raw_list(folder("/s", tiff("/s/a.tif", {1, 2}) + kIclFile)), "",
       "<OxImageList>" + kIclCheck + "</OxImageList>"},
      {"ICL checks come before image pairs", raw_list(folder("/s", tiff("/s/a.tif", {1, 2}) + kIclFile)), "1/2",
       "<OxImageList>" + kIclCheck + copy_of("/s/a.tif", pair("/s/a.tif?image=1", "/s/a.tif?image=2")) +
           "</OxImageList>"},
      {"ICL file without items",
       raw_list(folder("/s", "<file path=\"/s/e.icl\" images=\"0\" icl=\"1\" iclItems=\"0\"><FileInfo><Size>3</Size>"
                             "</FileInfo><TiffInfo pages=\"0\"/><IclInfo><items>0</items></IclInfo></file>")),
       "",
       "<OxImageList><file path=\"/s/e.icl\" images=\"0\" icl=\"1\" iclItems=\"0\"><FileInfo><Size>3</Size></FileInfo>"
       "<IclInfo><items>0</items></IclInfo></file></OxImageList>"},
      {"ICL item whose front was filtered out",
       raw_list("<file path=\"/s/d.icl\" icl=\"1\" iclItems=\"1\"><iclItem path=\"/s/d.icl?item=1\" front=\"1\" rear=\"2\">"
                "<IclItemInfo><amount>5</amount></IclItemInfo></iclItem><image path=\"/s/d.icl?image=2\"/></file>"),
       "",
       "<OxImageList><file path=\"/s/d.icl\" icl=\"1\" iclItems=\"1\"><check path=\"/s/d.icl?item=1\" front=\"1\" "
       "rear=\"2\" type=\"iclItem\"><IclItemInfo><amount>5</amount></IclItemInfo>"
       "<image path=\"/s/d.icl?image=2\" side=\"rear\"/></check></file></OxImageList>"},
      {"an item without numbers names image 0 twice; empty attributes are not copied",
       raw_list("<file path=\"/s/d.icl\" icl=\"1\"><iclItem path=\"/s/d.icl?item=1\" note=\"\"/>"
                "<image path=\"/s/d.icl?image=0\"/></file>"),
       "",
       "<OxImageList><file path=\"/s/d.icl\" icl=\"1\"><check path=\"/s/d.icl?item=1\" type=\"iclItem\">"
       "<image path=\"/s/d.icl?image=0\" side=\"front\"/><image path=\"/s/d.icl?image=0\" side=\"rear\"/>"
       "</check></file></OxImageList>"},
      {"image numbers match only as plain decimal text",
       raw_list("<file path=\"/s/d.icl\" icl=\"1\"><iclItem path=\"/s/d.icl?item=1\" front=\"-3\" rear=\"1\"/>"
                "<image path=\"/s/d.icl?image=01\"/><image path=\"/s/d.icl?image=-3\"/>"
                "<image path=\"/s/d.icl?image=1\"/></file>"),
       "",
       "<OxImageList><file path=\"/s/d.icl\" icl=\"1\"><check path=\"/s/d.icl?item=1\" front=\"-3\" rear=\"1\" "
       "type=\"iclItem\"><image path=\"/s/d.icl?image=-3\" side=\"front\"/><image path=\"/s/d.icl?image=1\" "
       "side=\"rear\"/></check></file></OxImageList>"},
      {"odd/even pairs pages 1-2 and 3-4 of one file", raw_list(folder("/s", tiff("/s/a.tif", {1, 2, 3, 4}))),
       "odd/even",
       "<OxImageList><file path=\"/s/a.tif\" images=\"4\"><FileInfo><Size>7</Size></FileInfo>" +
           pair("/s/a.tif?image=1", "/s/a.tif?image=2") + pair("/s/a.tif?image=3", "/s/a.tif?image=4") +
           "</file></OxImageList>"},
      {"front and rear sibling folders", raw_list(front_rear), "front:rear",
       "<OxImageList>" +
           copy_of("/s/front/a.tif", pair("/s/front/a.tif?image=1", "/s/rear/a.tif?image=1") +
                                         pair("/s/front/a.tif?image=2", "/s/rear/a.tif?image=2")) +
           "</OxImageList>"},
      {"a rear folder ahead of its front folder is not found", raw_list(rear_first), "front:rear",
       "<OxImageList/>"},
      {"a single file under start gives no pair", raw_list(tiff("/s/a.tif", {1, 2})), "1/2", "<OxImageList/>"},
      {"an apostrophe and brackets in an ICL path",
       raw_list("<file path=\"/s/o'neil [1].icl\" icl=\"1\"><iclItem path=\"/s/o'neil [1].icl?item=1\" front=\"2\" "
                "rear=\"1\"/><image path=\"/s/o'neil [1].icl?image=1\"/><image path=\"/s/o'neil [1].icl?image=2\"/>"
                "</file>"),
       "",
       "<OxImageList><file path=\"/s/o'neil [1].icl\" icl=\"1\"><check path=\"/s/o'neil [1].icl?item=1\" front=\"2\" "
       "rear=\"1\" type=\"iclItem\"><image path=\"/s/o'neil [1].icl?image=2\" side=\"front\"/>"
       "<image path=\"/s/o'neil [1].icl?image=1\" side=\"rear\"/></check></file></OxImageList>"},
      {"case twins in one folder keep their own images",
       raw_list(folder("/s", tiff("/s/A.tif", {1, 2}) + tiff("/s/a.tif", {1, 2}))), "1/2",
       "<OxImageList>" + copy_of("/s/A.tif", pair("/s/A.tif?image=1", "/s/A.tif?image=2")) +
           copy_of("/s/a.tif", pair("/s/a.tif?image=1", "/s/a.tif?image=2")) + "</OxImageList>"},
      {"in a rear folder the image of the same letter case wins",
       raw_list(folder("/s", folder("/s/front", tiff("/s/front/a.tif", {1}) + tiff("/s/front/B.tif", {1})) +
                                 folder("/s/rear", tiff("/s/rear/A.TIF", {1}) + tiff("/s/rear/a.tif", {1}) +
                                                       tiff("/s/rear/b.tif", {1})))),
       "front:rear",
       "<OxImageList>" + copy_of("/s/front/a.tif", pair("/s/front/a.tif?image=1", "/s/rear/a.tif?image=1"), 1) +
           copy_of("/s/front/B.tif", pair("/s/front/B.tif?image=1", "/s/rear/b.tif?image=1"), 1) + "</OxImageList>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load(c.expected)->documentElement()->xml(), group(c.raw, c.rule)) << c.name;
  }
}

// One raw list and one rule are grouped under different source paths, so the differences between
// the cases come from the filter alone.
TEST_F(CheckGrouping, SourceFilterOfTheSingleFileRetry) {
  // Folder /x: a.tif, a.tiff and b.tif with two pages each, and an ICL file.
  const std::string raw = raw_list(folder(
      "/x", tiff("/x/a.tif", {1, 2}) + tiff("/x/a.tiff", {1, 2}) + tiff("/x/b.tif", {1, 2}) + kIclFile));
  // 1/2 pairs the pages of every file; b:a makes a.tif's pages the rears of b.tif's.
  const std::string rule = "1/2|b:a";
  // b.tif's pages find a.tif's through b:a, earlier in the store than their own.
  const std::string a_pair = copy_of("/x/a.tif", pair("/x/a.tif?image=1", "/x/a.tif?image=2"));
  // The name a.tiff begins with a.tif, so these pairs must be missing for source "/x/a.tif". That
  // shows the filter compares whole file names and not prefixes.
  const std::string a_tiff_pair = copy_of("/x/a.tiff", pair("/x/a.tiff?image=1", "/x/a.tiff?image=2"));
  // Under b:a the key of b.tif page 1 leads to a.tif page 1, which becomes the rear. The pair is
  // still filed under b.tif, the file of its front, and source "/x/a.tif" keeps it because of that
  // rear.
  const std::string b_pairs =
      copy_of("/x/b.tif", pair("/x/b.tif?image=1", "/x/a.tif?image=1") + pair("/x/b.tif?image=2", "/x/a.tif?image=2"));
  // A pair passes when its front or its rear lies in the source file.
  const std::string with_a_tif = "<OxImageList>" + a_pair + b_pairs + "</OxImageList>";
  // Only the empty source leaves the ICL checks in. A doubled slash is treated like a single one,
  // letter case must match exactly, and a source that names no file in the list gives an empty
  // root rather than an error.
  static const struct {
    const char* source;
    std::string expected;
  } cases[] = {
      {"", "<OxImageList>" + kIclCheck + a_pair + a_tiff_pair + b_pairs + "</OxImageList>"},
      {"/x/a.tif", with_a_tif},
      {"/x//a.tif", with_a_tif},
      {"/x/A.TIF", "<OxImageList/>"},
      {"/x/a.tiff", "<OxImageList>" + a_tiff_pair + "</OxImageList>"},
      {"/x/c.tif", "<OxImageList/>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load(c.expected)->documentElement()->xml(), group(raw, rule, c.source)) << "source " << c.source;
  }
}

// The path form that a source is compared in. A doubled slash inside the path shrinks to one but
// the leading pair of a network share stays, a bare name without a folder gives an empty string,
// and apostrophes and brackets come through unescaped.
TEST_F(CheckGrouping, SourceFilePath) {
  static const struct {
    const char* source;
    const char* path;
  } cases[] = {
      {"/x/a.tif", "/x/a.tif"}, {"/x//a.tif", "/x/a.tif"}, {"/a.tif", "/a.tif"},
      {"//srv/x/a.tif", "//srv/x/a.tif"}, {"a.tif", ""}, {"/x/o'neil [1].tif", "/x/o'neil [1].tif"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, check_source_file_path(c.source)) << c.source;
}

TEST_F(CheckGrouping, CallbacksSeeFinishedChecksAndCancelEndsTheGrouping) {
  const std::string raw = raw_list(folder(
      "/s", "<file path=\"/s/e.icl\" icl=\"1\" iclItems=\"0\"/>" + kIclFile +
                "<file path=\"/s/f.icl\" icl=\"1\"><iclItem path=\"/s/f.icl?item=1\"/></file>" +
                tiff("/s/a.tif", {1, 2, 3, 4})));
  {
    // The blocks share one thread state and the fixture resets it only between tests, so each
    // block sets the flag and the callback itself.
    current_thread_state().gAborted = 0;
    auto recorder = std::make_shared<CheckRecorder>();
    current_thread_state().gCallback = recorder;
    XmlDocumentPtr grouped = BuildCheck(load(raw), "", rules_of("odd/even"));
    std::vector<std::string> checks;
    // The checks come back in document order, so comparing the two lists tests the order of the
    // reports as well as their content.
    for (const XmlNodePtr& check : grouped->selectNodes("//check")) checks.push_back(check->xml());
    // Four is one check each for c.icl and f.icl plus two odd/even pairs from a.tif.
    ASSERT_EQ(4u, checks.size());
    EXPECT_EQ(checks, recorder->seen) << "one callback per check, in order, each check complete";
    EXPECT_EQ(0, current_thread_state().gAborted);
  }
  {
    current_thread_state().gAborted = 0;
    // The first report is the check of c.icl. That check stays in the result, as does e.icl, which
    // was passed earlier without a report, while f.icl and a.tif never appear.
    auto recorder = std::make_shared<CheckRecorder>(1);
    current_thread_state().gCallback = recorder;
    XmlDocumentPtr grouped = BuildCheck(load(raw), "", rules_of("odd/even"));
    EXPECT_EQ(1u, recorder->seen.size());
    EXPECT_EQ(load("<OxImageList><file path=\"/s/e.icl\" icl=\"1\" iclItems=\"0\"/>" + kIclCheck + "</OxImageList>")
                  ->documentElement()
                  ->xml(),
              grouped->documentElement()->xml());
  }
  {
    // A cancel in section B ends the folder's keys at once.
    current_thread_state().gAborted = 0;
    // Calls 1 and 2 are the two ICL items, so call 3 reports pages 1-2 of a.tif. Pages 3-4 of the
    // same file must then be missing.
    auto recorder = std::make_shared<CheckRecorder>(3);
    current_thread_state().gCallback = recorder;
    XmlDocumentPtr grouped = BuildCheck(load(raw), "", rules_of("odd/even"));
    EXPECT_EQ(3u, recorder->seen.size());
    EXPECT_EQ(3u, grouped->selectNodes("//check").size());
  }
  {
    // Cancelled before the grouping starts: the first ICL item still gives its check.
    current_thread_state().gCallback = nullptr;
    current_thread_state().gAborted = -1;
    XmlDocumentPtr grouped = BuildCheck(load(raw), "", rules_of("odd/even"));
    // One check and two files: e.icl has no items and is passed over, then c.icl gives its check,
    // and only after that does the flag that was already set end the run.
    EXPECT_EQ(1u, grouped->selectNodes("//check").size());
    EXPECT_EQ(2u, grouped->selectNodes("/OxImageList/file").size());
  }
}

// A progress object that runs `on_call` for every check it is given.
class CallbackFunction : public Dispatch {
 public:
  // The function given here captures locals of the test by reference, so the object may be invoked
  // only while the test body is running.
  explicit CallbackFunction(std::function<void()> on_call) : on_call_(std::move(on_call)) {}
  Variant Invoke(std::string_view, std::vector<Variant>&) override {
    on_call_();
    // False tells the grouping to carry on, so these tests always see complete results.
    return Variant(false);
  }

 private:
  std::function<void()> on_call_;
};

// With front:rear the raw list gives three checks: one from the ICL file directly under start and
// two pairs across the sibling folders.
TEST_F(CheckGrouping, CallbackMayDropTheInputsAndGroupAgain) {
  const std::string raw = raw_list(folder("/s", folder("/s/front", tiff("/s/front/a.tif", {1, 2})) +
                                                    folder("/s/rear", tiff("/s/rear/a.tif", {1, 2}))) +
                                   kIclFile);
  // Computed before the callback is installed, so it is the undisturbed result that both later
  // groupings are measured against.
  const std::string expected = BuildCheck(load(raw), "", rules_of("front:rear"))->xml();
  // Holds the test's only references to the inputs. Once the callback resets them, the running
  // grouping has nothing left but what it keeps alive itself.
  struct {
    XmlDocumentPtr raw;
    std::shared_ptr<CFrontRearName> rules;
  } held{load(raw), rules_of("front:rear")};
  int calls = 0;
  std::string nested;
  current_thread_state().gCallback = std::make_shared<CallbackFunction>([&] {
    // Only the first call does the work. The nested grouping reports to this same callback, so
    // without the guard it would start another grouping for each of its own checks. The counter
    // goes up before the test, so those reports already see 2 or more.
    if (++calls != 1) return;
    // A host that starts another grouping from its callback, then drops the
    // documents and rules the running one was given.
    nested = BuildCheck(held.raw, "", held.rules)->xml();
    // Dropped only after the nested run has finished with them, but while the outer run still has
    // two of its three checks to make.
    held.raw.reset();
    held.rules.reset();
  });
  const std::string outer = BuildCheck(held.raw, "", held.rules)->xml();
  EXPECT_EQ(expected, nested);
  EXPECT_EQ(expected, outer);
  // The first outer report is call 1, the nested run inside it makes calls 2 to 4, and the outer
  // run ends with 5 and 6.
  EXPECT_EQ(3 + 3, calls);  // three checks, each reported by both groupings
}

// Bad numbers on an item stop the grouping with an error instead of losing one check. An attribute
// that is present but empty is a type mismatch, unlike a missing one, which counts as 0. The
// overflow values lie one step outside the signed 32-bit range, and the last case has a valid
// front so that the error must come from rear.
TEST_F(CheckGrouping, Errors) {
  static const struct {
    const char* item_attributes;
    int32_t number;
  } cases[] = {
      {"front=\"one\"", err::kTypeMismatch},
      {"rear=\"\"", err::kTypeMismatch},
      {"front=\"2147483648\"", err::kOverflow},
      {"front=\"1\" rear=\"-2147483649\"", err::kOverflow},
  };
  for (const auto& c : cases) {
    const std::string raw = raw_list("<file path=\"/s/d.icl\" icl=\"1\"><iclItem " + std::string(c.item_attributes) +
                                     "/><image path=\"/s/d.icl?image=1\"/></file>");
    EXPECT_EQ(c.number, support::error_of([&] { BuildCheck(load(raw), "", rules_of("")); })) << c.item_attributes;
  }
  // A null document raises an error rather than giving an empty result.
  EXPECT_EQ(err::kObjectNotSet, support::error_of([&] { BuildCheck(nullptr, "", rules_of("")); }));
}

// The item's attributes and its IclItemInfo elements name different images on purpose: front is
// 2.5 in the attribute and 1 in the element. The image that comes back therefore tells which of
// the two places the called function read.
TEST_F(CheckGrouping, ImageNodesOfAnItem) {
  XmlDocumentPtr raw = load(raw_list(
      "<file path=\"/s/o'n.icl\" icl=\"1\"><iclItem path=\"/s/o'n.icl?item=1\" front=\"2.5\" rear=\"7\">"
      "<IclItemInfo><front>1</front><rear> 2 </rear></IclItemInfo></iclItem>"
      "<image path=\"/s/o'n.icl?image=1\"><TiffImageInfo/></image><image path=\"/s/o'n.icl?image=2\"/></file>"));
  const std::string before = raw->xml();
  XmlNodePtr item = raw->selectSingleNode("//iclItem");
  static const struct {
    // True calls BuildCheckImageNode, which goes by the IclItemInfo elements; false calls
    // BuildIclImageNode, which goes by the item's attributes.
    bool by_info;
    const char* side;
    const char* expected;  // "" for none
  } cases[] = {
      {false, "front", "<image path=\"/s/o'n.icl?image=2\" side=\"front\"/>"},  // 2.5 rounds to even
      {false, "rear", ""},
      {true, "front", "<image path=\"/s/o'n.icl?image=1\" side=\"front\"><TiffImageInfo/></image>"},
      {true, "rear", "<image path=\"/s/o'n.icl?image=2\" side=\"rear\"/>"},  // the element's trimmed text
  };
  for (const auto& c : cases) {
    XmlNodePtr node = c.by_info ? BuildCheckImageNode(item, c.side) : BuildIclImageNode(item, c.side);
    // A null node is turned into an empty string, so "no such image", as for rear="7", can be
    // compared like the other cases.
    EXPECT_EQ(std::string(c.expected), node ? node->xml() : "") << c.by_info << " " << c.side;
  }
  // The returned nodes carry a side attribute that the raw images lack, so an unchanged raw
  // document means they are copies.
  EXPECT_EQ(before, raw->xml());
}

// ---------------------------------------------------------------------------
// The indexed grouping against the plain one.

class RandomTree {
 public:
  explicit RandomTree(uint32_t seed) : rng_(seed) {}

  std::string make() {
    // Cleared first so that files() lists only the tree made last.
    files_.clear();
    // One tree in eight is a lone file under start, the shape that gives no image pairs.
    std::string inner = pick(8) == 0 ? file("/t/" + pick_of(kFileNames)) : folder_xml("/t", 0);
    return raw_list(inner);
  }
  const std::vector<std::string>& files() const { return files_; }
  // Gives 0 to n-1, and n must be above 0. The C++ standard fixes the output of mt19937 but not
  // that of its distributions, so taking the remainder makes a seed give the same trees with every
  // library.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  template <size_t N>
  std::string pick_of(const char* const (&pool)[N]) {
    return pool[pick(static_cast<int>(N))];
  }

  // Case twins, prefix twins, apostrophes and brackets, names the rules map.
  static constexpr const char* kFileNames[] = {"a.tif",   "A.tif",  "A.TIF",   "a.tiff", "b.tif",    "B.TIF",
                                               "f1.tif",  "r1.tif", "x'y.tif", "c.icl",  "p[1].tif", "front.tif"};
  // "front" and "rear" are listed twice, so each is drawn two times in eleven and the rules find
  // more to match.
  static constexpr const char* kFolderNames[] = {"front", "rear", "Front", "Rear", "back", "front",
                                                 "rear",  "f",    "r",     "x'y",  "[a]"};

 private:
  // A folder of random files and sub-folders. Half the time its sub-folders
  // begin with a front/rear pair that share most file names, so the rules
  // find rear folders and pairs across them.
  std::string folder_xml(const std::string& path, int depth, std::vector<std::string> names = {}) {
    // An empty list means "draw names here". This also applies when the shared list or the rear
    // list of a pair came out empty, and that folder then gets names of its own.
    if (names.empty()) names = random_names(kFileNames, 8);
    std::string out = "<folder path=\"" + path + "\">";
    for (const std::string& name : names) out += file(path + "/" + name);
    // The root has depth 0, so folders nest three levels deep and those at depth 2 hold files
    // only.
    if (depth < 2) {
      // These names may repeat those of the pair written below, so one parent can hold two folders
      // with the same path.
      std::vector<std::string> folders = random_names(kFolderNames, 4);
      if (pick(2) == 0) {
        const std::vector<std::string> shared = random_names(kFileNames, 8);
        std::vector<std::string> rear_names;
        for (const std::string& name : shared) {
          // A name is missing from the rear folder one time in four, and of those kept one in four
          // is written in capitals. This gives fronts without a rear and rears that match only
          // when letter case is ignored.
          if (pick(4)) rear_names.push_back(pick(4) ? name : upper(name));
        }
        // Capitals can make two names equal: "a.tif" and "A.tif" both become "A.TIF". std::unique
        // removes only neighbours, so the list has to be sorted first.
        std::sort(rear_names.begin(), rear_names.end());
        rear_names.erase(std::unique(rear_names.begin(), rear_names.end()), rear_names.end());
        // The front folder is written first because a rear folder that stands ahead of its front
        // is not found.
        out += folder_xml(path + "/front", depth + 1, shared);
        out += folder_xml(path + "/" + (pick(2) ? "rear" : "Rear"), depth + 1, rear_names);
      }
      for (const std::string& name : folders) out += folder_xml(path + "/" + name, depth + 1);
    }
    return out + "</folder>";
  }

  template <size_t N>
  std::vector<std::string> random_names(const char* const (&pool)[N], int most) {
    std::vector<std::string> names;
    for (int n = pick(most); n > 0; --n) {
      std::string name = pick_of(pool);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
  }

  static std::string upper(std::string name) {
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return name;
  }

  std::string file(const std::string& path) {
    files_.push_back(path);
    // Whether a file is ICL is drawn without regard to its name, so "c.icl" can be a plain file
    // and "a.tif" an ICL file. Some of the others get icl="2", so that a different value of the
    // attribute occurs too.
    const bool icl = pick(5) == 0;
    std::string out = "<file path=\"" + path + "\"";
    if (icl) out += " icl=\"1\"";
    else if (pick(10) == 0) out += " icl=\"2\"";
    out += "><FileInfo><Size>" + std::to_string(pick(1000)) + "</Size></FileInfo>";
    if (icl) {
      out += "<IclInfo/>";
      for (int item = 1, n = pick(4); item <= n; ++item) {
        out += "<iclItem path=\"" + path + "?item=" + std::to_string(item) + "\"";
        // Each number is left out one time in six and is otherwise 0 to 5. Pages run from 1 to at
        // most 5, so 0 never has an image and higher numbers often lack one, which gives checks
        // with one side or none.
        if (pick(6)) out += " front=\"" + std::to_string(pick(6)) + "\"";
        if (pick(6)) out += " rear=\"" + std::to_string(pick(6)) + "\"";
        out += "><IclItemInfo><n>" + std::to_string(item) + "</n></IclItemInfo></iclItem>";
      }
    }
    for (int page = 1, n = pick(6); page <= n; ++page) {
      if (pick(5) == 0) continue;  // a page the filters left out
      out += "<image path=\"" + path + "?image=" + std::to_string(page) + "\"><TiffImageInfo image=\"" +
             std::to_string(page) + "\"/></image>";
    }
    return out + "</file>";
  }

  std::mt19937 rng_;
  std::vector<std::string> files_;
};

// Each round groups one random tree twice, with BuildCheck and with the plain reference, and
// requires the same document and the same reports from both.
TEST_F(CheckGrouping, IndexedGroupingEqualsThePlainOne) {
  // Besides ordinary rules the pool has an empty one, some with one side empty and one with three
  // parts, so both groupings must also agree on unusual rules.
  static const char* const kRules[] = {"",       "front:rear", "Front:Rear|odd/even", "1/2",        "f:r",
                                       "f1:r1|1/2", ":x",       "a:b:c",               "front:rear|back:front",
                                       "odd/even|a:b", "x:",    "r:f|t:T"};
  const uint32_t seed = 20261223;
  RandomTree tree(seed);
  int trees_with_checks = 0;
  int cross_folder_checks = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string raw = tree.make();
    // Rule, source and cancel point are drawn from the tree's own generator, so the seed fixes the
    // whole run. Adding or removing a single draw changes everything that follows it.
    const std::string rule = tree.pick_of(kRules);
    std::string source;
    if (!tree.files().empty() && tree.pick(3) == 0) {
      source = tree.files()[static_cast<size_t>(tree.pick(static_cast<int>(tree.files().size())))];
      if (tree.pick(4) == 0) source.pop_back();  // a prefix of some other name
    }
    // A third of the rounds cancel at report 1 to 6, so the two groupings must also stop at the
    // same check.
    const int cancel_at = tree.pick(3) == 0 ? 1 + tree.pick(6) : 0;
    std::vector<std::string> results;
    std::vector<std::vector<std::string>> reported;
    // Run 0 is BuildCheck and run 1 the reference, which is why results[1] is the expected value
    // below.
    for (int plain = 0; plain < 2; ++plain) {
      // A cancel in the first run would otherwise still be set when the second one starts.
      reset_thread_state_for_testing();
      auto recorder = std::make_shared<CheckRecorder>(cancel_at);
      current_thread_state().gCallback = recorder;
      // Each run loads its own document, so nothing the first one does to its input can reach the
      // second.
      XmlDocumentPtr doc = load(raw);
      auto rules = rules_of(rule);
      XmlDocumentPtr grouped = plain ? reference_build_check(doc, source, *rules) : BuildCheck(doc, source, rules);
      results.push_back(grouped->xml());
      reported.push_back(recorder->seen);
    }
    ASSERT_EQ(results[1], results[0]) << "seed " << seed << " round " << round << " rule '" << rule
                                      << "' source '" << source << "' cancel at " << cancel_at << "\n"
                                      << raw;
    // Equal documents do not prove equal reports: a check reported too early or in another order
    // shows up only here.
    ASSERT_EQ(reported[1], reported[0]) << "seed " << seed << " round " << round;
    if (results[0].find("<check") != std::string::npos) ++trees_with_checks;
    // Limited to image pairs because these have both a front and a rear. An ICL check may lack an
    // image, and the path lookup below would then have no node to read.
    for (const XmlNodePtr& check : load(results[0])->selectNodes("//check[@type='imageItem']")) {
      const std::string front = check->selectSingleNode("image[1]/@path")->nodeValue();
      const std::string rear = check->selectSingleNode("image[2]/@path")->nodeValue();
      // Compares the text before the last slash, so "/t/front/a.tif?image=1" and
      // "/t/rear/a.tif?image=1" count as being in different folders.
      if (front.substr(0, front.rfind('/')) != rear.substr(0, rear.rfind('/'))) ++cross_folder_checks;
    }
  }
  // The generator must give the comparison something to compare.
  EXPECT_GT(trees_with_checks, 100) << "seed " << seed;
  // This counts checks and not trees, so one tree with a well-matched pair of folders can add
  // several.
  EXPECT_GT(cross_folder_checks, 100) << "seed " << seed;
}

}  // namespace
}  // namespace oxitems
