// tiff_reader.cpp
//
// Bounded TIFF/BigTIFF directory walker. Reads go through a small window so
// that a directory and the values it points at (resolutions, bits per sample)
// usually cost one pread together. A directory is judged tag by tag the way
// libtiff judges it: what libtiff refuses ends the chain, what it works around
// keeps the page with an error.
#include "engine/tiff_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace oxitems::engine {
namespace {

constexpr size_t kWindow = 1024;
// A directory with more entries than this is taken for garbage, as strict readers do.
constexpr uint64_t kMaxEntries = 4096;
// Fewer strip or tile offsets than the geometry needs are padded by libtiff up
// to this many strips; beyond it the directory is refused.
constexpr uint64_t kMaxPaddedStrips = 1000000;
// No codec packs an image into less than this fraction of its raw size: a
// page whose raw size exceeds the file size this many times cannot be in it.
constexpr uint64_t kMaxPackingRatio = uint64_t{1} << 20;
// Messages kept per directory and per file; the rest are only counted.
constexpr size_t kShownFaults = 8;

enum Tag : uint16_t {
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kStripOffsets = 273,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kMinSampleValue = 280,
  kMaxSampleValue = 281,
  kXResolution = 282,
  kYResolution = 283,
  kPlanarConfig = 284,
  kResolutionUnit = 296,
  kColorMap = 320,
  kTileWidth = 322,
  kTileLength = 323,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kExtraSamples = 338,
  kSampleFormat = 339,
  kSMinSampleValue = 340,
  kSMaxSampleValue = 341,
  kYCbCrSubsampling = 530,
  kDataType = 32996,
};

constexpr uint16_t kCompressionOldJpeg = 6;

// The tags the reader looks at, each with the slot its first entry is kept in.
constexpr Tag kReadTags[] = {
    kImageWidth,     kImageLength,   kBitsPerSample,   kCompression,      kPhotometric,   kStripOffsets,
    kSamplesPerPixel, kRowsPerStrip, kStripByteCounts, kMinSampleValue,   kMaxSampleValue, kXResolution,
    kYResolution,    kPlanarConfig,  kResolutionUnit,  kColorMap,         kTileWidth,     kTileLength,
    kTileOffsets,    kTileByteCounts, kExtraSamples,   kSampleFormat,     kSMinSampleValue, kSMaxSampleValue,
    kYCbCrSubsampling, kDataType,
};
constexpr size_t kSlots = sizeof kReadTags / sizeof kReadTags[0];

int slot_of(uint16_t tag) {
  for (size_t i = 0; i < kSlots; ++i)
    if (kReadTags[i] == tag) return static_cast<int>(i);
  return -1;
}

std::string tag_text(uint16_t tag) {
  const char* name = nullptr;
  switch (tag) {
    case kImageWidth: name = "ImageWidth"; break;
    case kImageLength: name = "ImageLength"; break;
    case kBitsPerSample: name = "BitsPerSample"; break;
    case kCompression: name = "Compression"; break;
    case kPhotometric: name = "Photometric"; break;
    case kStripOffsets: name = "StripOffsets"; break;
    case kSamplesPerPixel: name = "SamplesPerPixel"; break;
    case kRowsPerStrip: name = "RowsPerStrip"; break;
    case kStripByteCounts: name = "StripByteCounts"; break;
    case kMinSampleValue: name = "MinSampleValue"; break;
    case kMaxSampleValue: name = "MaxSampleValue"; break;
    case kXResolution: name = "XResolution"; break;
    case kYResolution: name = "YResolution"; break;
    case kPlanarConfig: name = "PlanarConfiguration"; break;
    case kResolutionUnit: name = "ResolutionUnit"; break;
    case kColorMap: name = "ColorMap"; break;
    case kTileWidth: name = "TileWidth"; break;
    case kTileLength: name = "TileLength"; break;
    case kTileOffsets: name = "TileOffsets"; break;
    case kTileByteCounts: name = "TileByteCounts"; break;
    case kExtraSamples: name = "ExtraSamples"; break;
    case kSampleFormat: name = "SampleFormat"; break;
    case kSMinSampleValue: name = "SMinSampleValue"; break;
    case kSMaxSampleValue: name = "SMaxSampleValue"; break;
    case kYCbCrSubsampling: name = "YCbCrSubsampling"; break;
    case kDataType: name = "DataType"; break;
    default: break;
  }
  return "tag " + std::to_string(tag) + (name ? std::string(" (") + name + ")" : std::string());
}

// Size in bytes of one value of a TIFF field type; 0 for an unknown type.
uint32_t type_size(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;     // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                     // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;   // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL.., LONG8, SLONG8, IFD8
    default: return 0;
  }
}

