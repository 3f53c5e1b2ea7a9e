// Cost of growing the path tree as a limited walk does: every page node is
// followed by Stat. With the running tally each Stat is constant, so the time
// per node stays flat as the tree grows; the full recount beside it (what Stat
// would cost by walking the tree) grows with the tree.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "runtime/thread_state.hpp"
#include "support/scripted_engine.hpp"

namespace {

using oxitems::PathNodes;

constexpr int kPagesPerFile = 4;

// A tree with its settings, against an engine that knows nothing, without file
// times, so only the tree's own work is measured.
std::shared_ptr<PathNodes> new_tree() {
  oxitems::current_thread_state().gEngineInfo = oxitems::support::make_scripted_info();
  auto nodes = std::make_shared<PathNodes>();
  nodes->Init();
  nodes->Spec()->bFileInfo = false;
  return nodes;
}

// grow adds `files` file nodes with their pages under one folder, calling
// `count` after every page.
template <class Count>
void grow(PathNodes& nodes, int files, Count count) {
  auto folder = nodes.AddPathNode(nodes.start, "/batch", oxitems::kNodeFolder);
  for (int f = 0; f < files; ++f) {
    auto file = nodes.AddPathNode(folder, "scan" + std::to_string(f) + ".tif", oxitems::kNodeFile);
    for (int p = 1; p <= kPagesPerFile; ++p) {
      nodes.AddPathNode(file, std::to_string(p), oxitems::kNodeImage);
      count(nodes);
    }
  }
}

void BM_TreeWithStatAfterEveryPage(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto nodes = new_tree();
    grow(*nodes, files, [](PathNodes& n) { n.Stat(); });
    benchmark::DoNotOptimize(nodes->nPages);
  }
  state.SetItemsProcessed(state.iterations() * files * (kPagesPerFile + 1));
}
BENCHMARK(BM_TreeWithStatAfterEveryPage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TreeWithFullRecountAfterEveryPage(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto nodes = new_tree();
    grow(*nodes, files, [](PathNodes& n) {
      PathNodes scratch;
      n.start->Stat(scratch);
      benchmark::DoNotOptimize(scratch.nPages);
    });
  }
  state.SetItemsProcessed(state.iterations() * files * (kPagesPerFile + 1));
}
BENCHMARK(BM_TreeWithFullRecountAfterEveryPage)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
