// The rear search over one folder's image store, as the check grouping runs
// it: fill a store with the folder's image paths, then ask for the rear of
// every key. Folders of 10,000 and 100,000 images (half fronts, half rears,
// two pages each) under name patterns and the odd/even mode; the cost per
// image must stay flat as the folder grows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "items/front_rear_name.hpp"
#include "oxitems/regional_settings.hpp"
#include "util/dictionary.hpp"

namespace oxitems {
namespace {

struct ImageElement : Object {};

std::vector<std::string> folder_paths(int64_t images) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<size_t>(images));
  char name[96];
  for (int64_t i = 0; static_cast<int64_t>(paths.size()) < images; ++i) {
    const char* side = i % 2 == 0 ? "front" : "rear";
    for (int page = 1; page <= 2 && static_cast<int64_t>(paths.size()) < images; ++page) {
      std::snprintf(name, sizeof name, "/batch/2024-06-11/Item%06lld_%s.tif?image=%d",
                    static_cast<long long>(i / 2), side, page);
      paths.push_back(name);
    }
  }
  return paths;
}

void run_folder(benchmark::State& state, KeyMode mode, const char* rule) {
  set_regional_settings(RegionalSettings::united_states());
  const std::vector<std::string> paths = folder_paths(state.range(0));
  std::vector<Variant> elements;
  elements.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) elements.emplace_back(std::make_shared<ImageElement>());
  CFrontRearName rules;
  rules.AddRule(rule);

  int64_t pairs = 0;
  for (auto _ : state) {
    clsDictionary store(mode);
    for (size_t i = 0; i < paths.size(); ++i) store.Add(paths[i], elements[i]);
    for (int32_t k = 1; k <= store.Keys().count(); ++k) {
      const Variant rear = rules.FindRearCol(k, store);
      pairs += rear.is_empty() ? 0 : 1;
    }
  }
  benchmark::DoNotOptimize(pairs);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
  state.counters["pairs"] = static_cast<double>(pairs) / static_cast<double>(state.iterations());
}

// The store fill alone, the part of a folder pass that is not the rear search.
void BM_StoreFill(benchmark::State& state) {
  const std::vector<std::string> paths = folder_paths(state.range(0));
  const Variant element(std::make_shared<ImageElement>());
  for (auto _ : state) {
    clsDictionary store;
    for (const std::string& path : paths) store.Add(path, element);
    benchmark::DoNotOptimize(store.Keys().count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_FindRearColPatterns(benchmark::State& state) { run_folder(state, KeyMode::kNoCase, "_front:_rear|odd/even"); }
void BM_FindRearColExactKeys(benchmark::State& state) { run_folder(state, KeyMode::kExact, "_front:_rear|odd/even"); }

BENCHMARK(BM_StoreFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_FindRearColPatterns)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_FindRearColExactKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
}  // namespace oxitems

BENCHMARK_MAIN();
