// tiff_reader.cpp
//
// Bounded TIFF/BigTIFF directory walker. Reads go through a small window so
// that a directory and the values it points at (resolutions, bits per sample)
// usually cost one pread together.
#include "engine/tiff_reader.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace oxitems::engine {
namespace {

constexpr size_t kWindow = 1024;
// A directory with more entries than this is taken for garbage, as strict readers do.
constexpr uint64_t kMaxEntries = 4096;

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
  kXResolution = 282,
  kYResolution = 283,
  kMinSampleValue = 280,
  kMaxSampleValue = 281,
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
};

// Size in bytes of one value of a TIFF field type; 0 for an unknown type.
uint32_t type_size(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;     // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                     // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;   // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL.., LONG8, IFD8
    default: return 0;
  }
}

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

 private:
  bool big_endian_;
};

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint64_t count = 0;
  uint8_t inline_value[8] = {};  // the value slot as stored
};

class DirectoryReader {
 public:
  DirectoryReader(WindowReader& window, const Decoder& decoder, bool big)
      : window_(window), d_(decoder), big_(big) {}

  // value_bytes returns the bytes of the entry's first `n` values (inline or
  // out of line), or null when the entry's whole array is not in the file.
  const uint8_t* value_bytes(const Entry& e, uint64_t n) {
    const uint32_t size = type_size(e.type);
    if (size == 0 || e.count == 0 || n > e.count) return nullptr;
    const uint64_t slot = big_ ? 8 : 4;
    if (e.count > window_.size() / size) return nullptr;  // no file can hold the array
    const uint64_t total = e.count * size;
    if (total <= slot) return e.inline_value;
    const uint64_t at = big_ ? d_.u64(e.inline_value) : d_.u32(e.inline_value);
    if (at > window_.size() || total > window_.size() - at) return nullptr;
    return window_.get(at, static_cast<size_t>(n * size));
  }

  uint16_t short_at(const uint8_t* p) const { return d_.u16(p); }

  // first_unsigned reads the first value of an integer entry.
  bool first_unsigned(const Entry& e, uint64_t& out) {
    const uint8_t* p = value_bytes(e, 1);
    if (!p) return false;
    switch (e.type) {
      case 1: case 7: out = p[0]; return true;
      case 3: out = d_.u16(p); return true;
      case 4: case 13: out = d_.u32(p); return true;
      case 16: case 18: out = d_.u64(p); return true;
      default: return false;
    }
  }

  // first_real reads the first value of a rational, floating or integer entry.
  bool first_real(const Entry& e, double& out) {
    const uint8_t* p = value_bytes(e, 1);
    if (!p) return false;
    switch (e.type) {
      case 5: {
        const uint32_t num = d_.u32(p), den = d_.u32(p + 4);
        out = den == 0 ? 0.0 : static_cast<double>(num) / den;
        return true;
      }
      case 10: {
        const auto num = static_cast<int32_t>(d_.u32(p)), den = static_cast<int32_t>(d_.u32(p + 4));
        out = den == 0 ? 0.0 : static_cast<double>(num) / den;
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
        uint64_t v = 0;
        if (!first_unsigned(e, v)) return false;
        out = static_cast<double>(v);
        return true;
      }
    }
  }

 private:
  WindowReader& window_;
  const Decoder& d_;
  bool big_;
};

std::string at_text(size_t directory, uint64_t offset) {
  return "directory " + std::to_string(directory) + " at offset " + std::to_string(offset);
}

// read_entries copies the entries of the directory at `offset` and its next
// link; "" on success, else what is wrong.
std::string read_entries(WindowReader& window, const Decoder& d, bool big, size_t index, uint64_t offset,
                         std::vector<Entry>& entries, uint64_t& next, uint64_t& bytes_read) {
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
  const uint64_t length = count_size + count * entry_size + link_size;
  if (length > size - offset)
    return at_text(index, offset) + " with " + std::to_string(count) + " entries runs past the end of the file (" +
           std::to_string(size) + " bytes)";
  bytes_read += length;
  p = window.get(offset, static_cast<size_t>(length));
  if (!p) return at_text(index, offset) + " cannot be read";
  entries.resize(static_cast<size_t>(count));
  const uint8_t* e = p + count_size;
  for (auto& entry : entries) {
    entry.tag = d.u16(e);
    entry.type = d.u16(e + 2);
    entry.count = big ? d.u64(e + 4) : d.u32(e + 4);
    std::memcpy(entry.inline_value, e + (big ? 12 : 8), big ? 8 : 4);
    e += entry_size;
  }
  next = big ? d.u64(e) : d.u32(e);
  return "";
}

