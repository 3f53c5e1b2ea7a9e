// icl_answers.cpp
//
// XML answers for image cash letter files, written with AnswerWriter (which
// applies the U+FFFD rule to every field taken from the file).
#include "engine/icl_answers.hpp"

#include <cstring>
#include <iterator>
#include <string_view>

#include "engine/answer_writer.hpp"
#include "engine/image_headers.hpp"
#include "engine/tiff_reader.hpp"

namespace oxitems::engine {
namespace {

// put writes an element only when there is something to say.
void put(AnswerSink& w, std::string_view name, std::string_view value) {
  if (!value.empty()) w.element(name, value);
}

// A control count is -1 when its field is blank, not a number or past the end of a short record,
// so a negative value leaves the element out. Zero is a real count and is written.
void put_count(AnswerSink& w, std::string_view name, int64_t value) {
  if (value >= 0) w.element(name, value);
}

// amount_text writes whole cents as dollars and cents: 112345 -> "1123.45".
std::string amount_text(int64_t cents) {
  // The remainder loses its leading zero as a number, so it is padded back to two digits: 1205
  // gives "5", then "05", then "12.05". The cents must not be negative; put_amount keeps such
  // values away.
  std::string cents_part = std::to_string(cents % 100);
  if (cents_part.size() < 2) cents_part.insert(0, "0");
  return std::to_string(cents / 100) + "." + cents_part;
}

void put_amount(AnswerSink& w, std::string_view name, int64_t cents) {
  if (cents >= 0) w.element(name, amount_text(cents));
}

// An empty string is not a number here, so text that passes can go to std::stoi without it
// throwing for lack of digits.
bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// date_text writes a YYYYMMDD field as YYYY-MM-DD when it reads as a date, and
// as written otherwise.
std::string date_text(const std::string& d) {
  // The length and digit tests come first because the substr and stoi calls below rely on them. A
  // blank field comes back empty, and put then drops its element.
  if (d.size() != 8 || !digits(d)) return d;
  const int month = std::stoi(d.substr(4, 2)), day = std::stoi(d.substr(6, 2));
  // Only the ranges are tested, not the length of each month: 20241301 stays as written, while
  // 20240231 becomes 2024-02-31.
  if (month < 1 || month > 12 || day < 1 || day > 31) return d;
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

// time_text writes an HHMM field as HH:MM when it reads as a time.
std::string time_text(const std::string& t) {
  if (t.size() != 4 || !digits(t)) return t;
  // Hours run from 00 to 23 and minutes from 00 to 59, so 2359 becomes 23:59 and 2400 is returned
  // unchanged.
  if (std::stoi(t.substr(0, 2)) > 23 || std::stoi(t.substr(2, 2)) > 59) return t;
  return t.substr(0, 2) + ":" + t.substr(2, 2);
}

const char* framing_text(IclFraming f) {
  switch (f) {
    case IclFraming::kLengthPrefix: return "length prefix";
    case IclFraming::kRdw: return "record descriptor word";
    case IclFraming::kPlain: return "none";
  }
  // Reached only by a value that has no case above.
  return "";
}

struct Code {
  const char* code;
  const char* name;
};

// A code without a row is returned as it stands, so the answer still shows what the file holds.
// The caller must pass the right table: "21" is JFIF among the view formats but PNG among the
// compressions.
std::string code_name(const std::string& code, const Code* table, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (code == table[i].code) return table[i].name;
  return code;
}

const Code kViewFormats[] = {{"00", "TIFF 6"}, {"01", "IOCA FS 11"}, {"20", "PNG"},      {"21", "JFIF"},
                             {"22", "SPIFF"},  {"23", "JBIG"},       {"24", "JPEG 2000"}};
const Code kCompressions[] = {{"00", "CCITT G4"}, {"01", "JPEG"}, {"02", "ABIC"},
                              {"21", "PNG"},      {"22", "JBIG"}, {"23", "JPEG 2000"}};

// These are the four record types that the reader turns into items. A type added there needs a
// line here, or its ItemType element is written empty.
const char* item_kind(const std::string& type) {
  if (type == "25") return "check detail";
  if (type == "31") return "return";
  if (type == "61") return "credit";
  if (type == "62") return "credit item";
  return "";
}

// text_of is the answer's text: "" when nothing was written.
template <class Write>
std::string text_of(Write write) {
  // finish is called only after a builder returned true; a refused answer becomes the empty
  // string.
  AnswerWriter w;
  return write(w) ? w.finish() : std::string();
}

// declared_matches tells whether the view's format code agrees with the
// format found in the bytes (true when either is not known).
bool declared_matches(const std::string& code, std::string_view found) {
  if (found.empty() || found == "unknown") return true;
  if (code == "00") return found == "TIFF" || found == "BigTIFF";
  if (code == "20") return found == "PNG";
  // JFIF and SPIFF files both start as JPEG streams, so the first bytes cannot tell the two codes
  // apart.
  if (code == "21" || code == "22") return found == "JPEG";
  if (code == "24") return found == "JPEG 2000";
  // Codes with no test above, such as "01", "23" or a blank one, count as agreeing and raise no
  // warning.
  return true;
}

}  // namespace

const char* embedded_format_name(const uint8_t* b, size_t n) {
  if (n == 0) return "";
  // The version number's low byte is at index 2 in little-endian files ("II") and at index 3 in
  // big-endian ones ("MM"). It is 43 for BigTIFF and 42 for classic TIFF.
  if (looks_like_tiff(b, n)) return (b[0] == 'I' ? b[2] : b[3]) == 43 ? "BigTIFF" : "TIFF";
  if (looks_like_jpeg(b, n)) return "JPEG";
  if (looks_like_png(b, n)) return "PNG";
  // The signature box of a JP2 file. It contains zero bytes, hence memcmp with an explicit length,
  // and the size test must come first.
  if (n >= 12 && std::memcmp(b, "\0\0\0\x0cjP  \r\n\x87\n", 12) == 0) return "JPEG 2000";
  // A bare JPEG 2000 codestream has no such box and starts with its SOC and SIZ markers.
  if (n >= 4 && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51) return "JPEG 2000";
  return "unknown";
}

const char* embedded_format_name(const ByteSource& source, const IclView& view) {
  if (view.image_length == 0) return "";
  uint8_t b[12] = {};  // the longest signature told apart
  // The read stops at the end of the image, so bytes of the next record are never taken for part
  // of a very short one.
  const size_t want = view.image_length < sizeof b ? static_cast<size_t>(view.image_length) : sizeof b;
  // The count actually read is passed on, so a short read is judged by the bytes that arrived and
  // an empty one gives "".
  return embedded_format_name(b, source.read_at(view.image_offset, b, want));
}

bool icl_info_answer(const IclFile& file, AnswerSink& w) {
  if (!file.recognised) return false;
  w.open("IclInfo");
  w.element("items", static_cast<int64_t>(file.items.size()));
  w.element("ImageViews", static_cast<int64_t>(file.views.size()));
  w.element("Encoding", file.charset == IclCharset::kEbcdic ? "EBCDIC" : "ASCII");
  w.element("Framing", framing_text(file.framing));
  put(w, "StandardLevel", file.standard_level);
  put(w, "TestFile", file.test_indicator);
  put(w, "DestinationRouting", file.destination_routing);
  put(w, "DestinationName", file.destination_name);
  put(w, "OriginRouting", file.origin_routing);
  put(w, "OriginName", file.origin_name);
  put(w, "CreationDate", date_text(file.creation_date));
  put(w, "CreationTime", time_text(file.creation_time));
  put(w, "ResendIndicator", file.resend_indicator);
  w.element("CashLetters", file.cash_letters);
  w.element("Bundles", file.bundles);
  w.element("Records", file.records);
  const IclControlTotals& c = file.file_control;
  // The control elements appear only when a file control record was read.
  if (c.present) {
    put_count(w, "ControlCashLetterCount", c.cash_letters);
    put_count(w, "ControlRecordCount", c.records);
    put_count(w, "ControlItemCount", c.items);
    put_amount(w, "ControlTotalAmount", c.amount);
  }
  // One error element: the errors met on the way, then what stopped the reading.
  std::string errors;
  // Joined with "; " between entries: errors "a" and "b" with a final error "c" give "a; b; c".
  for (const std::string& e : file.errors) errors += (errors.empty() ? "" : "; ") + e;
  if (!file.error.empty()) errors += (errors.empty() ? "" : "; ") + file.error;
  put(w, "error", errors);
  if (file.errors_dropped > 0) w.element("ErrorsNotListed", file.errors_dropped);
  for (const std::string& warning : file.warnings) w.element("warning", warning);
  if (file.warnings_dropped > 0) w.element("WarningsNotListed", file.warnings_dropped);
  w.close();
  return true;
}

std::string icl_info_answer(const IclFile& file) {
  return text_of([&](AnswerSink& w) { return icl_info_answer(file, w); });
}

bool icl_item_answer(const IclFile& file, int32_t item, AnswerSink& w) {
  // Item 0 must be refused here, since the index below is item - 1. The test stays ahead of open
  // so that false leaves the sink untouched.
  if (!file.recognised || item < 1 || static_cast<size_t>(item) > file.items.size()) return false;
  const IclItem& it = file.items[static_cast<size_t>(item - 1)];
  w.open("IclItemInfo");
  w.attribute("number", std::to_string(item));
  // Page numbers are 1-based positions in the file's views; 0 means that the item has no view of
  // that side.
  if (it.front_page > 0) w.element("front", it.front_page);
  if (it.rear_page > 0) w.element("rear", it.rear_page);
  w.element("RecordType", it.type);
  w.element("ItemType", item_kind(it.type));
  put(w, "PayorRouting", it.payor_routing);
  put(w, "OnUs", it.on_us);
  put(w, "AuxiliaryOnUs", it.auxiliary_on_us);
  put(w, "ExternalProcessingCode", it.external_processing_code);
  put_amount(w, "Amount", it.amount);
  put(w, "SequenceNumber", it.sequence);
  put(w, "DocumentationType", it.documentation_type);
  put(w, "ReturnReason", it.return_reason);
  put(w, "BofdIndicator", it.bofd_indicator);
  w.element("Views", it.views);
  put(w, "error", it.error);
  w.close();
  return true;
}

std::string icl_item_answer(const IclFile& file, int32_t item) {
  return text_of([&](AnswerSink& w) { return icl_item_answer(file, item, w); });
}

std::string icl_image_answer(const IclFile& file, const ByteSource& source, int32_t image) {
  // The range is tested here as well because the view is indexed before the other overload can
  // make its own test.
  if (!file.recognised || image < 1 || static_cast<size_t>(image) > file.views.size()) return "";
  return icl_image_answer(file, image, embedded_format_name(source, file.views[static_cast<size_t>(image - 1)]));
}

bool icl_image_answer(const IclFile& file, int32_t image, std::string_view found, AnswerSink& w) {
  if (!file.recognised || image < 1 || static_cast<size_t>(image) > file.views.size()) return false;
  const IclView& v = file.views[static_cast<size_t>(image - 1)];
  w.open("IclImageInfo");
  w.attribute("number", std::to_string(image));
  if (v.item > 0) w.element("Item", v.item);
  // A side that could not be read is neither 0 nor 1, and then no Side element is written.
  if (v.side == 0) w.element("Side", "front");
  if (v.side == 1) w.element("Side", "rear");
  put(w, "ViewDescriptor", v.descriptor);
  const IclViewFields fields = view_fields(v);
  put(w, "ImageIndicator", fields.indicator);
  put(w, "CreatorRouting", fields.creator_routing);
  put(w, "CreatorDate", date_text(fields.creator_date));
  put(w, "ViewFormat", code_name(fields.format, kViewFormats, std::size(kViewFormats)));
  put(w, "Compression", code_name(fields.compression, kCompressions, std::size(kCompressions)));
  put(w, "ImageFormat", found);
  w.element("ImageSize", static_cast<int64_t>(v.image_length));
  put(w, "error", v.error);
  // With format "00" and JPEG bytes the warning reads "the view says TIFF 6 but its image data is
  // JPEG".
  if (!declared_matches(fields.format, found))
    w.element("warning", "the view says " + code_name(fields.format, kViewFormats, std::size(kViewFormats)) +
                             " but its image data is " + std::string(found));
  w.close();
  return true;
}

std::string icl_image_answer(const IclFile& file, int32_t image, std::string_view found) {
  return text_of([&](AnswerSink& w) { return icl_image_answer(file, image, found, w); });
}

}  // namespace oxitems::engine
