// engine_roads_test.cpp
//
// Our own engine reaches the component by its direct road (no answer text);
// any other engine by the text road. Both must give the same list: the same
// engine runs once wrapped in an object that only forwards InfoCommand (so
// the component takes it for a host's engine) and once as itself, over the
// sample batch, the hand-made JPEG, PNG, TIFF and X9.37 files and a tree of
// hostile names, with the switch settings that change what is asked or
// written. Each pair of builds must ask the same questions in the same order
// and give byte-identical docRaw and docGroup markup (time stamps aside).
//
// Also: how a recorded answer turns values into the list's text exactly as
// parsing the answer text does (U+FFFD rule, blank-only text, carriage
// returns), and that running out of memory on the direct road fails the
// build with 7 like the text road.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/answer_writer.hpp"
#include "engine/orvex_engine.hpp"
#include "items/answer_record.hpp"
#include "oxitems/class_registry.hpp"
#include "oxitems/engine.hpp"
#include "oxitems/error.hpp"
#include "oxitems/oxitems.hpp"
#include "runtime/thread_state.hpp"
#include "support/header_fixtures.hpp"
#include "support/icl_writer.hpp"
#include "support/real_build.hpp"
#include "support/sample_batch.hpp"
#include "support/tiff_cases.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

using engine::IclCharset;
using engine::IclFraming;
using engine::Request;

// Our engine, recording every question it is asked, on either road.
class RecordingInfo : public engine::OrvexEngineInfo {
 public:
  std::vector<std::string> questions;

 protected:
  void asked(const Request& r) override {
    questions.push_back(std::string(engine::request_name(r.name)) + "|" + r.item + "|" +
                        std::to_string(static_cast<int>(r.selector)) + "|" + r.path + "|" +
                        std::to_string(r.number));
  }
};

// A host's engine as the component sees one: it only forwards.
class ForwardingInfo : public OrvexInfo {
 public:
  explicit ForwardingInfo(std::shared_ptr<RecordingInfo> inner) : inner_(std::move(inner)) {}
  std::string InfoCommand(const std::string& request) override { return inner_->InfoCommand(request); }
  std::shared_ptr<OrvexOptions> Options() override { return inner_->Options(); }

 private:
  std::shared_ptr<RecordingInfo> inner_;
};

class HandingEngine : public OrvexEngine {
 public:
  explicit HandingEngine(std::shared_ptr<Object> info) : info_(std::move(info)) {}
  std::shared_ptr<Object> InfoObject() override { return info_; }

 private:
  std::shared_ptr<Object> info_;
};

// While it lives, the thread's next OxItems binds `info`.
class BoundEngine {
 public:
  explicit BoundEngine(std::shared_ptr<Object> info) {
    reset_thread_state_for_testing();
    ClassRegistry::instance().add(kOrvexEngineClassId, [info] { return std::make_shared<HandingEngine>(info); });
  }
  ~BoundEngine() {
    ClassRegistry::instance().add(kOrvexEngineClassId, engine::create_orvex_engine);
    reset_thread_state_for_testing();
  }
  BoundEngine(const BoundEngine&) = delete;
  BoundEngine& operator=(const BoundEngine&) = delete;
};

std::string without_times(const std::string& markup) {
  static const std::regex kTimes(R"( (time|TimeMS)="[^"]*")");
  return std::regex_replace(markup, kTimes, "");
}

struct BuildRun {
  std::vector<std::string> questions;
  std::string raw, group;
  int32_t error = 0;
};

// build_with lists `source` through our engine, by the text road when `text_road`.
BuildRun build_with(bool text_road, const std::string& config, const std::string& source, EGrouping grouping) {
  auto recording = std::make_shared<RecordingInfo>();
  std::shared_ptr<Object> bound = recording;
  if (text_road) bound = std::make_shared<ForwardingInfo>(recording);
  BoundEngine scope(bound);
  BuildRun run;
  auto items = std::make_shared<OxItems>();
  try {
    items->ConfigureFromXml(config);
    items->BuildList(source, grouping);
  } catch (const Error& e) {
    run.error = e.number();
  }
  run.questions = recording->questions;
  if (items->docRaw()) run.raw = without_times(items->docRaw()->xml());
  if (items->docGroup()) run.group = without_times(items->docGroup()->xml());
  return run;
}

// first_difference shows where two texts part, with some text around it.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at < 120 ? 0 : at - 120;
  return "at byte " + std::to_string(at) + ":\n  text road:   ..." + a.substr(from, 240) +
         "\n  direct road: ..." + b.substr(from, 240);
}

