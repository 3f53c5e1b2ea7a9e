// Markup text of a list document: the layer's writer (U+FFFD rule, escapes)
// against pugixml's own raw save of the same document, which checks nothing.
// The document has the shape of a scan batch's list: 2,000 pages of one-page
// files, each with its file information and its page's TIFF facts.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>

#include "util/xml_document.hpp"
#include "util/xml_helpers.hpp"

namespace {

constexpr int kPages = 2000;

oxitems::XmlDocumentPtr sample_list() {
  oxitems::XmlDocumentPtr list = oxitems::CreateXml("OxImageList");
  oxitems::XmlNodePtr folder = oxitems::AddXmlEmptyNode(
      oxitems::AddXmlEmptyNode(list->documentElement(), "start"), "folder");
  folder->setAttribute("path", "batch/archive/2023/q4");
  for (int i = 0; i < kPages; ++i) {
    // Starting at 100000 keeps the number at six digits for the whole run, scan_100000.tif to
    // scan_101999.tif, so each path has the same length and each page adds the same amount of
    // text.
    const std::string path = "batch/archive/2023/q4/scan_" + std::to_string(100000 + i) + ".tif";
    oxitems::XmlNodePtr file = oxitems::AddXmlEmptyNode(folder, "file");
    file->setAttribute("path", path);
    file->setAttribute("images", "1");
    oxitems::XmlNodePtr info = oxitems::AddXmlEmptyNode(file, "FileInfo");
    info->appendElement("Created", "2026-12-31  15:16:59.537");
    info->appendElement("Modified", "2026-12-31  15:16:59.545");
    info->appendElement("Size", "55032");
    oxitems::XmlNodePtr image = oxitems::AddXmlEmptyNode(file, "image");
    image->setAttribute("path", path + "?image=1");
    oxitems::XmlNodePtr facts = oxitems::AddXmlEmptyNode(image, "TiffImageInfo");
    facts->setAttribute("image", "1");
    facts->setAttribute("images", "1");
    for (const char* name : {"Format", "BitsPerPixel", "Width", "Height", "XResolution", "YResolution",
                             "Compression", "Photometric"}) {
      // Only "Format" begins with F, so it alone gets "TIFF"; the other seven names get the
      // number.
      facts->appendElement(name, name[0] == 'F' ? "TIFF" : "1328");
    }
  }
  return list;
}

void BM_LayerMarkup(benchmark::State& state) {
  // Built before the timed loop, so only the xml() calls are measured.
  const oxitems::XmlDocumentPtr list = sample_list();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = list->xml();
    // The list does not change between iterations, so the last size stands for each of them in the
    // byte total below.
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LayerMarkup);

// pugixml may hand over its output in several chunks, so write must append rather than assign.
struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

void BM_BarePugixmlSave(benchmark::State& state) {
  pugi::xml_document doc;
  // Parsing the layer's own markup gives pugixml the same content to save; load_string copies its
  // input, so the temporary string may die after this statement.
  doc.load_string(sample_list()->xml().c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    // A fresh writer per pass keeps text from piling up, and puts the string's growth inside the
    // measured time.
    StringWriter out;
    // Raw format adds no indentation or line breaks, and the second flag leaves out the XML
    // declaration pugixml would otherwise write first.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    bytes = out.text.size();
    benchmark::DoNotOptimize(out.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BarePugixmlSave);

}  // namespace

BENCHMARK_MAIN();
