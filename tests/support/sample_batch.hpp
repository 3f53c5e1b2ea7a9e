// sample_batch.hpp
//
// Writes a realistic, reproducible scan batch into a folder: nested folders of
// 1- to 10-page TIFF files of the three depths (bilevel G4, 8-bit gray, 24-bit
// RGB), front/rear image pairs named "<id>_front.tif" / "<id>_rear.tif" (so
// the rule "_front.:_rear." pairs them), pairs of the same name in sibling
// "front" and "rear" folders, X9.37 cash letters (EBCDIC and ASCII, mostly
// length-prefixed) whose checks have a front and a rear, a few JPEG and PNG images, a few damaged TIFF
// files and a few files that are no image at all. The same seed always gives
// the same files, byte for byte.
//
// Used by the oxitems-sample-batch command, the benchmarks and the tests.
// Failures to write throw std::runtime_error. Thread rules: none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxitems::support {

struct BatchOptions {
  int files = 200;      // files written in all
  uint32_t seed = 1;
  bool tiff_only = false;  // only valid TIFF files (for timing against TIFF-only baselines)
};

struct BatchSummary {
  int files = 0, tiff_files = 0, pages = 0, icl_files = 0, icl_items = 0, pairs = 0, side_pairs = 0, damaged = 0, other_images = 0, non_images = 0;
  int folders = 0;
  std::vector<std::string> tiff_paths;  // every valid TIFF written, in writing order
};

// write_sample_batch writes the batch under `root` (made when missing).
BatchSummary write_sample_batch(const std::string& root, const BatchOptions& options);

}  // namespace oxitems::support