// The integer types libtiff widens into any integer tag, the strip and tile
// arrays included: BYTE, SHORT, LONG, their signed forms and LONG8/SLONG8.
bool integer_type(uint16_t type) {
  switch (type) {
    case 1: case 3: case 4: case 6: case 8: case 9: case 16: case 17: return true;
    default: return false;
  }
}

bool signed_type(uint16_t type) { return type == 6 || type == 8 || type == 9 || type == 17; }

// Collects the faults of one directory or one file, bounded so that a
// directory of thousands of bad entries still answers in a few lines.
class Faults {
 public:
  void add(const std::string& text) {
    if (text.empty()) return;
    if (shown_ == kShownFaults) {
      ++hidden_;
      return;
    }
    if (!text_.empty()) text_ += "; ";
    text_ += text;
    ++shown_;
  }
  std::string text() const {
    return hidden_ == 0 ? text_ : text_ + "; and " + std::to_string(hidden_) + " more";
  }

 private:
  std::string text_;
  size_t shown_ = 0;
  size_t hidden_ = 0;
};

// Reads through a window of the source; a pointer it returns is valid until the next call.
class WindowReader {
 public:
  explicit WindowReader(const ByteSource& source) : source_(source), size_(source.size()) {}

  uint64_t size() const { return size_; }

  // get returns `length` bytes at `offset`, or null when they are not all in the source.
  const uint8_t* get(uint64_t offset, size_t length) {
    if (offset > size_ || length > size_ - offset) return nullptr;
    if (offset >= start_ && offset - start_ + length <= have_) return buffer_.data() + (offset - start_);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(length, kWindow), size_ - offset));
    if (buffer_.size() < want) buffer_.resize(want);
    have_ = source_.read_at(offset, buffer_.data(), want);
    start_ = offset;
    if (have_ < length) {
      have_ = 0;
      return nullptr;
    }
    return buffer_.data();
  }

 private:
  const ByteSource& source_;
  uint64_t size_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  size_t have_ = 0;
};

class Decoder {
 public:
  explicit Decoder(bool big_endian) : big_endian_(big_endian) {}
  uint16_t u16(const uint8_t* p) const {
    return big_endian_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t u32(const uint8_t* p) const {
    return big_endian_ ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                       : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  }
  uint64_t u64(const uint8_t* p) const {
    const uint64_t a = u32(p), b = u32(p + 4);
    return big_endian_ ? (a << 32 | b) : (b << 32 | a);
  }

  // integer reads value `i` of an integer array of `type` at `p`; false when it is negative.
  bool integer(const uint8_t* p, uint16_t type, uint64_t i, uint64_t& out) const {
    if (!p) return false;
    int64_t s = 0;
    switch (type) {
      case 1: out = p[i]; return true;
      case 3: out = u16(p + 2 * i); return true;
      case 4: case 13: out = u32(p + 4 * i); return true;
      case 16: case 18: out = u64(p + 8 * i); return true;
      case 6: s = static_cast<int8_t>(p[i]); break;
      case 8: s = static_cast<int16_t>(u16(p + 2 * i)); break;
      case 9: s = static_cast<int32_t>(u32(p + 4 * i)); break;
      case 17: s = static_cast<int64_t>(u64(p + 8 * i)); break;
      default: return false;
    }
    if (s < 0) return false;
    out = static_cast<uint64_t>(s);
    return true;
  }

 private:
  bool big_endian_;
};

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint64_t count = 0;
  uint8_t inline_value[8] = {};  // the value slot as stored
};

class ValueReader {
 public:
  ValueReader(WindowReader& window, const Decoder& decoder, bool big)
      : window_(window), d_(decoder), big_(big) {}

  const Decoder& decoder() const { return d_; }
  uint64_t file_size() const { return window_.size(); }

