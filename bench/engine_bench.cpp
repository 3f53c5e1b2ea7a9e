// engine_bench.cpp
//
// The engine's answers for a build's whole request sequence over a generated
// batch of TIFF files (two file requests per file, one page request and one
// image request per page, each build with a fresh engine so nothing is cached
// from the last), against two baselines over the same files: a bare libtiff
// loop that opens each file and reads every directory, and a bare pread walker
// of the directory chain. Prints both ratios at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/orvex_engine.hpp"
#include "support/libtiff_reference.hpp"
#include "support/sample_batch.hpp"
#include "support/scratch_folder.hpp"
#include "support/tiff_writer.hpp"

namespace {

using oxitems::support::BatchSummary;

const BatchSummary& batch() {
  static oxitems::support::ScratchFolder folder("oxitems-bench");
  static const BatchSummary summary = [] {
    oxitems::support::quiet_libtiff();
    return oxitems::support::write_sample_batch(folder.path(), {400, 20240115, true});
  }();
  return summary;
}

// pages_in reads the page count out of a file answer without a parser.
int pages_in(const std::string& answer) {
  const size_t at = answer.find("<pages>");
  return at == std::string::npos ? 0 : std::atoi(answer.c_str() + at + 7);
}

void BM_EngineBuildSequence(benchmark::State& state) {
  const auto& files = batch().tiff_paths;
  int64_t pages = 0;
  for (auto _ : state) {
    oxitems::engine::OrvexEngineInfo info;
    for (const auto& path : files) {
      const int n = pages_in(info.InfoCommand("TiffInfoXml[" + path + "]"));
      benchmark::DoNotOptimize(info.InfoCommand("IclInfoXml[" + path + "]"));
      for (int p = 1; p <= n; ++p) {
        benchmark::DoNotOptimize(info.InfoCommand("TiffInfoXml[" + path + "?" + std::to_string(p) + "]"));
        benchmark::DoNotOptimize(info.InfoCommand("IclImageInfoXml[" + path + "?image=" + std::to_string(p) + "]"));
      }
      pages += n;
    }
    if (info.counters().opens != files.size()) state.SkipWithError("a file was opened more than once");
  }
  state.SetItemsProcessed(pages);
  state.counters["pages_per_build"] = static_cast<double>(batch().pages);
}

void BM_LibtiffLoop(benchmark::State& state) {
  int64_t pages = 0;
  for (auto _ : state)
    for (const auto& path : batch().tiff_paths) pages += oxitems::support::count_with_libtiff(path);
  state.SetItemsProcessed(pages);
}

// walk_with_pread follows a little-endian classic TIFF directory chain.
int walk_with_pread(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint8_t head[8];
  int pages = 0;
  if (::pread(fd, head, 8, 0) == 8) {
    uint32_t offset;
    std::memcpy(&offset, head + 4, 4);
    while (offset != 0 && pages < 100000) {
      uint16_t count;
      if (::pread(fd, &count, 2, offset) != 2) break;
      uint32_t next;
      if (::pread(fd, &next, 4, offset + 2 + 12 * count) != 4) break;
      ++pages;
      offset = next;
    }
  }
  ::close(fd);
  return pages;
}

void BM_PreadWalker(benchmark::State& state) {
  int64_t pages = 0;
  for (auto _ : state)
    for (const auto& path : batch().tiff_paths) pages += walk_with_pread(path);
  state.SetItemsProcessed(pages);
}

BENCHMARK(BM_EngineBuildSequence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreadWalker)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double engine = seconds_["BM_EngineBuildSequence"], libtiff = seconds_["BM_LibtiffLoop"],
                 walker = seconds_["BM_PreadWalker"];
    if (engine > 0 && libtiff > 0 && walker > 0)
      std::printf("engine is %.2fx faster than the libtiff loop (aim >= 4); %.2fx the pread walker's time (aim <= 1.5)\n",
                  libtiff / engine, engine / walker);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
