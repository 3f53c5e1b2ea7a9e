// tiff_cases.cpp
//
// The hand-made TIFF fixture table.
#include "support/tiff_cases.hpp"

#include <cmath>

#include "support/raw_tiff.hpp"

namespace oxitems::support {
namespace {

// Builds small TIFF files in memory and pairs each with the result a reader must give. Most cases
// start from a plain page, replace or drop tags by number, and pass through one() to become file
// bytes; a few are cut short afterwards. Tags are written as number, field type and values, with
// the numbers and types of the TIFF format. Arguments left off a row take the HandMadeTiff
// defaults: one page, no error, 24 bits per pixel, classic TIFF.
constexpr uint64_t kMinus300 = 0xFFFFFED4;  // -300 as a 32-bit two's complement value

// The usual starting page: 8 by 8 pixels of three 8-bit samples, so its one strip holds 8 * 8 * 3
// = 192 bytes, the figure the strip cases below rely on.
RawPage rgb() { return raw_page(8, 8, 3); }

std::vector<uint8_t> one(const RawPage& page, const RawTiffOptions& options = {}) {
  return raw_tiff_bytes({page}, options);
}

// Drops bytes from the end; drop must not exceed the size, or the unsigned subtraction wraps. The
// cut link cases use it: a classic link has 4 bytes, so dropping 2 leaves half of it, while a
// BigTIFF link has 8 and dropping 5 leaves 3.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// Sets one bit per sample, compression 4 (Group 4) and photometric 0 (white is zero). Only tags
// change and no G4 data is encoded here, so the page suits reading directories, not decoding
// pixels.
RawPage bilevel_g4() {
  RawPage page = raw_page(64, 8, 1);
  page = set_tag(page, {258, 3, {1}});
  page = set_tag(page, {259, 3, {4}});
  return set_tag(page, {262, 3, {0}});
}

// Compression 6 is old-style JPEG and photometric 6 is YCbCr. With SamplesPerPixel gone and the
// bit depth given once, the reader must still arrive at three samples, as the case expects 3 * 8 =
// 24 bits.
RawPage old_jpeg_ycbcr() {
  RawPage page = drop_tag(rgb(), 277);
  page = set_tag(page, {258, 3, {8}});
  page = set_tag(page, {259, 3, {6}});
  return set_tag(page, {262, 3, {6}});
}

}  // namespace

std::vector<HandMadeTiff> hand_made_tiffs() {
  const RawTiffOptions big{true, false, 256};
  const RawTiffOptions big_be{true, true, 256};
  RawPage duplicated = rgb();
  // Appended directly, so the page's own tag 258 stays in front of it. The expected depth of 24
  // comes from the first values (3 * 8); the second would give 48.
  duplicated.push_back({258, 3, {16, 16, 16}});
  RawPage duplicated_g4 = bilevel_g4();
  // Inserted near the front instead of appended, so the repeat sits among the low-numbered tags.
  // The expected depth is 1, so the 2 must not count.
  duplicated_g4.insert(duplicated_g4.begin() + 3, RawTag{258, 3, {2}});
  RawPage tall = raw_page(128, 8, 1);
  // The height needs type 4 (LONG), as a SHORT ends at 65535. With one row per strip the page
  // would need 2499805312 strips. With tag 278 dropped, a single strip would have to hold 128 *
  // 2499805312 bytes, about 320 billion, far beyond a 32-bit byte count.
  tall = set_tag(tall, {257, 4, {2499805312}});
  tall = set_tag(tall, {278, 4, {1}});
  RawPage two_strips = raw_page(8, 16, 1);
  // 16 rows at 8 rows per strip need two strips, while the page still lists the one it was built
  // with.
  two_strips = set_tag(two_strips, {278, 3, {8}});
  RawPage short_everywhere = rgb();
  for (uint16_t tag : {256, 257, 273, 278, 279}) {
    // Walks a fresh page and not short_everywhere, which the body reassigns during the loop.
    // Values are kept and only the field type becomes 3 (SHORT).
    for (const RawTag& t : rgb())
      if (t.tag == tag) short_everywhere = set_tag(short_everywhere, {tag, 3, t.values});
  }
  // Type 16 (LONG8) belongs to BigTIFF, so the page is built with the same options that one()
  // later gets for its bytes.
  RawPage long8 = raw_page(8, 8, 3, big);
  for (uint16_t tag : {256, 257, 258, 273, 279}) {
    for (const RawTag& t : raw_page(8, 8, 3, big))
      if (t.tag == tag) long8 = set_tag(long8, {tag, 16, t.values});
  }
  RawPage ycbcr = set_tag(rgb(), {262, 3, {6}});

  // Page count and error text are separate expectations. Zero pages with a text means the file is
  // refused, one page with a text means the page is listed and an error still reported, and an
  // empty text means a silent read.
  return {
      // Per-sample tags given once stand for every sample.
      {"bits-count-1-rgb", one(set_tag(rgb(), {258, 3, {8}}))},
      {"bits-count-1-rgba", one(set_tag(raw_page(8, 8, 4), {258, 3, {8}}))},
      {"sample-format-count-1-lzw", one(set_tag(set_tag(rgb(), {259, 3, {5}}), {339, 3, {1}}))},
      {"min-max-count-1", one(set_tag(set_tag(rgb(), {280, 3, {0}}), {281, 3, {255}}))},
      {"data-type-count-1", one(set_tag(rgb(), {32996, 3, {2}}))},
      {"bits-two-of-three", one(set_tag(rgb(), {258, 3, {8, 8}})), 0, "BitsPerSample"},
      {"bits-differ", one(set_tag(rgb(), {258, 3, {8, 8, 16}})), 0, "BitsPerSample"},
      {"sample-format-differ", one(set_tag(rgb(), {339, 3, {1, 1, 3}})), 0, "SampleFormat"},
      {"sample-format-7", one(set_tag(rgb(), {339, 3, {7}})), 0, "SampleFormat"},
      // Integer tags in every integer type libtiff widens.
      {"bits-byte", one(set_tag(rgb(), {258, 1, {8, 8, 8}}))},
      {"bits-long-count-1", one(set_tag(rgb(), {258, 4, {8}}))},
      {"bits-sshort", one(set_tag(rgb(), {258, 8, {8, 8, 8}}))},
      {"bits-slong-negative", one(set_tag(rgb(), {258, 9, {0xFFFFFFF8}})), 0, "BitsPerSample"},
      {"geometry-short", one(short_everywhere)},
      {"geometry-long8-bigtiff", one(long8, big), 1, "", 24, true},
      {"strip-arrays-byte", one(set_tag(set_tag(rgb(), {273, 1, {8}}), {279, 1, {192}}))},
      {"compression-ascii", one(set_tag(rgb(), {259, 2, {'1'}, 2})), 0, "Compression"},
      {"width-rational", one(set_tag(rgb(), {256, 5, {8, 1}})), 0, "ImageWidth"},
      // Resolutions in every numeric type; what cannot be used is left out.
      {"resolution-srational", one(set_tag(set_tag(rgb(), {282, 10, {300, 1}}), {283, 10, {300, 1}}))},
      {"resolution-short-long", one(set_tag(set_tag(rgb(), {282, 3, {150}}), {283, 4, {150}}))},
      {"resolution-float-double",
       one(set_tag(set_tag(rgb(), {282, 11, {float_bits(72.5f)}}), {283, 12, {double_bits(72.5)}}))},
      {"resolution-negative", one(set_tag(rgb(), {282, 10, {kMinus300, 1}})), 1, "XResolution", 24, false, false, true},
      {"resolution-not-a-number", one(set_tag(rgb(), {283, 12, {double_bits(std::nan(""))}})), 1, "YResolution", 24,
       false, false, true},
      {"resolution-ascii", one(set_tag(rgb(), {282, 2, {'3', '0', '0', 0}})), 1, "XResolution", 24, false, false, true},
      {"resolution-unit-7", one(set_tag(rgb(), {296, 3, {7}})), 1, "ResolutionUnit"},
      {"resolution-unit-two-values", one(set_tag(rgb(), {296, 3, {2, 2}})), 1, "ResolutionUnit"},
      // Photometric: any 16-bit value is reported; what cannot be read is left out.
      {"photometric-long", one(set_tag(rgb(), {262, 4, {2}}))},
      {"photometric-odd-value", one(set_tag(rgb(), {262, 3, {32844}}))},
      {"photometric-ascii", one(set_tag(rgb(), {262, 2, {'2', 0}})), 1, "Photometric"},
      {"photometric-too-large", one(set_tag(rgb(), {262, 4, {70000}})), 1, "Photometric"},
      // The next-directory link cut off by the end of the file, wholly or in part.
      {"link-cut-in-part", cut(raw_tiff_bytes({rgb(), rgb()}), 2), 2, "cut off"},
      {"link-cut-wholly", cut(raw_tiff_bytes({rgb(), rgb()}), 4), 2, "cut off"},
      {"link-cut-bigtiff", cut(raw_tiff_bytes({raw_page(8, 8, 3, big_be), raw_page(8, 8, 3, big_be)}, big_be), 5), 2,
       "cut off", 24, true},
      // A tag given twice: the first value counts.
      {"duplicate-bits", one(duplicated), 1, "BitsPerSample"},
      {"duplicate-bits-g4", one(duplicated_g4), 1, "given more than once", 1},
      // SamplesPerPixel missing.
      {"old-jpeg-ycbcr-no-samples", one(old_jpeg_ycbcr()), 1, "SamplesPerPixel"},
      {"old-jpeg-rgb-four-samples", one(set_tag(set_tag(raw_page(8, 8, 4), {259, 3, {6}}), {258, 3, {8}})), 0, "YCbCr"},
      {"gray-no-samples", one(drop_tag(raw_page(8, 8, 1), 277)), 1, "", 8},
      // Strips against the geometry.
      {"strips-cannot-cover", one(tall), 0, "1000000"},
      {"tall-one-strip", one(drop_tag(tall, 278)), 0, "cannot fit", 8, false, true},
      {"strips-too-few", one(two_strips), 1, "needs 2 strips", 8},
      {"strips-more-than-needed", one(set_tag(set_tag(rgb(), {273, 4, {8, 8, 8}}), {279, 4, {192, 0, 0}}))},
      {"byte-count-0", one(set_tag(rgb(), {279, 4, {0}})), 1, "cannot be the size"},
      {"byte-count-short", one(set_tag(rgb(), {279, 4, {100}})), 1, "cannot be the size"},
      {"lzw-byte-count-0-unknown-type",
       one(set_tag(set_tag(set_tag(rgb(), {259, 3, {5}}), {279, 4, {0}}), {700, 14, {0}})),
       0, "unknown type"},
      {"rows-per-strip-0", one(set_tag(rgb(), {278, 4, {0}})), 0, "RowsPerStrip"},
      {"ycbcr-subsampling-3", one(set_tag(ycbcr, {530, 3, {3, 3}})), 0, "YCbCrSubsampling"},
      {"rgb-subsampling-3", one(set_tag(rgb(), {530, 3, {3, 3}}))},
      {"ycbcr-two-samples", one(set_tag(raw_page(8, 8, 2), {262, 3, {6}})), 0, "YCbCr"},
      {"extra-samples-999", one(set_tag(raw_page(8, 8, 4), {338, 3, {999}}))},
      {"extra-samples-too-many", one(set_tag(raw_page(8, 8, 1), {338, 3, {2, 2}})), 0, "ExtraSamples"},
      {"planar-3", one(set_tag(rgb(), {284, 3, {3}})), 0, "PlanarConfiguration"},
      // Where libtiff guesses, we refuse.
      {"no-byte-counts", one(drop_tag(rgb(), 279)), 0, "byte counts", 24, false, true},
      {"palette-without-colour-map", one(set_tag(raw_page(8, 8, 1), {262, 3, {3}})), 0, "colour map", 8, false, true},
      // A BigTIFF header cut after 5 bytes.
      {"bigtiff-5-bytes", {'I', 'I', 43, 0, 8}, 0, "truncated", 24, true},
  };
}

}  // namespace oxitems::support
