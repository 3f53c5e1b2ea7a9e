// image_writer.cpp
//
// Hand-built JPEG and PNG files.
#include "support/image_writer.hpp"

#include <array>
#include <stdexcept>

#include "support/tiff_writer.hpp"

namespace oxitems::support {
namespace {

// Builds JPEG and PNG streams in memory by appending to one growing vector, with container fields
// written most significant byte first. A JPEG is a row of segments, then entropy-coded bytes that
// carry no length of their own, then the end marker. PNG image data is built from the inside out:
// raw rows, a zlib stream around them, then the IDAT chunk with its CRC. The file writers encode
// first and write afterwards, so a spec that is rejected throws before write_file is called.
void be16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void be32(std::vector<uint8_t>& out, uint32_t v) {
  be16(out, v >> 16);
  be16(out, v & 0xFFFF);
}

// Returns the running CRC without the final inversion, which chunk applies. The table is built
// once, on the first call.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Works low bit first with the reflected polynomial. Entry 128 shifts down to 1 in seven
      // steps, and the eighth turns it into 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Samples per pixel, used to size a row. Type 3 counts as one because each pixel stores just a
// palette index.
int png_samples(uint8_t colour_type) {
  switch (colour_type) {
    case 0: case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: throw std::runtime_error("undefined PNG colour type");
  }
}

}  // namespace

void segment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
  out.push_back(0xFF);
  out.push_back(marker);
  // The length counts its own two bytes but not the marker, so the 14-byte JFIF body gives 16. A
  // body must stay within 65533 bytes to fit the field.
  be16(out, static_cast<uint32_t>(body.size() + 2));
  out.insert(out.end(), body.begin(), body.end());
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  be32(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so its range starts here.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(out, crc32(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

std::vector<uint8_t> jpeg_bytes(const JpegSpec& s) {
  if (s.components != 1 && s.components != 3) throw std::runtime_error("JPEG sample writes 1 or 3 components");
  std::vector<uint8_t> out = {0xFF, 0xD8};
  segment(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, s.density_unit, static_cast<uint8_t>(s.x_density >> 8),
                      static_cast<uint8_t>(s.x_density), static_cast<uint8_t>(s.y_density >> 8),
                      static_cast<uint8_t>(s.y_density), 0, 0});
  std::vector<uint8_t> dqt = {0x00};
  // One byte for precision and table number, then 64 divisors of 1.
  dqt.resize(65, 1);
  segment(out, 0xDB, dqt);
  std::vector<uint8_t> sof = {8};
  // A JPEG frame header puts the height before the width.
  be16(sof, s.height);
  be16(sof, s.width);
  sof.push_back(s.components);
  // 0x11 means no subsampling, so each component has one block per 8x8 area. The block count below
  // relies on this.
  for (uint8_t c = 1; c <= s.components; ++c) sof.insert(sof.end(), {c, 0x11, 0x00});
  segment(out, 0xC0, sof);
  // One code ("0") per table: DC difference category 0, AC end of block.
  for (uint8_t table : {uint8_t{0x00}, uint8_t{0x10}}) {
    std::vector<uint8_t> dht = {table, 1};
    // The table byte plus 16 counts, one for each code length; only length 1 has a code.
    dht.resize(17, 0);
    dht.push_back(0x00);
    segment(out, 0xC4, dht);
  }
  std::vector<uint8_t> sos = {s.components};
  for (uint8_t c = 1; c <= s.components; ++c) sos.insert(sos.end(), {c, 0x00});
  sos.insert(sos.end(), {0, 63, 0});
  segment(out, 0xDA, sos);
  // Two zero bits per block, padded with ones; never a 0xFF byte.
  const uint64_t blocks = uint64_t{(s.width + 7u) / 8u} * ((s.height + 7u) / 8u) * s.components;
  // The default 32x16 image with 3 components has 4 * 2 * 3 = 24 blocks, so 48 bits or 6 bytes and
  // no padding.
  const uint64_t bits = blocks * 2;
  const uint64_t bytes = (bits + 7) / 8;
  out.insert(out.end(), static_cast<size_t>(bytes), 0x00);
  // An 8x8 gray image uses 2 bits, so its only byte becomes 0xFF >> 2 = 0x3F.
  if (bits % 8 != 0) out.back() = static_cast<uint8_t>(0xFF >> (bits % 8));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::vector<uint8_t> png_bytes(const PngSpec& s) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  be32(ihdr, s.width);
  be32(ihdr, s.height);
  ihdr.insert(ihdr.end(), {s.bit_depth, s.colour_type, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  if (s.pixels_per_metre != 0) {
    std::vector<uint8_t> phys;
    be32(phys, s.pixels_per_metre);
    be32(phys, s.pixels_per_metre);
    phys.push_back(1);
    chunk(out, "pHYs", phys);
  }
  if (s.colour_type == 3) {
    std::vector<uint8_t> palette;
    // A 4-bit image gets 16 entries, entry i being the gray (i, i, i). PLTE has to come before
    // IDAT.
    const int entries = s.bit_depth >= 8 ? 256 : 1 << s.bit_depth;
    for (int i = 0; i < entries; ++i) palette.insert(palette.end(), 3, static_cast<uint8_t>(i));
    chunk(out, "PLTE", palette);
  }
  // Raw rows (filter byte 0, then a gradient), wrapped in stored deflate blocks.
  const size_t row_bytes = (static_cast<size_t>(s.width) * png_samples(s.colour_type) * s.bit_depth + 7) / 8;
  // Rows are padded to whole bytes: 10 pixels of 1-bit gray take (10 + 7) / 8 = 2.
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < s.height; ++y) {
    raw.push_back(0);
    for (size_t x = 0; x < row_bytes; ++x) raw.push_back(static_cast<uint8_t>(x * 7 + y * 3));
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  // A stored block holds at most 65535 bytes, so 70000 raw bytes become blocks of 65535 and 4465,
  // with the final flag on the second. The at == 0 test still writes one block when there are no
  // rows.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    // The length is followed by its complement, both low byte first: 5 is written as 05 00 FA FF.
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (raw.empty()) break;
  }
  // Adler-32 of the uncompressed rows, which ends the zlib stream, high byte first.
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  be32(z, b << 16 | a);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

void write_jpeg(const std::string& path, const JpegSpec& spec) { write_file(path, jpeg_bytes(spec)); }
void write_png(const std::string& path, const PngSpec& spec) { write_file(path, png_bytes(spec)); }

}  // namespace oxitems::support
