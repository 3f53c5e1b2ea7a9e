// icl_writer.cpp
//
// Builds X9.37 records as ASCII text of fixed field widths, encodes them to
// the file's character set, appends binary image data, and frames them.
#include "support/icl_writer.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>

namespace oxitems::support {
namespace {

// Field helpers: left-justified text, right-justified text, zero-filled number.
std::string left_text(std::string_view s, size_t width) {
  // Text that is too long loses its right end, so the field width holds for any input.
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

// Text that is too long loses its left end: "12345" at width 3 gives "345".
std::string right_text(std::string_view s, size_t width) {
  if (s.size() >= width) return std::string(s.substr(s.size() - width));
  return std::string(width - s.size(), ' ') + std::string(s);
}

// Keeps the low digits on overflow: at width 4, 7 gives "0007" and 12345 gives "2345". Record
// lengths therefore never depend on the value.
std::string zero_filled(uint64_t value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() >= width) return digits.substr(digits.size() - width);
  return std::string(width - digits.size(), '0') + digits;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

// Values shared by every record of the sample file.
constexpr std::string_view kDestination = "061000146";
// The origin, date, time and phone go into records unpadded, so their lengths of 9, 8, 4 and 10
// are the field widths. A value of another length would shift every field after it.
constexpr std::string_view kOrigin = "026073150";
constexpr std::string_view kDate = "20240115";
constexpr std::string_view kTime = "1030";
constexpr std::string_view kContact = "TEST CONTACT";
constexpr std::string_view kPhone = "5555550100";
constexpr std::string_view kOriginName = "TEST ORIGIN BANK";

std::string file_header() {
  return "01" "35" "T" + std::string(kDestination) + std::string(kOrigin) + std::string(kDate) +
         std::string(kTime) + "N" + left_text("TEST DEST BANK", 18) + left_text(kOriginName, 18) + "A" "US" +
         blanks(4) + blanks(1);
}

std::string cash_letter_header() {
  return "10" "01" + std::string(kDestination) + std::string(kOrigin) + std::string(kDate) + std::string(kDate) +
         std::string(kTime) + "I" "G" "CL000001" + left_text(kContact, 14) + std::string(kPhone) + blanks(4);
}

// The number is written twice, at widths 9 and 4, so bundle 10001 reads "000010001" and then
// "0001".
std::string bundle_header(uint64_t number) {
  return "20" "01" + std::string(kDestination) + std::string(kOrigin) + std::string(kDate) + std::string(kDate) +
         "B" + zero_filled(number, 9) + zero_filled(number, 4) + "01" + blanks(26);
}

// The routing is fitted to 8 characters before the check digit is added. Types 31, 61 and 62 have
// their own layouts, and any other type is written as a 25 record.
std::string item_text(const IclSampleItem& item) {
  const std::string routing = left_text(item.routing, 8) + item.check_digit;
  if (item.type == "31") {
    return "31" + routing + right_text(item.on_us, 20) + zero_filled(item.amount, 10) + item.return_reason +
           "00" "G" + std::string(kDate) + zero_filled(item.sequence, 15) + blanks(12);
  }
  // Without the usage indicator each later field moves one place left. The fields then come to 73
  // characters instead of 74, and the outer left_text pads either form to 80.
  if (item.type == "61") {
    const std::string usage = item.no_usage_indicator ? "" : "1";
    return left_text("61" + usage + right_text(item.auxiliary_on_us, 15) + " " + routing +
                         right_text(item.on_us, 20) + zero_filled(item.amount, 10) +
                         zero_filled(item.sequence, 15) + "G",
                     80);
  }
  // The amount is 14 digits wide here, not 10, and the record is 100 characters long.
  if (item.type == "62") {
    return "62" + right_text(item.auxiliary_on_us, 15) + " " + routing + right_text(item.on_us, 20) +
           zero_filled(item.amount, 14) + zero_filled(item.sequence, 15) + blanks(24);
  }
  return "25" + right_text(item.auxiliary_on_us, 15) + " " + routing + right_text(item.on_us, 20) +
         zero_filled(item.amount, 10) + zero_filled(item.sequence, 15) + "G" " " "1" "Y" +
         zero_filled(static_cast<uint64_t>(item.addenda), 2) + "0" "B";
}

// The number has one digit, so the tenth addendum is written as 0.
std::string addendum_text(const IclSampleItem& item, int number) {
  return "26" + std::to_string(number % 10) + std::string(kOrigin) + std::string(kDate) +
         zero_filled(item.sequence, 15) + blanks(38) + "Y" "2" "0" + blanks(4);
}

std::string view_detail_text(const IclSampleView& view, size_t image_size) {
  return "50" + std::string(view.no_image ? "0" : "1") + std::string(kOrigin) + std::string(kDate) + "00" "00" +
         zero_filled(image_size, 7) + std::to_string(view.side) + left_text(view.descriptor, 2) + "0" + blanks(21) +
         "0" + blanks(23);
}

// The text is 117 characters plus the reference key, whose length stands in the 4 digits before
// it. The image size comes last because the caller appends the image bytes directly after this
// text.
std::string view_data_text(const IclSampleItem& item, const IclSampleView& view, size_t image_size) {
  return "52" + std::string(kOrigin) + std::string(kDate) + "01" + zero_filled(item.sequence, 15) + blanks(48) +
         "0" + blanks(16) + zero_filled(view.reference_key.size(), 4) + view.reference_key + "00000" +
         zero_filled(image_size, 7);
}

std::string bundle_control(uint64_t items, uint64_t amount, uint64_t images) {
  return "70" + zero_filled(items, 4) + zero_filled(amount, 12) + zero_filled(amount, 12) + zero_filled(images, 5) +
         blanks(20) + "0" + blanks(24);
}

std::string cash_letter_control(uint64_t bundles, uint64_t items, uint64_t amount, uint64_t images) {
  return "90" + zero_filled(bundles, 6) + zero_filled(items, 8) + zero_filled(amount, 14) + zero_filled(images, 9) +
         left_text(kOriginName, 18) + blanks(8) + "0" + blanks(14);
}

// The cash letter count is fixed at 1, since icl_sample_records writes just one.
std::string file_control(uint64_t records, uint64_t items, uint64_t amount) {
  return "99" + zero_filled(1, 6) + zero_filled(records, 8) + zero_filled(items, 8) + zero_filled(amount, 16) +
         left_text(kContact, 14) + std::string(kPhone) + "0" + blanks(15);
}

// Writes the high byte first and drops bits that do not fit: 80 in four bytes is 00 00 00 50.
void put_be(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_le(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The writer's own code page 037 table for the characters sample files use.
std::array<uint8_t, 128> make_ebcdic() {
  std::array<uint8_t, 128> t{};
  t.fill(0x6F);  // '?'
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(0xF0 + i);
  for (int i = 0; i < 26; ++i) {
    // EBCDIC letters lie in three separate runs, so each needs its own base: 'I' is 0xC9, 'J'
    // jumps to 0xD1, and 'S' starts at 0xE2. Lower case lies 0x40 below, so 'a' is 0x81.
    const uint8_t upper = static_cast<uint8_t>(i < 9 ? 0xC1 + i : i < 18 ? 0xD1 + (i - 9) : 0xE2 + (i - 18));
    t['A' + i] = upper;
    t['a' + i] = static_cast<uint8_t>(upper - 0x40);
  }
  t[' '] = 0x40;
  t['.'] = 0x4B;
  t['&'] = 0x50;
  t['*'] = 0x5C;
  t['-'] = 0x60;
  t['/'] = 0x61;
  t[','] = 0x6B;
  return t;
}

}  // namespace

// The offsets are written as constants and must follow any change in layout. The header takes 8
// bytes and the strip 4, so the directory starts at 12. It takes 2 + 12 * 12 + 4 = 150 bytes,
// which puts the two resolution values at 162 and 170 and ends the file at 178 bytes.
std::string minimal_g4_tiff() {
  std::string t = "II";
  put_le(t, 42, 2);
  put_le(t, 12, 4);  // first IFD
  // The explicit length is needed because the second byte is zero, which would otherwise end the
  // string after one byte.
  t += std::string("\xFF\x00\x10\x01", 4);  // eight V0 codes, then EOFB
  // Entries stay in ascending tag order, as TIFF requires. Tags 273 and 279 point to the 4 strip
  // bytes at offset 8.
  static const struct { uint16_t tag, type; uint32_t value; } kEntries[] = {
      {256, 3, 8},   {257, 3, 8},   {258, 3, 1}, {259, 3, 4}, {262, 3, 0},   {273, 4, 8},
      {277, 3, 1},   {278, 3, 8},   {279, 4, 4}, {282, 5, 162}, {283, 5, 170}, {296, 3, 2}};
  put_le(t, 12, 2);
  for (const auto& e : kEntries) {
    put_le(t, e.tag, 2);
    put_le(t, e.type, 2);
    put_le(t, 1, 4);
    put_le(t, e.value, 4);  // a SHORT sits in the low two bytes of the slot
  }
  put_le(t, 0, 4);  // no next IFD
  for (int i = 0; i < 2; ++i) {
    put_le(t, 200, 4);
    put_le(t, 1, 4);
  }
  return t;
}

std::vector<IclSampleItem> icl_example_items() {
  IclSampleItem first;
  first.addenda = 1;
  IclSampleItem second;
  second.routing = "12104288";
  second.check_digit = '2';
  second.on_us = "87654321/20002";
  second.amount = 100000;
  second.sequence = 2;
  return {first, second};
}

// The same count and seed give the same items everywhere: the mt19937 sequence is fixed by the
// standard, and plain remainders are used instead of library distributions, whose results may
// differ. Each item draws routing, check digit, account and amount in that order, so adding or
// moving a draw changes the data for existing seeds.
std::vector<IclSampleItem> icl_generated_items(size_t count, uint32_t seed) {
  static const char* const kRoutings[] = {"12200066", "12104288", "02100002", "07100001", "11100061"};
  std::mt19937 random(seed);
  std::vector<IclSampleItem> items(count);
  for (size_t i = 0; i < count; ++i) {
    IclSampleItem& item = items[i];
    item.routing = kRoutings[random() % std::size(kRoutings)];
    item.check_digit = static_cast<char>('0' + random() % 10);
    item.on_us = std::to_string(10000000 + random() % 90000000) + "/" + std::to_string(1000 + i % 9000);
    item.amount = 100 + random() % 500000;
    item.sequence = i + 1;
  }
  return items;
}

// One byte comes out for each byte in, so field positions are the same in both character sets.
std::string icl_encode(std::string_view ascii, IclCharset charset) {
  if (charset == IclCharset::kAscii) return std::string(ascii);
  static const std::array<uint8_t, 128> table = make_ebcdic();
  std::string out(ascii.size(), '\0');
  for (size_t i = 0; i < ascii.size(); ++i) {
    const auto c = static_cast<uint8_t>(ascii[i]);
    out[i] = static_cast<char>(c < 128 ? table[c] : 0x6F);
  }
  return out;
}

// Positions count from 1, and position 0 is ignored. A short body grows with blanks of its own
// character set: writing "AB" at 8 into 5 bytes gives 9 bytes, with 6 and 7 blank. A length set on
// the record is left as it was.
void icl_set_field(IclRecord& record, size_t pos, std::string_view ascii, IclCharset charset) {
  if (pos < 1) return;
  const std::string encoded = icl_encode(ascii, charset);
  if (record.body.size() < pos - 1 + encoded.size())
    record.body.resize(pos - 1 + encoded.size(), icl_encode(" ", charset)[0]);
  record.body.replace(pos - 1, encoded.size(), encoded);
}

void icl_cut_record(IclRecord& record, size_t length) {
  if (record.body.size() > length) record.body.resize(length);
}

// Only EBCDIC digits are translated back, so F5 F2 gives "52" and other bytes become '?'. A body
// under two bytes gives a shorter result.
std::string icl_record_type(const IclRecord& record, IclCharset charset) {
  const std::string head = record.body.substr(0, 2);
  if (charset == IclCharset::kAscii) return head;
  std::string out;
  for (char c : head) {
    const auto b = static_cast<uint8_t>(c);
    out.push_back(b >= 0xF0 && b <= 0xF9 ? static_cast<char>('0' + (b - 0xF0)) : '?');
  }
  return out;
}

std::vector<IclRecord> icl_sample_records(const IclSampleOptions& options) {
  const IclCharset cs = options.charset;
  std::vector<IclRecord> records;
  auto text = [&](const std::string& ascii) { records.push_back(IclRecord{icl_encode(ascii, cs), std::nullopt}); };

  text(file_header());
  text(cash_letter_header());
  // Leading credits stand before the first bundle and enter none of the item, amount or image
  // totals.
  for (const IclSampleItem& credit : options.leading_credits) text(item_text(credit));
  const size_t per_bundle = options.items_per_bundle == 0 ? std::max<size_t>(options.items.size(), 1)
                                                          : options.items_per_bundle;
  uint64_t bundles = 0, cl_items = 0, cl_amount = 0, cl_images = 0;
  const std::string default_image = minimal_g4_tiff();
  size_t next = 0;
  // The body runs at least once, so an empty item list still yields one empty bundle. Five items
  // at two per bundle give bundles of 2, 2 and 1.
  do {
    text(bundle_header(++bundles));
    uint64_t items = 0, amount = 0, images = 0;
    for (size_t k = 0; k < per_bundle && next < options.items.size(); ++k, ++next) {
      const IclSampleItem& item = options.items[next];
      text(item_text(item));
      // Types 61 and 62 are written but left out of item counts and amounts; their images are
      // still counted.
      if (item.type == "25" || item.type == "31") {
        ++items;
        amount += item.amount;
      }
      if (item.type == "25")
        for (int a = 1; a <= item.addenda; ++a) text(addendum_text(item, a));
      for (const IclSampleView& view : item.views) {
        // The conditional yields a temporary string, which the const reference keeps alive for
        // this pass of the loop. A view with no_image gets zero bytes even if it carries an image.
        const std::string& image = view.no_image ? std::string() : view.image.empty() ? default_image : view.image;
        text(view_detail_text(view, image.size()));
        // The detail record has already stated the image size, but without a data record the image
        // does not count in the totals.
        if (!view.with_data) continue;
        // The text must be encoded before the image is appended, or the image bytes would be
        // translated too.
        IclRecord data{icl_encode(view_data_text(item, view, image.size()), cs), std::nullopt};
        data.body += image;  // binary in either character set
        records.push_back(std::move(data));
        ++images;
      }
    }
    text(bundle_control(items, amount, images));
    cl_items += items;
    cl_amount += amount;
    cl_images += images;
  } while (next < options.items.size());
  text(cash_letter_control(bundles, cl_items, cl_amount, cl_images));
  // The file control record counts itself, hence the 1 added before it is appended.
  text(file_control(records.size() + 1, cl_items, cl_amount));
  return records;
}

std::string icl_file_bytes(const std::vector<IclRecord>& records, IclFraming framing, bool line_ends) {
  std::string out;
  size_t total = 0;
  for (const IclRecord& r : records) total += r.body.size() + 4;
  out.reserve(total);
  for (const IclRecord& r : records) {
    // A length set on the record replaces the real one in the framing only; the whole body is
    // still written.
    const uint64_t length = r.length.value_or(r.body.size());
    if (framing == IclFraming::kLengthPrefix) {
      put_be(out, length, 4);
    } else if (framing == IclFraming::kRdw) {
      // An RDW length includes its own 4 bytes, unlike the plain prefix: an 80-byte record starts
      // with 00 54 00 00.
      put_be(out, length + 4, 2);
      put_be(out, 0, 2);
    }
    out += r.body;
    if (framing == IclFraming::kPlain && line_ends) out.push_back('\n');
  }
  return out;
}

std::string icl_sample_file(const IclSampleOptions& options) {
  return icl_file_bytes(icl_sample_records(options), options.framing, options.line_ends);
}

// An existing file is replaced. Flushing before the result is read lets a failure to write
// buffered bytes return false too.
bool write_icl_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace oxitems::support
