// check_build_test.cpp
//
// Builds with the Check grouping, end to end through OxItems on small
// generated trees: ICL items and image pairs within a folder and across
// sibling folders, an X9.37 file read by the real engine, and the single-file
// retry over the file's parent folder with its limits: no retry after a
// cancel of the first pass, none for a source without parent folder text, and
// the host's progress object back in place however the retry ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "oxitems/oxitems.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/date_text.hpp"
#include "runtime/thread_state.hpp"
#include "support/build_fixture.hpp"
#include "support/error_of.hpp"
#include "support/icl_writer.hpp"
#include "support/scratch_folder.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

using support::BuildEnvironment;
using support::RecordingCallback;
using support::ScriptedInfo;

constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// The wall clock of these tests starts at 12/23/2026 6:20:40 PM UTC and
// moves one second at every reading, so each build start reads its own time.
constexpr int64_t kFirstReading = 1798050040;
constexpr const char* kFirstReadingText = "12/23/2026 6:20:40 PM";
int64_t g_clock_readings = 0;
constexpr int32_t kHostClosed = 1001;  // an error of the host's own
int64_t stepping_clock() { return kFirstReading + g_clock_readings++; }

// Every information switch off, and the given front/rear rule.
std::string config_with_rule(const std::string& rule, const std::string& more = "") {
  return R"(<OxItems><InfoFlags TiffInfo="0" FileInfo="0" IclInfo="0" IclItemInfo="0" IclImageInfo="0"/>)"
         "<FrontRearMatch>" + rule + "</FrontRearMatch>" + more + "</OxItems>";
}

// The checks of a grouped document as "check path: front path > rear path".
std::vector<std::string> checks_of(const XmlDocumentPtr& doc, const std::string& root) {
  std::vector<std::string> out;
  for (const XmlNodePtr& check : doc->selectNodes("//check")) {
    std::string line = check->getAttribute("path").value_or("") + ":";
    for (const XmlNodePtr& image : check->selectNodes("image")) {
      line += " " + image->getAttribute("side").value_or("?") + "=" + image->getAttribute("path").value_or("");
    }
    out.push_back(line);
  }
  return support::relative_entries(out, root);
}

std::string root_attribute(const XmlDocumentPtr& doc, const char* name) {
  return doc->documentElement()->getAttribute(name).value_or("(none)");
}

// The phase lines of a log, header lines as "header".
std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> out;
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find("\r\n", at);
    const std::string line = log.substr(at, end - at);
    out.push_back(line.starts_with("================ ") ? "header" : line);
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

bool any_request_mentions(const ScriptedInfo& engine, const std::string& text) {
  for (const std::string& r : engine.requests()) {
    if (r.find(text) != std::string::npos) return true;
  }
  return false;
}

class CheckBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    g_clock_readings = 0;
    set_wall_clock_for_testing(stepping_clock);
  }
  void TearDown() override { set_wall_clock_for_testing(nullptr); }

  std::shared_ptr<OxItems> configured(const std::string& xml) {
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml(xml);
    return items;
  }

  // A folder "scan" of one-page files: a_f/a_r, a_f.tiff/a_r.tiff (a name
  // that begins with another file's name), b_f/b_r and o'neil_f/o'neil_r,
  // paired by the rule _f:_r.
  void make_scan_folder() {
    for (const char* name : {"a_f.tif", "a_r.tif", "a_f.tiff", "a_r.tiff", "b_f.tif", "b_r.tif", "o'neil_f.tif",
                             "o'neil_r.tif"}) {
      env_.image_file(std::string("scan/") + name, 1);
    }
  }

  BuildEnvironment env_;
};

