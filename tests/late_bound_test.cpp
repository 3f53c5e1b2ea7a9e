// late_bound_test.cpp
//
// OxItems driven the way a dynamic host drives it: it knows only the class
// name and the member names. The object comes from the class registry, every
// call goes through Dispatch::Invoke, and the progress object is the host's
// own late-bound object answering "ItemListCallback".
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oxitems/class_registry.hpp"
#include "oxitems/error.hpp"
#include "oxitems/object.hpp"
#include "oxitems/regional_settings.hpp"
#include "oxitems/variant.hpp"
#include "runtime/thread_state.hpp"
#include "support/scratch_folder.hpp"
#include "support/tiff_writer.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

using Args = std::vector<Variant>;

// The host's progress object: records the names of the elements it gets and
// answers with `answer_at(call number)`.
class HostProgress final : public Dispatch {
 public:
  // The host's answer is a function of the call number, which starts at 1, so a test can let some
  // elements pass and answer differently at a chosen one.
  explicit HostProgress(std::function<Variant(int)> answer_at) : answer_at_(std::move(answer_at)) {}

  // The name is recorded before the answer is worked out, so the size of `names` is the number of
  // the current call. An argument that holds no XmlNode is recorded as "(none)", and a call
  // without arguments throws from at(0).
  Variant Invoke(std::string_view name, std::vector<Variant>& arguments) override {
    if (name != "ItemListCallback") raise_error(err::kNoSuchMember);
    auto node = arguments.at(0).object_as<XmlNode>();
    names.push_back(node ? node->nodeName() : "(none)");
    return answer_at_(static_cast<int>(names.size()));
  }

  // Node names in the order the calls arrived.
  std::vector<std::string> names;

 private:
  std::function<Variant(int)> answer_at_;
};

// An object offering no member at all.
class Mute final : public Dispatch {
 public:
  Variant Invoke(std::string_view, std::vector<Variant>&) override { raise_error(err::kNoSuchMember); }
};

// Runs the call and gives the number of the Error it throws, or 0 when it returns normally. Other
// exception types pass through and fail the test.
int32_t error_number_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// Each test starts with a fresh object and two folders: "scans", with two pages in a.tif and one
// in sub/b.tif, so three images in all, and "empty", with no files.
class LateBoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_regional_settings(RegionalSettings::united_states());
    reset_thread_state_for_testing();
    support::quiet_libtiff();
    std::filesystem::create_directories(scratch_.file("scans/sub"));
    std::filesystem::create_directories(scratch_.file("empty"));
    support::write_tiff(scratch_.file("scans/a.tif"), {{support::PageKind::kBilevelG4}, {support::PageKind::kGray8}});
    support::write_tiff(scratch_.file("scans/sub/b.tif"), {{support::PageKind::kRgb24}});
    items_ = std::dynamic_pointer_cast<Dispatch>(ClassRegistry::instance().create("OxItems"));
    // A fatal failure in SetUp keeps the test body from running, so the tests may use `items_`
    // unchecked.
    ASSERT_TRUE(items_);
  }
  void TearDown() override { reset_thread_state_for_testing(); }

  // Invoke takes its arguments by non-const reference, so they are held here in a by-value
  // parameter; anything the callee writes into them is dropped.
  Variant call(std::string_view member, Args arguments = {}) { return items_->Invoke(member, arguments); }

  support::ScratchFolder scratch_{"oxitems-late-bound"};
  std::shared_ptr<Dispatch> items_;
};

