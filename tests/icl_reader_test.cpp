// Tests of the X9.37 reader, its answers and the sample writer: the reference
// file in every framing and character set, item and view rules, damaged files
// derived from the reference file, bounded reading, and the answers' shape.
#include "engine/icl_reader.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/byte_source.hpp"
#include "engine/file_structure.hpp"
#include "engine/icl_answers.hpp"
#include "engine/tiff_answers.hpp"
#include "support/icl_writer.hpp"

namespace oxitems::engine {
namespace {

using support::IclRecord;
using support::IclSampleItem;
using support::IclSampleOptions;
using support::icl_view;

// The source lives only for this call, so the returned IclFile must not depend on it. Tests that
// need image bytes cut them from their own string with the view's offset and length, and those
// that call icl_image_answer with a source keep one alive themselves.
IclFile read_bytes(const std::string& bytes) {
  MemorySource source(bytes.data(), bytes.size());
  return read_icl(source);
}

// Each warning ends with a line feed, so comparing the result with "" proves that the list is
// empty, and a failed comparison prints the warnings one per line.
std::string joined_warnings(const IclFile& f) {
  std::string all;
  for (const auto& w : f.warnings) all += w + "\n";
  return all;
}

// A temporary folder removed at the end of the test.
class TempFolder {
 public:
  // mkdtemp replaces the XXXXXX in the string it is given and returns null on failure. That is why
  // it needs the writable buffer of pattern, and why path_ takes pattern only after the call has
  // succeeded.
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "icl_test_XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  // The error_code overload reports a failed removal through its argument instead of throwing,
  // which would end the process if it happened in a destructor. The empty path check skips the
  // removal when no folder was made.
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A source that counts what is asked of it, to check the reader's I/O pattern.
class CountingSource : public ByteSource {
 public:
  // Keeps a reference, not a copy, so the wrapped source must outlive this object.
  explicit CountingSource(const ByteSource& inner) : inner_(inner) {}
  uint64_t size() const override { return inner_.size(); }
  // The override is const, hence the mutable counters. Each request adds one to calls, but bytes
  // grows by what the inner source delivered, so a read that runs into the end of the file is
  // counted by its real size.
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override {
    ++calls;
    const size_t n = inner_.read_at(offset, buffer, length);
    bytes += n;
    return n;
  }
  mutable int64_t calls = 0;
  mutable uint64_t bytes = 0;

