// raw_tiff.cpp
//
// The byte-by-byte TIFF writer.
#include "support/raw_tiff.hpp"

#include <algorithm>
#include <cstring>

namespace oxitems::support {
namespace {

// Lays out a TIFF in one growing buffer, in either byte order, with 4-byte or 8-byte offsets.
// raw_tiff_bytes encodes values through Out, puts those too long for an entry ahead of the
// directory, and patches each directory's offset into the link left before it. raw_page builds a
// tag list that set_tag and drop_tag alter as copies before encoding. Give raw_page and
// raw_tiff_bytes the same options, because the strip offset and size depend on them.
uint32_t type_size(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    default: return 8;  // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
  }
}

bool rational(uint16_t type) { return type == 5 || type == 10; }

class Out {
 public:
  explicit Out(bool big_endian) : big_endian_(big_endian) {}
  std::vector<uint8_t> bytes;

  void put(uint64_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
      // For 0x1234 in 2 bytes, big-endian shifts by 8 then 0 and gives 12 34; little-endian gives
      // 34 12. Bits above size bytes are dropped.
      const uint32_t shift = 8 * (big_endian_ ? size - 1 - i : i);
      bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
  }
  // values_of encodes a tag's values as stored.
  std::vector<uint8_t> values_of(const RawTag& t) const {
    Out o(big_endian_);
    // A rational is stored as two 4-byte halves, each a separate entry in values.
    const uint32_t size = rational(t.type) ? 4 : type_size(t.type);
    for (uint64_t v : t.values) o.put(v, size);
    return o.bytes;
  }

 private:
  bool big_endian_;
};

}  // namespace

// The header length: 2 + 2 + 4 bytes for classic TIFF, 2 + 2 + 2 + 2 + 8 for BigTIFF.
uint64_t raw_data_offset(const RawTiffOptions& options) { return options.big_tiff ? 16 : 8; }

std::vector<uint8_t> raw_tiff_bytes(const std::vector<RawPage>& pages, const RawTiffOptions& options) {
  const bool big = options.big_tiff;
  const uint32_t slot = big ? 8 : 4, count_size = big ? 8 : 2;
  Out out(options.big_endian);
  out.bytes.push_back(options.big_endian ? 'M' : 'I');
  out.bytes.push_back(options.big_endian ? 'M' : 'I');
  out.put(big ? 43 : 42, 2);
  size_t first_link = 4;
  if (big) {
    // BigTIFF states its offset size, 8, followed by a reserved zero.
    out.put(8, 2);
    out.put(0, 2);
    first_link = 8;
  }
  out.put(0, slot);  // patched below
  out.bytes.resize(out.bytes.size() + options.data_bytes, 0);
  size_t link_at = first_link;
  for (const RawPage& page : pages) {
    // Out-of-line values first, each at an even offset.
    std::vector<std::vector<uint8_t>> slots;
    for (const RawTag& t : page) {
      std::vector<uint8_t> v = out.values_of(t);
      // Three SHORTs take 6 bytes, so they go out of line in classic TIFF but stay in the entry in
      // BigTIFF.
      if (v.size() > slot) {
        if (out.bytes.size() % 2) out.bytes.push_back(0);
        const uint64_t at = out.bytes.size();
        out.bytes.insert(out.bytes.end(), v.begin(), v.end());
        Out pointer(options.big_endian);
        pointer.put(at, slot);
        v = pointer.bytes;
      }
      // Short values sit at the start of the slot in both byte orders: a big-endian SHORT 1
      // becomes 00 01 00 00.
      v.resize(slot, 0);
      slots.push_back(std::move(v));
    }
    if (out.bytes.size() % 2) out.bytes.push_back(0);
    const uint64_t directory = out.bytes.size();
    Out link(options.big_endian);
    link.put(directory, slot);
    std::copy(link.bytes.begin(), link.bytes.end(), out.bytes.begin() + static_cast<std::ptrdiff_t>(link_at));
    out.put(page.size(), count_size);
    for (size_t i = 0; i < page.size(); ++i) {
      const RawTag& t = page[i];
      // The pair {200, 1} is one RATIONAL, so its count is 1. A count given in the tag changes
      // only the number written, not the value bytes.
      const uint64_t natural = rational(t.type) ? t.values.size() / 2 : t.values.size();
      out.put(t.tag, 2);
      out.put(t.type, 2);
      out.put(t.count.value_or(natural), big ? 8 : 4);
      out.bytes.insert(out.bytes.end(), slots[i].begin(), slots[i].end());
    }
    // The next page patches this link; after the last page it stays 0 and ends the chain.
    link_at = out.bytes.size();
    out.put(0, slot);
  }
  return out.bytes;
}

RawPage raw_page(uint32_t width, uint32_t height, uint16_t samples, const RawTiffOptions& options) {
  // The strip byte count is capped at the pixel block: 100x100 RGB needs 30000 bytes, but the
  // default block gives 256.
  const uint64_t strip = uint64_t{width} * height * samples;
  const uint16_t photometric = samples >= 3 ? 2 : 1;
  RawPage page = {
      {256, 4, {width}},
      {257, 4, {height}},
      {258, 3, std::vector<uint64_t>(samples, 8)},
      {259, 3, {1}},
      {262, 3, {photometric}},
      {273, 4, {raw_data_offset(options)}},
      {277, 3, {samples}},
      {278, 4, {height}},
      {279, 4, {std::min<uint64_t>(strip, options.data_bytes)}},
      {282, 5, {200, 1}},
      {283, 5, {200, 1}},
      {284, 3, {1}},
      {296, 3, {2}},
  };
  if (samples == 2 || samples >= 4) {
    // Samples beyond gray or RGB are extra: 2 samples give one, 5 give two. The value 2 marks
    // unassociated alpha.
    page = set_tag(page, {338, 3, std::vector<uint64_t>(samples - (samples == 2 ? 1 : 3), 2)});
  }
  return page;
}

RawPage set_tag(RawPage page, const RawTag& tag) {
  auto same = [&](const RawTag& t) { return t.tag == tag.tag; };
  const auto at = std::find_if(page.begin(), page.end(), same);
  if (at == page.end()) {
    // Inserting before the first larger tag keeps an ascending page ascending.
    const auto after = std::find_if(page.begin(), page.end(), [&](const RawTag& t) { return t.tag > tag.tag; });
    page.insert(after, tag);
    return page;
  }
  *at = tag;
  // The first match was overwritten in place, so only later duplicates are erased.
  page.erase(std::remove_if(at + 1, page.end(), same), page.end());
  return page;
}

RawPage drop_tag(RawPage page, uint16_t tag) {
  page.erase(std::remove_if(page.begin(), page.end(), [&](const RawTag& t) { return t.tag == tag; }), page.end());
  return page;
}

uint64_t float_bits(float value) {
  // Copies the bit pattern rather than converting the number: 1.0f gives 0x3F800000.
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint64_t double_bits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace oxitems::support
