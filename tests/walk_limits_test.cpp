// walk_limits_test.cpp
//
// The walk at the edges of what a host can hand it: a tree as deep as Linux
// paths allow, built, rebuilt and released on a thread with a small stack
// (and a path tree deeper than any path, closed and released there too),
// and sources that lie on the kernel's pseudo file systems, which get their
// folder element with nothing below it. The two pseudo-file-system cases are
// the only tests that read outside their own scratch tree; they run in a
// child process under a time limit, so a walk that wanders into the kernel's
// tables fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "items/ox_items.hpp"
#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "runtime/thread_state.hpp"
#include "support/build_fixture.hpp"
#include "support/real_build.hpp"
#include "runtime/pseudo_file_system.hpp"

namespace oxitems {
namespace {

using Outline = std::vector<std::string>;

constexpr size_t kSmallStack = 256 << 10;  // a host thread of 256 KiB

// walk_source walks `source` with one "Path=" line on the tree `nodes`, as a
// build does: a new document and first node, then the walk.
void walk_source(PathNodes& nodes, const std::string& source) {
  nodes.Init();
  nodes.Spec()->ParseLine("Path=" + source, nodes.start);
}

// The walk, the tree's release and the list's markup keep their open levels
// off the call stack.
TEST(WalkLimits, ADeepTreeIsBuiltRebuiltAndReleasedOnASmallStack) {
  support::RealBuildEnvironment env("oxitems-deep");
  const Outline expected = support::make_deep_tree(env.root(), 2000, false);
  ASSERT_GT(expected.size(), 1900u) << "the scratch folder's path is too long for this case";
  support::run_real_builds_with_stack(kSmallStack, [&] {
    bind_engine_for_thread();
    auto callback = std::make_shared<support::ElementCallback>();
    current_thread_state().gCallback = callback;
    auto nodes = std::make_shared<PathNodes>();
    // The second walk on the same tree releases the first tree as it starts.
    for (int round = 1; round <= 2; ++round) {
      callback->calls = 0;
      walk_source(*nodes, env.root());
      EXPECT_EQ(expected, support::list_outline(nodes->xDoc, env.root())) << "round " << round;
      EXPECT_EQ(static_cast<int64_t>(expected.size()) + 1, callback->calls) << "every folder, the file and its page";
    }
    nodes.reset();  // the last owner: the whole tree goes here
  });
  // The same through the public build: the list text is written, and the
  // second build releases the first build's tree.
  support::run_real_builds_with_stack(kSmallStack, [&] {
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml("<OxItems/>");
    for (int round = 1; round <= 2; ++round) {
      const std::string list = items->BuildList(env.root());
      auto document = XmlDocument::create();
      ASSERT_TRUE(document->loadXML(list)) << "round " << round;
      EXPECT_EQ(expected, support::list_outline(document, env.root())) << "round " << round;
    }
    items.reset();
  });
  // A path tree deeper than any path the walk can open, made node by node:
  // closed and dropped by the next Init, then released with its owner.
  support::run_real_builds_with_stack(kSmallStack, [&] {
    bind_engine_for_thread();
    auto nodes = std::make_shared<PathNodes>();
    for (int round = 1; round <= 2; ++round) {
      nodes->Init();
      std::shared_ptr<PathNode> node = nodes->start;
      for (int level = 0; level < 5000 && node; ++level) node = nodes->AddPathNode(node, "d", kNodeFolder);
      nodes->Stat();
      EXPECT_EQ(5000, nodes->nDirs) << "round " << round;
    }
    nodes.reset();
  });
}

// walk_in_child walks `source` with two levels and a file limit in a child
// process that is killed after 10 seconds; the child checks the document
// and the callbacks and answers through its exit status.
void walk_in_child(const std::string& source) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10);
    bool alone = false;
    bool reported = false;
    try {
      support::BuildEnvironment env;  // clock and settings pinned; the engine is never asked
      bind_engine_for_thread();
      auto callback = std::make_shared<support::RecordingCallback>();
      current_thread_state().gCallback = callback;
      auto nodes = std::make_shared<PathNodes>();
      PageListSpec& spec = *nodes->Spec();
      spec.bTimeInfo = true;
      for (const char* line : {"Levels=2", "MaxFiles=5"}) spec.ParseLine(line, nullptr);
      walk_source(*nodes, source);
      const XmlNodePtr start = nodes->xDoc->documentElement()->firstChild();
      const XmlNodePtr folder = start ? start->firstChild() : nullptr;
      alone = folder && folder->nodeName() == "folder" && !folder->nextSibling() && !folder->firstChild() &&
              folder->getAttribute("path").value_or("") == source && folder->getAttribute("TimeMS").has_value();
      reported = callback->entries == std::vector<std::string>{"folder:" + source};
      if (!alone || !reported) std::fprintf(stderr, "%s\n", nodes->xDoc->xml().c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    std::fflush(stderr);
    ::_exit(alone && reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << source << ": the walk did not end within 10 seconds";
  EXPECT_EQ(0, WEXITSTATUS(status)) << source << ": more than the folder element, or no single folder callback";
}

TEST(WalkLimits, ASourceOnAPseudoFileSystemGetsItsFolderElementAlone) {
  for (const char* source : {"/proc/self", "/sys/kernel"}) {
    SCOPED_TRACE(source);
    struct stat st {};
    if (::stat(source, &st) != 0 || !is_pseudo_file_system(source)) {
      std::printf("[ skipped  ] %s is not on a pseudo file system here\n", source);
      continue;
    }
    walk_in_child(source);
  }
  // Links are followed: the root folder seen through /proc is no pseudo
  // file system, and is walked as "/" would be.
  EXPECT_FALSE(is_pseudo_file_system("/proc/self/root"));
}

}  // namespace
}  // namespace oxitems