 private:
  const ByteSource& inner_;
};

// ---------------------------------------------------------------------------
// The reference file.

TEST(IclWriter, ReferenceFileLayout) {
  // The layout is pinned down here because the damage tests below rely on exact record indexes and
  // offsets. Thirteen records of 80 bytes and four of 295, each behind a 4-byte length, give 13 *
  // 84 + 4 * 299 = 2288 bytes. The size is the same in both character sets because each character
  // takes one byte in either.
  for (IclCharset cs : {IclCharset::kEbcdic, IclCharset::kAscii}) {
    IclSampleOptions o;
    o.charset = cs;
    const std::vector<IclRecord> records = support::icl_sample_records(o);
    const std::string bytes = support::icl_file_bytes(records, IclFraming::kLengthPrefix);
    EXPECT_EQ(2288u, bytes.size());
    ASSERT_EQ(17u, records.size());
    std::string types;
    for (const auto& r : records) types += support::icl_record_type(r, cs) + " ";
    EXPECT_EQ("01 10 20 25 26 50 52 50 52 25 50 52 50 52 70 90 99 ", types);
    for (const auto& r : records) {
      const std::string t = support::icl_record_type(r, cs);
      // An image record (52) is 117 bytes of fields followed by the 178-byte image, which makes
      // 295. The other record types have a fixed 80 bytes.
      EXPECT_EQ(t == "52" ? 295u : 80u, r.body.size()) << t;
    }
    // The prefix is a big-endian 32-bit number, 0x50 being 80. The explicit count of 4 is needed
    // because a string built from the bare literal would stop at its first zero byte.
    EXPECT_EQ(std::string("\0\0\0\x50", 4), bytes.substr(0, 4));
    EXPECT_EQ(cs == IclCharset::kEbcdic ? std::string("\xF0\xF1") : std::string("01"), bytes.substr(4, 2));
    // File control: 17 records, 2 items, 1123.45.
    EXPECT_EQ(support::icl_encode("99000001000000170000000200000000001123", cs), records[16].body.substr(0, 38));
  }
}

// Has libtiff, and not the project's own code, judge the sample image, so that the reader tests
// that use it rest on a file an independent library accepts.
TEST(IclWriter, EmbeddedTiffOpensWithLibtiff) {
  const std::string tiff = support::minimal_g4_tiff();
  ASSERT_EQ(178u, tiff.size());
  TempFolder dir;
  const std::string path = dir.file("view.tif");
  // The helper writes whatever bytes it is given, here a bare TIFF with no records around it.
  ASSERT_TRUE(support::write_icl_file(path, tiff));
  TIFF* t = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(nullptr, t);
  uint32_t width = 0, height = 0;
  // Photometric starts at 9 because the expected value, min-is-white, is 0: a tag that libtiff did
  // not find would leave the variable as it was and must not pass for a match. The others start at
  // 0, which none of them is expected to be.
  uint16_t bits = 0, compression = 0, photometric = 9;
  float xres = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
  EXPECT_EQ(8u, width);
  EXPECT_EQ(8u, height);
  EXPECT_EQ(1, bits);
  EXPECT_EQ(COMPRESSION_CCITTFAX4, compression);
  EXPECT_EQ(PHOTOMETRIC_MINISWHITE, photometric);
  EXPECT_FLOAT_EQ(200.0f, xres);
  EXPECT_EQ(1, TIFFNumberOfDirectories(t));
  // Filled with ones so that the zeros checked below can only come from the decoder. Eight pixels
  // of one bit fill one byte per row, so the eight rows take eight bytes, which is also the count
  // TIFFReadEncodedStrip has to return.
  uint8_t strip[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(8, TIFFReadEncodedStrip(t, 0, strip, sizeof strip));  // the G4 data decodes
  for (uint8_t row : strip) EXPECT_EQ(0, row);                     // to eight white rows
  TIFFClose(t);
}

// The framing and character set are not passed to the reader, which has to find them from the
// bytes. The same set of expectations is then applied to every combination, so a difference
// between two forms shows up as a failure that carries the name of the case.
TEST(IclReader, EveryFramingAndCharsetReadsTheSame) {
  // line_ends makes a difference to the plain framing rows, where records are either separated by
  // line ends or follow one another with nothing between them. In the second form a record's end
  // can only be worked out from its type and its length fields.
  static const struct { IclCharset cs; IclFraming framing; bool line_ends; const char* name; } cases[] = {
      {IclCharset::kEbcdic, IclFraming::kLengthPrefix, true, "EBCDIC prefix"},
      {IclCharset::kAscii, IclFraming::kLengthPrefix, true, "ASCII prefix"},
      {IclCharset::kEbcdic, IclFraming::kRdw, true, "EBCDIC RDW"},
      {IclCharset::kAscii, IclFraming::kRdw, true, "ASCII RDW"},
      {IclCharset::kEbcdic, IclFraming::kPlain, true, "EBCDIC plain, line ends"},
      {IclCharset::kAscii, IclFraming::kPlain, true, "ASCII plain, line ends"},
      {IclCharset::kAscii, IclFraming::kPlain, false, "ASCII plain"},
      {IclCharset::kEbcdic, IclFraming::kPlain, false, "EBCDIC plain"}};
  const std::string tiff = support::minimal_g4_tiff();
  for (const auto& c : cases) {
    IclSampleOptions o;
    o.charset = c.cs;
    o.framing = c.framing;
    o.line_ends = c.line_ends;
    // The image holds a line feed byte, which plain framing must not take for a record end.
    IclSampleItem odd = o.items[1];
    // Seven bytes that begin with line ends and hold a carriage return and line feed pair as well.
    // They replace the rear image of item 2, the fourth view of the file, while the other three
    // keep the TIFF.
    odd.views[1].image = "\n\n\r\nII*";
    o.items[1] = odd;
    const std::string bytes = support::icl_sample_file(o);
    MemorySource source(bytes.data(), bytes.size());
    // The quick check and the full read must agree on each form, since a caller may use the first
    // to decide on the second.
    EXPECT_TRUE(looks_like_icl(source)) << c.name;
    const IclFile f = read_icl(source);
    ASSERT_TRUE(f.recognised) << c.name;
    EXPECT_EQ(c.framing, f.framing) << c.name;
    EXPECT_EQ(c.cs, f.charset) << c.name;
    EXPECT_EQ("", f.error) << c.name;
    // Empty warnings also mean that the reader's own counts and sums matched those in the control
    // records, because a mismatch is reported as a warning.
    EXPECT_EQ("", joined_warnings(f)) << c.name;
    EXPECT_EQ(17, f.records) << c.name;
    EXPECT_EQ("35", f.standard_level) << c.name;
    EXPECT_EQ("T", f.test_indicator) << c.name;
    EXPECT_EQ("061000146", f.destination_routing) << c.name;
    EXPECT_EQ("026073150", f.origin_routing) << c.name;
    EXPECT_EQ("TEST ORIGIN BANK", f.origin_name) << c.name;
    EXPECT_EQ("20240115", f.creation_date) << c.name;
    EXPECT_EQ(1, f.cash_letters) << c.name;
    EXPECT_EQ(1, f.bundles) << c.name;
    // Amounts are whole cents: 12345 for item 1 and 100000 for item 2 add up to 112345, that is
    // 1123.45.
    EXPECT_EQ(112345, f.file_control.amount) << c.name;
    EXPECT_EQ(17, f.file_control.records) << c.name;

    ASSERT_EQ(2u, f.items.size()) << c.name;
    const IclItem& a = f.items[0];
    EXPECT_EQ("25", a.type);
    EXPECT_EQ("122000661", a.payor_routing) << c.name;
    EXPECT_EQ("12345678/1001", a.on_us) << c.name;
    EXPECT_EQ(12345, a.amount) << c.name;
    EXPECT_EQ("000000000000001", a.sequence) << c.name;
    EXPECT_EQ("G", a.documentation_type) << c.name;
    EXPECT_EQ("Y", a.bofd_indicator) << c.name;
    EXPECT_EQ("", a.error) << c.name;
    // Pages are view numbers counted from 1 through the whole file and not per item, so item 1 has
    // pages 1 and 2 and item 2 has pages 3 and 4.
    EXPECT_EQ(1, a.front_page);
    EXPECT_EQ(2, a.rear_page);
    EXPECT_EQ("121042882", f.items[1].payor_routing) << c.name;
    EXPECT_EQ("87654321/20002", f.items[1].on_us) << c.name;
    EXPECT_EQ(100000, f.items[1].amount) << c.name;
    EXPECT_EQ(3, f.items[1].front_page) << c.name;
    EXPECT_EQ(4, f.items[1].rear_page) << c.name;

    ASSERT_EQ(4u, f.views.size()) << c.name;
    // The owning item of each view, counted from 1. Views come in front and rear pairs, so i % 2
    // gives the side: 0 for front, 1 for rear.
    const int32_t owners[] = {1, 1, 2, 2};
    for (size_t i = 0; i < 4; ++i) {
      const IclView& v = f.views[i];
      EXPECT_EQ(owners[i], v.item) << c.name << " view " << i;
      EXPECT_EQ(static_cast<int>(i % 2), v.side) << c.name << " view " << i;
      EXPECT_EQ("00", v.descriptor) << c.name;
      EXPECT_EQ("026073150", view_fields(v).creator_routing) << c.name;
      EXPECT_EQ("", v.error) << c.name << " view " << i;
      const std::string expected = i == 3 ? std::string("\n\n\r\nII*") : tiff;
      ASSERT_EQ(expected.size(), v.image_length) << c.name << " view " << i;
      // The offset is a position in the framed file, so the prefixes and line ends before the
      // image have to be included in it. Image bytes must come back unchanged in EBCDIC files too,
      // where only the text fields are in that character set.
      EXPECT_EQ(expected, bytes.substr(v.image_offset, v.image_length)) << c.name << " view " << i;
    }
  }
}

// A sound header is enough to recognise a file, even one cut short. With a damaged header the
// decision rests on the type of the next record, so the cases vary what follows it: a cash letter
// header, nothing, a few bytes, or a record that cannot come second.
TEST(IclReader, Recognition) {
  IclSampleOptions ascii_plain;
  ascii_plain.charset = IclCharset::kAscii;
  ascii_plain.framing = IclFraming::kPlain;
  const std::string plain = support::icl_sample_file(ascii_plain);
  // A header whose date holds a letter: only the record that follows vouches for it.
  std::vector<IclRecord> bad_date = support::icl_sample_records(IclSampleOptions{});
  // Field positions count from 1 as in the record layout, so the eight characters of the creation
  // date begin at 24.
  support::icl_set_field(bad_date[0], 24, "2024X115", IclCharset::kEbcdic);
  const std::string damaged = support::icl_file_bytes(bad_date, IclFraming::kLengthPrefix);
  std::vector<IclRecord> then_control = support::icl_sample_records(IclSampleOptions{});
  then_control.erase(then_control.begin() + 1, then_control.begin() + 14);  // 01 then 70
  // The cut lengths follow from the framing: a prefixed header ends at 4 + 80 = 84, so 84 keeps
  // nothing after it and 87 keeps three bytes of what follows. Cases with zero bytes pass their
  // size, as the literal would otherwise end at the first zero.
  static const struct { std::string bytes; bool icl; const char* name; } cases[] = {
      {damaged, true, "damaged header, then a cash letter header"},
      {damaged.substr(0, 84), false, "damaged header cut just after it"},
      {damaged.substr(0, 87), false, "damaged header, then a cut record type"},
      {support::icl_file_bytes(then_control, IclFraming::kLengthPrefix), false, "header, then a bundle control"},
      {support::icl_sample_file(), true, "reference file"},
      {support::icl_sample_file().substr(0, 40), true, "prefix file cut inside its header"},
      {plain.substr(0, 80), true, "plain header alone"},
      {std::string("II*\0\x08\0\0\0", 8), false, "TIFF header"},
      {"", false, "empty"},
      {"0130T hello, this is a note and not a clearing file at all.\n", false, "text starting with 01"},
      {plain.substr(0, 20), false, "plain file too short to vouch for"},
      {std::string("\0\0\0\x50", 4) + "02" + plain.substr(2, 78), false, "prefix then a type 02 record"},
      {std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, 'x'), false, "JPEG"}};
  for (const auto& c : cases) {
    MemorySource source(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.icl, looks_like_icl(source)) << c.name;
    const IclFile f = read_icl(source);
    EXPECT_EQ(c.icl, f.recognised) << c.name;
    // An unrecognised file has to give an error text and empty answers, not an XML document with
    // zero counts, so a caller can tell "not this format" from "this format with nothing in it".
    if (!c.icl) {
      EXPECT_NE("", f.error) << c.name;
      EXPECT_EQ("", icl_info_answer(f)) << c.name;
      EXPECT_EQ("", icl_item_answer(f, 1)) << c.name;
      EXPECT_EQ("", icl_image_answer(f, source, 1)) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Items and views.

TEST(IclReader, ItemRecordKinds) {
  // Each later item is a copy of an earlier one, so fields that are not set again carry over. The
  // credits still hold return reason 'B', and the expected "" for them shows that a reason is
  // reported for the return record (31) alone among these kinds.
  IclSampleItem ret;
  ret.type = "31";
  ret.return_reason = 'B';
  ret.amount = 2500;
  ret.sequence = 77;
  IclSampleItem credit = ret;
  credit.type = "61";
  credit.amount = 990001;
  credit.sequence = 78;
  credit.on_us = "555/1";
  IclSampleItem generated_credit = credit;
  // This second form of the type 61 record differs in its layout, yet the table expects the same
  // fields as for the first form. Reading it with the wrong layout would show in the amount,
  // sequence or routing.
  generated_credit.no_usage_indicator = true;
  generated_credit.sequence = 79;
  IclSampleItem credit_item = credit;
  credit_item.type = "62";
  // Fourteen digits do not fit in 32 bits, so the value also checks that the amount is read and
  // kept as a 64-bit number.
  credit_item.amount = 12345678901234;
  credit_item.sequence = 80;
  IclSampleOptions o;
  o.items = {ret, credit, generated_credit, credit_item};
  const IclFile f = read_bytes(support::icl_sample_file(o));
  ASSERT_EQ("", f.error);
  // The type 62 row expects an empty routing and on-us field although the sample item has values
  // for both: for that record kind the reader reports neither.
  static const struct { const char* type; int64_t amount; const char* sequence; const char* routing;
                        const char* on_us; const char* reason; } cases[] = {
      {"31", 2500, "000000000000077", "122000661", "12345678/1001", "B"},
      {"61", 990001, "000000000000078", "122000661", "555/1", ""},
      {"61", 990001, "000000000000079", "122000661", "555/1", ""},
      {"62", 12345678901234, "000000000000080", "", "", ""}};
  ASSERT_EQ(4u, f.items.size());
  for (size_t i = 0; i < 4; ++i) {
    const auto& c = cases[i];
    const IclItem& it = f.items[i];
    EXPECT_EQ(c.type, it.type) << i;
    EXPECT_EQ(c.amount, it.amount) << i;
    EXPECT_EQ(c.sequence, it.sequence) << i;
    EXPECT_EQ(c.routing, it.payor_routing) << i;
    EXPECT_EQ(c.on_us, it.on_us) << i;
    EXPECT_EQ(c.reason, it.return_reason) << i;
    EXPECT_EQ("", it.error) << i;
    // Each sample item has a front and a rear view, so item i, counted from 0, owns pages 2i + 1
    // and 2i + 2. With i = 3 these are 7 and 8.
    EXPECT_EQ(static_cast<int32_t>(2 * i + 1), it.front_page) << i;
    EXPECT_EQ(static_cast<int32_t>(2 * i + 2), it.rear_page) << i;
  }
  // Credits are not in the control records' item counts, and that is no mismatch.
  EXPECT_EQ("", joined_warnings(f));
}

// Descriptor "00" marks a full view and other values a partial one. For each side the first full
// view is chosen, else the side's first view, else 0 for none. The order of the views in the file
// must not matter between the sides.
TEST(IclReader, FrontAndRearAreTheFirstFullViewOfEachSide) {
  static const struct {
    std::vector<std::pair<int, const char*>> views;  // side, descriptor
    // Expected page numbers of the first item. In the first case the views are a rear, a partial
    // front and a full front, so the front is page 3 and the rear page 1.
    int32_t front, rear;
  } cases[] = {
      {{{1, "00"}, {0, "01"}, {0, "00"}}, 3, 1},               // rear first; a partial front before the full one
      {{{0, "02"}, {0, "03"}}, 1, 0},                           // no full view: the side's first view
      {{{0, "00"}, {0, "00"}, {1, "05"}, {1, "00"}}, 1, 4},    // first full view wins
      {{}, 0, 0},                                               // no views at all
      {{{1, "00"}}, 0, 1}};
  for (const auto& c : cases) {
    IclSampleItem item;
    // A new sample item already has views, so they are removed before those of the case are added.
    item.views.clear();
    for (const auto& [side, descriptor] : c.views) item.views.push_back(icl_view(side, descriptor));
    IclSampleItem next;  // the following item numbers its pages after these
    IclSampleOptions o;
    o.items = {item, next};
    const IclFile f = read_bytes(support::icl_sample_file(o));
    ASSERT_EQ(2u, f.items.size());
    EXPECT_EQ("", f.error);
    EXPECT_EQ(c.front, f.items[0].front_page) << c.views.size();
    EXPECT_EQ(c.rear, f.items[0].rear_page) << c.views.size();
    EXPECT_EQ(static_cast<int32_t>(c.views.size()), f.items[0].views);
    const auto n = static_cast<int32_t>(c.views.size());
    // All n views of the first item count as pages, including partial ones and those chosen for
    // neither side. With four views the next item therefore starts at page 5.
    EXPECT_EQ(n + 1, f.items[1].front_page);
    EXPECT_EQ(n + 2, f.items[1].rear_page);
    ASSERT_EQ(c.views.size() + 2, f.views.size());
  }
}

// Checks that item and view numbers run on across bundle borders instead of starting again with
// each bundle.
TEST(IclReader, ManyBundlesNumberPagesThroughTheFile) {
  IclSampleOptions o;
  o.items = support::icl_generated_items(1000, 7);
  // Seven bundles of 128 hold 896 items and an eighth takes the remaining 104, which gives the 8
  // bundles expected below.
  o.items_per_bundle = 128;
  const std::string bytes = support::icl_sample_file(o);
  const IclFile f = read_bytes(bytes);
  EXPECT_EQ("", f.error);
  EXPECT_EQ("", joined_warnings(f));
  EXPECT_EQ(8, f.bundles);
  ASSERT_EQ(1000u, f.items.size());
  ASSERT_EQ(2000u, f.views.size());
  for (size_t i = 0; i < f.items.size(); ++i) {
    ASSERT_EQ(static_cast<int32_t>(2 * i + 1), f.items[i].front_page) << i;
    ASSERT_EQ(static_cast<int32_t>(2 * i + 2), f.items[i].rear_page) << i;
    ASSERT_EQ(static_cast<int64_t>(o.items[i].amount), f.items[i].amount) << i;
  }
  // A reference key (X) moves the image; the image must still be found.
  IclSampleOptions keyed;
  // The key is 38 characters long and lies before the signature length and the image length, so
  // both of these fields and the image itself move back by 38 bytes. With plain framing the
  // record's end depends on them too, so a reader using fixed positions would lose the records
  // that follow.
  keyed.items[0].views[0].reference_key = "KEY-0123456789-ABCDEFGHIJ-0123456789AB";
  keyed.framing = IclFraming::kPlain;
  const std::string kb = support::icl_sample_file(keyed);
  const IclFile k = read_bytes(kb);
  ASSERT_EQ("", k.error);
  ASSERT_EQ(4u, k.views.size());
  EXPECT_EQ(support::minimal_g4_tiff(), kb.substr(k.views[0].image_offset, k.views[0].image_length));
}

// ---------------------------------------------------------------------------
// Damaged files, derived from the reference file. Record positions (0-based):
// 0 01, 1 10, 2 20, 3 25, 4 26, 5 50, 6 52, 7 50, 8 52, 9 25, 10-13 50/52, 14 70, 15 90, 16 99.

struct Damage {
  const char* name;
  // Changes the records before they are framed. The length prefixes are written afterwards, so a
  // record that grows or shrinks gets a matching prefix unless the case sets its length itself.
  // Null leaves the records as they are.
  std::function<void(std::vector<IclRecord>&)> mutate;
  // Applied after framing, so it counts the prefixes as well and can fall inside one of them.
  size_t cut;          // keep only this many bytes of the framed file (0: all)
  // What must still be read in spite of the damage, checked in every case. This is what shows that
  // one bad record does not cost its neighbours.
  size_t items, views;
  const char* error;   // expected in IclFile::error ("" none)
  const char* warning; // expected in one of the warnings ("" none expected at all)
  int item;            // 1-based item whose error is checked (0 none)
  const char* item_error;
  int view;            // 1-based view whose error is checked (0 none)
  const char* view_error;
  // This and the next member have defaults so that the rows which do not need them can leave them
  // out.
  const char* file_error = "";  // expected in one of IclFile::errors ("" none expected at all)
  // Separates a fault that leaves the image's place known, such as a bad side, from one that makes
  // it unknown. The first expects the full 178 bytes, the second a length of 0.
  bool keeps_image = false;     // the checked view still places its image
};

// Errors are a list of their own beside the single IclFile::error: a case may expect an entry here
// while error stays empty because the read went on to the end.
std::string joined_errors(const IclFile& f) {
  std::string all;
  for (const auto& e : f.errors) all += e + "\n";
  return all;
}

// The index counts records from 0 and pos counts characters from 1. EBCDIC is fixed here because
// the records it is used on come from default options, which use that character set.
void set(std::vector<IclRecord>& r, size_t index, size_t pos, const char* text) {
  support::icl_set_field(r[index], pos, text, IclCharset::kEbcdic);
}

// Damage falls into three kinds with different outcomes: a framing fault stops the read and sets
// error, a fault in one record is noted on that item, view or file while reading goes on, and a
// total that does not add up gives a warning.
TEST(IclReader, DamagedFiles) {
  // Offsets in the expected texts follow from the layout. Record 7 starts at 6 * 84 = 504, and a
  // cut at 700 leaves 700 - 504 - 4 = 192 bytes for its body. Record 9 starts at 504 + 299 + 84 =
  // 887. Fourteen records, four of them images, end at 10 * 84 + 4 * 299 = 2036. The length
  // 4042387699 is 0xF0F1F0F3, the EBCDIC digits 0103 taken as a number.
  const Damage cases[] = {
      {"intact", nullptr, 0, 2, 4, "", "", 0, "", 0, ""},
      {"cut inside record 7", nullptr, 700, 1, 1, "record 7 at offset 504: record length 295 is past the end of "
       "the file (192 bytes left)", "", 0, "", 1, "no image view data record (52)"},
      {"cut two bytes into a length", nullptr, 2206, 2, 4, "truncated at 2204: 2 bytes left", "", 0, "", 0, ""},
      {"length prefix read from text", [](auto& r) { r[3].length = 0xF0F1F0F3u; }, 0, 0, 0,
       "record 4 at offset 252: record length 4042387699 is past the end", "", 0, "", 0, ""},
      {"length below two", [](auto& r) { r[5].length = 1; }, 0, 1, 0, "record length 1 is too small", "", 0, "",
       0, ""},
      {"letters in an amount", [](auto& r) { set(r, 3, 48, "00000ABCDE"); }, 0, 2, 4, "", "", 1,
       "amount '00000ABCDE' is not a number", 0, ""},
      {"blank amount", [](auto& r) { set(r, 9, 48, "          "); }, 0, 2, 4, "", "", 2, "amount is blank", 0, ""},
      {"embedded blank in a sequence", [](auto& r) { set(r, 3, 58, "0000000 0000001"); }, 0, 2, 4, "", "", 1,
       "sequence number", 0, ""},
      {"52 dropped", [](auto& r) { r.erase(r.begin() + 6); }, 0, 2, 4, "", "image count 4 differs from the 3 read",
       0, "", 1, "no image view data record (52) follows"},
      {"50 dropped", [](auto& r) { r.erase(r.begin() + 7); }, 0, 2, 3, "",
       "image view data (52) without an image view detail (50)", 0, "", 0, ""},
      {"image length past its record", [](auto& r) { set(r, 6, 111, "0009999"); }, 0, 2, 4, "", "", 0, "", 1,
       "image data length 9999 is past the end of its record (178 bytes left)",
       "record 7 at offset 504: image data length 9999 is past the end of its record"},
      {"image key length not a number", [](auto& r) { set(r, 8, 102, "00X0"); }, 0, 2, 4, "", "", 0, "", 2,
       "image reference key length '00X0' is not a number",
       "record 9 at offset 887: image reference key length '00X0' is not a number"},
      {"signature length not a number", [](auto& r) { set(r, 8, 106, "0 0 1"); }, 0, 2, 4, "", "", 0, "", 2,
       "digital signature length '0 0 1' is not a number", "digital signature length '0 0 1' is not a number"},
      {"image data length not a number", [](auto& r) { set(r, 8, 111, "00017B8"); }, 0, 2, 4, "", "", 0, "", 2,
       "image data length '00017B8' is not a number", "image data length '00017B8' is not a number"},
      {"signature length past its record", [](auto& r) { set(r, 8, 106, "99999"); }, 0, 2, 4, "", "", 0, "", 2,
       "image data length lies past the end of its record", "image data length lies past the end of its record"},
      {"image data ends before its record", [](auto& r) { r[6].body += "JUNK"; }, 0, 2, 4, "", "", 0, "", 1,
       "the image data ends 4 bytes before its record does", "the image data ends 4 bytes before its record does",
       true},
      {"view side not 0 or 1", [](auto& r) { set(r, 7, 32, "7"); }, 0, 2, 4, "", "", 0, "", 2,
       "view side '7' is neither 0 nor 1", "", true},
      {"image indicator 0 with data following", [](auto& r) { set(r, 7, 3, "0"); }, 0, 2, 4, "",
       "record 9 at offset 887: image data follows a view whose image indicator is 0 (no image)", 0, "", 2,
       "image data follows a view whose image indicator is 0", "", true},
      {"file control dropped", [](auto& r) { r.pop_back(); }, 0, 2, 4, "unterminated", "", 0, "", 0, ""},
      {"ends inside a bundle", [](auto& r) { r.resize(14); }, 0, 2, 4, "unterminated: the file ends at offset 2036 "
       "after record 14 inside a bundle", "", 0, "", 0, ""},
      {"control item count differs", [](auto& r) { set(r, 16, 17, "00000003"); }, 0, 2, 4, "",
       "file control (record 17 at offset 2204): item count 3 differs from the 2 read", 0, "", 0, ""},
      {"bundle total differs", [](auto& r) { set(r, 14, 7, "000000112346"); }, 0, 2, 4, "",
       "bundle control (record 15 at offset 2036): total amount 112346 differs from the 112345 read", 0, "", 0, ""},
      {"record count differs", [](auto& r) { set(r, 16, 9, "00000018"); }, 0, 2, 4, "",
       "record count 18 differs from the 17 read", 0, "", 0, ""},
      {"bundle header dropped", [](auto& r) { r.erase(r.begin() + 2); }, 0, 2, 4, "",
       "bundle control (70) without a bundle header", 0, "", 0, "",
       "record 3 at offset 168: item record outside a bundle"},
      {"check after its bundle control",
       [](auto& r) { std::rotate(r.begin() + 9, r.begin() + 14, r.begin() + 15); }, 0, 2, 4, "",
       "item count 2 differs from the 1 read", 0, "", 0, "", "record 11 at offset 1270: item record outside a bundle"},
      {"bundle header before the cash letter header", [](auto& r) { std::swap(r[1], r[2]); }, 0, 2, 4, "",
       "bundle control (70) without a bundle header", 0, "", 0, "",
       "record 2 at offset 84: bundle header (20) outside a cash letter"},
      {"credit before the first bundle header",
       [](auto& r) {
         // A credit may stand between the cash letter header and the first bundle header, unlike a
         // check, which is an error there. Building a second sample with a leading credit is the
         // way to get such a record.
         IclSampleOptions o;
         IclSampleItem credit;
         credit.type = "61";
         o.leading_credits = {credit};
         // Index 2 is the credit, right after the file and cash letter headers. Only that one
         // record is taken over, so the file gains an item but no views, and the file control
         // moves to index 17 with a record count of 18. The item counts stay at 2 because credits
         // are not part of them.
         r.insert(r.begin() + 2, support::icl_sample_records(o)[2]);
         set(r, 17, 9, "00000018");
       },
       0, 3, 4, "", "", 0, "", 0, ""},
      {"unknown record type", [](auto& r) { r.insert(r.begin() + 5, r[4]); set(r, 5, 1, "47"); }, 0, 2, 4, "",
       "unknown record type '47' skipped", 0, "", 0, ""},
      {"short item record", [](auto& r) { r[9].body.resize(50); }, 0, 2, 4, "", "", 2,
       "the record is 50 bytes, not 80; amount missing: the record is too short", 0, ""},
      {"trailing bytes", [](auto& r) { r.push_back(r[0]); }, 0, 2, 4, "",
       "84 bytes after the file control record (99) were not read", 0, "", 0, ""},
      // Short header and control records: their fields past the end go unchecked, which is an error.
      {"short file header", [](auto& r) { support::icl_cut_record(r[0], 40); }, 0, 2, 4, "", "", 0, "", 0, "",
       "record 1 at offset 0: the file header (01) is 40 bytes, not 80"},
      {"short cash letter header", [](auto& r) { support::icl_cut_record(r[1], 30); }, 0, 2, 4, "", "", 0, "", 0, "",
       "record 2 at offset 84: the cash letter header (10) is 30 bytes, not 80"},
      {"short bundle header", [](auto& r) { support::icl_cut_record(r[2], 2); }, 0, 2, 4, "", "", 0, "", 0, "",
       "the bundle header (20) is 2 bytes, not 80"},
      {"short bundle control", [](auto& r) { support::icl_cut_record(r[14], 10); }, 0, 2, 4, "", "", 0, "", 0, "",
       "record 15 at offset 2036: the bundle control (70) is 10 bytes, not 80"},
      {"short cash letter control", [](auto& r) { support::icl_cut_record(r[15], 16); }, 0, 2, 4, "", "", 0, "", 0,
       "", "record 16 at offset 2120: the cash letter control (90) is 16 bytes, not 80"},
      {"short file control", [](auto& r) { support::icl_cut_record(r[16], 24); }, 0, 2, 4, "", "", 0, "", 0, "",
       "record 17 at offset 2204: the file control (99) is 24 bytes, not 80"},
      // The file header's fields, one at a time: the file is still read whole.
      {"header level not a number", [](auto& r) { set(r, 0, 3, "3?"); }, 0, 2, 4, "", "", 0, "", 0, "",
       "record 1 at offset 0: file header standard level '3?' is not a number"},
      {"header level blank", [](auto& r) { set(r, 0, 3, "  "); }, 0, 2, 4, "", "", 0, "", 0, "",
       "file header standard level '' is not a number"},
      {"header level unknown", [](auto& r) { set(r, 0, 3, "99"); }, 0, 2, 4, "",
       "standard level '99' is not 03, 30 or 35", 0, "", 0, ""},
      {"header test indicator", [](auto& r) { set(r, 0, 5, "1"); }, 0, 2, 4, "", "", 0, "", 0, "",
       "file header test file indicator '1' is neither T nor P"},
      {"header destination routing", [](auto& r) { set(r, 0, 6, "06100A146"); }, 0, 2, 4, "", "", 0, "", 0, "",
       "file header immediate destination routing '06100A146' is not a number"},
      {"header origin routing", [](auto& r) { set(r, 0, 15, "0260-3150"); }, 0, 2, 4, "", "", 0, "", 0, "",
       "file header immediate origin routing '0260-3150' is not a number"},
      {"header creation date", [](auto& r) { set(r, 0, 24, "2024?115"); }, 0, 2, 4, "", "", 0, "", 0, "",
       "file header creation date '2024?115' is not a number"},
      {"header creation time", [](auto& r) { set(r, 0, 32, "10.0"); }, 0, 2, 4, "", "", 0, "", 0, "",
       "file header creation time '10.0' is not a number"},
      {"header resend indicator", [](auto& r) { set(r, 0, 36, "?"); }, 0, 2, 4, "", "", 0, "", 0, ""},
      {"header names", [](auto& r) { set(r, 0, 37, "&*,-./ DEST & ORIGIN *,-./"); }, 0, 2, 4, "", "", 0, "", 0, ""},
      {"header trailing fields", [](auto& r) { set(r, 0, 73, "????????"); }, 0, 2, 4, "", "", 0, "", 0, ""},
  };
  for (const Damage& c : cases) {
    // Each case starts from fresh records, as the mutation changes them in place.
    std::vector<IclRecord> records = support::icl_sample_records(IclSampleOptions{});
    if (c.mutate) c.mutate(records);
    std::string bytes = support::icl_file_bytes(records, IclFraming::kLengthPrefix);
    if (c.cut) bytes.resize(c.cut);
    const IclFile f = read_bytes(bytes);
    // No damage in the table may make the file unrecognised, not even a bad header field, because
    // the record after the header still identifies the format.
    EXPECT_TRUE(f.recognised) << c.name;
    EXPECT_EQ(c.items, f.items.size()) << c.name;
    EXPECT_EQ(c.views, f.views.size()) << c.name;
    // Messages are compared by substring, so a row can leave out the parts that do not matter to
    // it, while an empty expectation demands that there is no error at all.
    if (*c.error) {
      EXPECT_NE(std::string::npos, f.error.find(c.error)) << c.name << ": " << f.error;
    } else {
      EXPECT_EQ("", f.error) << c.name;
    }
    const std::string warnings = joined_warnings(f);
    // A row that expects a file error or checks a view but names no warning is not tested for
    // warnings, since such damage can bring some along, for example counts that no longer match.
    // In the remaining rows an empty expectation means none.
    if (*c.warning) {
      EXPECT_NE(std::string::npos, warnings.find(c.warning)) << c.name << ": " << warnings;
    } else if (!*c.error && c.view == 0) {
      EXPECT_EQ("", warnings) << c.name;
    }
    const std::string errors = joined_errors(f);
    if (*c.file_error) {
      EXPECT_NE(std::string::npos, errors.find(c.file_error)) << c.name << ": " << errors;
      // The file answer carries them in its error element.
      pugi::xml_document doc;
      // The answer has to parse as XML even though the messages quote damaged field contents.
      ASSERT_TRUE(doc.load_string(icl_info_answer(f).c_str())) << c.name;
      EXPECT_NE(std::string::npos, std::string(doc.document_element().child_value("error")).find(c.file_error))
          << c.name;
    } else {
      EXPECT_EQ("", errors) << c.name;
    }
    if (c.item) {
      // Must be an ASSERT, because the next statement indexes the list and a missing item would
      // read past its end. The check for views below does the same.
      ASSERT_LE(static_cast<size_t>(c.item), f.items.size()) << c.name;
      EXPECT_NE(std::string::npos, f.items[c.item - 1].error.find(c.item_error))
          << c.name << ": " << f.items[c.item - 1].error;
    }
    if (c.view) {
      ASSERT_LE(static_cast<size_t>(c.view), f.views.size()) << c.name;
      const IclView& v = f.views[c.view - 1];
      EXPECT_NE(std::string::npos, v.error.find(c.view_error)) << c.name << ": " << v.error;
      // A view whose image lengths are bad points at no image.
      EXPECT_EQ(c.keeps_image ? 178u : 0u, v.image_length) << c.name;
    }
    // Whatever the damage, no image is placed outside the file.
    for (const IclView& v : f.views) EXPECT_LE(v.image_offset + v.image_length, bytes.size()) << c.name;
  }
}

// With plain framing no length stands before a record, so its size has to come from its own
// contents. A bad image length here also loses everything after it, which is why the second case
// finds one item where the prefixed file with the same kind of damage finds both.
TEST(IclReader, DamagedPlainFiles) {
  IclSampleOptions o;
  o.framing = IclFraming::kPlain;
  o.charset = IclCharset::kAscii;
  // A record of -1 means that no field is changed and only the cut applies. In the last case the
  // needed size is the 117 bytes of fields plus the claimed 9999999 bytes of image, 10000116 in
  // all.
  static const struct { const char* name; int record; size_t pos; const char* text; size_t cut;
                        size_t items; const char* error; } cases[] = {
      {"cut inside an image", -1, 0, "", 700, 1, "truncated: the record needs 295 bytes"},
      {"image length not a number", 8, 111, "00001X8", 0, 1, "image data length '00001X8' is not a number"},
      {"record type unreadable", 9, 1, "X5", 0, 1, "record type 'X5' cannot be read"},
      {"image length past the end", 13, 111, "9999999", 0, 2, "truncated: the record needs 10000116 bytes"}};
  for (const auto& c : cases) {
    std::vector<IclRecord> records = support::icl_sample_records(o);
    if (c.record >= 0) support::icl_set_field(records[static_cast<size_t>(c.record)], c.pos, c.text, o.charset);
    std::string bytes = support::icl_file_bytes(records, o.framing, true);
    if (c.cut) bytes.resize(c.cut);
    const IclFile f = read_bytes(bytes);
    EXPECT_EQ(c.items, f.items.size()) << c.name;
    EXPECT_NE(std::string::npos, f.error.find(c.error)) << c.name << ": " << f.error;
  }
}

// Random damage: whatever the bytes, reading ends, stays inside the file and
// gives answers that parse.
TEST(IclReader, RandomDamageNeverEscapesTheFile) {
  // The seed is fixed, and the generator's sequence is set by the C++ standard, so a failing round
  // number leads to the same bytes on every run. The values are reduced with % because the
  // library's distributions may differ between implementations.
  std::mt19937 random(20240115);
  // One file per framing, taken in turn by round % 3, so each gets 1000 rounds. The first is
  // length-prefixed, the second plain and the third RDW in ASCII.
  const std::string reference[] = {
      support::icl_sample_file(), [] {
        IclSampleOptions o;
        o.framing = IclFraming::kPlain;
        return support::icl_sample_file(o);
      }(),
      [] {
        IclSampleOptions o;
        o.framing = IclFraming::kRdw;
        o.charset = IclCharset::kAscii;
        return support::icl_sample_file(o);
      }()};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = reference[round % 3];
    // Between one and eight bytes are overwritten. A new value can equal the old one, so a round
    // may also leave the file intact.
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
    // About one round in four also shortens the file, to any length from 0 to one byte less than
    // before, so empty input is covered as well.
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    MemorySource source(bytes.data(), bytes.size());
    const IclFile f = read_icl(source);
    // A prefix of 4 bytes and a record type of 2 make the smallest record that can yield a view or
    // an item. The bound shows that damage cannot make the reader produce more entries than the
    // bytes could hold.
    ASSERT_LE(f.views.size(), bytes.size() / 6 + 1) << round;  // no record is shorter than 6 bytes
    ASSERT_LE(f.items.size(), bytes.size() / 6 + 1) << round;
    for (const IclView& v : f.views) {
      ASSERT_LE(v.image_offset + v.image_length, bytes.size()) << round;
      // An item number of 0 is allowed and means a view that belongs to no item. Higher numbers
      // count from 1, so the largest valid one equals the size of the list.
      ASSERT_GE(v.item, 0) << round;
      ASSERT_LE(static_cast<size_t>(v.item), f.items.size()) << round;
    }
    for (const IclItem& it : f.items) {
      // The cast to size_t turns a negative page number into a very large one, so this single
      // comparison rejects both ends of the range. A page of 0 passes, as it stands for a missing
      // side.
      ASSERT_LE(static_cast<size_t>(it.front_page), f.views.size()) << round;
      ASSERT_LE(static_cast<size_t>(it.rear_page), f.views.size()) << round;
    }
    // The answers of an unrecognised file are empty strings, which the XML parser would refuse, so
    // only the bounds above apply to it.
    if (!f.recognised) continue;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(icl_info_answer(f).c_str())) << round;
    if (!f.items.empty()) {
      ASSERT_TRUE(doc.load_string(icl_item_answer(f, 1).c_str())) << round;
    }
    if (!f.views.empty()) {
      ASSERT_TRUE(doc.load_string(icl_image_answer(f, source, static_cast<int32_t>(f.views.size())).c_str()))
          << round;
    }
  }
}

// ---------------------------------------------------------------------------
// Reading pattern.

TEST(IclReader, SkipsLargeImagesAndReadsSmallOnesInBlocks) {
  // 40 items whose images are 256 KiB each: the image bytes are never read.
  IclSampleOptions big;
  // Forty items with two views each give 80 images.
  big.items = support::icl_generated_items(40, 3);
  const std::string large_image = "II*" + std::string(256 * 1024, '\x5a');
  for (auto& item : big.items)
    for (auto& view : item.views) view.image = large_image;
  const std::string big_bytes = support::icl_sample_file(big);
  MemorySource big_source(big_bytes.data(), big_bytes.size());
  // The counter sits between the reader and the data, so it sees each request the reader makes. It
  // is reset by using a new object for the second half.
  CountingSource big_count(big_source);
  const IclFile bf = read_icl(big_count);
  ASSERT_EQ("", bf.error);
  ASSERT_EQ(80u, bf.views.size());
  // The images come to about 21 million bytes, so the limit is a little over one million, or some
  // 13000 bytes per view. That leaves room for reading record headers in blocks, but a reader that
  // took in the images could not stay below it.
  EXPECT_LT(big_count.bytes, big_bytes.size() / 20) << "image bytes were read";

  // 5000 items with small images: few large reads, not one per record.
  IclSampleOptions small;
  small.items = support::icl_generated_items(5000, 4);
  const std::string small_bytes = support::icl_sample_file(small);
  MemorySource small_source(small_bytes.data(), small_bytes.size());
  CountingSource small_count(small_source);
  const IclFile sf = read_icl(small_count);
  ASSERT_EQ("", sf.error);
  ASSERT_EQ(5000u, sf.items.size());
  // There are at least as many records as items, so reading them singly would take 5000 calls or
  // more. Fewer than 100 is possible only when one read covers many records.
  EXPECT_LT(small_count.calls, 100) << "records were read one at a time";
  // Guards the other side of block reading: blocks that overlap too much, or are read again for
  // each record, would raise the total above twice the file's size.
  EXPECT_LT(small_count.bytes, small_bytes.size() * 2);
}

TEST(IclReader, ReadsFromAFile) {
  TempFolder dir;
  // The name holds characters that have a meaning in file name patterns. The file must still be
  // opened under exactly this name.
  const std::string path = dir.file("batch?1].x937");
  ASSERT_TRUE(support::write_icl_file(path, support::icl_sample_file()));
  FileSource source(path);
  ASSERT_TRUE(source.ok());
  const IclFile f = read_icl(source);
  EXPECT_EQ("", f.error);
  EXPECT_EQ(2u, f.items.size());
  EXPECT_EQ(4u, f.views.size());
}

// What the pages of a damaged file answer: a view marked "no image" is a page
// of depth 0 whatever follows it; an image whose record runs on past it keeps
// its depth; either way the page and the file answer say what is wrong.
TEST(IclPages, DamagedViewsAnswerWithAnError) {
  // These cases go through parse_file and the page answers instead of read_icl alone, to check
  // that errors found by the reader reach both the page and the file answer.
  static const struct {
    const char* name;
    size_t record, pos;  // the field changed: record index (0-based) and 1-based position
    const char* text;    // written there; "" appends four bytes to the record instead
    int page;            // the page checked
    const char* depth;   // its BitsPerPixel
    const char* error;   // in its error
    const char* file_error;  // in the IclInfo error ("" none)
  } cases[] = {
      {"indicator 0 with data", 7, 3, "0", 2, "0", "image indicator is 0 (no image)", ""},
      {"indicator 0 on the front", 5, 3, "0", 1, "0", "image indicator is 0 (no image)", ""},
      {"image data ends before its record", 6, 0, "", 1, "1", "ends 4 bytes before its record does",
       "ends 4 bytes before its record does"},
      {"image length past its record", 8, 111, "0000999", 2, "0", "past the end of its record",
       "image data length 999 is past the end of its record"},
      {"intact neighbour", 8, 111, "0000999", 1, "1", "", "image data length 999"},
  };
  for (const auto& c : cases) {
    std::vector<IclRecord> records = support::icl_sample_records(IclSampleOptions{});
    // An empty text selects the other kind of damage: four bytes are added to the body before
    // framing, so the prefix covers them while the image length field still says 178.
    if (*c.text) {
      support::icl_set_field(records[c.record], c.pos, c.text, IclCharset::kEbcdic);
    } else {
      records[c.record].body += "JUNK";
    }
    const std::string bytes = support::icl_file_bytes(records, IclFraming::kLengthPrefix);
    const MemorySource source(bytes.data(), bytes.size());
    const auto structure = parse_file(source);
    // parse_file is given no hint of the format and has to choose it from the contents, also when
    // a view is damaged.
    ASSERT_EQ(FileFormat::kIcl, structure->format) << c.name;
    // A damaged view keeps its place as a page. Dropping it would shift the numbers of the pages
    // behind it and break the front and rear pages stored with the items.
    ASSERT_EQ(4, structure->page_count()) << c.name;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(tiff_page_answer(*structure, c.page).c_str())) << c.name;
    const pugi::xml_node image = doc.document_element().child("image");
    EXPECT_STREQ(c.depth, image.child_value("BitsPerPixel")) << c.name;
    const std::string page_error = image.child_value("error");
    if (*c.error) {
      EXPECT_NE(std::string::npos, page_error.find(c.error)) << c.name << ": " << page_error;
    } else {
      EXPECT_EQ("", page_error) << c.name;
    }
    // The same document object is loaded again, which discards the page answer, so nodes taken
    // from it must not be used from here on. page_error is a copied string for that reason.
    ASSERT_TRUE(doc.load_string(icl_info_answer(*structure->icl).c_str())) << c.name;
    const std::string file_error = doc.document_element().child_value("error");
    if (*c.file_error) {
      EXPECT_NE(std::string::npos, file_error.find(c.file_error)) << c.name << ": " << file_error;
    } else {
      EXPECT_EQ("", file_error) << c.name;
    }
    // The image answer tells the bytes' format from what the parse kept.
    EXPECT_EQ(icl_image_answer(*structure->icl, source, c.page),
              icl_image_answer(*structure->icl, c.page, structure->embedded_format(c.page)))
        << c.name;
  }
}

// ---------------------------------------------------------------------------
// Answers.

// Names the component looks for anywhere in an answer; each must not appear at all,
// or only once as a direct child of the root.
void expect_answer_shape(const pugi::xml_document& doc, const char* root, std::set<std::string> once) {
  // A reader that searches the whole document for a name would be misled by a second element of
  // that name at another depth. The first loop therefore rules out reserved names anywhere, and
  // the second requires the given names to be unique.
  const pugi::xml_node r = doc.document_element();
  EXPECT_STREQ(root, r.name());
  static const char* const kNever[] = {"file", "folder", "check", "iclItem", "start", "pages", "format", "image"};
  for (const char* name : kNever)
    EXPECT_TRUE(doc.select_nodes((std::string("//") + name).c_str()).empty()) << root << " holds " << name;
  for (const std::string& name : once) {
    // The // search counts matches at any depth and the child lookup finds direct children only.
    // Together they prove that the single match sits right under the root.
    EXPECT_EQ(1u, doc.select_nodes(("//" + name).c_str()).size()) << root << " " << name;
    EXPECT_TRUE(r.child(name.c_str())) << root << " " << name;
  }
}

TEST(IclAnswers, FileAnswer) {
  const std::string bytes = support::icl_sample_file();
  const IclFile f = read_bytes(bytes);
  const std::string text = icl_info_answer(f);
  // An empty answer fails here too, since text[0] of an empty std::string is the zero character.
  ASSERT_EQ('<', text[0]);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str())) << text;
  expect_answer_shape(doc, "IclInfo", {"items"});
  const pugi::xml_node r = doc.document_element();
  // The item count has to be the first child, so its position in the answer is part of what is
  // tested, not just its value.
  EXPECT_STREQ("items", r.first_child().name());
  // Several values are expected in a form made for display: the date 20240115 with dashes, the
  // time with a colon, and the total of 112345 cents with a decimal point.
  static const struct { const char* name; const char* value; } cases[] = {
      {"items", "2"}, {"ImageViews", "4"}, {"Encoding", "EBCDIC"}, {"StandardLevel", "35"}, {"TestFile", "T"},
      {"DestinationRouting", "061000146"}, {"OriginRouting", "026073150"}, {"CreationDate", "2024-01-15"},
      {"CreationTime", "10:30"}, {"CashLetters", "1"}, {"Bundles", "1"}, {"ControlItemCount", "2"},
      {"ControlTotalAmount", "1123.45"}, {"ControlRecordCount", "17"}};
  for (const auto& c : cases) EXPECT_STREQ(c.value, r.child_value(c.name)) << c.name;
  // A clean file has no error element at all, as opposed to an empty one. child_value alone could
  // not tell these apart, because it gives "" for both.
  EXPECT_FALSE(r.child("error"));