  // bytes returns the bytes of the entry's first `n` values (inline or out of
  // line), or null when its first `whole` values are not all in the file.
  const uint8_t* bytes(const Entry& e, uint64_t n, uint64_t whole) {
    const uint32_t size = type_size(e.type);
    if (size == 0 || n == 0 || n > whole || whole > e.count) return nullptr;
    const uint64_t slot = big_ ? 8 : 4;
    if (e.count <= slot / size) return e.inline_value;
    if (whole > window_.size() / size) return nullptr;  // no file can hold the array
    const uint64_t at = big_ ? d_.u64(e.inline_value) : d_.u32(e.inline_value);
    if (at > window_.size() || whole * size > window_.size() - at) return nullptr;
    return window_.get(at, static_cast<size_t>(n * size));
  }
  const uint8_t* all(const Entry& e, uint64_t n) { return bytes(e, n, e.count); }

  // one_integer reads a tag that must hold exactly one integer no larger than `max`.
  bool one_integer(const Entry& e, uint64_t max, uint64_t& out) {
    if (e.count != 1 || !integer_type(e.type)) return false;
    const uint8_t* p = all(e, 1);
    return p && d_.integer(p, e.type, 0, out) && out <= max;
  }

  // per_sample reads a per-sample tag as libtiff does: one value stands for
  // every sample; otherwise the first `samples` values must all be equal.
  bool per_sample(const Entry& e, uint16_t samples, uint64_t max, uint64_t& out) {
    if (e.count == 1) return one_integer(e, max, out);
    if (!integer_type(e.type) || e.count < samples || !within(e, e.count, max)) return false;
    const uint8_t* p = all(e, samples);
    if (!p || !d_.integer(p, e.type, 0, out)) return false;
    for (uint16_t i = 1; i < samples; ++i) {
      uint64_t v = 0;
      if (!d_.integer(p, e.type, i, v) || v != out) return false;
    }
    return true;
  }

