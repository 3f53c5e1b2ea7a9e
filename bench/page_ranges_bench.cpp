// Micro-benchmark of the page filter. Goals: the first-page filter ("1")
// costs the same on a file of 1,000 and of 1,000,000 pages (no page loop);
// a file of 40,000 pages under 1 and under 1,000 ranges costs about the same
// per page (pages plus ranges, never pages times ranges); reading a filter of
// 1,000 items, done once per configuration, costs a few microseconds per item.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "items/page_list_spec.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/thread_state.hpp"
#include "support/scripted_engine.hpp"

namespace oxitems {
namespace {

std::unique_ptr<PageListSpec> make_spec() {
  set_regional_settings(RegionalSettings::united_states());
  current_thread_state().gEngineInfo = support::make_scripted_info();
  return std::make_unique<PageListSpec>();
}

// A filter of `count` ranges of three pages each, written in descending order
// and spread over 40,000 pages, with "last" at the end.
std::string many_ranges(int count) {
  std::string text;
  for (int i = count; i >= 1; --i) {
    const int start = i * 39;
    text += std::to_string(start) + "-" + std::to_string(start + 2) + ";";
  }
  return text + "last";
}

void BM_FirstPageFilter(benchmark::State& state) {
  auto spec = make_spec();
  spec->ParsePageSpec(spec->cPagesStart, spec->cPagesEnd, "1");
  OrderedList<int32_t> pages;
  const auto page_count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(spec->BuildPageList(pages, spec->cPagesStart, spec->cPagesEnd, page_count));
  }
}
BENCHMARK(BM_FirstPageFilter)->Arg(1000)->Arg(1000000);

void BM_PageListOf40000Pages(benchmark::State& state) {
  auto spec = make_spec();
  const int ranges = static_cast<int>(state.range(0));
  spec->ParsePageSpec(spec->cPagesStart, spec->cPagesEnd, ranges == 1 ? "1-" : many_ranges(ranges));
  OrderedList<int32_t> pages;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spec->BuildPageList(pages, spec->cPagesStart, spec->cPagesEnd, 40000));
  }
  state.SetItemsProcessed(state.iterations() * 40000);
}
BENCHMARK(BM_PageListOf40000Pages)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ParseFilterOf1000Items(benchmark::State& state) {
  auto spec = make_spec();
  const std::string text = many_ranges(1000);
  for (auto _ : state) {
    spec->ParsePageSpec(spec->cPagesStart, spec->cPagesEnd, text);
    benchmark::DoNotOptimize(spec->cPagesStart.count());
  }
}
BENCHMARK(BM_ParseFilterOf1000Items)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace oxitems

BENCHMARK_MAIN();
