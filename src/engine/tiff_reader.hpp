// tiff_reader.hpp
//
// Our own bounded reader of TIFF and BigTIFF structure: the header, the chain
// of image file directories (one per page) and the tags the engine reports.
// It reads through a ByteSource (pread on a file, or the bytes of an image
// embedded in an X9.37 file) in small windows and never decodes pixels.
//
// Damage never throws: reading stops at the first directory that cannot be
// trusted (offset past the end, a loop in the chain, a count the file cannot
// hold, a required tag missing or out of bounds) and `error` says what and
// where; the pages read before it are kept. A page is listed only when its
// whole directory was read, so the reader never lists more pages than a
// strict reader could use. Work is bounded by the file size.
//
// Not for: writing TIFF, strips or tiles, or any tag it does not report.
// Thread rules: none; a call owns nothing beyond its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/byte_source.hpp"
#include "engine/image_facts.hpp"

namespace oxitems::engine {

struct TiffStructure {
  bool big_tiff = false;
  bool big_endian = false;
  std::vector<ImageFacts> pages;          // one per directory, in chain order
  std::vector<uint64_t> directory_offsets;  // where each page's directory sits
  std::string error;                      // "" when the whole chain was read
};

// looks_like_tiff tells whether `head` (the first bytes of a file, at least 4)
// starts with a TIFF or BigTIFF header.
bool looks_like_tiff(const uint8_t* head, size_t length);

// read_tiff reads the structure of the TIFF or BigTIFF held by `source`. A
// source that does not start with a TIFF header gives no pages and an error.
TiffStructure read_tiff(const ByteSource& source);

}  // namespace oxitems::engine
