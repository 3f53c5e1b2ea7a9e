// threads_test.cpp
//
// Eight threads, each with its own OxItems and its own tree, building at
// once over files read by the real engine. Each thread binds its own engine,
// keeps its own progress object, cancel flag and log, so every thread's list,
// callbacks and log must be exactly what the same build gives alone. Built
// and run under the thread sanitizer in a build of its own as well.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oxitems/oxitems.hpp"
#include "support/build_fixture.hpp"
#include "support/icl_writer.hpp"
#include "support/real_build.hpp"
#include "support/scratch_folder.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

using support::ElementCallback;
using support::element_entry;

constexpr int kThreads = 8;
constexpr int kRounds = 10;  // builds per thread, so that they overlap

// make_tree writes thread k's tree: k + 2 TIFF files of varied page counts,
// a sub-folder for odd k, and an X9.37 file for k divisible by 3.
void make_tree(const std::string& root, int k) {
  for (int f = 0; f < k + 2; ++f) support::write_pages(root + "/f" + std::to_string(f) + ".tif", 1 + (f + k) % 4);
  if (k % 2 == 1) support::write_pages(root + "/sub/s" + std::to_string(k) + ".tif", k);
  if (k % 3 == 0) {
    support::IclSampleOptions options;
    options.items = support::icl_generated_items(static_cast<size_t>(k + 1), static_cast<uint32_t>(k));
    support::write_icl_file(root + "/cash.x9", support::icl_sample_file(options));
  }
}

// What one build gives: the list without its time, the reported entries,
// and the lines of the log that do not hold timings.
struct Outcome {
  std::string list;
  std::vector<std::string> entries;
  std::vector<std::string> log_lines;
  bool operator==(const Outcome&) const = default;
};

std::vector<std::string> log_shape(const std::string& log) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end = log.find("\r\n"); end != std::string::npos; end = log.find("\r\n", begin)) {
    const std::string line = log.substr(begin, end - begin);
    lines.push_back(line.starts_with("==") ? "header" : line.substr(0, line.find(':')));
    begin = end + 2;
  }
  if (begin != log.size()) lines.push_back("unterminated: " + log.substr(begin));
  return lines;
}

// build_once builds `root` on a new OxItems of the calling thread. Odd
// threads cancel at their second file, so a cancel on one thread must not
// reach any other.
Outcome build_once(const std::string& root, int k) {
  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml("<OxItems/>");
  auto callback = std::make_shared<ElementCallback>();
  Outcome outcome;
  int files = 0;
  callback->on_element = [&](Variant& element) {
    const std::string entry = element_entry(element);
    outcome.entries.push_back(entry);
    if (entry.starts_with("file:")) ++files;
    return Variant(k % 2 == 1 && files == 2);
  };
  items->set_Callback(callback);
  outcome.list = support::without_time(items->BuildList(root));
  outcome.log_lines = log_shape(items->Log());
  items->set_Callback(nullptr);
  return outcome;
}

TEST(Threads, EightThreadsBuildTheirOwnTreesAtOnce) {
  support::pin_process_for_real_builds();
  support::pin_thread_for_real_builds();
  std::vector<std::unique_ptr<support::ScratchFolder>> trees;
  std::vector<Outcome> alone;
  for (int k = 0; k < kThreads; ++k) {
    trees.push_back(std::make_unique<support::ScratchFolder>("oxitems-thread"));
    make_tree(trees.back()->path(), k);
    alone.push_back(build_once(trees.back()->path(), k));
  }
  // The references themselves must show what the threads are checked for.
  for (int k = 0; k < kThreads; ++k) {
    EXPECT_EQ(k % 2 == 1, alone[k].list.find("status=\"AbortedByUser\"") != std::string::npos) << k;
    EXPECT_EQ((std::vector<std::string>{"header", "  BUILD", "  START", "  WRITE", "  CHECK"}), alone[k].log_lines);
  }
  support::release_thread_after_real_builds();

  std::vector<std::vector<Outcome>> seen(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      support::pin_thread_for_real_builds();
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) seen[k].push_back(build_once(trees[k]->path(), k));
      support::release_thread_after_real_builds();
    });
  }
  for (std::thread& t : threads) t.join();

  for (int k = 0; k < kThreads; ++k) {
    ASSERT_EQ(static_cast<size_t>(kRounds), seen[k].size());
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(alone[k].list, seen[k][round].list) << "thread " << k << " round " << round;
      EXPECT_EQ(alone[k].entries, seen[k][round].entries) << "thread " << k << " round " << round;
      EXPECT_EQ(alone[k].log_lines, seen[k][round].log_lines) << "thread " << k << " round " << round;
    }
  }
}

}  // namespace
}  // namespace oxitems
