// Parse speed of the X9.37 reader over generated files: 10,000 and 50,000
// items, each with a front and a rear G4 view, from memory and from a file
// (pread through the block buffer). Reports time per parse and bytes a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/byte_source.hpp"
#include "engine/icl_reader.hpp"
#include "support/icl_writer.hpp"

namespace {

using namespace oxitems;

const std::string& generated_file(size_t items) {
  static std::string ten, fifty;
  std::string& bytes = items == 10000 ? ten : fifty;
  if (bytes.empty()) {
    support::IclSampleOptions o;
    o.items = support::icl_generated_items(items, 42);
    o.items_per_bundle = 300;
    bytes = support::icl_sample_file(o);
  }
  return bytes;
}

void BM_ParseFromMemory(benchmark::State& state) {
  const std::string& bytes = generated_file(static_cast<size_t>(state.range(0)));
  engine::MemorySource source(bytes.data(), bytes.size());
  for (auto _ : state) {
    engine::IclFile f = engine::read_icl(source);
    if (!f.error.empty()) state.SkipWithError(f.error.c_str());
    benchmark::DoNotOptimize(f.items.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseFromMemory)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ParseFromFile(benchmark::State& state) {
  const std::string& bytes = generated_file(static_cast<size_t>(state.range(0)));
  char path[] = "/tmp/icl_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  close(fd);
  support::write_icl_file(path, bytes);
  for (auto _ : state) {
    engine::FileSource source(path);  // opened per parse, as a build opens each file once
    engine::IclFile f = engine::read_icl(source);
    if (!f.error.empty()) state.SkipWithError(f.error.c_str());
    benchmark::DoNotOptimize(f.items.data());
  }
  std::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseFromFile)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