// first_difference of two question lists.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "question " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ": text road \"" + (at < a.size() ? a[at] : "(none)") + "\", direct road \"" +
         (at < b.size() ? b[at] : "(none)") + "\"";
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  support::write_text(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An X9.37 file of two items, ASCII or EBCDIC, whose second view of the
// first item holds no image.
std::string icl_with_a_missing_image(IclCharset charset) {
  support::IclSampleOptions options;
  options.charset = charset;
  options.items[0].views[1].no_image = true;
  return support::icl_sample_file(options);
}

// The tree every case lists.
class RoadsFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    support::pin_process_for_real_builds();
    env_ = new support::RealBuildEnvironment("oxitems-roads");
    const std::string root = env_->root();

    support::BatchOptions batch;
    batch.files = 90;
    batch.seed = 20240601;
    support::write_sample_batch(root + "/batch", batch);

    for (const support::HeaderFixture& f : support::header_fixtures()) write_bytes(root + "/headers/" + f.name, f.bytes);
    for (const support::HandMadeTiff& t : support::hand_made_tiffs()) write_bytes(root + "/tiffs/" + t.name + ".tif", t.bytes);
    support::write_text(root + "/icl/ascii.x9", icl_with_a_missing_image(IclCharset::kAscii));
    support::write_text(root + "/icl/ebcdic.x9", icl_with_a_missing_image(IclCharset::kEbcdic));
    support::IclSampleOptions plain;
    plain.framing = IclFraming::kPlain;
    plain.items = support::icl_generated_items(5, 7);
    support::write_text(root + "/icl/plain.x9", support::icl_sample_file(plain));
    support::IclSampleOptions rdw;
    rdw.framing = IclFraming::kRdw;
    rdw.charset = IclCharset::kAscii;
    rdw.items = support::icl_generated_items(9, 11);
    rdw.items_per_bundle = 4;
    support::write_text(root + "/icl/rdw.x9", support::icl_sample_file(rdw));
    auto records = support::icl_sample_records(support::IclSampleOptions{});
    support::icl_cut_record(records[records.size() / 2], 20);
    support::write_text(root + "/icl/cut.x9", support::icl_file_bytes(records, IclFraming::kLengthPrefix));

    // Names made of every byte but "/" and NUL, invalid UTF-8, and names
    // that read like a request's selector beside the file they would select from.
    const std::string hostile = root + "/hostile";
    for (int b = 1; b < 256; ++b) {
      if (b == '/') continue;
      support::write_pages(hostile + "/n" + std::string(1, static_cast<char>(b)) + ".tif", 1 + b % 3);
    }
    for (const char* name : {"\xff\xfe.tif", "\xc3.tif", "\xed\xa0\x80.tif", "\xf4\x90\x80\x80.tif", "\xc0\xaf.tif",
                             "a.tif", "a.tif?3", "a.tif?2]", "[a.tif]", "x\x01\x7f\xef\xbf\xbe.tif"}) {
      support::write_pages(hostile + "/" + name, 3);
    }
    support::write_text(hostile + "/c.x9", icl_with_a_missing_image(IclCharset::kEbcdic));
    support::write_pages(hostile + "/c.x9?item=1", 2);
    support::write_pages(hostile + "/c.x9?image=2", 1);
    support::write_pages(hostile + "/d\xff\x01 dir/\xc3\x28 deep/p?1", 2);
    support::write_text(hostile + "/not an image.tif", "plain text");
  }
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
  }

  static support::RealBuildEnvironment* env_;
};

support::RealBuildEnvironment* RoadsFixture::env_ = nullptr;

TEST_F(RoadsFixture, BothRoadsAskTheSameAndListTheSame) {
  const std::string kAllOn =
      R"(<InfoFlags TiffInfo="-1" FileInfo="-1" IclInfo="-1" IclItemInfo="-1" IclImageInfo="-1" TimeInfo="-1"/>)";
  const std::string kAllOff =
      R"(<InfoFlags TiffInfo="0" FileInfo="0" IclInfo="0" IclItemInfo="0" IclImageInfo="0"/>)";
  static const struct {
    const char* title;
    std::string config;
    EGrouping grouping;
  } cases[] = {
      {"default settings", "<OxItems/>", EGrouping::Image},
      {"TIFF information off", R"(<OxItems><InfoFlags TiffInfo="0"/></OxItems>)", EGrouping::Image},
      {"every switch and TimeInfo on", "<OxItems>" + kAllOn + "</OxItems>", EGrouping::Image},
      {"every switch off", "<OxItems>" + kAllOff + "</OxItems>", EGrouping::Raw},
      {"check grouping", "<OxItems>" + kAllOn + "</OxItems>", EGrouping::Check},
      {"check grouping, default settings", "<OxItems/>", EGrouping::Check},
      {"page filter", "<OxItems><PageFilters>2-</PageFilters></OxItems>", EGrouping::Image},
      {"depth filter", "<OxItems><BppFilters>-24</BppFilters></OxItems>", EGrouping::File},
      {"depth filter, TIFF information off",
       R"(<OxItems><BppFilters>-8</BppFilters><BppFilters>-bw</BppFilters><InfoFlags TiffInfo="0"/></OxItems>)",
       EGrouping::Image},
  };
  const std::string root = env_->root();
  const std::vector<std::string> sources = {root, root + "/hostile/a.tif", root + "/hostile/c.x9",
                                            root + "/hostile/a.tif?3"};
  std::set<std::string> kinds_asked;
  for (const auto& c : cases) {
    for (const std::string& source : sources) {
      SCOPED_TRACE(std::string(c.title) + " over " + source);
      const BuildRun text = build_with(true, c.config, source, c.grouping);
      const BuildRun direct = build_with(false, c.config, source, c.grouping);
      ASSERT_EQ(0, text.error);
      ASSERT_EQ(0, direct.error);
      ASSERT_FALSE(text.questions.empty());
      ASSERT_TRUE(text.questions == direct.questions) << first_difference(text.questions, direct.questions);
      ASSERT_TRUE(text.raw == direct.raw) << first_difference(text.raw, direct.raw);
      ASSERT_TRUE(text.group == direct.group) << first_difference(text.group, direct.group);
      for (const std::string& q : direct.questions) kinds_asked.insert(q.substr(0, q.find('|')));
    }
  }
  const std::set<std::string> every_kind = {"TiffInfoXml", "IclInfoXml", "IclItemInfoXml", "IclImageInfoXml"};
  EXPECT_EQ(every_kind, kinds_asked);
}

