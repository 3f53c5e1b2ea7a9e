// build_list_test.cpp
//
// OxItems and its build driver, end to end on small generated trees: the
// unconfigured and missing-source builds, the log and its phase lines, the
// roots' "time" and "status", cancel, the source as one item, re-entrant
// calls from a callback, the per-thread engine binding and shared state, the
// late-bound surface, and one build over real TIFF and X9.37 files read by
// the real engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "com/ox_items_dispatch.hpp"
#include "oxitems/class_registry.hpp"
#include "oxitems/engine.hpp"
#include "oxitems/error.hpp"
#include "oxitems/oxitems.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/thread_state.hpp"
#include "support/error_of.hpp"
#include "support/build_fixture.hpp"
#include "support/icl_writer.hpp"
#include "support/scratch_folder.hpp"
#include "support/tiff_writer.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

using support::BuildEnvironment;
using support::RecordingCallback;
using support::without_time;

// Every switch off but the ones a test needs.
constexpr const char* kQuiet =
    R"(<OxItems><InfoFlags TiffInfo="0" FileInfo="0" IclInfo="0" IclItemInfo="0" IclImageInfo="0"/></OxItems>)";
// Expected lists put this directly before the root element, so the list must carry no line break
// between the two.
constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// The time part is optional because a general date that falls on midnight is written as the date
// alone. Used with regex_match, the pattern must cover the whole text, closing CR LF included.
const std::regex kHeaderLine(R"(================ \d{1,2}/\d{1,2}/\d{4}( \d{1,2}:\d{2}:\d{2} (AM|PM))?\r\n)");

// GoogleTest builds a fresh fixture for every test, so files made through env_ in one test are not
// expected in another.
class BuildListTest : public ::testing::Test {
 protected:
  // Returns a shared_ptr because one test needs a weak_ptr to the object. The result of
  // ConfigureFromXml is not looked at here, so a refused configuration would show only in a later
  // expectation.
  std::shared_ptr<OxItems> configured(const std::string& xml = kQuiet) {
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml(xml);
    return items;
  }

  BuildEnvironment env_;
};

// Builds the object directly rather than through configured(), since the missing configuration is
// the case under test. The log must be readable after the failure, and both documents must stay
// null.
TEST_F(BuildListTest, UnconfiguredBuildFailsWith91AndALogOfOneLine) {
  OxItems items;
  try {
    items.BuildList(env_.root());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(err::kObjectNotSet, e.number());
    EXPECT_EQ("OxItemsList", e.source());
  }
  EXPECT_TRUE(std::regex_match(items.Log(), kHeaderLine)) << items.Log();
  EXPECT_EQ(nullptr, items.docRaw());
  EXPECT_EQ(nullptr, items.docGroup());
}

// A source that does not exist is no error: the build succeeds with an empty start element and
// makes no callback.
TEST_F(BuildListTest, MissingSourceGivesTheStartElementAloneAndFourPhaseLines) {
  auto items = configured(R"(<OxItems><InfoFlags TimeInfo="-1"/></OxItems>)");
  auto callback = std::make_shared<RecordingCallback>();
  items->set_Callback(callback);
  const std::string list = items->BuildList(env_.path("no-such-folder"));
  EXPECT_EQ(std::string(kDeclaration) + R"(<OxImageList time="T"><start/></OxImageList>)", without_time(list));
  EXPECT_TRUE(callback->entries.empty());
  // The clock stands still, so every phase reads as the separator alone.
  const std::string log = items->Log();
  // Adding 2 steps over the CR LF, so the first part keeps its line break, as kHeaderLine
  // requires, and the rest begins at the first phase line. Without a line break, npos + 2 wraps to
  // 1 and the header match fails.
  const size_t header_end = log.find("\r\n") + 2;
  EXPECT_TRUE(std::regex_match(log.substr(0, header_end), kHeaderLine)) << log;
  EXPECT_EQ("  BUILD: . mSec\r\n  START: . mSec\r\n  WRITE: . mSec\r\n  CHECK: . mSec\r\n", log.substr(header_end));
  // "time" is the build's start in the general date form.
  const std::regex time(R"(.*<OxImageList time="\d{1,2}/\d{1,2}/\d{4}( \d{1,2}:\d{2}:\d{2} (AM|PM))?">.*)");
  // Matches the raw list, because without_time would have replaced the value being checked. In
  // this regex grammar "." does not match a line break, so the list must also be a single line.
  EXPECT_TRUE(std::regex_match(list, time)) << list;
}

