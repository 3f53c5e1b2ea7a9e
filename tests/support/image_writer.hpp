// image_writer.hpp
//
// Writes small, valid JPEG and PNG files for the tests and the sample batch,
// without an image library: a baseline JPEG whose every block is flat mid
// gray (one-code Huffman tables), and a PNG with stored (uncompressed)
// deflate blocks. Both carry the header fields the engine reads: size,
// depth, colour layout and density.
//
// Failures to write throw std::runtime_error. Thread rules: none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxitems::support {

struct JpegSpec {
  uint16_t width = 32, height = 16;
  uint8_t components = 3;      // 1 gray, 3 YCbCr
  uint8_t density_unit = 1;    // JFIF: 0 aspect only, 1 per inch, 2 per cm
  uint16_t x_density = 300, y_density = 300;
};

struct PngSpec {
  uint32_t width = 32, height = 16;
  uint8_t bit_depth = 8;
  uint8_t colour_type = 2;          // 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA
  uint32_t pixels_per_metre = 11811;  // 300 per inch; 0 writes no density chunk
};

// segment appends a JPEG marker segment: 0xFF, `marker`, the length, `body`.
void segment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body);
// chunk appends a PNG chunk: length, `type` (4 letters), `data`, CRC.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data);

std::vector<uint8_t> jpeg_bytes(const JpegSpec& spec);
std::vector<uint8_t> png_bytes(const PngSpec& spec);
void write_jpeg(const std::string& path, const JpegSpec& spec);
void write_png(const std::string& path, const PngSpec& spec);

}  // namespace oxitems::support
