// Tests of the run of a whole settings text: cutting at CR LF only, stopping at
// "exit", the reset to the defaults (engine settings included) before the first
// line, one host yield per line, the four log lines with their timings on a
// fake clock, failures that end the run, and the tree build that runs SpecStr.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/clock.hpp"
#include "runtime/thread_state.hpp"
#include "support/error_of.hpp"
#include "support/scripted_engine.hpp"
#include "util/log.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

// The fake monotonic clock: it moves only when a test moves it.
int64_t g_now = 0;
int64_t fake_clock() { return g_now; }
constexpr int64_t kMs = 1000000;

class SettingsText : public ::testing::Test {
 protected:
  void SetUp() override {
    set_regional_settings(RegionalSettings::united_states());
    set_monotonic_source_for_testing(&fake_clock);
    g_now = 1000 * kMs;
    reset_thread_state_for_testing();
    engine_ = support::make_scripted_info();
    current_thread_state().gEngineInfo = engine_;
    yields_ = 0;
    set_yield_hook([this] {
      ++yields_;
      g_now += ms_per_line_ * kMs;
    });
    spec_ = std::make_unique<PageListSpec>();
    InitLog();
  }
  void TearDown() override {
    spec_.reset();
    set_yield_hook(nullptr);
    set_monotonic_source_for_testing(nullptr);
    reset_thread_state_for_testing();
  }

  std::string join(const OrderedList<std::string>& list) {
    std::string out;
    for (const std::string& item : list) out += (out.empty() ? "" : "|") + item;
    return out;
  }

  std::shared_ptr<support::ScriptedInfo> engine_;
  std::unique_ptr<PageListSpec> spec_;
  int yields_ = 0;
  int64_t ms_per_line_ = 0;
};

TEST_F(SettingsText, LinesAreCutAtCrLfOnly) {
  static const struct {
    const char* text;
    int yields;         // one per line run
    const char* incl;   // cIncl afterwards
    bool sub;           // bSub afterwards
  } cases[] = {
      {"", 0, "", true},
      {"Incl=a\r\n\r\nIncl=b", 3, "a|b", true},
      {"Incl=a\r\n", 1, "a", true},
      {"Incl=a\r\n\r\n", 2, "a", true},
      {"\r\n", 1, "", true},
      {"Sub=0\nPages=2", 1, "", true},      // a lone LF stays in the line
      {"Sub=0\rIncl=a", 1, "", true},       // so does a lone CR
      {"Sub=0\r\nSub=1\n\r\n", 2, "", false},  // "1\n" is no word
      {"Sub=0\r\nexit\r\nIncl=x", 1, "", false},
      {"Incl=a\r\nEXIT now\r\n", 1, "a", true},
      {" exit\r\nSub=0", 2, "", false},     // an indented exit is no exit
      {"# Sub=0\r\n;Incl=x\r\nIncl=y", 3, "y", true},
      {"  Incl=a  \r\n\tIncl=b", 2, "a", true},
  };
  for (const auto& c : cases) {
    yields_ = 0;
    spec_->ParseSpec(c.text, nullptr);
    EXPECT_EQ(c.yields, yields_) << c.text;
    EXPECT_EQ(c.incl, join(spec_->cIncl)) << c.text;
    EXPECT_EQ(c.sub, spec_->bSub) << c.text;
  }
}

TEST_F(SettingsText, RunsFromTheDefaultsAndPushesTheEngineSettingsFirst) {
  spec_->ParseLine("Sub=0", nullptr);
  spec_->ParseLine("Incl=*.tif", nullptr);
  spec_->ParseLine("Pages=2", nullptr);
  spec_->bTimeInfo = true;
  spec_->bContinue = false;
  engine_->clear_records();

  spec_->ParseSpec("Levels=2\r\nMinPdfWidth=100", nullptr);
  EXPECT_TRUE(spec_->bSub);
  EXPECT_TRUE(spec_->cIncl.empty());
  EXPECT_TRUE(spec_->cPagesStart.empty());
  EXPECT_FALSE(spec_->bTimeInfo);
  EXPECT_TRUE(spec_->bContinue);
  EXPECT_EQ(2, spec_->nLevelLimit);
  EXPECT_EQ(100, spec_->dMinPdfWidth);
  // Sent once, before the lines: the width line changes the field only.
  const std::vector<std::string> calls = {"OptionA=1", "OptionB=0", "MinPdfHeight=-98765",
                                          "MinPdfWidth=-98765"};
  EXPECT_EQ(calls, engine_->option_calls());
}