  // one_real reads a tag that must hold exactly one number of any numeric type.
  bool one_real(const Entry& e, double& out) {
    if (e.count != 1) return false;
    const uint8_t* p = all(e, 1);
    if (!p) return false;
    switch (e.type) {
      case 5: case 10: {
        const uint32_t num = d_.u32(p), den = d_.u32(p + 4);
        if (num == 0 || den == 0) {
          out = 0;
        } else if (e.type == 5) {
          out = static_cast<double>(num) / den;
        } else {
          out = static_cast<double>(static_cast<int32_t>(num)) / static_cast<int32_t>(den);
        }
        return true;
      }
      case 11: {
        const uint32_t bits = d_.u32(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        out = f;
        return true;
      }
      case 12: {
        const uint64_t bits = d_.u64(p);
        std::memcpy(&out, &bits, sizeof out);
        return true;
      }
      default: {
        if (!integer_type(e.type)) return false;
        int64_t v = 0;
        uint64_t u = 0;
        if (d_.integer(p, e.type, 0, u)) {
          out = static_cast<double>(u);
          return true;
        }
        // A negative signed integer: report it as the negative number it is.
        switch (e.type) {
          case 6: v = static_cast<int8_t>(p[0]); break;
          case 8: v = static_cast<int16_t>(d_.u16(p)); break;
          case 9: v = static_cast<int32_t>(d_.u32(p)); break;
          default: v = static_cast<int64_t>(d_.u64(p)); break;
        }
        out = static_cast<double>(v);
        return true;
      }
    }
  }

  // within tells whether the first `n` values of an integer array are all
  // >= 0 and <= `max`, as libtiff checks every value it widens; the array is
  // read a window at a time, and scanned() counts the bytes.
  bool within(const Entry& e, uint64_t n, uint64_t max) {
    const uint32_t size = type_size(e.type);
    if (!signed_type(e.type) && (size >= 8 || max >= (uint64_t{1} << (8 * size)) - 1)) return true;
    const uint64_t per_read = kWindow / size;
    for (uint64_t first = 0; first < n; first += per_read) {
      const uint64_t k = std::min(per_read, n - first);
      const uint8_t* p =
          first == 0 ? bytes(e, k, n) : window_.get(offset_of(e) + first * size, static_cast<size_t>(k * size));
      if (!p) return false;
      scanned_ += k * size;
      uint64_t v = 0;
      for (uint64_t i = 0; i < k; ++i)
        if (!d_.integer(p, e.type, i, v) || v > max) return false;
    }
    return true;
  }

  uint64_t scanned() const { return scanned_; }

 private:
  uint64_t offset_of(const Entry& e) const { return big_ ? d_.u64(e.inline_value) : d_.u32(e.inline_value); }

  WindowReader& window_;
  const Decoder& d_;
  bool big_;
  uint64_t scanned_ = 0;
};

std::string at_text(size_t directory, uint64_t offset) {
  return "directory " + std::to_string(directory) + " at offset " + std::to_string(offset);
}

// The raw directory: its entries and where its next link points.
struct RawDirectory {
  std::vector<Entry> entries;
  uint64_t next = 0;
  std::string link_fault;  // "" unless the next link is cut off by the end of the file
};

// read_entries copies the entries of the directory at `offset` and its next
// link; "" on success, else why the directory cannot be read at all.
std::string read_entries(WindowReader& window, const Decoder& d, bool big, size_t index, uint64_t offset,
                         RawDirectory& dir, uint64_t& bytes_read) {
  const size_t count_size = big ? 8 : 2, entry_size = big ? 20 : 12, link_size = big ? 8 : 4;
  const uint64_t size = window.size();
  if (offset > size || size - offset < count_size)
    return at_text(index, offset) + " lies past the end of the file (" + std::to_string(size) + " bytes)";
  const uint8_t* p = window.get(offset, count_size);
  if (!p) return at_text(index, offset) + " cannot be read";
  const uint64_t count = big ? d.u64(p) : d.u16(p);
  if (count == 0) return at_text(index, offset) + " has no entries";
  if (count > kMaxEntries)
    return at_text(index, offset) + " claims " + std::to_string(count) + " entries";
  const uint64_t body = count_size + count * entry_size;
  if (body > size - offset)
    return at_text(index, offset) + " with " + std::to_string(count) + " entries runs past the end of the file (" +
           std::to_string(size) + " bytes)";
  // The entries are whole; the next link after them may be cut off, wholly or
  // in part, and then the chain ends at this page.
  const uint64_t link_at = offset + body;
  const bool link_whole = link_size <= size - link_at;
  const uint64_t length = link_whole ? body + link_size : body;
  bytes_read += length;
  p = window.get(offset, static_cast<size_t>(length));
  if (!p) return at_text(index, offset) + " cannot be read";
  dir.entries.resize(static_cast<size_t>(count));
  const uint8_t* e = p + count_size;
  for (auto& entry : dir.entries) {
    entry.tag = d.u16(e);
    entry.type = d.u16(e + 2);
    entry.count = big ? d.u64(e + 4) : d.u32(e + 4);
    std::memcpy(entry.inline_value, e + (big ? 12 : 8), big ? 8 : 4);
    e += entry_size;
  }
  dir.next = link_whole ? (big ? d.u64(e) : d.u32(e)) : 0;
  dir.link_fault = link_whole ? std::string()
                              : at_text(index, offset) + ": the next-directory link at offset " +
                                    std::to_string(link_at) + " is cut off by the end of the file (" +
                                    std::to_string(size) + " bytes)";
  return "";
}

uint16_t clamp16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, UINT16_MAX)); }

uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Judges one directory tag by tag, the way libtiff does.
class DirectoryJudge {
 public:
  DirectoryJudge(ValueReader& values, size_t index, uint64_t offset)
      : values_(values), where_(at_text(index, offset)) {}

  // judge fills `facts` and `faults` from the entries; "" when the page
  // stands, else why the directory is refused.
  std::string judge(const std::vector<Entry>& entries, ImageFacts& facts, Faults& faults);

 private:
  const Entry* get(Tag tag) const { return first_[slot_of(tag)]; }
  std::string unreadable(const Entry& e) const { return where_ + ": " + tag_text(e.tag) + " cannot be read"; }
  std::string bad_value(const Entry& e, const char* why) const {
    return where_ + ": " + tag_text(e.tag) + " " + why;
  }
  std::string strips(const Entry* offsets, const Entry* counts, bool tiled, const ImageFacts& facts, uint64_t planar,
                     uint64_t rows_per_strip, uint64_t tile_width, uint64_t tile_length, Faults& faults);

  ValueReader& values_;
  std::string where_;
  const Entry* first_[kSlots] = {};
  const Entry* offsets_ = nullptr;  // the later of StripOffsets and TileOffsets, as libtiff keeps one
  const Entry* counts_ = nullptr;
  const std::vector<Entry>* entries_ = nullptr;
  bool ycbcr_ = false;  // the page is YCbCr as libtiff reads it
};