  // Damage is reported in an error child, with what was read before it.
  const IclFile cut = read_bytes(bytes.substr(0, 1200));
  ASSERT_TRUE(doc.load_string(icl_info_answer(cut).c_str()));
  EXPECT_STREQ("1", doc.document_element().child_value("items"));
  EXPECT_NE(std::string::npos, std::string(doc.document_element().child_value("error")).find("offset"));
}

TEST(IclAnswers, ItemAndImageAnswers) {
  IclSampleOptions o;
  o.charset = IclCharset::kAscii;
  // Leaves three views in the file: pages 1 and 2 for the first item and page 3 for the second.
  o.items[1].views.pop_back();  // the second item has no rear
  // Characters that XML reserves, so the answer has to escape them. The comparison below is made
  // after parsing, which turns them back, so it fails if they were written raw or escaped twice.
  o.items[1].on_us = "9&<1/\"";
  const std::string bytes = support::icl_sample_file(o);
  MemorySource source(bytes.data(), bytes.size());
  const IclFile f = read_icl(source);
  ASSERT_EQ("", f.error);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(icl_item_answer(f, 1).c_str()));
  expect_answer_shape(doc, "IclItemInfo", {"front", "rear"});
  pugi::xml_node r = doc.document_element();
  static const struct { const char* name; const char* value; } item_cases[] = {
      {"front", "1"}, {"rear", "2"}, {"RecordType", "25"}, {"PayorRouting", "122000661"},
      {"OnUs", "12345678/1001"}, {"Amount", "123.45"}, {"SequenceNumber", "000000000000001"},
      {"DocumentationType", "G"}};
  for (const auto& c : item_cases) EXPECT_STREQ(c.value, r.child_value(c.name)) << c.name;

