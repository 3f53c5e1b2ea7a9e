// libtiff_reference.hpp
//
// Reads TIFF files with libtiff, the reference our own directory reader is
// checked against: every directory libtiff can read, with the tags the engine
// reports. Used by the differential test and by the benchmark's baseline.
//
// Thread rules: libtiff's handlers are process-wide (see quiet_libtiff()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxitems::support {

struct LibtiffPage {
  uint32_t width = 0, height = 0;
  uint16_t bits_per_sample = 0, samples_per_pixel = 0, extra_samples = 0;
  uint16_t compression = 0, photometric = 0, resolution_unit = 0;
  bool has_photometric = false, has_resolution = false;
  float x_resolution = 0, y_resolution = 0;
};

struct LibtiffFile {
  bool opened = false;            // TIFFOpen read the first directory
  std::vector<LibtiffPage> pages;  // the directories libtiff read, in order
};

// read_with_libtiff opens `path` and reads every directory in turn until
// libtiff stops (end of the chain or damage).
LibtiffFile read_with_libtiff(const std::string& path);

// count_with_libtiff is the benchmark's bare loop: open, read every
// directory, close; returns the number read.
int count_with_libtiff(const std::string& path);

}  // namespace oxitems::support
