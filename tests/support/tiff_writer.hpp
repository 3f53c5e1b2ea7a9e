// tiff_writer.hpp
//
// Writes TIFF and BigTIFF sample files through libtiff for the tests, the
// benchmarks and the sample-batch command: bilevel CCITT G4, 8-bit gray,
// 24-bit RGB, RGBA and 16-bit gray pages, one or many per file, stripped or
// tiled, either byte order; to a file or to memory (for images embedded in
// X9.37 files). Pixels are simple deterministic patterns, never random.
//
// Also the helpers that damage a written file the way broken scanners and
// interrupted copies do: truncation, a first directory offset past the end,
// a directory chain that loops, raw byte patches.
//
// Failures (libtiff refusing, a file that cannot be written) throw
// std::runtime_error: a fixture that was not made must stop the test.
// Thread rules: libtiff's warning and error handlers are process-wide;
// quiet_libtiff() silences them once for the whole process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxitems::support {

enum class PageKind { kBilevelG4, kGray8, kRgb24, kRgba32, kGray16 };

struct PageSpec {
  PageKind kind = PageKind::kBilevelG4;
  uint32_t width = 64;
  uint32_t height = 48;
  double resolution = 200;  // dots per inch, both directions
  bool tiled = false;       // 16x16 tiles instead of strips
};

struct TiffOptions {
  bool big_tiff = false;
  bool big_endian = false;
};

// bits_per_pixel_of is the depth a reader should report for a page of `kind`.
int bits_per_pixel_of(PageKind kind);

// write_tiff writes `pages` (at least one) to `path`, replacing any file there.
void write_tiff(const std::string& path, const std::vector<PageSpec>& pages, const TiffOptions& options = {});
// tiff_bytes returns the bytes write_tiff would write.
std::vector<uint8_t> tiff_bytes(const std::vector<PageSpec>& pages, const TiffOptions& options = {});

// quiet_libtiff turns off libtiff's messages on standard error.
void quiet_libtiff();

// Damage helpers. directory_offsets lists where libtiff finds each directory.
std::vector<uint64_t> directory_offsets(const std::string& path);
void truncate_file(const std::string& path, uint64_t size);
void patch_file(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
// set_first_directory writes `offset` into the header's first-directory field.
void set_first_directory(const std::string& path, uint64_t offset);
// link_last_directory_to_first makes the chain loop: the last directory's next
// link names the first directory.
void link_last_directory_to_first(const std::string& path);

// read_file / write_file move whole files.
std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace oxitems::support
