// Benchmark of the check grouping on raw lists as the walk writes them:
//   - one X9.37 file of 10,000 (and 100,000) items, each naming its front and
//     rear page among the file's 20,000 (200,000) images;
//   - a front folder and a rear folder of 10,000 (100,000) one-page files of
//     the same names, paired across the folders by the rule front:rear;
//   - one folder of 10,000 (100,000) files named *_f.tif and *_r.tif, paired
//     inside the folder by the rule _f:_r.
// The goal: 10x the images costs at most 12x the time (near-linear). Only
// BuildCheck is timed; the raw document is made and parsed beforehand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "items/check_grouping.hpp"
#include "items/front_rear_name.hpp"
#include "runtime/thread_state.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

std::string numbered(const char* pattern, int n) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, pattern, n);
  return buffer;
}

std::string icl_list(int items) {
  const std::string file = "/bench/batch.x937";
  std::string xml = "<OxImageList><start><folder path=\"/bench\"><file path=\"" + file + "\" images=\"" +
                    std::to_string(2 * items) + "\" icl=\"1\" iclItems=\"" + std::to_string(items) +
                    "\"><FileInfo><Size>1</Size></FileInfo><IclInfo><items>" + std::to_string(items) + "</items></IclInfo>";
  for (int i = 1; i <= items; ++i) {
    xml += "<iclItem path=\"" + file + "?item=" + std::to_string(i) + "\" front=\"" + std::to_string(2 * i - 1) +
           "\" rear=\"" + std::to_string(2 * i) + "\"><IclItemInfo><amount>" + std::to_string(i) +
           "</amount></IclItemInfo></iclItem>";
  }
  for (int page = 1; page <= 2 * items; ++page) {
    xml += "<image path=\"" + file + "?image=" + std::to_string(page) + "\"><TiffImageInfo image=\"" +
           std::to_string(page) + "\"/></image>";
  }
  return xml + "</file></folder></start></OxImageList>";
}

std::string scan_folder(const std::string& path, int files, const char* name_pattern) {
  std::string xml = "<folder path=\"" + path + "\">";
  for (int i = 1; i <= files; ++i) {
    const std::string file = path + "/" + numbered(name_pattern, i);
    xml += "<file path=\"" + file + "\" images=\"1\"><FileInfo><Size>1</Size></FileInfo><image path=\"" + file +
           "?image=1\"><TiffImageInfo image=\"1\"/></image></file>";
  }
  return xml + "</folder>";
}

std::string front_rear_list(int images) {
  return "<OxImageList><start><folder path=\"/bench\">" + scan_folder("/bench/front", images, "scan%07d.tif") +
         scan_folder("/bench/rear", images, "scan%07d.tif") + "</folder></start></OxImageList>";
}

std::string in_folder_list(int images) {
  std::string xml = "<OxImageList><start><folder path=\"/bench\">";
  for (int i = 1; i <= images / 2; ++i) {
    for (const char* side : {"f", "r"}) {
      const std::string file = "/bench/scan" + numbered("%07d", i) + "_" + side + ".tif";
      xml += "<file path=\"" + file + "\" images=\"1\"><image path=\"" + file + "?image=1\"/></file>";
    }
  }
  return xml + "</folder></start></OxImageList>";
}

void run(benchmark::State& state, const std::string& raw, const char* rule) {
  reset_thread_state_for_testing();
  XmlDocumentPtr doc = XmlDocument::create();
  if (!doc->loadXML(raw)) {
    state.SkipWithError("raw list does not parse");
    return;
  }
  auto rules = std::make_shared<CFrontRearName>();
  rules->AddRule(rule);
  XmlDocumentPtr grouped;
  for (auto _ : state) {
    grouped = BuildCheck(doc, "", rules);
    benchmark::DoNotOptimize(grouped);
  }
  state.counters["checks"] = grouped ? static_cast<double>(grouped->selectNodes("//check").size()) : 0;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IclFile(benchmark::State& state) { run(state, icl_list(static_cast<int>(state.range(0))), ""); }
BENCHMARK(BM_IclFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FrontRearFolders(benchmark::State& state) {
  run(state, front_rear_list(static_cast<int>(state.range(0))), "front:rear");
}
BENCHMARK(BM_FrontRearFolders)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PairsInOneFolder(benchmark::State& state) {
  run(state, in_folder_list(static_cast<int>(state.range(0))), "_f:_r");
}
BENCHMARK(BM_PairsInOneFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace oxitems

BENCHMARK_MAIN();
