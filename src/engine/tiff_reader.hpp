// tiff_reader.hpp
//
// Our own bounded reader of TIFF and BigTIFF structure: the header, the chain
// of image file directories (one per page) and the tags the engine reports.
// It reads through a ByteSource (pread on a file, or the bytes of an image
// embedded in an X9.37 file) in small windows and never decodes pixels.
//
// Damage never throws. A directory is judged as libtiff judges it: what
// libtiff refuses (a required tag missing, unreadable or impossible, a
// geometry whose strips cannot be known) ends the chain there, and the pages
// read before it are kept; what libtiff works around (a duplicated tag, a bad
// resolution, a next link cut off by the end of the file) keeps the page with
// an error of its own. Where libtiff guesses (missing byte counts, a palette
// page without a colour map) the directory is refused. So the reader never
// lists more pages than libtiff reads; a page whose own directory or link is
// damaged names the damage, and the last page listed names what ended the
// chain. Work is bounded by the file size.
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
  std::vector<std::string> page_errors;   // one per page: its directory's faults, and with the last
                                          // page what ended the chain ("" when none)
  std::vector<uint64_t> directory_offsets;  // where each page's directory sits
  std::string error;                      // every fault of the file ("" when the whole chain was read cleanly)
};

// looks_like_tiff tells whether `head` (the first bytes of a file, at least 4)
// starts with a TIFF or BigTIFF header.
bool looks_like_tiff(const uint8_t* head, size_t length);

// read_tiff reads the structure of the TIFF or BigTIFF held by `source`. A
// source that does not start with a TIFF header gives no pages and an error.
TiffStructure read_tiff(const ByteSource& source);

}  // namespace oxitems::engine
