// Parse and graft of a typical page answer through the document layer,
// against a bare pugixml parse of the same text. On the road of a build each
// page answer is parsed and its root copied into the list, so the layer's
// cost over pugixml is what this measures; the ratio is printed at the end
// (the goal is at most 2). BM_BarePugixmlParseAndCopy shows what the same
// parse and copy cost in pugixml alone.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "util/xml_document.hpp"
#include "util/xml_helpers.hpp"

namespace {

// About 400 bytes with ten children, the shape of a page answer.
const std::string kAnswer =
    "<TiffInfo index=\"0\"><pages>3</pages><format>TIFF</format><FileType>TIFF</FileType>"
    "<image number=\"1\"><BitsPerPixel>1</BitsPerPixel><Width>1728</Width><Height>2200</Height>"
    "<XResolution>200</XResolution><YResolution>200</YResolution>"
    "<Compression>CCITT Group 4</Compression><Photometric>min-is-white</Photometric>"
    "</image><size>48213</size><offset>8</offset><strips>1</strips><order>MSB2LSB</order>"
    "<planar>contig</planar><software>scan station 4.2</software></TiffInfo>";

void BM_BarePugixmlParse(benchmark::State& state) {
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_string(kAnswer.c_str()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAnswer.size()));
}
BENCHMARK(BM_BarePugixmlParse);

// The floor of a graft in pugixml itself: the parse plus a copy of the root
// into a growing list document (renewed like the list below).
void BM_BarePugixmlParseAndCopy(benchmark::State& state) {
  std::unique_ptr<pugi::xml_document> list;
  pugi::xml_node file;
  int64_t grafted = 0;
  for (auto _ : state) {
    if (grafted++ % 4096 == 0) {
      list = std::make_unique<pugi::xml_document>();
      file = list->append_child("OxImageList").append_child("file");
    }
    pugi::xml_document doc;
    doc.load_string(kAnswer.c_str());
    benchmark::DoNotOptimize(file.append_copy(doc.document_element()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAnswer.size()));
}
BENCHMARK(BM_BarePugixmlParseAndCopy);

// The layer's parse alone (with its well-formedness checks).
void BM_LayerParse(benchmark::State& state) {
  for (auto _ : state) {
    oxitems::XmlDocumentPtr doc = oxitems::XmlDocument::create();
    benchmark::DoNotOptimize(doc->loadXML(kAnswer));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAnswer.size()));
}
BENCHMARK(BM_LayerParse);

// OpenXml of the answer, then its root appended under a file element of the
// list (a copy, since it comes from another document).
void BM_ParseAndGraft(benchmark::State& state) {
  oxitems::XmlDocumentPtr list;
  oxitems::XmlNodePtr file;
  int64_t grafted = 0;
  for (auto _ : state) {
    if (grafted++ % 4096 == 0) {  // a fresh list now and then, so memory stays flat
      list = oxitems::CreateXml("OxImageList");
      file = oxitems::AddXmlEmptyNode(list->documentElement(), "file");
    }
    oxitems::XmlDocumentPtr answer = oxitems::OpenXml(kAnswer);
    benchmark::DoNotOptimize(file->appendChild(answer->documentElement()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAnswer.size()));
}
BENCHMARK(BM_ParseAndGraft);

// The same through a detached deep copy of the root, as the engine requests
// hand their answers over, with one XPath read on the copy.
void BM_ParseCopyReadAndGraft(benchmark::State& state) {
  oxitems::XmlDocumentPtr list;
  oxitems::XmlNodePtr file;
  int64_t grafted = 0;
  for (auto _ : state) {
    if (grafted++ % 4096 == 0) {
      list = oxitems::CreateXml("OxImageList");
      file = oxitems::AddXmlEmptyNode(list->documentElement(), "file");
    }
    oxitems::XmlDocumentPtr answer = oxitems::OpenXml(kAnswer);
    oxitems::XmlNodePtr copy = answer->documentElement()->cloneNode(true);
    benchmark::DoNotOptimize(oxitems::GetXPathValue(copy, "//pages", "0"));
    benchmark::DoNotOptimize(file->appendChild(copy));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAnswer.size()));
}
BENCHMARK(BM_ParseCopyReadAndGraft);

// Console output plus the ratio of each layer benchmark to the bare parse.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        ns_per_iteration_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* base : {"BM_BarePugixmlParse", "BM_BarePugixmlParseAndCopy"}) {
      auto bare = ns_per_iteration_.find(base);
      if (bare == ns_per_iteration_.end() || bare->second <= 0) continue;
      for (const auto& [name, ns] : ns_per_iteration_) {
        if (name.rfind("BM_BarePugixml", 0) == 0 && name != "BM_BarePugixmlParseAndCopy") continue;
        if (name == bare->first) continue;
        std::printf("ratio %s / %s = %.2f\n", name.c_str(), base, ns / bare->second);
      }
    }
  }

 private:
  std::map<std::string, double> ns_per_iteration_;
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
