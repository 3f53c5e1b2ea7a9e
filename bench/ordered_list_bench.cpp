// Micro-benchmark of the ordered list's key index: 100,000 keyed adds, and a
// key lookup in lists of 1,000 and 100,000 items. A lookup must cost about
// the same at both sizes (a hash probe, no scan); the goal is at most 3x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "oxitems/variant.hpp"
#include "util/ordered_list.hpp"

namespace oxitems {
namespace {

std::vector<std::string> make_keys(int count) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(count));
  char buffer[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(buffer, sizeof buffer, "Batch%03d/Scan%06d.TIF", i % 97, i);
    keys.emplace_back(buffer);
  }
  return keys;
}

void BM_KeyedAdd(benchmark::State& state) {
  const auto keys = make_keys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    OrderedList<Variant> list;
    for (const auto& key : keys) list.add(Variant(key), key);
    benchmark::DoNotOptimize(list.count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyedAdd)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_KeyLookup(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto keys = make_keys(count);
  OrderedList<Variant> list;
  for (const auto& key : keys) list.add(Variant(key), key);
  // Look keys up in another letter case, spread over the whole list.
  std::vector<std::string> probes;
  for (int i = 0; i < 1000; ++i) {
    std::string probe = keys[static_cast<size_t>((static_cast<int64_t>(i) * 7919) % count)];
    for (char& c : probe) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    probes.push_back(std::move(probe));
  }
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&list.item(probes[next]));
    next = next + 1 == probes.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyLookup)->Arg(1000)->Arg(100000);

}  // namespace
}  // namespace oxitems

BENCHMARK_MAIN();