TEST_F(CheckBuildTest, FolderGivesIclChecksThenPairsInAndAcrossFolders) {
  env_.icl_file("x.icl", 4, 2);
  env_.image_file("a.tif", 2);
  env_.image_file("s_f.tif", 1);
  env_.image_file("s_r.tif", 1);
  env_.image_file("front/a.tif", 2);
  env_.image_file("rear/a.tif", 2);
  auto items = configured(config_with_rule("front:rear;_f:_r"));
  auto callback = std::make_shared<RecordingCallback>();
  items->set_Callback(callback);

  const std::string list = items->BuildList(env_.root(), EGrouping::Check);
  const std::string icl_copy =
      R"(<file path="$R/x.icl" images="4" icl="1" iclItems="2">)"
      R"(<check path="$R/x.icl?item=1" front="1" rear="2" type="iclItem"><image path="$R/x.icl?image=1" side="front"/><image path="$R/x.icl?image=2" side="rear"/></check>)";
  const std::string pairs =
      R"(<file path="$R/s_f.tif" images="1"><check path="$R/s_f.tif?image=1" type="imageItem"><image path="$R/s_f.tif?image=1" side="front"/><image path="$R/s_r.tif?image=1" side="rear"/></check></file>)"
      R"(<file path="$R/front/a.tif" images="2">)"
      R"(<check path="$R/front/a.tif?image=1" type="imageItem"><image path="$R/front/a.tif?image=1" side="front"/><image path="$R/rear/a.tif?image=1" side="rear"/></check>)"
      R"(<check path="$R/front/a.tif?image=2" type="imageItem"><image path="$R/front/a.tif?image=2" side="front"/><image path="$R/rear/a.tif?image=2" side="rear"/></check></file>)";
  EXPECT_EQ(env_.expand(std::string(kDeclaration) + R"(<OxImageList time=")" + kFirstReadingText + R"(">)" + icl_copy +
                        R"(<check path="$R/x.icl?item=2" front="3" rear="4" type="iclItem"><image path="$R/x.icl?image=3" side="front"/><image path="$R/x.icl?image=4" side="rear"/></check></file>)" +
                        pairs + "</OxImageList>"),
            list);
  EXPECT_EQ(items->docGroup()->xml(), list);
  EXPECT_NE(items->docRaw(), items->docGroup());
  EXPECT_TRUE(items->docRaw()->selectNodes("//check").empty());
  EXPECT_EQ(kFirstReadingText, root_attribute(items->docRaw(), "time"));
  // Each check reaches the host once it stands complete, after the walk.
  std::vector<std::string> reported = support::relative_entries(callback->entries, env_.root());
  ASSERT_GE(reported.size(), 6u);
  EXPECT_EQ("folder:$R", reported[reported.size() - 6]);
  EXPECT_EQ((std::vector<std::string>{"check:$R/x.icl?item=1", "check:$R/x.icl?item=2", "check:$R/s_f.tif?image=1",
                                      "check:$R/front/a.tif?image=1", "check:$R/front/a.tif?image=2"}),
            std::vector<std::string>(reported.end() - 5, reported.end()));

  // A cancel on the first check keeps that check and ends the grouping.
  callback->decide = [](const std::string& entry) { return Variant(entry.starts_with("check:")); };
  g_clock_readings = 0;
  const std::string cancelled = items->BuildList(env_.root(), EGrouping::Check);
  EXPECT_EQ(env_.expand(std::string(kDeclaration) + R"(<OxImageList time=")" + kFirstReadingText + R"(" status="AbortedByUser">)" +
                        icl_copy + "</file></OxImageList>"),
            cancelled);
  EXPECT_EQ("AbortedByUser", root_attribute(items->docRaw(), "status"));
}

TEST_F(CheckBuildTest, SiblingFolderPairsOnlyWhenTheRearFolderComesLater) {
  env_.image_file("a/p.tif", 1);
  env_.image_file("z/p.tif", 1);
  static const struct {
    const char* rule;
    std::vector<std::string> checks;
  } cases[] = {
      {"a:z", {"$R/a/p.tif?image=1: front=$R/a/p.tif?image=1 rear=$R/z/p.tif?image=1"}},
      {"z:a", {}},  // the rear folder a is walked before its front folder z
      {"", {}},     // no rule, no pair
  };
  for (const auto& c : cases) {
    auto items = configured(config_with_rule(c.rule));
    items->BuildList(env_.root(), EGrouping::Check);
    EXPECT_EQ(c.checks, checks_of(items->docGroup(), env_.root())) << c.rule;
  }
}

// A folder source is never built again, whatever it gives: its grouped
// document without checks is the root alone with the build's time, and
// "status" after a cancel.
TEST_F(CheckBuildTest, FolderWithoutChecksGivesTheRootAloneAndNoRetry) {
  env_.image_file("plain/b.tif", 2);
  static const struct {
    bool cancel;
    const char* root;
  } cases[] = {
      {false, R"(<OxImageList time="12/23/2026 6:20:40 PM"/>)"},
      {true, R"(<OxImageList time="12/23/2026 6:20:40 PM" status="AbortedByUser"/>)"},
  };
  for (const auto& c : cases) {
    g_clock_readings = 0;
    env_.engine().clear_records();
    auto items = configured(config_with_rule(""));
    auto callback = std::make_shared<RecordingCallback>();
    const bool cancel = c.cancel;
    callback->decide = [cancel](const std::string&) { return Variant(cancel); };
    items->set_Callback(callback);
    EXPECT_EQ(std::string(kDeclaration) + c.root, items->BuildList(env_.path("plain"), EGrouping::Check)) << c.cancel;
    const std::vector<std::string> requests = env_.engine().requests();
    EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()).size(), requests.size())
        << "every request once: no second walk";
    EXPECT_EQ((std::vector<std::string>{"header", "  BUILD: . mSec", "  START: . mSec", "  WRITE: . mSec",
                                        "  CHECK: . mSec"}),
              log_lines(items->Log()));
  }
}

