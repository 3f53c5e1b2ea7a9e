// icl_reader.cpp
//
// One pass over the records of an image cash letter file. Record headers are
// read through a block buffer whose size follows the file: large blocks while
// records sit back to back, small ones once image data is being skipped, so
// that neither small nor large embedded images make the reader slow.
#include "engine/icl_reader.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace oxitems::engine {
namespace {

constexpr size_t kMinBlock = 4096;
constexpr size_t kMaxBlock = size_t{1} << 20;
constexpr size_t kFixedLength = 80;     // every record not listed in record_length_plain
constexpr size_t kImageDataFixed = 105; // the 52's fields before its image reference key
constexpr uint64_t kMaxHeaderLength = 65535;  // bound on a plausible first record

// ---------------------------------------------------------------------------
// Block buffer over a ByteSource.

class BlockReader {
 public:
  explicit BlockReader(const ByteSource& source) : source_(source), size_(source.size()) {}

  uint64_t size() const { return size_; }

  // view returns `length` bytes at `offset`, or nullptr when the source cannot
  // give them all. The pointer stays valid until the next call.
  const uint8_t* view(uint64_t offset, size_t length) {
    if (offset >= start_ && offset - start_ <= filled_ && filled_ - (offset - start_) >= length)
      return buffer_.data() + (offset - start_);
    if (offset > size_ || size_ - offset < length) return nullptr;
    adapt(offset);
    size_t want = std::max(block_, length);
    want = static_cast<size_t>(std::min<uint64_t>(want, size_ - offset));
    if (buffer_.size() < want) buffer_.resize(want);
    filled_ = source_.read_at(offset, buffer_.data(), want);
    start_ = offset;
    if (filled_ < length) return nullptr;
    return buffer_.data();
  }

 private:
  // adapt grows the block while reads follow each other and shrinks it when
  // the reader jumps over data (embedded images), so skipped bytes are not read.
  void adapt(uint64_t offset) {
    const uint64_t end = start_ + filled_;
    if (filled_ == 0) return;
    if (offset >= end && offset - end < kMinBlock) {
      block_ = std::min(block_ * 2, kMaxBlock);
    } else if (offset > end + block_) {
      block_ = std::max(block_ / 2, kMinBlock);
    }
  }