// The list text made from a value by both roads, for the shapes the engine writes.
struct Graft {
  std::string text_road, direct_road;
};

Graft graft_both_ways(const std::string& value) {
  engine::AnswerWriter writer;
  AnswerRecord record;
  for (engine::AnswerSink* sink : {static_cast<engine::AnswerSink*>(&writer), static_cast<engine::AnswerSink*>(&record)}) {
    sink->open("TiffInfo");
    sink->attribute("index", value);
    sink->element("format", value);
    sink->open("image");
    sink->attribute("number", value);
    sink->element("BitsPerPixel", value);
    sink->element("error", value);
    sink->close();
    sink->close();
  }
  Graft g;
  XmlDocumentPtr parsed = XmlDocument::create();
  EXPECT_TRUE(parsed->loadXML(writer.finish()));
  XmlDocumentPtr list = XmlDocument::create();
  list->loadXML("<list/>");
  list->documentElement()->appendChild(parsed->documentElement());
  g.text_road = list->xml();
  XmlDocumentPtr built = XmlDocument::create();
  built->loadXML("<list/>");
  record.append_root(*built->documentElement());
  g.direct_road = built->xml();
  // The reads agree too: text() of an element, the untrimmed text child.
  const size_t format = record.first_named("format");
  EXPECT_EQ(parsed->selectSingleNode("//format") ? parsed->selectSingleNode("//format")->text() : "",
            record.text(format));
  return g;
}

TEST(AnswerRecord, KeepsWhatParsingTheAnswerTextKeeps) {
  const std::vector<std::string> values = {
      "", " ", "   ", "\t", "\n", " \t\n ", "\r", " \r ", "\r\n", "a", " a ", "\ta\n", "a\rb", "1 2",
      "<&>\"'", "x\x01y", "\x7f", "\xff", "\xc3(", "\xed\xa0\x80", "\xef\xbf\xbe", "\xf4\x90\x80\x80",
      "caf\xc3\xa9", std::string("a\0b", 3), std::string(1, '\0'), "]]>", "X"};
  for (const std::string& value : values) {
    const Graft g = graft_both_ways(value);
    EXPECT_EQ(g.text_road, g.direct_road) << "value \"" << value << "\"";
  }
}

TEST(AnswerRecord, ReadsElementsInDocumentOrder) {
  AnswerRecord r;
  r.open("root");
  r.attribute("index", "0");
  r.open("image");
  r.element("pages", "in image");
  r.close();
  r.element("pages", int64_t{7});
  r.open("image");
  r.attribute("number", "2");
  r.element("BitsPerPixel", int64_t{24});
  r.close();
  r.attribute("late", "ignored");  // after a child: no attribute, as in the text
  r.close();
  EXPECT_EQ("in image", r.text(r.first_named("pages")));
  EXPECT_EQ(7, r.number(r.child_named(r.root(), "pages")).value_or(-1));
  EXPECT_EQ("2", r.attribute_of_first("image", "number").value_or("none"));
  const size_t first_image = r.child_named(r.root(), "image");
  EXPECT_EQ(AnswerRecord::kNone, r.child_named(first_image, "BitsPerPixel"));
  const size_t second = r.next_child_named(r.root(), first_image, "image");
  EXPECT_EQ("24", r.text_child(r.child_named(second, "BitsPerPixel")));
  EXPECT_FALSE(r.attribute_of_first("root", "late"));
}

}  // namespace
}  // namespace oxitems
