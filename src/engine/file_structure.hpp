// file_structure.hpp
//
// The parsed structure of one file, as the engine keeps it between requests:
// the format recognised from the file's content (never its name), its size,
// the facts of every page and what stopped the reading, if anything. Built
// once per file by parse_file; every answer about the file is made from it.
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
#include "engine/image_facts.hpp"

namespace oxitems::engine {

enum class FileFormat { kUnknown, kTiff, kBigTiff, kJpeg, kPng };

struct FileStructure {
  FileFormat format = FileFormat::kUnknown;  // kUnknown: nothing the engine reads
  uint64_t size = 0;
  bool big_endian = false;        // TIFF byte order
  std::vector<ImageFacts> pages;  // pages read before any damage
  std::string error;              // what stopped the reading, with its offset ("" when none)

  // approximate_bytes is what the structure costs in memory, for the cache's bound.
  size_t approximate_bytes() const;
};

// parse_file recognises the content of `source` and reads its structure.
std::shared_ptr<FileStructure> parse_file(const ByteSource& source);

// format_name is the answer's `format` text ("TIFF", "BigTIFF", "JPEG", "PNG").
const char* format_name(FileFormat format);

}  // namespace oxitems::engine
