// icl_writer.hpp
//
// Writer of image cash letter (X9.37) files for tests, benchmarks and the
// sample batch: one cash letter of one or more bundles holding check detail,
// return and credit items, each with its image views (a 50 and a 52 record per
// view), and control records whose totals agree with what was written.
// EBCDIC or ASCII text; length-prefixed, RDW or plain framing.
//
// Damage hooks: icl_sample_records gives the records before framing, so a test
// can change a field (icl_set_field), cut a record short (icl_cut_record), drop
// or reorder records, or give a record a false length (IclRecord::length)
// before icl_file_bytes frames them. Credits may stand between the cash letter
// header and its first bundle header (IclSampleOptions::leading_credits).
//
// Not for: reading files (src/engine/icl_reader does that); the writer keeps
// its own character table so that a fault in the reader's is not hidden.
//
// Thread rules: pure functions; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/icl_reader.hpp"

namespace oxitems::support {

using engine::IclCharset;
using engine::IclFraming;

// One image view: a 50 record and, with `with_data`, its 52.
struct IclSampleView {
  int side = 0;                  // 0 front, 1 rear (written at 50 position 32)
  std::string descriptor = "00"; // view descriptor
  std::string image;             // embedded image bytes; empty = the 178-byte G4 TIFF
  bool no_image = false;         // image indicator 0 and image data length 0
  bool with_data = true;         // write the 52 record
  std::string reference_key;     // image reference key of the 52 (its length is X)
};

// icl_view returns a full view (descriptor "00") of `side` with the default image.
inline IclSampleView icl_view(int side, std::string descriptor = "00") {
  IclSampleView v;
  v.side = side;
  v.descriptor = std::move(descriptor);
  return v;
}

// One item record and its views.
struct IclSampleItem {
  std::string type = "25";       // "25", "31", "61" or "62"
  std::string routing = "12200066";  // payor routing, 8 digits
  char check_digit = '1';
  std::string on_us = "12345678/1001";
  std::string auxiliary_on_us;
  uint64_t amount = 12345;       // cents
  uint64_t sequence = 1;
  char return_reason = 'A';      // 31 only
  int addenda = 0;               // 26 records written after a 25
  bool no_usage_indicator = false;  // 61 only: the layout without a usage indicator at 3
  std::vector<IclSampleView> views = {icl_view(0), icl_view(1)};
};

// icl_example_items returns the two items of the reference fixture (a check
// of 123.45 with one addendum and one of 1000.00, each with a front and a rear).
std::vector<IclSampleItem> icl_example_items();

struct IclSampleOptions {
  IclCharset charset = IclCharset::kEbcdic;
  IclFraming framing = IclFraming::kLengthPrefix;
  bool line_ends = true;         // plain framing: "\n" after every record
  std::vector<IclSampleItem> items = icl_example_items();
  size_t items_per_bundle = 0;   // 0: all items in one bundle
  std::vector<IclSampleItem> leading_credits;  // 61/62 records (without views) before the first bundle header
};

// One record before framing: body bytes with text already in the file's character set.
struct IclRecord {
  std::string body;
  std::optional<uint64_t> length;  // framing length to write instead of body.size()
};

// minimal_g4_tiff returns the 178-byte bilevel TIFF: 8x8, all white, CCITT G4, 200 dpi.
std::string minimal_g4_tiff();

// icl_generated_items returns `count` check items with varied routing numbers,
// on-us fields and amounts, reproducible for a given seed.
std::vector<IclSampleItem> icl_generated_items(size_t count, uint32_t seed);

// icl_encode converts ASCII text to the file's character set ('?' for
// characters the writer does not know in EBCDIC).
std::string icl_encode(std::string_view ascii, IclCharset charset);

// icl_set_field overwrites the body of `record` at 1-based position `pos` with
// `ascii` (encoded), growing the body with blanks when needed.
void icl_set_field(IclRecord& record, size_t pos, std::string_view ascii, IclCharset charset);

// icl_cut_record shortens the body of `record` to `length` bytes.
void icl_cut_record(IclRecord& record, size_t length);

// icl_record_type returns the two-character type of a record, as ASCII.
std::string icl_record_type(const IclRecord& record, IclCharset charset);

// icl_sample_records returns every record of the file described by `options`, in order.
std::vector<IclRecord> icl_sample_records(const IclSampleOptions& options);

// icl_file_bytes frames `records` (prefix, RDW or none; line ends for plain files).
std::string icl_file_bytes(const std::vector<IclRecord>& records, IclFraming framing, bool line_ends = true);

// icl_sample_file is icl_file_bytes(icl_sample_records(options), ...).
std::string icl_sample_file(const IclSampleOptions& options = IclSampleOptions{});

// write_icl_file writes `bytes` to `path` (replacing it); false when that fails.
bool write_icl_file(const std::string& path, std::string_view bytes);

}  // namespace oxitems::support
