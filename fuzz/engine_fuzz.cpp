// engine_fuzz.cpp
//
// Fuzz target of the imaging engine as the component meets it: the fuzzed
// bytes become a file, and the engine is asked about it with request texts
// (file, every page and one past the last, the X9.37 file, every item and
// image and one past the last, and one request whose selector comes from the
// input). It checks what must hold whatever the bytes:
//   - every answer is empty or well-formed XML that holds none of the element
//     names of the component's own documents;
//   - a file answer holds `pages` and `format` once each, and the page answer
//     of page k holds one `image` numbered k exactly when 1 <= k <= pages;
//   - the answers read through the file agree with those made from the same
//     bytes in memory, and the structure's own bounds hold (directory offsets
//     inside the file, one per page).
//
// Input: an optional selector text, the byte 0x1F, then the file's bytes; an
// input without 0x1F is all file. Files are recognised by content only, so
// the file's name never matters; it lives in a private temporary folder.
// A new engine (and cache) per input, so no answer depends on an earlier one.
#include <fcntl.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/byte_source.hpp"
#include "engine/file_structure.hpp"
#include "engine/orvex_engine.hpp"
#include "engine/tiff_answers.hpp"
#include "engine/tiff_reader.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace oxitems::engine;
using oxitems::fuzz::require;
using oxitems::fuzz::require_empty_or_well_formed;

#define OXITEMS_FORBIDDEN_NAMES {"file", "folder", "check", "iclItem", "start"}

// Pages and items asked about one by one; the rest are covered by the count.
constexpr int64_t kMaxAsked = 256;

std::string g_path;  // the input file, in a folder of this process

void remove_input_folder() {
  if (g_path.empty()) return;
  ::unlink(g_path.c_str());
  ::rmdir(g_path.substr(0, g_path.rfind('/')).c_str());
}

void write_input(std::string_view bytes) {
  const int fd = ::open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(fd >= 0, "cannot write the input file");
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    require(n > 0, "cannot write the input file");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// count_named counts the elements named `name` in a parsed answer.
size_t count_named(const pugi::xml_document& doc, const char* name) {
  return doc.select_nodes((std::string("//") + name).c_str()).size();
}

// check_answer checks one answer and returns it parsed (empty for "").
pugi::xml_document parsed(const std::string& answer, const char* what) {
  require_empty_or_well_formed(answer, what, OXITEMS_FORBIDDEN_NAMES);
  pugi::xml_document doc;
  if (!answer.empty()) doc.load_buffer(answer.data(), answer.size());
  return doc;
}

void check_structure(const uint8_t* data, size_t size) {
  const MemorySource memory(data, size);
  const TiffStructure tiff = read_tiff(memory);
  require(tiff.pages.size() == tiff.directory_offsets.size(), "TIFF pages and directories differ in number");
  require(tiff.pages.size() == tiff.page_errors.size(), "TIFF pages and page errors differ in number");
  for (uint64_t offset : tiff.directory_offsets) require(offset < size, "a TIFF directory outside the file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/oxitems-engine-fuzz-XXXXXX";
  require(::mkdtemp(folder.data()) != nullptr, "cannot make a temporary folder");
  g_path = folder + "/input";
  std::atexit(remove_input_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\x1f');
  const std::string_view selector = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  const std::string_view bytes = split == std::string_view::npos ? input : input.substr(split + 1);
  write_input(bytes);
  check_structure(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());

  OrvexEngineInfo engine;
  const std::string item = "[" + g_path;
  const std::string file_answer = engine.InfoCommand("TiffInfoXml" + item + "]");
  const pugi::xml_document file_doc = parsed(file_answer, "the file answer");
  int64_t pages = 0;
  if (!file_answer.empty()) {
    require(count_named(file_doc, "pages") == 1 && count_named(file_doc, "format") == 1,
            "a file answer without one pages and one format element");
    pages = file_doc.select_node("//pages").node().text().as_llong(-1);
    require(pages >= 0, "a file answer whose page count is no number");
  }

  // The same bytes in memory give the same file answer.
  const auto in_memory = parse_file(MemorySource(bytes.data(), bytes.size()));
  const std::string memory_answer = in_memory->format == FileFormat::kUnknown ? "" : tiff_file_answer(*in_memory);
  require(memory_answer == file_answer, "the file answer differs between the file and its bytes in memory");

  const int64_t asked_pages = pages < kMaxAsked ? pages : kMaxAsked;
  for (int64_t k = 0; k <= asked_pages + 1; ++k) {
    const std::string answer = engine.InfoCommand("TiffInfoXml" + item + "?" + std::to_string(k) + "]");
    const pugi::xml_document doc = parsed(answer, "a page answer");
    if (file_answer.empty()) {
      require(answer.empty(), "a page answer for a file without a file answer");
      continue;
    }
    const bool in_range = k >= 1 && k <= pages;
    require(!answer.empty(), "no page answer for a file with a file answer");
    require(count_named(doc, "image") == (in_range ? 1u : 0u), "a page answer with the wrong number of images");
    if (in_range)
      require(doc.select_node("//image").node().attribute("number").as_llong(-1) == k,
              "a page answer for another page");
  }

  const std::string icl_answer = engine.InfoCommand("IclInfoXml" + item + "]");
  const pugi::xml_document icl_doc = parsed(icl_answer, "the X9.37 file answer");
  const int64_t items = icl_answer.empty() ? 0 : icl_doc.select_node("//items").node().text().as_llong(0);
  const int64_t asked_items = items < kMaxAsked ? items : kMaxAsked;
  for (int64_t i = 0; i <= asked_items + 1; ++i)
    parsed(engine.InfoCommand("IclItemInfoXml" + item + "?item=" + std::to_string(i) + "]"), "an item answer");
  const int64_t asked_images = pages < kMaxAsked ? pages : kMaxAsked;
  for (int64_t i = 0; i <= asked_images + 1; ++i)
    parsed(engine.InfoCommand("IclImageInfoXml" + item + "?image=" + std::to_string(i) + "]"), "an image answer");

  // A selector from the input, on every request name.
  for (const char* name : {"TiffInfoXml", "IclInfoXml", "IclItemInfoXml", "IclImageInfoXml", "HashInfoXml"})
    parsed(engine.InfoCommand(name + item + std::string(selector) + "]"), "an answer to a fuzzed selector");
  return 0;
}