TEST_F(SettingsText, TheArgumentWinsOverSpecStrWhichStaysAsItIs) {
  spec_->CreateFromString("Levels=3\r\nSub=no");
  spec_->CreateFromFile("/nonexistent/spec.txt");
  spec_->SaveToFile("/nonexistent/spec.txt");
  EXPECT_EQ("Levels=3\r\nSub=no", spec_->SpecStr);

  spec_->ParseSpec("", nullptr);
  EXPECT_EQ(3, spec_->nLevelLimit);
  EXPECT_FALSE(spec_->bSub);

  spec_->ParseSpec("Levels=4", nullptr);
  EXPECT_EQ(4, spec_->nLevelLimit);
  EXPECT_TRUE(spec_->bSub);
  EXPECT_EQ("Levels=3\r\nSub=no", spec_->SpecStr);
}

TEST_F(SettingsText, LogsThePhaseTimersAndTheRunsOwnDuration) {
  // The file processing's timers are printed as they stand, neither stopped
  // nor reset: a paused 1.5 ms, and a running timer's finished periods only.
  spec_->oFilesTimer = std::make_shared<CPerfTimer>();
  spec_->oFilesTimer->DoStart();
  g_now += 1500000;
  spec_->oFilesTimer->DoPause();
  spec_->oPagesTimer = std::make_shared<CPerfTimer>();
  spec_->oPagesTimer->DoStart();

  ms_per_line_ = 2;
  spec_->ParseSpec("Sub=0\r\nLevels=1\r\nIncl=a", nullptr);
  EXPECT_EQ(
      "Processing Files: 1.5\r\n"
      "Processing Pages: .\r\n"
      "Processing IclItem: .\r\n"
      "Total ParseSpec: 6.\r\n",
      GetLog());

  // The next run's total starts from zero; an exit line still logs.
  InitLog();
  ms_per_line_ = 5;
  spec_->ParseSpec("Sub=0\r\nexit\r\nIncl=a", nullptr);
  EXPECT_EQ(
      "Processing Files: 1.5\r\n"
      "Processing Pages: .\r\n"
      "Processing IclItem: .\r\n"
      "Total ParseSpec: 5.\r\n",
      GetLog());
}

TEST_F(SettingsText, AnEmptyRunStillLogs) {
  spec_->ParseSpec("", nullptr);
  EXPECT_EQ(
      "Processing Files: .\r\n"
      "Processing Pages: .\r\n"
      "Processing IclItem: .\r\n"
      "Total ParseSpec: .\r\n",
      GetLog());
}

TEST_F(SettingsText, AFailingLineEndsTheRunWithoutLogLines) {
  ms_per_line_ = 3;
  EXPECT_EQ(err::kOverflow, support::error_of([&] { spec_->ParseSpec("Levels=5\r\nLevels=1e12\r\nSub=0", nullptr); }));
  EXPECT_EQ(5, spec_->nLevelLimit);
  EXPECT_TRUE(spec_->bSub);
  EXPECT_EQ("", GetLog());

  // The failed run's period does not leak into the next run's total.
  g_now += 1000 * kMs;
  ms_per_line_ = 2;
  spec_->ParseSpec("Sub=0", nullptr);
  EXPECT_EQ("Total ParseSpec: 2.\r\n", GetLog().substr(GetLog().find("Total")));
}

TEST_F(SettingsText, AFailingEngineEndsTheRunBeforeAnyLine) {
  reset_thread_state_for_testing();  // no engine on the thread
  EXPECT_EQ(err::kObjectNotSet, support::error_of([&] { spec_->ParseSpec("Sub=0", nullptr); }));
  EXPECT_TRUE(spec_->bSub);
  EXPECT_EQ(0, yields_);
}

TEST_F(SettingsText, TheTreeBuildRunsTheSettingsOwnText) {
  auto tree = std::make_shared<PathNodes>();
  tree->Spec()->CreateFromString("Sub=0\r\nPages=2-4\r\nexit\r\nLevels=9");
  tree->Build();
  const std::shared_ptr<PageListSpec>& spec = tree->Spec();
  EXPECT_FALSE(spec->bSub);
  EXPECT_EQ(1, spec->cPagesStart.count());
  EXPECT_EQ(0, spec->nLevelLimit);
  ASSERT_NE(nullptr, tree->start);
  EXPECT_EQ(tree, spec->oPathNodes.lock());
  ASSERT_NE(nullptr, tree->xDoc);
  EXPECT_NE(nullptr, tree->xDoc->selectSingleNode("/OxImageList/start"));
  EXPECT_NE(std::string::npos, GetLog().find("Total ParseSpec: "));
}

}  // namespace
}  // namespace oxitems