// One X9.37 file of three items, read by the real engine: one check per
// item with its front and rear image, the same whether the folder or the
// file itself is the source (a file with checks is not built again).
TEST(CheckBuildRealEngine, X937FileGivesOneCheckPerItem) {
  reset_thread_state_for_testing();
  set_regional_settings(RegionalSettings::united_states());
  support::ScratchFolder scratch("oxitems-check-real");
  support::IclSampleOptions options;
  options.items = support::icl_generated_items(3, 7);
  ASSERT_TRUE(support::write_icl_file(scratch.file("batch.x937"), support::icl_sample_file(options)));

  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml("<OxItems/>");
  const std::string from_folder = support::without_time(items->BuildList(scratch.path(), EGrouping::Check));
  EXPECT_EQ((std::vector<std::string>{
                "$R/batch.x937?item=1: front=$R/batch.x937?image=1 rear=$R/batch.x937?image=2",
                "$R/batch.x937?item=2: front=$R/batch.x937?image=3 rear=$R/batch.x937?image=4",
                "$R/batch.x937?item=3: front=$R/batch.x937?image=5 rear=$R/batch.x937?image=6"}),
            checks_of(items->docGroup(), scratch.path()));
  EXPECT_EQ(3u, items->docGroup()->selectNodes("/OxImageList/file[@icl='1']/check[@type='iclItem']").size());

  const std::string from_file =
      support::without_time(items->BuildList(scratch.file("batch.x937"), EGrouping::Check));
  EXPECT_EQ(from_folder, from_file);
  EXPECT_EQ(1u, items->docRaw()->selectNodes("/OxImageList/start/file").size()) << "the file's own list";
  reset_thread_state_for_testing();
}

// A single file without checks: its parent folder is built again without
// callbacks, and only the pairs that involve the file are kept, found by its
// exact path (so a_f.tiff never passes for a_f.tif, and an apostrophe is a
// character like any other).
TEST_F(CheckBuildTest, SingleFileIsRetriedOverItsParentFolder) {
  make_scan_folder();
  static const struct {
    const char* file;
    const char* check;
  } cases[] = {
      {"a_f.tif", "$R/scan/a_f.tif?image=1: front=$R/scan/a_f.tif?image=1 rear=$R/scan/a_r.tif?image=1"},
      {"a_r.tif", "$R/scan/a_f.tif?image=1: front=$R/scan/a_f.tif?image=1 rear=$R/scan/a_r.tif?image=1"},
      {"a_f.tiff", "$R/scan/a_f.tiff?image=1: front=$R/scan/a_f.tiff?image=1 rear=$R/scan/a_r.tiff?image=1"},
      {"o'neil_f.tif",
       "$R/scan/o'neil_f.tif?image=1: front=$R/scan/o'neil_f.tif?image=1 rear=$R/scan/o'neil_r.tif?image=1"},
  };
  for (const auto& c : cases) {
    const std::string source = env_.path(std::string("scan/") + c.file);
    auto items = configured(config_with_rule("_f:_r"));
    auto callback = std::make_shared<RecordingCallback>();
    items->set_Callback(callback);
    const std::string folder_list = support::without_time(items->BuildList(env_.path("scan")));
    callback->entries.clear();
    g_clock_readings = 0;

    const std::string list = items->BuildList(source, EGrouping::Check);
    EXPECT_EQ(std::vector<std::string>{c.check}, checks_of(items->docGroup(), env_.root())) << c.file;
    EXPECT_EQ(items->docGroup()->xml(), list) << c.file;
    // docRaw is the parent folder's list; both roots carry the first pass's
    // start and no "status".
    EXPECT_EQ(folder_list, support::without_time(items->docRaw()->xml())) << c.file;
    for (const XmlDocumentPtr& doc : {items->docRaw(), items->docGroup()}) {
      EXPECT_EQ(kFirstReadingText, root_attribute(doc, "time")) << c.file;
      EXPECT_EQ("(none)", root_attribute(doc, "status")) << c.file;
    }
    // Only the first pass reported; the progress object is back in place.
    EXPECT_EQ((std::vector<std::string>{"image:" + source + "?image=1", "file:" + source}), callback->entries) << c.file;
    EXPECT_EQ(callback, items->Callback()) << c.file;
    // The log is the retry's, followed by the first pass's CHECK line.
    EXPECT_EQ((std::vector<std::string>{"header", "  BUILD: . mSec", "  START: . mSec", "  WRITE: . mSec",
                                        "  CHECK: . mSec", "  CHECK: . mSec"}),
              log_lines(items->Log()))
        << c.file;
  }
}