// The two document properties must hold the same object, not just equal trees, and the returned
// string must be that object's own serialised text.
TEST_F(BuildListTest, DefaultGroupingReturnsTheRawDocument) {
  env_.image_file("a.tif", 1);
  auto items = configured();
  const std::string list = items->BuildList(env_.root());
  ASSERT_NE(nullptr, items->docRaw());
  EXPECT_EQ(items->docRaw(), items->docGroup());
  EXPECT_EQ(items->docRaw()->xml(), list);
  EXPECT_EQ(env_.expand(std::string(kDeclaration) +
                        R"(<OxImageList time="T"><start><folder path="$R"><file path="$R/a.tif" images="1"><image path="$R/a.tif?image=1"/></file></folder></start></OxImageList>)"),
            without_time(list));
}

TEST_F(BuildListTest, TimeInfoStampsEveryFolderFileAndPage) {
  // The extra folder level shows that a nested folder gets its stamp as well as the root folder.
  // The start element gets none.
  env_.image_file("s/a.tif", 1);
  auto items = configured(
      R"(<OxItems><InfoFlags TimeInfo="true" TiffInfo="0" FileInfo="0" IclInfo="0" IclItemInfo="0" IclImageInfo="0"/></OxItems>)");
  EXPECT_EQ(env_.expand(std::string(kDeclaration) +
                        R"(<OxImageList time="T"><start><folder path="$R" TimeMS="."><folder path="$R/s" TimeMS="."><file path="$R/s/a.tif" images="1" TimeMS="."><image path="$R/s/a.tif?image=1" TimeMS="."/></file></folder></folder></start></OxImageList>)"),
            without_time(items->BuildList(env_.root())));
}

TEST_F(BuildListTest, EveryGroupingButCheckBuildsLikeImage) {
  env_.image_file("a.tif", 1);
  auto items = configured();
  const std::string image = without_time(items->BuildList(env_.root()));
  for (int32_t g : {0, 2, 4, -1}) {
    // The builds run one after another on one object, so this also covers repeating a build
    // without configuring again.
    EXPECT_EQ(image, without_time(items->BuildList(env_.root(), static_cast<EGrouping>(g)))) << g;
    EXPECT_EQ(items->docRaw(), items->docGroup()) << g;
  }
}

TEST_F(BuildListTest, SourceIsOneItemUntrimmed) {
  // If the source were split at the semicolon, the build would look for "a" and "b", neither of
  // which exists here, and the list would come out empty.
  env_.image_file("a;b/x.tif", 1);
  env_.image_file("p.tif?1", 2);
  auto items = configured();
  EXPECT_EQ(env_.expand(std::string(kDeclaration) +
                        R"(<OxImageList time="T"><start><folder path="$R/a;b"><file path="$R/a;b/x.tif" images="1"><image path="$R/a;b/x.tif?image=1"/></file></folder></start></OxImageList>)"),
            without_time(items->BuildList(env_.path("a;b"))));
  // A final "?1" is part of the file's name, not a page selector.
  EXPECT_EQ(env_.expand(std::string(kDeclaration) +
                        R"(<OxImageList time="T"><start><file path="$R/p.tif?1" images="2"><image path="$R/p.tif?1?image=1"/><image path="$R/p.tif?1?image=2"/></file></start></OxImageList>)"),
            without_time(items->BuildList(env_.path("p.tif?1"))));
  // The leading blank is kept as part of the path, so the source names nothing that exists and
  // gives the same empty list as a missing folder.
  EXPECT_EQ(std::string(kDeclaration) + R"(<OxImageList time="T"><start/></OxImageList>)",
            without_time(items->BuildList(" " + env_.root())));
}

