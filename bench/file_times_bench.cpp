// Cost of a file node's "FileInfo" stamps over a folder of files: one statx
// per node (read_file_node_stamps) against the three separate questions
// (creation text, modification text, then the file-system object's size).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/file_system_object.hpp"
#include "util/file_times.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;

// A folder of kFiles small files, made once and removed at exit.
const std::vector<std::string>& sample_files() {
  static const std::vector<std::string> files = [] {
    std::string pattern = (fs::temp_directory_path() / "oxitems-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    static const std::string root = pattern;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root, ec);
    });
    std::vector<std::string> out;
    for (int i = 0; i < kFiles; ++i) {
      out.push_back(root + "/scan" + std::to_string(i) + ".tif");
      std::ofstream(out.back(), std::ios::binary) << std::string(64 + i, 'x');
    }
    return out;
  }();
  return files;
}

void BM_OneStatPerNode(benchmark::State& state) {
  const auto& files = sample_files();
  for (auto _ : state) {
    for (const auto& file : files) {
      const oxitems::FileNodeStamps stamps = oxitems::read_file_node_stamps(file);
      benchmark::DoNotOptimize(stamps.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_OneStatPerNode);

void BM_ThreeQuestionsPerNode(benchmark::State& state) {
  const auto& files = sample_files();
  for (auto _ : state) {
    for (const auto& file : files) {
      std::string created = oxitems::GetFileDateString(file, oxitems::kCreationTime);
      std::string modified = oxitems::GetFileDateString(file, oxitems::kLastWriteTime);
      const int64_t size = oxitems::create_file_system_object()->GetFile(file).Size();
      benchmark::DoNotOptimize(created);
      benchmark::DoNotOptimize(modified);
      benchmark::DoNotOptimize(size);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_ThreeQuestionsPerNode);

}  // namespace

BENCHMARK_MAIN();
