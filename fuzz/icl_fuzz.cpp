// icl_fuzz.cpp
//
// Fuzz target of the X9.37 reader and its answers: the fuzzed bytes are a
// file in memory; the target reads it, builds the file answer, every item
// answer and every image answer, and checks what must hold whatever the
// bytes: every answer is empty or well-formed XML free of the element names
// the component searches for elsewhere, every place the index records lies
// inside the file, every page and item number it hands out names a view or an
// item that exists, and positions outside the index give empty answers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/byte_source.hpp"
#include "engine/icl_answers.hpp"
#include "engine/icl_reader.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace oxitems::engine;
using oxitems::fuzz::require;
using oxitems::fuzz::require_empty_or_well_formed;

// Element names that belong to the component's own documents; an answer that
// held one would be mistaken for a page count, a page or a list node.
#define OXITEMS_FORBIDDEN_NAMES {"pages", "format", "image", "file", "folder", "check", "iclItem", "start"}

bool inside(uint64_t offset, uint64_t length, uint64_t size) { return length <= size && offset <= size - length; }

void check_index(const IclFile& file, uint64_t size) {
  const auto views = static_cast<int64_t>(file.views.size());
  const auto items = static_cast<int64_t>(file.items.size());
  require(file.recognised || !file.error.empty(), "an unrecognised file without an error");
  require(file.warnings.size() <= IclFile::kMaxWarnings, "more warnings kept than the limit");
  require(file.records >= 0 && static_cast<uint64_t>(file.records) <= size, "more records than bytes");
  for (const IclView& v : file.views) {
    require(v.item >= 0 && v.item <= items, "a view names an item that does not exist");
    require(v.side >= -1 && v.side <= 1, "a view side outside -1..1");
    require(inside(v.image_offset, v.image_length, size), "an image place outside the file");
    require(inside(v.body, v.body_length, size), "a view record body outside the file");
    require(v.offset <= v.body && v.offset < size, "a view record offset outside the file");
    require(v.record >= 1 && v.record <= file.records, "a view record number outside the records read");
  }
  for (const IclItem& it : file.items) {
    require(it.front_page >= 0 && it.front_page <= views, "a front page that names no view");
    require(it.rear_page >= 0 && it.rear_page <= views, "a rear page that names no view");
    require(it.views >= 0 && it.views <= views, "an item owns more views than the file holds");
    require(it.offset < size, "an item record offset outside the file");
    require(it.record >= 1 && it.record <= file.records, "an item record number outside the records read");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemorySource source(data, size);
  const bool looks = looks_like_icl(source);
  const IclFile file = read_icl(source);
  require(looks == file.recognised, "looks_like_icl and read_icl disagree");
  check_index(file, size);

  const std::string info = icl_info_answer(file);
  require(file.recognised != info.empty(), "a file answer for an unrecognised file, or none for a recognised one");
  require_empty_or_well_formed(info, "the file answer", OXITEMS_FORBIDDEN_NAMES);

  const auto items = static_cast<int32_t>(file.items.size());
  for (int32_t i = 1; i <= items; ++i) {
    const std::string answer = icl_item_answer(file, i);
    require(!answer.empty(), "no answer for an item of the index");
    require_empty_or_well_formed(answer, "an item answer", OXITEMS_FORBIDDEN_NAMES);
  }
  require(icl_item_answer(file, 0).empty() && icl_item_answer(file, items + 1).empty(),
          "an answer for an item outside the index");

  const auto views = static_cast<int32_t>(file.views.size());
  for (int32_t i = 1; i <= views; ++i) {
    const std::string answer = icl_image_answer(file, source, i);
    require(!answer.empty(), "no answer for a view of the index");
    require_empty_or_well_formed(answer, "an image answer", OXITEMS_FORBIDDEN_NAMES);
    (void)view_fields(file.views[static_cast<size_t>(i - 1)]);
  }
  require(icl_image_answer(file, source, 0).empty() && icl_image_answer(file, source, views + 1).empty(),
          "an answer for a view outside the index");
  return 0;
}