TEST_F(LateBoundTest, ConfigureBuildAndReadEverythingByName) {
  call("ConfigureFromXml", {Variant("<OxItems><InfoFlags FileInfo='0'/></OxItems>")});
  auto progress = std::make_shared<HostProgress>([](int) { return Variant(false); });
  call("Callback", {Variant(progress)});
  // The same member name sets with an argument and reads without one.
  EXPECT_EQ(progress, call("Callback").object());

  const std::string list = call("BuildList", {Variant(scratch_.file("scans"))}).text();
  // Children are reported before their parent: two pages and then a.tif, one page and then b.tif,
  // then sub, and scans last, which makes seven calls.
  EXPECT_EQ((std::vector<std::string>{"image", "image", "file", "image", "file", "folder", "folder"}), progress->names);

  auto raw = call("docRaw").object_as<XmlDocument>();
  auto group = call("docGroup").object_as<XmlDocument>();
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw, group) << "the image grouping hands out one document";
  EXPECT_EQ(list, raw->xml());
  EXPECT_EQ(3u, raw->selectNodes("//image").size());
  EXPECT_EQ(0u, raw->selectNodes("//FileInfo").size());

  const std::string log = call("Log").text();
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the log begins with this text.
  EXPECT_EQ(0u, log.rfind("================ ", 0)) << log;
  EXPECT_NE(std::string::npos, log.find("  CHECK: ")) << log;

  // Optional arguments by position, and names in any letter case.
  const std::string again =
      call("buildlist", {Variant(scratch_.file("scans")), Variant(int32_t{0}), Variant(int32_t{0}), Variant("x")})
          .text();
  // Parsing the returned text into a new document ties the count to this second build's result,
  // not to a document read earlier.
  auto reread = XmlDocument::create();
  ASSERT_TRUE(reread->loadXML(again));
  EXPECT_EQ(3u, reread->selectNodes("//image").size());
}

TEST_F(LateBoundTest, ProgressAnswersCancel) {
  call("ConfigureFromXml", {Variant("<OxItems/>")});
  static const struct {
    const char* what;
    Variant answer;  // given at the second call
    bool cancels;
  } cases[] = {
      {"True", Variant(true), true},        {"a non-zero number", Variant(int32_t{7}), true},
      {"False", Variant(false), false},     {"nothing", Variant(), false},
      {"zero", Variant(int32_t{0}), false},
  };
  // One object serves all the cases and the cancelling ones run first, so the later ones also show
  // that a cancel does not carry over into the next build.
  for (const auto& c : cases) {
    // The second call is for page 2 of a.tif, so a cancel there leaves exactly two images in the
    // list.
    auto progress = std::make_shared<HostProgress>([&](int n) { return n == 2 ? c.answer : Variant(false); });
    call("Callback", {Variant(progress)});
    const std::string list = call("BuildList", {Variant(scratch_.file("scans"))}).text();
    auto doc = XmlDocument::create();
    // A cancelled build must still return well-formed XML.
    ASSERT_TRUE(doc->loadXML(list)) << c.what;
    const auto status = doc->documentElement()->getAttribute("status");
    EXPECT_EQ(c.cancels, status.has_value()) << c.what;
    if (c.cancels) {
      EXPECT_EQ("AbortedByUser", *status) << c.what;
      EXPECT_EQ(2u, doc->selectNodes("//image").size()) << c.what;  // sub/b.tif never reached
    } else {
      EXPECT_EQ(3u, doc->selectNodes("//image").size()) << c.what;
    }
  }
}

TEST_F(LateBoundTest, MissingMembersFailWith438) {
  EXPECT_EQ(err::kNoSuchMember, error_number_of([&] { call("BuildLists", {Variant("x")}); }));
  EXPECT_EQ(err::kNoSuchMember, error_number_of([&] { call("Configure", {Variant("<OxItems/>")}); }));
  // This must come before ConfigureFromXml below, because the error expected is that of an object
  // not yet configured.
  EXPECT_EQ(err::kObjectNotSet, error_number_of([&] { call("BuildList", {Variant(scratch_.file("scans"))}); }));

  // A progress object without ItemListCallback: the error of a folder that has
  // no files reaches the host.
  call("ConfigureFromXml", {Variant("<OxItems/>")});
  call("Callback", {Variant(std::make_shared<Mute>())});
  EXPECT_EQ(err::kNoSuchMember, error_number_of([&] { call("BuildList", {Variant(scratch_.file("empty"))}); }));
}

}  // namespace
}  // namespace oxitems