// With no pages to report, the file element stands without an "images" attribute, and the callback
// hears of the file once and of no image.
TEST_F(BuildListTest, SingleFileSourceKeepsAFileWithoutPages) {
  const std::string file = env_.make_file("empty.bin");
  auto callback = std::make_shared<RecordingCallback>();
  auto items = configured();
  items->set_Callback(callback);
  EXPECT_EQ(env_.expand(std::string(kDeclaration) + R"(<OxImageList time="T"><start><file path="$R/empty.bin"/></start></OxImageList>)"),
            without_time(items->BuildList(file)));
  EXPECT_EQ(std::vector<std::string>{"file:" + file}, callback->entries);
}

// Cancelling stops further pages, files and folders, but items already opened are still closed,
// each with its callback, so the partial list stays well formed.
TEST_F(BuildListTest, CancelInsideASubFolderReturnsThePartialList) {
  env_.image_file("a.tif", 1);
  env_.image_file("s1/x.tif", 3);
  env_.image_file("s1/y.tif", 1);
  env_.image_file("s2/z.tif", 1);
  auto callback = std::make_shared<RecordingCallback>();
  int answers_after_cancel = 0;
  bool cancelled = false;
  callback->decide = [&](const std::string& entry) -> Variant {
    if (cancelled) {
      ++answers_after_cancel;
      return Variant(false);  // cannot clear the flag
    }
    // True only for the first of the three pages of x.tif; the two entries for a.tif before it
    // answer false and let the build go on.
    cancelled = entry.ends_with("/s1/x.tif?image=1");
    return Variant(cancelled);
  };
  auto items = configured();
  items->set_Callback(callback);
  const std::string list = items->BuildList(env_.root());
  // A container is reported after its contents, and a folder's files come before its subfolders.
  // Pages 2 and 3 of x.tif, y.tif and the whole of s2 are absent.
  EXPECT_EQ((std::vector<std::string>{"image:$R/a.tif?image=1", "file:$R/a.tif", "image:$R/s1/x.tif?image=1",
                                      "file:$R/s1/x.tif", "folder:$R/s1", "folder:$R"}),
            support::relative_entries(callback->entries, env_.root()));
  // The three are the closing entries for x.tif, s1 and the root folder.
  EXPECT_EQ(3, answers_after_cancel);
  // x.tif shows images="3" beside a single image element, because the attribute gives the file's
  // page count, not the number of pages visited before the cancel.
  EXPECT_EQ(env_.expand(std::string(kDeclaration) +
                        R"(<OxImageList time="T" status="AbortedByUser"><start><folder path="$R"><file path="$R/a.tif" images="1"><image path="$R/a.tif?image=1"/></file><folder path="$R/s1"><file path="$R/s1/x.tif" images="3"><image path="$R/s1/x.tif?image=1"/></file></folder></folder></start></OxImageList>)"),
            without_time(list));
  // The next build starts afresh.
  callback->decide = nullptr;
  EXPECT_EQ(std::string::npos, items->BuildList(env_.root()).find("AbortedByUser"));
}

TEST_F(BuildListTest, CallbacksMayCallBackIntoTheSameObject) {
  env_.image_file("a.tif", 2);
  env_.image_file("s/b.tif", 1);
  env_.image_file("other/c.tif", 1);
  auto items = configured();
  // The reference list is taken before the callback is set, so nothing interferes with it.
  const std::string undisturbed = without_time(items->BuildList(env_.root()));

  // At its first page the outer build starts a nested build on the same
  // object and then reconfigures it, which drops the tree and settings the
  // outer walk is using; the outer build still returns its own whole list.
  auto callback = std::make_shared<RecordingCallback>();
  std::string nested;
  std::weak_ptr<OxItems> weak = items;
  callback->decide = [&](const std::string& entry) -> Variant {
    // The nested build reports to this same callback, but its only page is c.tif?image=1, so it
    // cannot start another. Once it returns, nested is no longer empty and the branch stays
    // closed.
    if (entry.ends_with("a.tif?image=1") && nested.empty()) {
      auto self = weak.lock();
      nested = self->BuildList(env_.path("other"));
      self->ConfigureFromXml(kQuiet);
    }
    return Variant(false);
  };
  items->set_Callback(callback);
  const std::string outer = without_time(items->BuildList(env_.root()));
  EXPECT_EQ(undisturbed, outer);
  EXPECT_NE(std::string::npos, nested.find("other/c.tif?image=1"));
  // The outer build finishes last, so docRaw must hold its tree and not the one the nested build
  // stored in between.
  EXPECT_EQ(outer, without_time(items->docRaw()->xml()));
}