  // Loading replaces the former document, so r has to be fetched again before it is used.
  ASSERT_TRUE(doc.load_string(icl_item_answer(f, 2).c_str()));
  r = doc.document_element();
  EXPECT_STREQ("3", r.child_value("front"));
  // A missing side is left out of the answer. The page number 0 that the reader keeps for it must
  // not appear as if it were a page.
  EXPECT_FALSE(r.child("rear"));
  EXPECT_STREQ("9&<1/\"", r.child_value("OnUs"));
  EXPECT_STREQ("1000.00", r.child_value("Amount"));

  ASSERT_TRUE(doc.load_string(icl_image_answer(f, source, 2).c_str()));
  expect_answer_shape(doc, "IclImageInfo", {});
  r = doc.document_element();
  static const struct { const char* name; const char* value; } image_cases[] = {
      {"Item", "1"}, {"Side", "rear"}, {"ViewDescriptor", "00"}, {"CreatorRouting", "026073150"},
      {"CreatorDate", "2024-01-15"}, {"ViewFormat", "TIFF 6"}, {"Compression", "CCITT G4"},
      {"ImageFormat", "TIFF"}, {"ImageSize", "178"}};
  for (const auto& c : image_cases) EXPECT_STREQ(c.value, r.child_value(c.name)) << c.name;

