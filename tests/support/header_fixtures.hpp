// header_fixtures.hpp
//
// Hand-made JPEG and PNG files, written byte by byte, each with what the
// engine must answer for it: stray bytes between JPEG segments, frame headers
// a decoder refuses, Adobe colour transforms, EXIF resolutions, PNG header
// chunks with a bad CRC, and every legal and several illegal PNG colour
// type / bit depth pairs. Shared by the engine's tests and the command's.
//
// Thread rules: none; every call builds its own data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxitems::support {

struct HeaderFixture {
  std::string name;  // file name, unique within the table
  std::vector<uint8_t> bytes;
  std::string format;        // "JPEG" or "PNG"; "" when the file must answer nothing
  int pages = 0;  // 0 or 1; the page's facts below are read only when it is 1
  int bits = 0;                // BitsPerPixel
  int photometric = -1;        // Photometric
  std::string x_resolution;    // XResolution (and YResolution); "" when none is reported
  int unit = 0;                // ResolutionUnit
  std::string mention;       // text the error must hold; "" when no error is expected
};

std::vector<HeaderFixture> header_fixtures();

}  // namespace oxitems::support