std::string DirectoryJudge::judge(const std::vector<Entry>& entries, ImageFacts& facts, Faults& faults) {
  entries_ = &entries;
  // A tag given again is ignored, as libtiff ignores it: the first value counts.
  std::vector<uint16_t> tags;
  tags.reserve(entries.size());
  for (const Entry& e : entries) {
    tags.push_back(e.tag);
    const int slot = slot_of(e.tag);
    if (slot >= 0 && !first_[slot]) {
      first_[slot] = &e;
      if (e.tag == kStripOffsets || e.tag == kTileOffsets) offsets_ = &e;
      if (e.tag == kStripByteCounts || e.tag == kTileByteCounts) counts_ = &e;
    }
  }
  std::sort(tags.begin(), tags.end());
  for (size_t i = 1; i < tags.size(); ++i)
    if (tags[i] == tags[i - 1] && (i + 1 == tags.size() || tags[i + 1] != tags[i]))
      faults.add(where_ + ": " + tag_text(tags[i]) + " is given more than once; the first value is used");

  uint64_t v = 0;
  bool has_samples = false;
  if (const Entry* e = get(kSamplesPerPixel)) {
    if (!values_.one_integer(*e, UINT16_MAX, v)) return unreadable(*e);
    if (v == 0) return bad_value(*e, "is 0");
    facts.samples_per_pixel = clamp16(v);
    has_samples = true;
  }
  const uint16_t samples_given = facts.samples_per_pixel;
  if (const Entry* e = get(kCompression)) {
    if (!values_.per_sample(*e, samples_given, UINT16_MAX, v)) return unreadable(*e);
    facts.compression = clamp16(v);
  }
  const Entry* width = get(kImageWidth);
  const Entry* length = get(kImageLength);
  if (!width || !length) return where_ + " lacks the image width or length";
  if (!values_.one_integer(*width, UINT32_MAX, v)) return unreadable(*width);
  facts.width = static_cast<uint32_t>(v);
  if (!values_.one_integer(*length, UINT32_MAX, v)) return unreadable(*length);
  facts.height = static_cast<uint32_t>(v);
  if (facts.width == 0 || facts.height == 0) return where_ + " has an empty image size";

  uint64_t tile_width = 0, tile_length = 0, planar = 1, rows_per_strip = UINT32_MAX;
  const Entry* tw = get(kTileWidth);
  const Entry* tl = get(kTileLength);
  if (tw && !values_.one_integer(*tw, UINT32_MAX, tile_width)) return unreadable(*tw);
  if (tl && !values_.one_integer(*tl, UINT32_MAX, tile_length)) return unreadable(*tl);
  const bool tiled = tw || tl;
  if (tiled && (tile_width == 0 || tile_length == 0)) return where_ + " has a zero or missing tile size";
  if (const Entry* e = get(kPlanarConfig)) {
    if (!values_.one_integer(*e, UINT16_MAX, planar)) return unreadable(*e);
    if (planar != 1 && planar != 2) return bad_value(*e, "is neither 1 nor 2");
  }
  if (const Entry* e = get(kRowsPerStrip)) {
    if (!values_.one_integer(*e, UINT32_MAX, rows_per_strip)) return unreadable(*e);
    if (rows_per_strip == 0) return bad_value(*e, "is 0");
  }

  // The photometric interpretation: any 16-bit value is reported as it is.
  if (const Entry* e = get(kPhotometric)) {
    if (values_.one_integer(*e, UINT16_MAX, v)) {
      facts.has_photometric = true;
      facts.photometric = clamp16(v);
    } else {
      faults.add(unreadable(*e) + "; it is left out");
    }
  }
  // Old-style JPEG pages often lack their sample layout; libtiff supplies it.
  const bool old_jpeg = facts.compression == kCompressionOldJpeg;
  if (!has_samples && old_jpeg &&
      (!facts.has_photometric || facts.photometric == kPhotometricRgb || facts.photometric == kPhotometricYCbCr)) {
    facts.samples_per_pixel = 3;
    faults.add(where_ + ": " + tag_text(kSamplesPerPixel) + " is missing; 3 is taken for this old-style JPEG page");
  }
  // The sample tags are checked against SamplesPerPixel as the directory gives
  // it, as libtiff checks them before it supplies a missing value.
  if (const Entry* e = get(kExtraSamples)) {
    if (!integer_type(e->type)) return unreadable(*e);
    if (e->count > samples_given) return bad_value(*e, "names more extra samples than there are samples");
    const uint8_t* p = e->count ? values_.all(*e, e->count) : e->inline_value;
    if (!p) return unreadable(*e);
    for (uint64_t i = 0; i < e->count; ++i)
      if (!values_.decoder().integer(p, e->type, i, v) || (v > 2 && v != 999))
        return bad_value(*e, "has a value that is not 0, 1 or 2");
    facts.extra_samples = clamp16(e->count);
  }
  // Per-sample tags: one value for all samples, or the same value for each.
  static const struct {
    Tag tag;
    uint64_t low, high;
  } kPerSample[] = {{kBitsPerSample, 1, UINT16_MAX}, {kMinSampleValue, 0, UINT16_MAX},
                    {kMaxSampleValue, 0, UINT16_MAX}, {kSampleFormat, 1, 6}, {kDataType, 0, 3}};
  for (const auto& t : kPerSample) {
    const Entry* e = get(t.tag);
    if (!e) continue;
    if (!values_.per_sample(*e, samples_given, UINT16_MAX, v))
      return bad_value(*e, "does not give one readable value for every sample");
    if (v < t.low || v > t.high) return bad_value(*e, "has a value out of range");
    if (t.tag == kBitsPerSample) facts.bits_per_sample = clamp16(v);
  }
  if (!get(kBitsPerSample) && old_jpeg) {
    facts.bits_per_sample = 8;
    faults.add(where_ + ": " + tag_text(kBitsPerSample) + " is missing; 8 is taken for this old-style JPEG page");
  }
  for (Tag tag : {kSMinSampleValue, kSMaxSampleValue}) {
    const Entry* e = get(tag);
    if (!e) continue;
    const bool numeric = integer_type(e->type) || (e->type >= 5 && e->type <= 12 && e->type != 6 && e->type != 7 &&
                                                   e->type != 8 && e->type != 9);
    if (!numeric || e->count != samples_given || !values_.all(*e, samples_given))
      return bad_value(*e, "does not give one value for every sample");
  }
  // libtiff takes old-style JPEG pages without a photometric value, or with RGB, for YCbCr.
  ycbcr_ = facts.has_photometric ? facts.photometric == kPhotometricYCbCr ||
                                       (old_jpeg && facts.photometric == kPhotometricRgb)
                                 : old_jpeg;
  if (ycbcr_ && planar == 1) {
    if (facts.samples_per_pixel != 3)
      return where_ + ": a YCbCr page must have 3 samples per pixel, not " + std::to_string(facts.samples_per_pixel);
    if (const Entry* e = get(kYCbCrSubsampling)) {
      const uint8_t* p = integer_type(e->type) && e->count == 2 ? values_.all(*e, 2) : nullptr;
      uint64_t h = 0, w = 0;
      if (p && values_.decoder().integer(p, e->type, 0, h) && values_.decoder().integer(p, e->type, 1, w)) {
        for (uint64_t s : {h, w})
          if (s != 1 && s != 2 && s != 4) return bad_value(*e, "is not 1, 2 or 4 on a YCbCr page");
      }
    }
  }
  if (facts.has_photometric && facts.photometric == kPhotometricPalette) {
    const Entry* e = get(kColorMap);
    if (!e || !integer_type(e->type) || !values_.all(*e, 1)) return where_ + " is a palette image without a colour map";
  }

  std::string problem =
      strips(offsets_, counts_, tiled, facts, planar, rows_per_strip, tile_width, tile_length, faults);
  if (!problem.empty()) return problem;

  // Resolution: what cannot be read is left out, as libtiff leaves it out.
  bool has_x = false, has_y = false;
  for (Tag tag : {kXResolution, kYResolution}) {
    const Entry* e = get(tag);
    if (!e) continue;
    double r = 0;
    if (!values_.one_real(*e, r)) {
      faults.add(unreadable(*e) + "; it is left out");
    } else if (std::isnan(r) || r < 0) {
      faults.add(bad_value(*e, "is negative or not a number; it is left out"));
    } else {
      (tag == kXResolution ? facts.x_resolution : facts.y_resolution) = r;
      (tag == kXResolution ? has_x : has_y) = true;
    }
  }
  facts.has_resolution = has_x && has_y;
  if (!facts.has_resolution) facts.x_resolution = facts.y_resolution = 0;
  if (const Entry* e = get(kResolutionUnit)) {
    if (values_.one_integer(*e, UINT16_MAX, v) && v >= 1 && v <= 3) {
      facts.resolution_unit = clamp16(v);
    } else {
      faults.add(where_ + ": " + tag_text(kResolutionUnit) + " is unreadable or not 1-3; 2 (inch) is taken");
    }
  }
  return "";
}