// single_unsigned reads a tag that holds exactly one unsigned integer; strict
// readers refuse a directory whose such tag has another count or type.
bool single_unsigned(DirectoryReader& values, const Entry& e, uint64_t& out, uint64_t max = UINT16_MAX) {
  if (e.count != 1 || (e.type != 1 && e.type != 3 && e.type != 4 && e.type != 16)) return false;
  return values.first_unsigned(e, out) && out <= max;
}

bool single_real(DirectoryReader& values, const Entry& e, double& out) {
  if (e.count != 1 || (e.type != 3 && e.type != 4 && e.type != 5 && e.type != 11 && e.type != 12)) return false;
  return values.first_real(e, out) && out >= 0;
}

// unsigned_array checks that an integer array tag lies wholly in the file.
bool unsigned_array(DirectoryReader& values, const Entry& e) {
  if (e.type != 3 && e.type != 4 && e.type != 16) return false;
  return values.value_bytes(e, 1) != nullptr;
}

// same_per_sample tells whether a SHORT per-sample tag gives one value for every sample.
bool same_per_sample(DirectoryReader& values, const Entry& e, uint16_t samples) {
  if (e.count < samples) return false;
  const uint8_t* p = values.value_bytes(e, samples);
  if (!p) return false;
  for (uint16_t i = 1; i < samples; ++i)
    if (p[2 * i] != p[0] || p[2 * i + 1] != p[1]) return false;
  return true;
}

// valid_extra_samples: no more extra samples than samples, each of a defined kind (0-2).
bool valid_extra_samples(DirectoryReader& values, const Entry& e, uint16_t samples) {
  if (e.count > samples) return false;
  const uint8_t* p = values.value_bytes(e, e.count);
  if (!p) return false;
  for (uint64_t i = 0; i < e.count; ++i)
    if (values.short_at(p + 2 * i) > 2) return false;
  return true;
}

uint16_t clamp16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, UINT16_MAX)); }
uint32_t clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

