// file_structure.hpp
//
// The parsed structure of one file, as the engine keeps it between requests:
// the format recognised from the file's content (never its name), its size,
// the facts of every page and what stopped the reading, if anything. Built
// once per file by parse_file; every answer about the file is made from it.
//
// X9.37 files keep their record index and, per page, the facts and the format
// of the image embedded in that view, all read while the file is parsed: a
// structure holds no open file, so a cached one costs no descriptor. Their
// pages are their image views, one per view detail record, usable or not.
//
// Ownership: a structure is shared (std::shared_ptr) between the cache and the
// request being answered, so eviction never frees one in use. Not thread-safe:
// one engine information object, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/byte_source.hpp"
#include "engine/icl_reader.hpp"
#include "engine/image_facts.hpp"

namespace oxitems::engine {

enum class FileFormat { kUnknown, kTiff, kBigTiff, kJpeg, kPng, kIcl };

// What a page answer needs: the image's facts, or why there are none.
struct PageView {
  const ImageFacts* facts = nullptr;  // null: the page holds no image that could be read
  std::string error;                  // "" when the page was read without fault
};

struct FileStructure {
  FileFormat format = FileFormat::kUnknown;  // kUnknown: nothing the engine reads
  uint64_t size = 0;
  bool big_endian = false;        // TIFF byte order
  std::vector<ImageFacts> pages;  // TIFF, JPEG, PNG: the pages read before any damage
  std::vector<std::string> page_errors;  // TIFF: one per page, its own faults ("" when none)
  std::string error;              // what stopped the reading, with its offset ("" when none)

  std::shared_ptr<const IclFile> icl;  // X9.37 only

  // page_count is the number of pages the file answers for.
  int64_t page_count() const;
  // page returns page `n` (1-based, within page_count()).
  PageView page(int64_t n);
  // embedded_format names the format of the image embedded in X9.37 page `n`
  // (embedded_format_name; "" when there is none or no such page).
  const char* embedded_format(int64_t n) const;

  // approximate_bytes is what the structure costs in memory, for the cache's bound.
  size_t approximate_bytes() const;

 private:
  struct Embedded {
    bool ok = false;
    ImageFacts facts;
    std::string error;
    const char* format = "";  // embedded_format_name of the image's first bytes
  };
  std::vector<Embedded> embedded_;  // one per X9.37 view
  void read_views(const ByteSource& source);
  friend std::shared_ptr<FileStructure> parse_file(const ByteSource& source);
};

// parse_file recognises the content of `source` and reads its structure; the
// structure keeps nothing of `source`, which may be closed once this returns.
std::shared_ptr<FileStructure> parse_file(const ByteSource& source);

// format_name is the answer's `format` text ("TIFF", "BigTIFF", "JPEG", "PNG", "X9.37").
const char* format_name(FileFormat format);

// read_embedded_image reads the facts of the image held by `source` (a TIFF,
// whose first page counts, a JPEG or a PNG); false with `error` set when it
// holds none of these or cannot be read.
bool read_embedded_image(const ByteSource& source, ImageFacts& facts, std::string& error);

}  // namespace oxitems::engine
