// Benchmarks of tagged value strings on a 1 MB text: parsing it, looking
// tags up in it (first value, next values, presence), a "|" path into it,
// rewriting it with ReplaceS and laying it out with FormatS. Bytes processed
// are reported, so the rates read as MB per second. BM_Parse makes and drops
// a container each time, so its figure includes the allocator giving the lists'
// memory back to the system and taking it again (about half of it with glibc's
// default trim threshold; run with MALLOC_TRIM_THRESHOLD_ set high to see the
// parse alone).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "util/fmt_str.hpp"

namespace {

constexpr size_t kTextBytes = 1 << 20;

// A text of about 1 MB: simple entries with a few hundred distinct tags, and
// every tenth entry nested two levels deep.
const std::string& sample_text() {
  static const std::string text = [] {
    std::mt19937 rng(12345);
    std::string t;
    t.reserve(kTextBytes + 64);
    for (uint32_t i = 0; t.size() < kTextBytes; ++i) {
      const uint32_t tag = rng() % 500;
      if (i % 10 == 0) {
        t += "opt" + std::to_string(tag) + "[w[" + std::to_string(rng() % 1000) + "]h[x[" +
             std::to_string(i) + "]]]";
      } else {
        t += "tag" + std::to_string(tag) + "[value " + std::to_string(i) + "]";
      }
    }
    return t;
  }();
  return text;
}

std::vector<std::string> lookup_tags(size_t n) {
  std::mt19937 rng(777);
  std::vector<std::string> tags;
  for (size_t i = 0; i < n; ++i) tags.push_back("TAG" + std::to_string(rng() % 520));
  return tags;
}

void BM_Parse(benchmark::State& state) {
  const std::string& text = sample_text();
  for (auto _ : state) {
    oxitems::CFmtStr f;
    f.SetStr(text);
    benchmark::DoNotOptimize(f.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// Parse, then 1000 first-value look-ups of random tags (some missing).
void BM_ParseAndLookUp(benchmark::State& state) {
  const std::string& text = sample_text();
  const auto tags = lookup_tags(1000);
  for (auto _ : state) {
    oxitems::CFmtStr f;
    f.SetStr(text);
    size_t found = 0;
    for (const auto& tag : tags) found += f.GetString(tag).size();
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndLookUp)->Unit(benchmark::kMillisecond);

// Look-ups in an already parsed text: first value, presence.
void BM_LookUp(benchmark::State& state) {
  oxitems::CFmtStr f;
  f.SetStr(sample_text());
  const auto tags = lookup_tags(4096);
  size_t i = 0;
  for (auto _ : state) {
    const std::string& tag = tags[i++ % tags.size()];
    benchmark::DoNotOptimize(f.IsPresent(tag));
    benchmark::DoNotOptimize(f.GetString(tag));
  }
}
BENCHMARK(BM_LookUp);

// Every value of one tag, first then next, over the whole text.
void BM_IterateOneTag(benchmark::State& state) {
  oxitems::CFmtStr f;
  f.SetStr(sample_text());
  for (auto _ : state) {
    std::string t;
    size_t n = 0;
    for (std::string v = f.Iterate("tag7", t, 0); !t.empty(); v = f.Iterate("tag7", t, 1)) ++n;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_IterateOneTag);

void BM_Path(benchmark::State& state) {
  oxitems::CFmtStr f;
  f.SetStr(sample_text());
  for (auto _ : state) benchmark::DoNotOptimize(f.GetStringWithPath("opt3|h|x", "|"));
}
BENCHMARK(BM_Path);

// ReplaceS writes the whole text anew from its entries and parses it once.
void BM_ReplaceS(benchmark::State& state) {
  const std::string& text = sample_text();
  oxitems::CFmtStr f;
  f.SetStr(text);
  for (auto _ : state) f.ReplaceS("tag7", "replaced");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplaceS)->Unit(benchmark::kMillisecond);

void BM_FormatS(benchmark::State& state) {
  const std::string& text = sample_text();
  oxitems::CFmtStr f;
  f.SetStr(text);
  for (auto _ : state) benchmark::DoNotOptimize(f.FormatS(80, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FormatS)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