// fill_facts reads the reported tags of one directory; "" on success.
std::string fill_facts(DirectoryReader& values, const std::vector<Entry>& entries, size_t index,
                       uint64_t offset, ImageFacts& facts) {
  bool has_width = false, has_length = false, has_data = false, has_counts = false, has_x = false, has_y = false;
  bool has_colour_map = false, has_tile_width = false, has_tile_length = false;
  std::vector<const Entry*> sample_range;
  const Entry* bits = nullptr;
  const Entry* extra = nullptr;
  std::vector<const Entry*> per_sample;  // checked once the samples per pixel are known
  for (const Entry& e : entries) {
    uint64_t v = 0;
    bool ok = true;
    switch (e.tag) {
      case kImageWidth:
        ok = has_width = single_unsigned(values, e, v, UINT32_MAX);
        facts.width = clamp32(v);
        break;
      case kImageLength:
        ok = has_length = single_unsigned(values, e, v, UINT32_MAX);
        facts.height = clamp32(v);
        break;
      case kBitsPerSample:
        ok = e.type == 3 && values.first_unsigned(e, v);
        facts.bits_per_sample = clamp16(v);
        bits = &e;
        break;
      case kCompression:
        ok = single_unsigned(values, e, v);
        facts.compression = clamp16(v);
        break;
      case kPhotometric:
        ok = facts.has_photometric = single_unsigned(values, e, v);
        facts.photometric = clamp16(v);
        break;
      case kSamplesPerPixel:
        ok = single_unsigned(values, e, v);
        facts.samples_per_pixel = clamp16(v);
        break;
      case kResolutionUnit:
        ok = single_unsigned(values, e, v);
        facts.resolution_unit = clamp16(v);
        break;
      case kRowsPerStrip: ok = single_unsigned(values, e, v, UINT32_MAX) && v != 0; break;
      case kPlanarConfig: ok = single_unsigned(values, e, v) && (v == 1 || v == 2); break;
      case kXResolution: ok = has_x = single_real(values, e, facts.x_resolution); break;
      case kYResolution: ok = has_y = single_real(values, e, facts.y_resolution); break;
      case kExtraSamples:
        ok = e.type == 3 && values.value_bytes(e, 1) != nullptr;
        facts.extra_samples = clamp16(e.count);
        extra = &e;
        break;
      case kTileWidth: ok = has_tile_width = single_unsigned(values, e, v, UINT32_MAX) && v != 0; break;
      case kTileLength: ok = has_tile_length = single_unsigned(values, e, v, UINT32_MAX) && v != 0; break;
      case kSMinSampleValue:
      case kSMaxSampleValue: sample_range.push_back(&e); break;
      case kMinSampleValue:
      case kMaxSampleValue:
      case kSampleFormat: per_sample.push_back(&e); break;
      case kColorMap: has_colour_map = e.type == 3 && values.value_bytes(e, 1) != nullptr; break;
      case kStripOffsets:
      case kTileOffsets: ok = has_data = unsigned_array(values, e); break;
      case kStripByteCounts:
      case kTileByteCounts: ok = has_counts = unsigned_array(values, e); break;
      default: break;
    }
    if (!ok)
      return at_text(index, offset) + ": tag " + std::to_string(e.tag) + " has a value that cannot be read";
  }
  if (!has_width || !has_length) return at_text(index, offset) + " lacks the image width or length";
  if (facts.width == 0 || facts.height == 0) return at_text(index, offset) + " has an empty image size";
  if (!has_data || !has_counts) return at_text(index, offset) + " lacks the strip or tile offsets or byte counts";
  if (facts.samples_per_pixel == 0) return at_text(index, offset) + " has no samples per pixel";
  if (bits && !same_per_sample(values, *bits, facts.samples_per_pixel))
    return at_text(index, offset) + ": bits per sample differ between samples or are missing for some";
  if (facts.bits_per_sample == 0) return at_text(index, offset) + " has zero bits per sample";
  for (const Entry* e : per_sample) {
    uint64_t first = 0;
    if (e->type != 3 || !same_per_sample(values, *e, facts.samples_per_pixel) || !values.first_unsigned(*e, first) ||
        (e->tag == kSampleFormat && (first < 1 || first > 6)))
      return at_text(index, offset) + ": tag " + std::to_string(e->tag) + " does not give one valid value for every sample";
  }
  for (const Entry* e : sample_range)
    if (e->count < facts.samples_per_pixel || !values.value_bytes(*e, 1))
      return at_text(index, offset) + ": tag " + std::to_string(e->tag) + " does not give a value for every sample";
  if (has_tile_width != has_tile_length) return at_text(index, offset) + " gives only one of the tile sizes";
  if (extra && !valid_extra_samples(values, *extra, facts.samples_per_pixel))
    return at_text(index, offset) + ": the extra samples do not fit the samples per pixel";
  if (facts.has_photometric && facts.photometric == kPhotometricPalette && !has_colour_map)
    return at_text(index, offset) + " is a palette image without a colour map";
  facts.has_resolution = has_x && has_y;
  if (!facts.has_resolution) facts.x_resolution = facts.y_resolution = 0;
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
  const uint8_t* head = window.get(0, 8);
  if (!head) {
    result.error = "TIFF header truncated: the file holds " + std::to_string(window.size()) + " bytes";
    return result;
  }
  if (!looks_like_tiff(head, 8)) {
    result.error = "no TIFF header at offset 0";
    return result;
  }
  result.big_endian = head[0] == 'M';
  const Decoder d(result.big_endian);
  result.big_tiff = d.u16(head + 2) == 43;
  uint64_t offset = 0;
  if (result.big_tiff) {
    const uint8_t* big = window.get(0, 16);
    if (!big || d.u16(big + 4) != 8 || d.u16(big + 6) != 0) {
      result.error = "BigTIFF header at offset 0 is truncated or has a bad offset size";
      return result;
    }
    offset = d.u64(big + 8);
  } else {
    offset = d.u32(head + 4);
  }
  const uint64_t header_size = result.big_tiff ? 16 : 8;
  // Directory bytes read may not exceed twice the file: overlapping directories cannot make us spin.
  const uint64_t budget = 2 * window.size() + 4096;
  uint64_t bytes_read = 0;
  std::unordered_set<uint64_t> seen;
  std::vector<Entry> entries;
  DirectoryReader values(window, d, result.big_tiff);
  if (offset == 0) result.error = "the header at offset 0 names no first directory";
  while (offset != 0) {
    const size_t index = result.pages.size() + 1;
    if (offset < header_size) {
      result.error = at_text(index, offset) + " overlaps the header";
      break;
    }
    if (!seen.insert(offset).second) {
      result.error = "directory chain loops: " + at_text(index, offset) + " was already read";
      break;
    }
    uint64_t next = 0;
    std::string problem =
        read_entries(window, d, result.big_tiff, index, offset, entries, next, bytes_read);
    if (problem.empty() && bytes_read > budget) problem = "directories exceed the file size at " + at_text(index, offset);
    ImageFacts facts;
    if (problem.empty()) problem = fill_facts(values, entries, index, offset, facts);
    if (!problem.empty()) {
      result.error = std::move(problem);
      break;
    }
    result.pages.push_back(facts);
    result.directory_offsets.push_back(offset);
    offset = next;
  }
  return result;
}

}  // namespace oxitems::engine
