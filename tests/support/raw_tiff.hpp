// raw_tiff.hpp
//
// Writes TIFF and BigTIFF files byte by byte, for tags written the way other
// writers write them and libtiff never does: per-sample tags with count 1,
// BYTE or LONG where SHORT is usual, SRATIONAL resolutions, duplicated tags,
// values no reader accepts. Tags are written in the order given, with the
// count and type given, whatever the values are.
//
// Layout: the header, a block of pixel bytes (zeros) at raw_data_offset(),
// then per page its out-of-line values followed by its directory, so that the
// last directory's next link ends the file.
//
// Thread rules: none.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace oxitems::support {

struct RawTag {
  RawTag(uint16_t tag_number, uint16_t type_number, std::vector<uint64_t> tag_values,
         std::optional<uint64_t> written_count = std::nullopt)
      : tag(tag_number), type(type_number), values(std::move(tag_values)), count(written_count) {}

  uint16_t tag = 0;
  uint16_t type = 3;              // a TIFF field type number
  std::vector<uint64_t> values;   // signed values as their two's complement; rationals as
                                  // numerator, denominator pairs; FLOAT/DOUBLE as their bits
  std::optional<uint64_t> count;  // the count written; by default the number of values
};

struct RawTiffOptions {
  bool big_tiff = false;
  bool big_endian = false;
  uint32_t data_bytes = 256;  // size of the pixel block the strips point into
};

using RawPage = std::vector<RawTag>;

uint64_t raw_data_offset(const RawTiffOptions& options);

// raw_tiff_bytes writes `pages` as a chain of directories (an empty list
// writes a header whose first directory offset is 0).
std::vector<uint8_t> raw_tiff_bytes(const std::vector<RawPage>& pages, const RawTiffOptions& options = {});

// raw_page is a plain uncompressed page of `samples` 8-bit samples (gray or
// RGB, with an alpha sample from the fourth on), one strip of `rows_per_strip`
// rows into the pixel block, 200 dpi; the tags a writer of our own would write.
RawPage raw_page(uint32_t width, uint32_t height, uint16_t samples, const RawTiffOptions& options = {});

// set_tag replaces every entry of `tag.tag` in `page` by `tag` (appended in
// tag order when the page has none); drop_tag removes them.
RawPage set_tag(RawPage page, const RawTag& tag);
RawPage drop_tag(RawPage page, uint16_t tag);

// float_bits / double_bits give the value bits of a FLOAT / DOUBLE value.
uint64_t float_bits(float value);
uint64_t double_bits(double value);

}  // namespace oxitems::support