// Callback and log belong to the thread, not to the object: what is set or built through one
// object is seen through the other, even though the second was never configured.
TEST_F(BuildListTest, ThreadStateIsShared) {
  auto first = configured();
  auto second = std::make_shared<OxItems>();
  auto callback = std::make_shared<RecordingCallback>();
  second->set_Callback(callback);
  EXPECT_EQ(callback, first->Callback());
  env_.image_file("a.tif", 1);
  first->BuildList(env_.root());
  EXPECT_EQ(first->Log(), second->Log());
  EXPECT_FALSE(callback->entries.empty());
  first->set_Callback(nullptr);
  EXPECT_EQ(nullptr, second->Callback());
}

// An engine factory that counts its calls and can be told to fail.
struct CountingFactory {
  int calls = 0;
  // Calls numbered up to this value throw. With 1, the first call fails and the second succeeds.
  int fail_first = 0;
  bool wrong_kind = false;
};

TEST(OxItemsCreation, BindsTheEngineOncePerThread) {
  // An engine already bound on this thread would keep the constructor from calling the factory,
  // and the counts below would be wrong.
  reset_thread_state_for_testing();
  auto info = support::make_scripted_info();
  auto counter = std::make_shared<CountingFactory>();
  struct Engine : OrvexEngine {
    std::shared_ptr<Object> info;
    std::shared_ptr<Object> InfoObject() override { return info; }
  };
  // The captures are shared pointers held by value, so the factory stays valid for as long as it
  // is registered, and changes made later through counter still reach it.
  ClassRegistry::instance().add(kOrvexEngineClassId, [info, counter]() -> std::shared_ptr<Object> {
    ++counter->calls;
    if (counter->calls <= counter->fail_first) throw Error(777, "Orvex", "no engine");
    if (counter->wrong_kind) return std::make_shared<RecordingCallback>();
    auto engine = std::make_shared<Engine>();
    engine->info = info;
    return engine;
  });
  counter->fail_first = 1;
  EXPECT_EQ(777, support::error_of([] { OxItems items; }));
  // A failed binding leaves the slot empty, which is what lets the next object try again.
  EXPECT_EQ(nullptr, current_thread_state().gEngineInfo);
  OxItems a;
  OxItems b;
  EXPECT_EQ(2, counter->calls) << "one failed try, then one binding for both objects";
  EXPECT_EQ(info, current_thread_state().gEngineInfo);

  // Objects a and b bound the engine, so it must be dropped before the factory is asked again.
  // That is call 3, beyond fail_first, so only the wrong kind of object can cause the error.
  reset_thread_state_for_testing();
  counter->wrong_kind = true;
  EXPECT_EQ(err::kTypeMismatch, support::error_of([] { OxItems items; }));
  support::ScopedScriptedEngine restore(info);  // puts the real engine's factory back when it goes
}