  // Items and views are numbered from 1, so 0 and negative numbers are out of range, and so is one
  // more than the last: 4 with three views here, 3 with two items below. Each gives an empty
  // answer.
  for (int32_t n : {0, -1, 4}) EXPECT_EQ("", icl_image_answer(f, source, n)) << n;
  for (int32_t n : {0, -1, 3}) EXPECT_EQ("", icl_item_answer(f, n)) << n;
}

// The format named in the answer comes from the image's first bytes and not from the view record,
// which says TIFF in each of these cases.
TEST(IclAnswers, ImageFormatFromTheBytes) {
  // mismatch is true only when the bytes are positively another format, as with JPEG and PNG.
  // BigTIFF counts as agreeing with the record, and bytes that cannot be identified are reported
  // as unknown without a warning.
  static const struct { std::string image; const char* found; bool mismatch; } cases[] = {
      {support::minimal_g4_tiff(), "TIFF", false},
      {std::string("MM\0*\0\0\0\x08", 8), "TIFF", false},
      {std::string("II+\0\x08\0\0\0", 8), "BigTIFF", false},
      {std::string("MM\0+\0\x08\0\0", 8), "BigTIFF", false},
      {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "JPEG", true},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "PNG", true},
      {"garbage bytes", "unknown", false}};
  for (const auto& c : cases) {
    IclSampleOptions o;
    // Only the first front image is replaced, which is view 1, the one asked for below.
    o.items[0].views[0].image = c.image;
    const std::string bytes = support::icl_sample_file(o);
    MemorySource source(bytes.data(), bytes.size());
    const IclFile f = read_icl(source);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(icl_image_answer(f, source, 1).c_str())) << c.found;
    const pugi::xml_node r = doc.document_element();
    EXPECT_STREQ(c.found, r.child_value("ImageFormat")) << c.found;
    // Tests only whether a warning element is present, so its wording can change without breaking
    // this test.
    EXPECT_EQ(c.mismatch, static_cast<bool>(r.child("warning"))) << c.found;
  }
}

}  // namespace
}  // namespace oxitems::engine