// strips checks the strip or tile arrays against the geometry, as libtiff does.
std::string DirectoryJudge::strips(const Entry* offsets, const Entry* counts, bool tiled, const ImageFacts& facts,
                                   uint64_t planar, uint64_t rows_per_strip, uint64_t tile_width,
                                   uint64_t tile_length, Faults& faults) {
  if (!offsets || !counts) return where_ + " lacks the strip or tile offsets or byte counts";
  const char* unit = tiled ? "tiles" : "strips";
  // The strips (or tiles) the geometry needs; libtiff counts them in 32 bits.
  uint64_t needed = tiled ? ceil_div(facts.width, tile_width) * ceil_div(facts.height, tile_length)
                          : ceil_div(facts.height, std::min<uint64_t>(rows_per_strip, facts.height));
  if (planar == 2) needed = needed > UINT32_MAX ? needed : needed * facts.samples_per_pixel;
  if (needed > UINT32_MAX)
    return where_ + ": the image needs " + std::to_string(needed) + " " + unit + ", more than 4294967295";
  // One row (or row of a tile) and one strip (or tile) must have a size libtiff can hold.
  const unsigned __int128 row_bits = static_cast<unsigned __int128>(tiled ? tile_width : facts.width) *
                                     facts.bits_per_sample * (planar == 1 ? facts.samples_per_pixel : 1);
  const unsigned __int128 block =
      (row_bits + 7) / 8 * (tiled ? tile_length : std::min<uint64_t>(rows_per_strip, facts.height));
  if (block > static_cast<unsigned __int128>(INT64_MAX))
    return where_ + ": one of its " + std::string(unit) + " would exceed " + std::to_string(INT64_MAX) + " bytes";
  for (const Entry* e : {offsets, counts}) {
    if (!integer_type(e->type) || e->count == 0) return unreadable(*e);
    const uint64_t used = std::min(e->count, needed);
    if (!values_.bytes(*e, 1, used) || !values_.within(*e, used, UINT64_MAX)) return unreadable(*e);
    if (e->count < needed) {
      if (needed > kMaxPaddedStrips)
        return where_ + ": " + tag_text(e->tag) + " gives only " + std::to_string(e->count) +
               " where the image needs " + std::to_string(needed) + " " + unit + ", more than " +
               std::to_string(kMaxPaddedStrips);
      faults.add(where_ + ": " + tag_text(e->tag) + " gives only " + std::to_string(e->count) +
                 " where the image needs " + std::to_string(needed) + " " + unit);
    }
  }
  // One strip whose byte count cannot be right: libtiff estimates the count
  // instead, and fails to on a compressed page whose directory holds an entry
  // of a type it does not know.
  uint64_t first_offset = 0, first_count = 0;
  const Decoder& d = values_.decoder();
  if (!tiled && needed == 1 && d.integer(values_.bytes(*offsets, 1, 1), offsets->type, 0, first_offset) &&
      d.integer(values_.bytes(*counts, 1, 1), counts->type, 0, first_count) && first_offset != 0) {
    const uint64_t size = values_.file_size();
    const bool uncompressed = facts.compression == kCompressionNone;
    const unsigned __int128 rows_bytes = (row_bits + 7) / 8 * facts.height;
    const bool short_data = uncompressed && ((first_offset <= size && first_count > size - first_offset) ||
                                             (!ycbcr_ && first_count < rows_bytes));
    if (first_count == 0 || short_data) {
      if (!uncompressed)
        for (const Entry& e : *entries_)
          if (type_size(e.type) == 0)
            return where_ + ": " + tag_text(counts->tag) + " gives " + std::to_string(first_count) +
                   " bytes, and " + tag_text(e.tag) + " has an unknown type " + std::to_string(e.type);
      faults.add(where_ + ": " + tag_text(counts->tag) + " gives " + std::to_string(first_count) +
                 " bytes, which cannot be the size of the page's data");
    }
  }
  const unsigned __int128 raw = (static_cast<unsigned __int128>(facts.width) * facts.bits_per_sample *
                                     facts.samples_per_pixel + 7) / 8 * facts.height;
  if (raw > static_cast<unsigned __int128>(values_.file_size()) * kMaxPackingRatio)
    return where_ + ": an image of " + std::to_string(facts.width) + " x " + std::to_string(facts.height) +
           " pixels cannot fit in a file of " + std::to_string(values_.file_size()) +
           " bytes (no codec packs more than " + std::to_string(kMaxPackingRatio) + " raw bytes into one)";
  return "";
}

}  // namespace