  const ByteSource& source_;
  uint64_t size_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
  size_t block_ = 64 * 1024;
};

// ---------------------------------------------------------------------------
// Character sets.

constexpr std::array<char, 256> make_ebcdic_table() {
  std::array<char, 256> t{};
  t.fill('?');
  for (int i = 0; i < 10; ++i) t[0xF0 + i] = static_cast<char>('0' + i);
  for (int i = 0; i < 9; ++i) {
    t[0xC1 + i] = static_cast<char>('A' + i);
    t[0xD1 + i] = static_cast<char>('J' + i);
    t[0x81 + i] = static_cast<char>('a' + i);
    t[0x91 + i] = static_cast<char>('j' + i);
  }
  for (int i = 0; i < 8; ++i) {
    t[0xE2 + i] = static_cast<char>('S' + i);
    t[0xA2 + i] = static_cast<char>('s' + i);
  }
  constexpr struct { uint8_t code; char c; } kPunct[] = {
      {0x40, ' '}, {0x4B, '.'}, {0x4C, '<'}, {0x4D, '('}, {0x4E, '+'}, {0x4F, '|'}, {0x50, '&'},
      {0x5A, '!'}, {0x5B, '$'}, {0x5C, '*'}, {0x5D, ')'}, {0x5E, ';'}, {0x5F, '^'}, {0x60, '-'},
      {0x61, '/'}, {0x6B, ','}, {0x6C, '%'}, {0x6D, '_'}, {0x6E, '>'}, {0x6F, '?'}, {0x79, '`'},
      {0x7A, ':'}, {0x7B, '#'}, {0x7C, '@'}, {0x7D, '\''}, {0x7E, '='}, {0x7F, '"'}, {0xA1, '~'},
      {0xB0, '^'}, {0xBA, '['}, {0xBB, ']'}, {0xAD, '['}, {0xBD, ']'}, {0xC0, '{'}, {0xD0, '}'},
      {0xE0, '\\'}};
  for (const auto& p : kPunct) t[p.code] = p.c;
  return t;
}

constexpr std::array<char, 256> kEbcdicToAscii = make_ebcdic_table();

char to_ascii(uint8_t byte, IclCharset charset) {
  if (charset == IclCharset::kEbcdic) return kEbcdicToAscii[byte];
  return (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '?';
}

std::string text_of(const uint8_t* data, size_t size, IclCharset charset) {
  std::string out(size, ' ');
  for (size_t i = 0; i < size; ++i) out[i] = to_ascii(data[i], charset);
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric field: blank (not used), a value, or bad (letters, embedded blanks).
struct Number {
  enum State { kBlank, kValue, kBad } state = kBlank;
  int64_t value = 0;
  std::string text;  // the trimmed field as written
};

Number number_of(std::string_view field) {
  Number n;
  const std::string_view t = trimmed(field);
  n.text = std::string(t);
  if (t.empty()) return n;
  if (!all_digits(t) || t.size() > 18) {
    n.state = Number::kBad;
    return n;
  }
  n.state = Number::kValue;
  for (char c : t) n.value = n.value * 10 + (c - '0');
  return n;
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | uint32_t{p[1]}; }

// ---------------------------------------------------------------------------
// Recognition.

struct Detected {
  bool ok = false;
  IclFraming framing = IclFraming::kLengthPrefix;
  IclCharset charset = IclCharset::kEbcdic;
};

bool is_digit_byte(uint8_t b, IclCharset cs) {
  return cs == IclCharset::kEbcdic ? (b >= 0xF0 && b <= 0xF9) : (b >= '0' && b <= '9');
}

bool is_letter_byte(uint8_t b, IclCharset cs) {
  if (cs == IclCharset::kAscii) return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  const uint8_t u = static_cast<uint8_t>(b | 0x40);  // lower case is upper case minus 0x40
  return (u >= 0xC1 && u <= 0xC9) || (u >= 0xD1 && u <= 0xD9) || (u >= 0xE2 && u <= 0xE9);
}

// plausible_header checks the start of a 01 body: type, standard level, test
// indicator and, when present, the creation date. `need_date` asks that the
// date be present (no framing bytes vouch for a file without a prefix).
bool plausible_header(const uint8_t* body, size_t size, bool need_date, IclCharset& charset) {
  if (size < 2) return false;
  if (body[0] == 0xF0 && body[1] == 0xF1) {
    charset = IclCharset::kEbcdic;
  } else if (body[0] == '0' && body[1] == '1') {
    charset = IclCharset::kAscii;
  } else {
    return false;
  }
  if (size >= 4 && !(is_digit_byte(body[2], charset) && is_digit_byte(body[3], charset))) return false;
  if (size >= 5 && !is_letter_byte(body[4], charset)) return false;
  if (size < 31) return !need_date && size >= 2;
  for (size_t i = 23; i < 31; ++i)
    if (!is_digit_byte(body[i], charset)) return false;
  return true;
}

// type_is tells whether two bytes spell the record type `type` in EBCDIC or
// ASCII, and in which (set in `charset`).
bool type_is(const uint8_t* p, const char* type, IclCharset& charset) {
  const auto a = static_cast<uint8_t>(type[0] - '0'), b = static_cast<uint8_t>(type[1] - '0');
  if (p[0] == 0xF0 + a && p[1] == 0xF0 + b) {
    charset = IclCharset::kEbcdic;
    return true;
  }
  if (p[0] == '0' + a && p[1] == '0' + b) {
    charset = IclCharset::kAscii;
    return true;
  }
  return false;
}

// What follows the file header in one framing: the next record's type bytes,
// when the file holds them.
enum class Follows { kCut, kSequence, kOther };

// follows_header looks at the record after a file header whose body is
// `length` bytes at `body`: its type must be 10, 20 or 25 in the header's
// character set. `prefix` is the size of the framing bytes before each record.
Follows follows_header(const ByteSource& source, uint64_t body, uint64_t length, size_t prefix, IclCharset charset) {
  uint64_t next = body + length;
  if (prefix == 0) {
    // One optional line end after an unprefixed record.
    uint8_t end[2] = {};
    const size_t got = source.read_at(next, end, 2);
    if (got >= 1 && end[0] == '\r') {
      ++next;
      if (got == 2 && end[1] == '\n') ++next;
    } else if (got >= 1 && end[0] == '\n') {
      ++next;
    }
  }
  uint8_t type[2] = {};
  if (source.size() < next + prefix + 2 || source.read_at(next + prefix, type, 2) != 2) return Follows::kCut;
  for (const char* t : {"10", "20", "25"}) {
    IclCharset cs = charset;
    if (type_is(type, t, cs) && cs == charset) return Follows::kSequence;
  }
  return Follows::kOther;
}

// recognised_in decides for one framing: a header followed by a cash letter,
// bundle or check record is X9.37 whatever its own fields hold; a file that
// ends inside or just after its header is when those fields are plausible.
bool recognised_in(const ByteSource& source, const uint8_t* body, size_t held, uint64_t body_at, uint64_t length,
                   size_t prefix, IclCharset& charset) {
  if (held < 2 || !type_is(body, "01", charset)) return false;
  switch (follows_header(source, body_at, length, prefix, charset)) {
    case Follows::kSequence: return true;
    case Follows::kOther: return false;
    case Follows::kCut: break;
  }
  return plausible_header(body, held, prefix == 0, charset);
}

Detected detect_source(const ByteSource& source) {
  uint8_t b[4 + kFixedLength] = {};
  const size_t n = source.read_at(0, b, sizeof b);
  Detected d;
  if (n >= 6) {
    const uint32_t length = be32(b);
    if (length >= 2 && length <= kMaxHeaderLength &&
        recognised_in(source, b + 4, std::min<size_t>(n - 4, length), 4, length, 4, d.charset)) {
      d.ok = true;
      d.framing = IclFraming::kLengthPrefix;
      return d;
    }
    const uint32_t rdw = be16(b);
    if (b[2] == 0 && b[3] == 0 && rdw >= 6 &&
        recognised_in(source, b + 4, std::min<size_t>(n - 4, rdw - 4), 4, rdw - 4, 4, d.charset)) {
      d.ok = true;
      d.framing = IclFraming::kRdw;
      return d;
    }
  }
  if (recognised_in(source, b, std::min<size_t>(n, kFixedLength), 0, kFixedLength, 0, d.charset)) {
    d.ok = true;
    d.framing = IclFraming::kPlain;
  }
  return d;
}

// ---------------------------------------------------------------------------
// The record walk.

struct Record {
  uint64_t offset = 0;       // of the record, framing bytes included
  uint64_t body = 0;         // offset of the body (the record type)
  uint64_t length = 0;       // body length
  uint64_t next = 0;         // offset of the next record
  int64_t index = 0;         // 1-based
  std::string type;          // two characters, ASCII
  int code = -1;             // the type as a number, -1 when it is not two digits
  std::string head;          // the body bytes the record's fields need, as ASCII text
};

// fixed_length gives the length of the record types the reader interprets
// that have one (0 for the others).
uint64_t fixed_length(int code) {
  switch (code) {
    case 1: case 10: case 20: case 25: case 31: case 50: case 61: case 70: case 90: case 99: return kFixedLength;
    case 62: return 100;
    default: return 0;
  }
}

// head_length gives how many body bytes a record's fields need: the 52's
// image lengths are read on their own, and skipped records need only the type.
size_t head_length(int code) {
  switch (code) {
    case 1: case 10: case 20: case 25: case 31: case 61: case 70: case 90: case 99: return kFixedLength;
    case 62: return 100;
    case 50: return 34;
    case 52: return 36;
    default: return 2;
  }
}

std::string where(const Record& r) {
  return "record " + std::to_string(r.index) + " at offset " + std::to_string(r.offset);
}

// Sums of items and images in one scope (bundle, cash letter, file).
struct Tally {
  int64_t debits = 0, credits = 0;   // 25/31 records, 61/62 records
  int64_t debit_amount = 0, credit_amount = 0;
  bool amounts_known = true;         // every item's amount could be read
  int64_t images = 0;                // 52 records
  int64_t bundles = 0;

  void add(const Tally& o) {
    debits += o.debits;
    credits += o.credits;
    debit_amount += o.debit_amount;
    credit_amount += o.credit_amount;
    amounts_known = amounts_known && o.amounts_known;
    images += o.images;
    bundles += o.bundles;
  }
};

class Reader {
 public:
  Reader(const ByteSource& source, IclFile& file) : in_(source), file_(file) {}

  void run();

 private:
  bool frame(uint64_t pos, Record& rec);
  bool frame_plain(uint64_t pos, Record& rec);
  bool read_head(Record& rec);
  void handle(const Record& rec);

  void file_header(const Record& rec);
  void cash_letter_header(const Record& rec);
  void bundle_header(const Record& rec);
  void item_record(const Record& rec);
  void view_detail(const Record& rec);
  void view_data(const Record& rec);
  void bundle_control(const Record& rec);
  void cash_letter_control(const Record& rec);
  void file_control(const Record& rec);

  void close_pending_view();
  void close_bundle(const char* reason, const Record& rec);
  void close_cash_letter(const char* reason, const Record& rec);
  void check_count(const std::string& what, const Record& rec, const char* name, int64_t control,
                   int64_t plain, int64_t with_credits);
  void check_totals(const std::string& what, const Record& rec, const IclControlTotals& c, const Tally& t,
                    bool images);
  void warn(std::string text);
  void error(std::string text);
  // short_record reports a header or control record too short for its fields.
  void short_record(const Record& rec, const char* name);
  void fail(std::string text) {
    if (file_.error.empty()) file_.error = std::move(text);
  }

  // field returns the text at 1-based position `pos` of `len` characters, or
  // nullopt when the record is too short for it.
  static std::optional<std::string_view> field(const Record& rec, size_t pos, size_t len) {
    if (pos < 1 || pos - 1 + len > rec.head.size()) return std::nullopt;
    return std::string_view(rec.head).substr(pos - 1, len);
  }
  std::string text_field(const Record& rec, size_t pos, size_t len) const {
    const auto f = field(rec, pos, len);
    return f ? std::string(trimmed(*f)) : std::string();
  }
  // read_number reads a numeric field into `out`; a bad or missing field adds
  // to `problems` (when given) and leaves `out` at -1.
  static int64_t read_number(const Record& rec, size_t pos, size_t len, const char* name,
                             std::string* problems, bool required);
  static int64_t control_number(const Record& rec, size_t pos, size_t len) {
    return read_number(rec, pos, len, "", nullptr, false);
  }

  BlockReader in_;
  IclFile& file_;
  bool done_ = false;       // the file control record was read
  bool in_cash_letter_ = false;
  bool in_bundle_ = false;
  int32_t current_item_ = 0;   // 1-based, 0 when views have no owner
  int64_t pending_view_ = -1;  // index of a 50 still waiting for its 52
  bool last_was_view_ = false; // the record before this one was a 50
  Tally bundle_, cash_letter_, whole_;
};

void Reader::warn(std::string text) {
  if (file_.warnings.size() < IclFile::kMaxWarnings) {
    file_.warnings.push_back(std::move(text));
  } else {
    ++file_.warnings_dropped;
  }
}

void Reader::error(std::string text) {
  if (file_.errors.size() < IclFile::kMaxWarnings) {
    file_.errors.push_back(std::move(text));
  } else {
    ++file_.errors_dropped;
  }
}

void Reader::short_record(const Record& rec, const char* name) {
  if (rec.length < kFixedLength)
    error(where(rec) + ": the " + name + " is " + std::to_string(rec.length) +
          " bytes, not 80; the fields past its end are not read");
}

int64_t Reader::read_number(const Record& rec, size_t pos, size_t len, const char* name, std::string* problems,
                            bool required) {
  const auto f = field(rec, pos, len);
  auto complain = [&](const std::string& what) {
    if (!problems) return;
    if (!problems->empty()) *problems += "; ";
    *problems += what;
  };
  if (!f) {
    if (required) complain(std::string(name) + " missing: the record is too short");
    return -1;
  }
  const Number n = number_of(*f);
  if (n.state == Number::kValue) return n.value;
  if (n.state == Number::kBad) {
    complain(std::string(name) + " '" + n.text + "' is not a number");
  } else if (required) {
    complain(std::string(name) + " is blank");
  }
  return -1;
}

bool Reader::read_head(Record& rec) {
  const uint8_t* p = in_.view(rec.body, 2);
  if (!p) {
    fail("read failed at offset " + std::to_string(rec.body));
    return false;
  }
  rec.type.assign({to_ascii(p[0], file_.charset), to_ascii(p[1], file_.charset)});
  rec.code = all_digits(rec.type) ? (rec.type[0] - '0') * 10 + (rec.type[1] - '0') : -1;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(rec.length, head_length(rec.code)));
  p = in_.view(rec.body, n);
  if (!p) {
    fail("read failed at offset " + std::to_string(rec.body));
    return false;
  }
  rec.head.resize(n);  // the Record is reused, so its buffer is too
  for (size_t i = 0; i < n; ++i) rec.head[i] = to_ascii(p[i], file_.charset);
  return true;
}

bool Reader::frame(uint64_t pos, Record& rec) {
  rec.offset = pos;
  rec.index = file_.records + 1;
  const uint64_t left = in_.size() - pos;
  if (file_.framing == IclFraming::kPlain) return frame_plain(pos, rec);

  if (left < 4) {
    fail("truncated at " + std::to_string(pos) + ": " + std::to_string(left) +
         " bytes left where the length of record " + std::to_string(rec.index) + " was expected");
    return false;
  }
  const uint8_t* p = in_.view(pos, 4);
  if (!p) {
    fail("read failed at offset " + std::to_string(pos));
    return false;
  }
  uint64_t length = 0;
  if (file_.framing == IclFraming::kLengthPrefix) {
    length = be32(p);
  } else {
    if (p[2] != 0 || p[3] != 0) {
      fail(where(rec) + ": segmented record descriptor, not supported");
      return false;
    }
    const uint32_t rdw = be16(p);
    if (rdw < 4 + 2) {
      fail(where(rec) + ": record descriptor length " + std::to_string(rdw) + " is too small");
      return false;
    }
    length = rdw - 4;
  }
  if (length < 2) {
    fail(where(rec) + ": record length " + std::to_string(length) + " is too small");
    return false;
  }
  if (length > left - 4) {
    fail(where(rec) + ": record length " + std::to_string(length) + " is past the end of the file (" +
         std::to_string(left - 4) + " bytes left)");
    return false;
  }
  rec.body = pos + 4;
  rec.length = length;
  rec.next = rec.body + length;
  return read_head(rec);
}

// frame_plain finds the length of a record without a prefix from its type
// (and, for a 52, its own length fields), then skips one CR/LF after it.
bool Reader::frame_plain(uint64_t pos, Record& rec) {
  const uint64_t left = in_.size() - pos;
  rec.body = pos;
  if (left < 2) {
    fail("truncated at " + std::to_string(pos) + ": " + std::to_string(left) + " byte left for record " +
         std::to_string(rec.index));
    return false;
  }
  const uint8_t* p = in_.view(pos, 2);
  if (!p) {
    fail("read failed at offset " + std::to_string(pos));
    return false;
  }
  const std::string type = text_of(p, 2, file_.charset);
  if (!all_digits(type)) {
    fail(where(rec) + ": record type '" + type + "' cannot be read; the records cannot be framed");
    return false;
  }
  uint64_t length = kFixedLength;
  if (type == "62") {
    length = 100;
  } else if (type == "27" || type == "34") {
    p = in_.view(pos, std::min<uint64_t>(left, 22));
    const std::string head = p ? text_of(p, std::min<uint64_t>(left, 22), file_.charset) : std::string();
    const Number x = head.size() >= 22 ? number_of(std::string_view(head).substr(18, 4)) : Number{};
    if (x.state != Number::kValue) {
      fail(where(rec) + ": the data length of the addendum cannot be read; the records cannot be framed");
      return false;
    }
    length = 46 + static_cast<uint64_t>(x.value);
  } else if (type == "52") {
    // The 52's length is 117 + X + Y + Z, each read from the record itself.
    uint64_t at = kImageDataFixed;
    uint64_t sizes[3] = {};
    const size_t widths[3] = {4, 5, 7};
    const char* names[3] = {"image reference key length", "digital signature length", "image data length"};
    uint64_t field_at = 101;  // 0-based position of X
    for (int i = 0; i < 3; ++i) {
      if (left < field_at + widths[i]) {
        fail(where(rec) + ": truncated inside an image view data record");
        return false;
      }
      p = in_.view(pos + field_at, widths[i]);
      const Number n = p ? number_of(text_of(p, widths[i], file_.charset)) : Number{Number::kBad, 0, ""};
      if (n.state == Number::kBad) {
        fail(where(rec) + ": " + names[i] + " '" + n.text + "' is not a number; the records cannot be framed");
        return false;
      }
      sizes[i] = n.state == Number::kValue ? static_cast<uint64_t>(n.value) : 0;
      at = field_at + widths[i];
      field_at = at + sizes[i];
    }
    length = at + sizes[2];
  }
  if (length > left) {
    fail(where(rec) + ": truncated: the record needs " + std::to_string(length) + " bytes, " +
         std::to_string(left) + " are left");
    return false;
  }
  rec.length = length;
  rec.next = pos + length;
  // One optional line end after the record.
  const uint64_t after = in_.size() - rec.next;
  if (after > 0) {
    const uint8_t* e = in_.view(rec.next, static_cast<size_t>(std::min<uint64_t>(after, 2)));
    if (e && e[0] == '\r') {
      ++rec.next;
      if (after > 1 && e[1] == '\n') ++rec.next;
    } else if (e && e[0] == '\n') {
      ++rec.next;
    }
  }
  return read_head(rec);
}

void Reader::run() {
  uint64_t pos = 0;
  Record rec;
  while (!done_ && pos < in_.size()) {
    if (!frame(pos, rec)) break;
    ++file_.records;
    handle(rec);
    if (!file_.error.empty()) break;
    pos = rec.next;  // frame() guarantees next > pos
  }
  close_pending_view();
  if (!file_.error.empty()) return;
  if (done_) {
    if (pos < in_.size())
      warn(std::to_string(in_.size() - pos) + " bytes after the file control record (99) were not read");
    return;
  }
  const char* inside = in_bundle_ ? "inside a bundle" : in_cash_letter_ ? "inside a cash letter" : "";
  fail("unterminated: the file ends at offset " + std::to_string(pos) + " after record " +
       std::to_string(file_.records) + (*inside ? " " : "") + inside + " without a file control record (99)");
}

void Reader::handle(const Record& rec) {
  const std::string& t = rec.type;
  if (rec.index == 1) {
    if (t != "01") {
      fail(where(rec) + ": the first record is of type '" + t + "', not a file header (01)");
      return;
    }
    file_header(rec);
    return;
  }
  if (rec.code != 52) {
    close_pending_view();
    last_was_view_ = false;
  }
  const uint64_t expected = fixed_length(rec.code);
  if (expected > 0 && rec.length > expected)
    warn(where(rec) + ": record of type " + t + " is " + std::to_string(rec.length) + " bytes, not " +
         std::to_string(expected));
  switch (rec.code) {
    case 1: warn(where(rec) + ": a second file header (01) was skipped"); break;
    case 10: cash_letter_header(rec); break;
    case 20: bundle_header(rec); break;
    case 25: case 31: case 61: case 62: item_record(rec); break;
    case 50: view_detail(rec); break;
    case 52:
      view_data(rec);
      last_was_view_ = false;
      break;
    case 70: bundle_control(rec); break;
    case 90: cash_letter_control(rec); break;
    case 99: file_control(rec); break;
    case 26: case 27: case 28: case 32: case 33: case 34: case 35: case 54: case 68: case 85: case 40: case 41:
    case 75:
      // Addenda, image analysis, user records, routing summaries and the rare
      // older types carry nothing the answers report.
      break;
    default: warn(where(rec) + ": unknown record type '" + t + "' skipped");
  }
}

void Reader::file_header(const Record& rec) {
  file_.standard_level = text_field(rec, 3, 2);
  file_.test_indicator = text_field(rec, 5, 1);
  file_.destination_routing = text_field(rec, 6, 9);
  file_.origin_routing = text_field(rec, 15, 9);
  file_.creation_date = text_field(rec, 24, 8);
  file_.creation_time = text_field(rec, 32, 4);
  file_.resend_indicator = text_field(rec, 36, 1);
  file_.destination_name = text_field(rec, 37, 18);
  file_.origin_name = text_field(rec, 55, 18);
  short_record(rec, "file header (01)");
  // Numeric fields: the level and the date must be given; the others may be blank.
  static const struct { size_t pos, len; const char* name; bool required; } kNumbers[] = {
      {3, 2, "standard level", true},       {6, 9, "immediate destination routing", false},
      {15, 9, "immediate origin routing", false}, {24, 8, "creation date", true},
      {32, 4, "creation time", false}};
  bool level_read = true;
  for (const auto& f : kNumbers) {
    const auto text = field(rec, f.pos, f.len);
    if (!text) continue;  // a short header is reported once, above
    const Number n = number_of(*text);
    if (n.state == Number::kBad || (f.required && n.state == Number::kBlank)) {
      error(where(rec) + ": file header " + f.name + " '" + n.text + "' is not a number");
      if (f.pos == 3) level_read = false;
    }
  }
  const std::string& level = file_.standard_level;
  if (level_read && field(rec, 3, 2) && level != "03" && level != "30" && level != "35")
    warn("standard level '" + level + "' is not 03, 30 or 35; read with the same record layouts");
  const std::string& test = file_.test_indicator;
  if (field(rec, 5, 1) && test != "T" && test != "P")
    error(where(rec) + ": file header test file indicator '" + test + "' is neither T nor P");
}

void Reader::cash_letter_header(const Record& rec) {
  if (in_bundle_) {
    close_bundle("no bundle control (70) before the next cash letter", rec);
  } else {
    cash_letter_.add(bundle_);
    bundle_ = Tally{};
  }
  if (in_cash_letter_) {
    close_cash_letter("no cash letter control (90) before the next cash letter", rec);
  } else {
    whole_.add(cash_letter_);
    cash_letter_ = Tally{};
  }
  short_record(rec, "cash letter header (10)");
  in_cash_letter_ = true;
  current_item_ = 0;
  ++file_.cash_letters;
}

void Reader::bundle_header(const Record& rec) {
  short_record(rec, "bundle header (20)");
  if (!in_cash_letter_) error(where(rec) + ": bundle header (20) outside a cash letter");
  if (in_bundle_) {
    close_bundle("no bundle control (70) before the next bundle", rec);
  } else {
    cash_letter_.add(bundle_);  // credits read before the bundle belong to the cash letter
    bundle_ = Tally{};
  }
  in_bundle_ = true;
  current_item_ = 0;
  ++file_.bundles;
  ++bundle_.bundles;
}

void Reader::item_record(const Record& rec) {
  IclItem item;
  item.type = rec.type;
  item.offset = rec.offset;
  item.record = rec.index;
  std::string problems;
  const size_t expected = rec.type == "62" ? 100 : kFixedLength;
  if (rec.length < expected)
    problems = "the record is " + std::to_string(rec.length) + " bytes, not " + std::to_string(expected);

  auto routing = [&](size_t pos) {
    const auto f = field(rec, pos, 9);
    if (!f) return;
    const std::string_view r = trimmed(*f);
    item.payor_routing = std::string(r);
    if (!all_digits(r) || r.size() != 9) {
      if (!problems.empty()) problems += "; ";
      problems += "payor routing '" + std::string(r) + "' is not 9 digits";
    }
  };
  size_t amount_pos = 48, amount_len = 10, seq_pos = 58;
  if (rec.type == "25") {
    item.auxiliary_on_us = text_field(rec, 3, 15);
    item.external_processing_code = text_field(rec, 18, 1);
    routing(19);
    item.on_us = text_field(rec, 28, 20);
    item.documentation_type = text_field(rec, 73, 1);
    item.bofd_indicator = text_field(rec, 76, 1);
  } else if (rec.type == "31") {
    routing(3);
    item.on_us = text_field(rec, 12, 20);
    item.return_reason = text_field(rec, 42, 1);
    item.documentation_type = text_field(rec, 45, 1);
    amount_pos = 32;
    seq_pos = 54;
  } else if (rec.type == "61") {
    // Most files carry a usage indicator at 3; some generated ones do not, which
    // shifts every field one place left. Take the layout whose fields read.
    auto score = [&](size_t shift) {
      int s = 0;
      const auto r = field(rec, 19 + shift, 9);
      const auto a = field(rec, 48 + shift, 10);
      const auto q = field(rec, 58 + shift, 15);
      if (r && all_digits(*r)) ++s;
      if (a && all_digits(*a)) ++s;
      if (q && number_of(*q).state == Number::kValue) ++s;
      return s;
    };
    const size_t shift = score(0) > score(1) ? 0 : 1;
    item.auxiliary_on_us = text_field(rec, 3 + shift, 15);
    item.external_processing_code = text_field(rec, 18 + shift, 1);
    routing(19 + shift);
    item.on_us = text_field(rec, 28 + shift, 20);
    amount_pos = 48 + shift;
    seq_pos = 58 + shift;
  } else {  // 62
    amount_len = 14;
    seq_pos = 62;
  }
  item.amount = read_number(rec, amount_pos, amount_len, "amount", &problems, true);
  const auto seq = field(rec, seq_pos, 15);
  if (seq) {
    const Number n = number_of(*seq);
    item.sequence = n.text;
    if (n.state == Number::kBad) {
      if (!problems.empty()) problems += "; ";
      problems += "sequence number '" + n.text + "' is not a number";
    }
  }
  if (!problems.empty()) item.error = where(rec) + ": " + problems;

  const bool credit = rec.type == "61" || rec.type == "62";
  // Credits may stand between a cash letter header and its first bundle.
  if (!in_bundle_ && !(credit && in_cash_letter_)) error(where(rec) + ": item record outside a bundle");
  if (credit) {
    ++bundle_.credits;
    if (item.amount >= 0) bundle_.credit_amount += item.amount;
  } else {
    ++bundle_.debits;
    if (item.amount >= 0) bundle_.debit_amount += item.amount;
  }
  if (item.amount < 0) bundle_.amounts_known = false;
  file_.items.push_back(std::move(item));
  current_item_ = static_cast<int32_t>(file_.items.size());
}

void Reader::view_detail(const Record& rec) {
  IclView view;
  view.item = current_item_;
  view.offset = rec.offset;
  view.body = rec.body;
  view.body_length = static_cast<uint32_t>(std::min<uint64_t>(rec.length, UINT32_MAX));
  view.record = rec.index;
  view.fields.fill(' ');
  for (size_t i = 0; i < view.fields.size() && 2 + i < rec.head.size(); ++i) view.fields[i] = rec.head[2 + i];
  view.marked_no_image = text_field(rec, 3, 1) == "0";
  const std::string side = text_field(rec, 32, 1);
  view.descriptor = text_field(rec, 33, 2);
  std::string problems;
  if (rec.length < 34) problems = "the record is " + std::to_string(rec.length) + " bytes, too short for its fields";
  if (side == "0" || side == "1") {
    view.side = side[0] - '0';
  } else if (problems.empty()) {
    problems = "view side '" + side + "' is neither 0 nor 1";
  }
  if (!problems.empty()) view.error = where(rec) + ": " + problems;
  if (current_item_ == 0) warn(where(rec) + ": image view detail (50) outside an item");

  file_.views.push_back(std::move(view));
  const auto page = static_cast<int32_t>(file_.views.size());
  pending_view_ = page - 1;
  last_was_view_ = true;
  if (current_item_ == 0) return;

  IclItem& item = file_.items[static_cast<size_t>(current_item_ - 1)];
  ++item.views;
  const IclView& v = file_.views.back();
  if (v.side < 0) return;
  int32_t& slot = v.side == 0 ? item.front_page : item.rear_page;
  // The first full view of the side wins; the side's first view stands in until one comes.
  if (slot == 0 || (file_.views[static_cast<size_t>(slot - 1)].descriptor != "00" && v.descriptor == "00"))
    slot = page;
}

void Reader::view_data(const Record& rec) {
  ++bundle_.images;
  if (!last_was_view_ || pending_view_ < 0) {
    warn(where(rec) + ": image view data (52) without an image view detail (50) before it");
    return;
  }
  IclView& view = file_.views[static_cast<size_t>(pending_view_)];
  pending_view_ = -1;
  view.has_data = true;
  // Damage of the 52 belongs to its view's page and to the file.
  auto view_error = [&](const std::string& what) {
    if (view.error.empty()) {
      view.error = where(rec) + ": " + what;
    } else {
      view.error += "; " + what;
    }
    error(where(rec) + ": " + what);
  };
  if (rec.length < 117) {
    view_error("image view data record is " + std::to_string(rec.length) + " bytes, too short for its fields");
    return;
  }
  // Lengths X, Y and Z, each bounded by the record before it is used.
  uint64_t at = kImageDataFixed;  // 0-based offset of the field being read, within the body
  uint64_t sizes[3] = {};
  const size_t widths[3] = {4, 5, 7};
  const char* names[3] = {"image reference key length", "digital signature length", "image data length"};
  uint64_t field_at = 101;
  for (int i = 0; i < 3; ++i) {
    if (field_at + widths[i] > rec.length) {
      view_error(std::string(names[i]) + " lies past the end of its record (" + std::to_string(rec.length) +
                 " bytes)");
      return;
    }
    const uint8_t* p = in_.view(rec.body + field_at, widths[i]);
    if (!p) {
      fail("read failed at offset " + std::to_string(rec.body + field_at));
      return;
    }
    const Number n = number_of(text_of(p, widths[i], file_.charset));
    if (n.state == Number::kBad) {
      view_error(std::string(names[i]) + " '" + n.text + "' is not a number");
      return;
    }
    sizes[i] = n.state == Number::kValue ? static_cast<uint64_t>(n.value) : 0;
    at = field_at + widths[i];
    field_at = at + sizes[i];
  }
  const uint64_t room = rec.length - at;  // at <= rec.length here
  if (sizes[2] > room) {
    view_error("image data length " + std::to_string(sizes[2]) + " is past the end of its record (" +
               std::to_string(room) + " bytes left)");
  } else {
    view.image_offset = rec.body + at;
    view.image_length = sizes[2];
    if (sizes[2] < room)
      view_error("the image data ends " + std::to_string(room - sizes[2]) + " bytes before its record does");
    if (view.marked_no_image && sizes[2] > 0) {
      const std::string what = "image data follows a view whose image indicator is 0 (no image)";
      view.error = view.error.empty() ? where(rec) + ": " + what : view.error + "; " + what;
      warn(where(rec) + ": " + what);
    }
  }
  // The 52 repeats its item's sequence number.
  if (view.item > 0) {
    const auto seq = field(rec, 22, 15);
    const IclItem& item = file_.items[static_cast<size_t>(view.item - 1)];
    if (seq) {
      const Number a = number_of(*seq), b = number_of(item.sequence);
      if (a.state == Number::kValue && b.state == Number::kValue && a.value != b.value)
        warn(where(rec) + ": image sequence number " + a.text + " differs from its item's " + b.text);
    }
  }
}

void Reader::close_pending_view() {
  if (pending_view_ < 0) return;
  IclView& view = file_.views[static_cast<size_t>(pending_view_)];
  pending_view_ = -1;
  const std::string what = "no image view data record (52) follows the image view detail";
  view.error = view.error.empty() ? "record " + std::to_string(view.record) + " at offset " +
                                        std::to_string(view.offset) + ": " + what
                                  : view.error + "; " + what;
  warn("record " + std::to_string(view.record) + " at offset " + std::to_string(view.offset) + ": " + what);
}

void Reader::check_count(const std::string& what, const Record& rec, const char* name, int64_t control,
                         int64_t plain, int64_t with_credits) {
  if (control < 0 || control == plain || control == with_credits) return;
  warn(what + " (" + where(rec) + "): " + name + " " + std::to_string(control) + " differs from the " +
       std::to_string(plain) + " read");
}

void Reader::check_totals(const std::string& what, const Record& rec, const IclControlTotals& c, const Tally& t,
                          bool images) {
  check_count(what, rec, "item count", c.items, t.debits, t.debits + t.credits);
  if (t.amounts_known)
    check_count(what, rec, "total amount", c.amount, t.debit_amount, t.debit_amount + t.credit_amount);
  if (images) check_count(what, rec, "image count", c.images, t.images, t.images);
}

void Reader::close_bundle(const char* reason, const Record& rec) {
  error(where(rec) + ": " + reason);
  cash_letter_.add(bundle_);
  bundle_ = Tally{};
  in_bundle_ = false;
}

void Reader::close_cash_letter(const char* reason, const Record& rec) {
  error(where(rec) + ": " + reason);
  whole_.add(cash_letter_);
  cash_letter_ = Tally{};
  in_cash_letter_ = false;
}

void Reader::bundle_control(const Record& rec) {
  current_item_ = 0;
  short_record(rec, "bundle control (70)");
  if (!in_bundle_) warn(where(rec) + ": bundle control (70) without a bundle header");
  IclControlTotals c;
  c.items = control_number(rec, 3, 4);
  c.amount = control_number(rec, 7, 12);
  c.images = control_number(rec, 31, 5);
  check_totals("bundle control", rec, c, bundle_, true);
  cash_letter_.add(bundle_);
  bundle_ = Tally{};
  in_bundle_ = false;
}

void Reader::cash_letter_control(const Record& rec) {
  current_item_ = 0;
  short_record(rec, "cash letter control (90)");
  if (in_bundle_) close_bundle("no bundle control (70) before the cash letter control", rec);
  if (!in_cash_letter_) warn(where(rec) + ": cash letter control (90) without a cash letter header");
  cash_letter_.add(bundle_);  // credits and views outside any bundle
  bundle_ = Tally{};
  IclControlTotals c;
  c.bundles = control_number(rec, 3, 6);
  c.items = control_number(rec, 9, 8);
  c.amount = control_number(rec, 17, 14);
  c.images = control_number(rec, 31, 9);
  check_count("cash letter control", rec, "bundle count", c.bundles, cash_letter_.bundles, cash_letter_.bundles);
  check_totals("cash letter control", rec, c, cash_letter_, true);
  whole_.add(cash_letter_);
  cash_letter_ = Tally{};
  in_cash_letter_ = false;
}

void Reader::file_control(const Record& rec) {
  current_item_ = 0;
  done_ = true;
  short_record(rec, "file control (99)");
  if (in_bundle_) close_bundle("no bundle control (70) before the file control", rec);
  if (in_cash_letter_) close_cash_letter("no cash letter control (90) before the file control", rec);
  whole_.add(cash_letter_);
  whole_.add(bundle_);
  IclControlTotals& c = file_.file_control;
  c.present = true;
  c.cash_letters = control_number(rec, 3, 6);
  c.records = control_number(rec, 9, 8);
  c.items = control_number(rec, 17, 8);
  c.amount = control_number(rec, 25, 16);
  check_count("file control", rec, "cash letter count", c.cash_letters, file_.cash_letters, file_.cash_letters);
  check_count("file control", rec, "record count", c.records, file_.records, file_.records);
  check_totals("file control", rec, c, whole_, false);
}

}  // namespace

bool looks_like_icl(const ByteSource& source) { return detect_source(source).ok; }

IclFile read_icl(const ByteSource& source) {
  IclFile file;
  const Detected d = detect_source(source);
  if (!d.ok) {
    file.error = "unknown framing: the file does not begin with a file header record (01)";
    return file;
  }
  file.recognised = true;
  file.framing = d.framing;
  file.charset = d.charset;
  Reader reader(source, file);
  reader.run();
  return file;
}

IclViewFields view_fields(const IclView& view) {
  IclViewFields out;
  const std::string_view text(view.fields.data(), view.fields.size());
  auto get = [&](size_t pos, size_t len) { return std::string(trimmed(text.substr(pos - 3, len))); };
  out.indicator = get(3, 1);
  out.creator_routing = get(4, 9);
  out.creator_date = get(13, 8);
  out.format = get(21, 2);
  out.compression = get(23, 2);
  return out;
}

size_t IclFile::approx_bytes() const {
  size_t n = sizeof(IclFile) + items.capacity() * sizeof(IclItem) + views.capacity() * sizeof(IclView);
  auto heap = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() : 0; };
  for (const auto& i : items) n += heap(i.error) + heap(i.on_us) + heap(i.auxiliary_on_us) + heap(i.sequence);
  for (const auto& v : views) n += heap(v.error);
  for (const auto& w : warnings) n += sizeof(std::string) + w.capacity();
  for (const auto& e : errors) n += sizeof(std::string) + e.capacity();
  return n;
}

}  // namespace oxitems::engine