// A cancel in the first pass stands: no retry, and the first pass's lists
// come back marked as cancelled.
TEST_F(CheckBuildTest, CancelledFirstPassIsNotRetried) {
  make_scan_folder();
  const std::string source = env_.path("scan/a_f.tif");
  auto items = configured(config_with_rule("_f:_r"));
  auto callback = std::make_shared<RecordingCallback>();
  callback->decide = [](const std::string&) { return Variant(true); };
  items->set_Callback(callback);
  const std::string list = items->BuildList(source, EGrouping::Check);
  const std::string stamp = std::string(R"(time=")") + kFirstReadingText + R"(" status="AbortedByUser")";
  EXPECT_EQ(std::string(kDeclaration) + "<OxImageList " + stamp + "/>", list);
  EXPECT_EQ(env_.expand(std::string(kDeclaration) + "<OxImageList " + stamp +
                        R"(><start><file path="$R/scan/a_f.tif" images="1"><image path="$R/scan/a_f.tif?image=1"/></file></start></OxImageList>)"),
            items->docRaw()->xml());
  EXPECT_FALSE(any_request_mentions(env_.engine(), "a_r.tif")) << "the folder was not walked";
  EXPECT_EQ(callback, items->Callback());
}

// Restores the working folder when it goes.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// A relative source without parent folder text has no folder to build again
// and keeps its own list; with a folder part, the retry walks that folder.
TEST_F(CheckBuildTest, RelativeSourcesAndTheRetry) {
  env_.make_folder("scan");
  for (const char* name : {"a_f.tif", "a_r.tif"}) {
    env_.make_file(std::string("scan/") + name);
    for (const std::string& path : {std::string(name), std::string("scan/") + name}) {
      env_.engine().answer("TiffInfoXml[" + path + "]", ScriptedInfo::file_answer(1));
      env_.engine().answer("TiffInfoXml[" + path + "?1]", ScriptedInfo::page_answer(1, 1, 1));
    }
  }
  static const struct {
    const char* working;
    const char* source;
    std::vector<std::string> checks;
    size_t raw_files;
    const char* raw_file;  // one "file" path of docRaw
  } cases[] = {
      {"scan", "a_f.tif", {}, 1, "a_f.tif"},
      {"", "scan/a_f.tif", {"scan/a_f.tif?image=1: front=scan/a_f.tif?image=1 rear=scan/a_r.tif?image=1"}, 2,
       "scan/a_r.tif"},
  };
  for (const auto& c : cases) {
    const WorkingFolder working(env_.path(c.working));
    env_.engine().clear_records();
    auto items = configured(config_with_rule("_f:_r"));
    items->BuildList(c.source, EGrouping::Check);
    EXPECT_EQ(c.checks, checks_of(items->docGroup(), env_.root())) << c.source;
    EXPECT_EQ(c.raw_files, items->docRaw()->selectNodes("//file").size()) << c.source;
    bool listed = false;
    for (const XmlNodePtr& file : items->docRaw()->selectNodes("//file")) {
      listed = listed || file->getAttribute("path").value_or("") == c.raw_file;
    }
    EXPECT_TRUE(listed) << c.source << ": " << items->docRaw()->xml();
  }
}

// The retry's walk fails (the host's message loop throws when the walk
// yields to it while gathering names): the error reaches the host, and the
// host's progress object is in place again.
TEST_F(CheckBuildTest, FailingRetryPutsTheProgressObjectBack) {
  env_.image_file("scan/a_f.tif", 1);
  for (int i = 0; i < 99; ++i) env_.make_file("scan/other" + std::to_string(i) + ".tif");
  auto items = configured(config_with_rule("_f:_r", "<IncludeFiles>*.tif</IncludeFiles>"));
  auto callback = std::make_shared<RecordingCallback>();
  items->set_Callback(callback);
  set_yield_hook([] { throw Error(kHostClosed, "Host", "the host is closing"); });
  EXPECT_EQ(kHostClosed, support::error_of([&] { items->BuildList(env_.path("scan/a_f.tif"), EGrouping::Check); }));
  EXPECT_EQ(callback, items->Callback());
  EXPECT_EQ(nullptr, items->docGroup());

  set_yield_hook(nullptr);
  callback->entries.clear();
  items->BuildList(env_.path("scan/a_f.tif"), EGrouping::Check);
  EXPECT_FALSE(callback->entries.empty()) << "the next build reports to the host again";
}

}  // namespace
}  // namespace oxitems