bool looks_like_tiff(const uint8_t* head, size_t length) {
  if (length < 4) return false;
  if (head[0] == 'I' && head[1] == 'I') return head[3] == 0 && (head[2] == 42 || head[2] == 43);
  if (head[0] == 'M' && head[1] == 'M') return head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return false;
}

TiffStructure read_tiff(const ByteSource& source) {
  TiffStructure result;
  WindowReader window(source);
  const size_t head_size = static_cast<size_t>(std::min<uint64_t>(window.size(), 16));
  const uint8_t* head = window.get(0, head_size);
  if (!head || !looks_like_tiff(head, head_size)) {
    result.error = head_size < 8 ? "TIFF header truncated: the file holds " + std::to_string(window.size()) + " bytes"
                                 : "no TIFF header at offset 0";
    return result;
  }
  result.big_endian = head[0] == 'M';
  const Decoder d(result.big_endian);
  result.big_tiff = d.u16(head + 2) == 43;
  const uint64_t header_size = result.big_tiff ? 16 : 8;
  if (head_size < header_size) {
    result.error = std::string(result.big_tiff ? "BigTIFF" : "TIFF") + " header truncated: the file holds " +
                   std::to_string(window.size()) + " bytes";
    return result;
  }
  uint64_t offset = 0;
  if (result.big_tiff) {
    if (d.u16(head + 4) != 8 || d.u16(head + 6) != 0) {
      result.error = "BigTIFF header at offset 0 has a bad offset size";
      return result;
    }
    offset = d.u64(head + 8);
  } else {
    offset = d.u32(head + 4);
  }
  // Directory and array bytes read may not exceed twice the file: overlapping
  // directories cannot make us spin.
  const uint64_t budget = 2 * window.size() + 4096;
  uint64_t bytes_read = 0;
  std::unordered_set<uint64_t> seen;
  RawDirectory dir;
  ValueReader values(window, d, result.big_tiff);
  std::string stop;  // what ended the chain early
  if (offset == 0) stop = "the header at offset 0 names no first directory";
  while (offset != 0) {
    const size_t index = result.pages.size() + 1;
    if (offset < header_size) {
      stop = at_text(index, offset) + " overlaps the header";
      break;
    }
    if (!seen.insert(offset).second) {
      stop = "directory chain loops: " + at_text(index, offset) + " was already read";
      break;
    }
    std::string problem = read_entries(window, d, result.big_tiff, index, offset, dir, bytes_read);
    ImageFacts facts;
    Faults faults;
    if (problem.empty()) problem = DirectoryJudge(values, index, offset).judge(dir.entries, facts, faults);
    if (problem.empty() && bytes_read + values.scanned() > budget)
      problem = "directories exceed the file size at " + at_text(index, offset);
    if (!problem.empty()) {
      stop = std::move(problem);
      break;
    }
    faults.add(dir.link_fault);
    result.pages.push_back(facts);
    result.page_errors.push_back(faults.text());
    result.directory_offsets.push_back(offset);
    offset = dir.next;
  }
  // What ended the chain is told with the last page read, whose link led there.
  if (!stop.empty() && !result.page_errors.empty()) {
    std::string& last = result.page_errors.back();
    last += (last.empty() ? "" : "; ") + stop;
  }
  Faults file;
  for (const std::string& e : result.page_errors) file.add(e);
  if (result.pages.empty()) file.add(stop);
  result.error = file.text();
  return result;
}

}  // namespace oxitems::engine
