// icl_reader.hpp
//
// Reader of image cash letter files (X9.37 / X9.100-187): recognises the file
// by its first record, then walks its records once and returns the index of
// what it holds: the file header's facts, every item record (25, 31, 61, 62)
// and every image view (50) in file order, with the place of each embedded
// image (never its bytes), the control records' totals, and what is wrong.
//
// Framing: a 4-byte big-endian length before each record (the usual form), an
// IBM record descriptor word, or none (fixed lengths, the 52 computed from its
// own fields, one optional CR/LF after each record). Text fields are EBCDIC
// (code page 037, with the 1047 brackets) or ASCII, decided by the first record,
// and are returned as ASCII text; bytes with no ASCII reading become "?".
//
// Damage is data, not an exception: read_icl never throws for file content,
// never reads past the file or a record, and every step consumes at least one
// byte. What stopped the reading goes to IclFile::error with its offset and
// record number; the records read before it are kept. Errors that do not stop
// the reading (bad header fields, short header and control records, damaged
// image view data, items and bundles outside their enclosing records) go to
// IclFile::errors; what the format calls warnings (control totals that
// disagree, unknown record types, a missing image record) to IclFile::warnings.
// An item's bad fields go to IclItem::error and a view's to IclView::error (the
// damage of its image view data record to IclFile::errors as well).
//
// Not for: decoding the embedded images (the engine's TIFF reader does that
// over the bytes at image_offset) or writing files (tests/support does).
//
// Thread rules: read_icl keeps no state between calls; the IclFile it returns
// is a plain value that may be read from any thread once built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/byte_source.hpp"

namespace oxitems::engine {

enum class IclFraming { kLengthPrefix, kRdw, kPlain };
enum class IclCharset { kEbcdic, kAscii };

// looks_like_icl: the first bytes are a plausible type-01 record (EBCDIC or
// ASCII), with a 4-byte big-endian length prefix, an IBM RDW, or no prefix.
bool looks_like_icl(const ByteSource& source);

// One image view detail record (50) = one page, in file order.
struct IclView {
  int32_t item = 0;          // 1-based index of the owning item in IclFile::items, 0 when none
  int side = -1;             // 0 front, 1 rear, -1 unknown/invalid
  std::string descriptor;    // view descriptor text ("00" full view)
  uint64_t image_offset = 0, image_length = 0;  // embedded image bytes in the file; length 0 = no image
  std::string error;         // what is wrong with this view ("" when fine)
  uint64_t offset = 0;       // file offset of the 50 record (its prefix, if any)
  uint64_t body = 0;         // file offset of the 50 record's body
  uint32_t body_length = 0;  // length of that body
  int64_t record = 0;        // 1-based record number of the 50 in the file
  bool has_data = false;     // an image view data record (52) followed the view
  bool marked_no_image = false;  // image indicator 0: the view holds no image, whatever follows it
  std::array<char, 22> fields{};  // positions 3-24 of the 50 as ASCII text (blanks past its end)
};

// The fields of a 50 record that only the image answer reports, from the
// short text that IclView::fields keeps of them.
struct IclViewFields {
  std::string indicator;        // image indicator: "0" none, "1" actual check, "2" not a check, "3" unknown
  std::string creator_routing;  // image creator routing number
  std::string creator_date;     // image creator date, YYYYMMDD as written
  std::string format;           // image format code of the view ("00" TIFF, ...)
  std::string compression;      // compression code of the view ("00" CCITT G4, ...)
};

// One item record (25 check detail, 31 return, 61/62 credit), in file order.
struct IclItem {
  int32_t front_page = 0, rear_page = 0;  // 1-based page numbers (indices into views + 1); 0 = none
  std::string type;                 // record type: "25", "31", "61" or "62"
  std::string payor_routing;        // payor bank routing, check digit included (9 digits as written)
  std::string on_us;                // on-us field, trimmed ("/" is the on-us symbol)
  std::string auxiliary_on_us;      // auxiliary on-us, trimmed
  std::string external_processing_code;
  int64_t amount = -1;              // amount in cents; -1 when missing or not a number
  std::string sequence;             // ECE institution item sequence number, trimmed
  std::string documentation_type;   // documentation type indicator
  std::string return_reason;        // return reason (31 only)
  std::string bofd_indicator;       // bank of first deposit indicator (25 only)
  int32_t views = 0;                // number of image views (50) the item owns
  std::string error;                // bad fields of the record ("" when fine)
  uint64_t offset = 0;              // file offset of the record
  int64_t record = 0;               // 1-based record number
};

// Totals of a control record as written, -1 for a field missing or not a number.
struct IclControlTotals {
  bool present = false;
  int64_t cash_letters = -1;  // 99
  int64_t records = -1;       // 99: every record, 01 and 99 included
  int64_t bundles = -1;       // 90
  int64_t items = -1;         // 70, 90, 99
  int64_t amount = -1;        // 70, 90, 99, cents
  int64_t images = -1;        // 70, 90
};

struct IclFile {
  bool recognised = false;  // the first record is a type-01 record in a known framing
  IclFraming framing = IclFraming::kLengthPrefix;
  IclCharset charset = IclCharset::kEbcdic;

  // File header (01), trimmed text as written.
  std::string standard_level, test_indicator, destination_routing, origin_routing;
  std::string creation_date, creation_time, resend_indicator, destination_name, origin_name;

  std::vector<IclItem> items;
  std::vector<IclView> views;
  int64_t records = 0;        // records read (01 and 99 included)
  int64_t cash_letters = 0;   // cash letter headers (10) read
  int64_t bundles = 0;        // bundle headers (20) read
  IclControlTotals file_control;  // the file control record (99)

  std::string error;          // the damage that stopped reading ("" when none), with offset and record
  std::vector<std::string> errors;    // errors that did not stop it; at most kMaxWarnings, the rest counted
  int64_t errors_dropped = 0;
  std::vector<std::string> warnings;  // at most kMaxWarnings; the rest are only counted
  int64_t warnings_dropped = 0;

  static constexpr size_t kMaxWarnings = 64;

  // approx_bytes estimates the memory held, for caches bounded in bytes.
  size_t approx_bytes() const;
};

// read_icl parses the records of an X9.37 file once, never reading image bytes
// (it records their place). Bounded: never crashes, loops or reads past the file.
// A source that is not X9.37 gives recognised == false and an error.
IclFile read_icl(const ByteSource& source);

// view_fields gives those fields of `view` (blank fields the record does not hold).
IclViewFields view_fields(const IclView& view);

}  // namespace oxitems::engine