TEST_F(BuildListTest, LateBoundSurface) {
  std::vector<std::string> names;
  for (const MemberSlot& m : ox_items_members()) names.push_back(std::to_string(m.slot) + m.name);
  // A name listed twice has one slot for reading and one for assigning; Invoke tells them apart by
  // the number of arguments.
  EXPECT_EQ((std::vector<std::string>{"1docRaw", "2docRaw", "3docGroup", "4docGroup", "5ConfigureFromXml", "6BuildList",
                                      "7Log", "8Callback", "9Callback"}),
            names);

  auto object = ClassRegistry::instance().create(kOxItemsClass);
  auto items = std::dynamic_pointer_cast<OxItems>(object);
  ASSERT_NE(nullptr, items);
  Dispatch& d = *items;
  std::vector<Variant> args{Variant(kQuiet)};
  // The lower-case spelling shows that members are found without regard to case.
  EXPECT_TRUE(d.Invoke("configurefromxml", args).boolean());
  env_.image_file("a.tif", 1);
  args = {Variant(env_.root())};
  const std::string list = d.Invoke("BuildList", args).text();
  EXPECT_NE(std::string::npos, list.find("a.tif?image=1"));
  // An empty Variant stands for an omitted argument, so this call with all four arguments must
  // give the same list as the call with the source alone.
  args = {Variant(env_.root()), Variant(), Variant(int32_t{2}), Variant("name")};
  EXPECT_EQ(without_time(list), without_time(d.Invoke("BuildList", args).text()));
  args.clear();
  EXPECT_EQ(items->Log(), d.Invoke("Log", args).text());
  EXPECT_EQ(std::static_pointer_cast<Object>(items->docRaw()), d.Invoke("docRaw", args).object());

  auto callback = std::make_shared<RecordingCallback>();
  args = {Variant(callback)};
  d.Invoke("Callback", args);
  args.clear();
  EXPECT_EQ(std::static_pointer_cast<Object>(callback), d.Invoke("Callback", args).object());
  // A null object is accepted and clears the property, unlike the text argument in the table
  // below, which is a type mismatch.
  args = {Variant(std::shared_ptr<Object>())};
  d.Invoke("docGroup", args);
  EXPECT_EQ(nullptr, items->docGroup());

  static const struct {
    const char* name;
    size_t count;
    int32_t error;
  } bad[] = {{"NoSuchMember", 0, err::kNoSuchMember}, {"BuildList", 0, kWrongArgumentCount},
             {"BuildList", 5, kWrongArgumentCount}, {"Log", 1, kWrongArgumentCount},
             {"docRaw", 1, err::kTypeMismatch}, {"Callback", 1, err::kTypeMismatch}};
  // BuildList takes one to four arguments, so 0 and 5 are the nearest wrong counts. For docRaw and
  // Callback one argument is a valid count, which leaves its type as the reason for the error.
  for (const auto& c : bad) {
    std::vector<Variant> a(c.count, Variant("text"));
    EXPECT_EQ(c.error, support::error_of([&] { d.Invoke(c.name, a); })) << c.name << "/" << c.count;
  }
}

// One build over real files, read by the real engine: a two-page bilevel
// TIFF, a colour page, and an X9.37 file of two items.
TEST(BuildListRealEngine, TiffAndIclFiles) {
  // Drops any engine an earlier test bound on this thread, so that the object created below binds
  // through the registered factory.
  reset_thread_state_for_testing();
  set_regional_settings(RegionalSettings::united_states());
  support::quiet_libtiff();
  support::ScratchFolder scratch("oxitems-real");
  using support::PageKind;
  support::write_tiff(scratch.file("a.tif"), {{PageKind::kBilevelG4}, {PageKind::kBilevelG4}});
  support::write_tiff(scratch.file("c.tif"), {{PageKind::kRgb24}});
  ASSERT_TRUE(support::write_icl_file(scratch.file("x.icl"), support::icl_sample_file()));

  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml("<OxItems><BppFilters>-24</BppFilters></OxItems>");
  items->BuildList(scratch.path());
  const XmlDocumentPtr doc = items->docRaw();
  const auto count = [&](const std::string& xpath) { return doc->selectNodes(xpath).size(); };
  EXPECT_EQ(3u, count("/OxImageList/start/folder/file"));
  EXPECT_EQ(2u, count("//file[contains(@path,'a.tif')]/image"));
  EXPECT_EQ(0u, count("//file[contains(@path,'c.tif')]/image")) << "24-bit pages are filtered out";
  // The filtered page still counts in "images", although no image element is written for it.
  EXPECT_EQ(1u, count("//file[contains(@path,'c.tif')][@images='1']"));
  EXPECT_EQ(1u, count("//file[contains(@path,'x.icl')][@icl='1'][@iclItems='2']"));
  EXPECT_EQ(2u, count("//file[contains(@path,'x.icl')]/iclItem[@front][@rear]"));
  // Two items with a front and a rear each give 2 x 2 = 4 images. The configuration sets no
  // InfoFlags, so the image details are on by default.
  EXPECT_EQ(4u, count("//file[contains(@path,'x.icl')]/image/TiffImageInfo"));
  reset_thread_state_for_testing();
}

}  // namespace
}  // namespace oxitems
