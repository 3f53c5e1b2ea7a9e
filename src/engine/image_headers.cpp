// image_headers.cpp
//
// JPEG marker walk up to the image data; PNG IHDR and the chunks before the
// image data. Every step consumes bytes, so a damaged file cannot loop, and
// no more than one marker segment (at most 64 KiB) is held at a time.
//
// JPEG, as a baseline decoder reads it:
// - Bytes that are not a marker between segments are skipped up to the next
//   marker: 0xFF followed by a byte other than 0x00 and 0xFF (0xFF fill bytes
//   before a marker are allowed; 0xFF 0x00 is skipped with the stray bytes).
//   The first run of stray bytes is named in the error.
// - The frame header must be 8 + 3 x components bytes long, with 1 to 4
//   components and a precision of 8 or 12 bits (2 to 16 for lossless frames).
// - Colour: 1 component is gray; 3 are YCbCr, but RGB when an Adobe (APP14)
//   marker says transform 0 and no JFIF marker says YCbCr; 4 are CMYK.
// - Resolution: the JFIF density, unless there is no JFIF marker or its units
//   are 0 and EXIF IFD0 gives XResolution and YResolution (with
//   ResolutionUnit, 2 when absent).
//
// PNG: the IHDR chunk's CRC is checked, and only the bit depths the PNG
// standard allows for each colour type are accepted.
#include "engine/image_headers.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace oxitems::engine {
namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

std::string at(uint64_t offset) { return " at offset " + std::to_string(offset); }

void add_error(HeaderImage& out, const std::string& text) {
  if (!out.error.empty()) out.error += "; ";
  out.error += text;
}

// ---- JPEG ----

constexpr uint8_t kApp0 = 0xE0, kApp1 = 0xE1, kApp14 = 0xEE, kSos = 0xDA, kEoi = 0xD9;

bool is_frame_marker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool is_lossless_frame(uint8_t m) { return m == 0xC3 || m == 0xC7 || m == 0xCB || m == 0xCF; }
// Markers that stand alone, without a length: TEM, RST0-7, SOI.
bool is_standalone(uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD8); }
// Segments a decoder reads before the image data: frames, tables, restart
// interval, line count, application data, comments.
bool is_known_segment(uint8_t m) {
  return (m >= 0xC0 && m <= 0xCF && m != 0xC8) || m == 0xDB || m == 0xDC || m == 0xDD || (m >= 0xE0 && m <= 0xEF) ||
         m == 0xFE;
}

// A forward window over the source for the byte-wise marker scan.
class Window {
 public:
  explicit Window(const ByteSource& source) : source_(source) {}
  // byte returns the byte at `pos`, or -1 past the end (or when reading fails).
  int byte(uint64_t pos) {
    if (pos < start_ || pos - start_ >= length_) {
      start_ = pos;
      length_ = source_.read_at(pos, buffer_.data(), buffer_.size());
      if (length_ == 0) return -1;
    }
    return buffer_[pos - start_];
  }

 private:
  const ByteSource& source_;
  std::array<uint8_t, 4096> buffer_{};
  uint64_t start_ = 0;
  size_t length_ = 0;
};

struct Marker {
  bool found = false;
  uint8_t code = 0;
  uint64_t at = 0;        // offset of the 0xFF that opens the marker
  uint64_t end = 0;       // where the scan stopped when no marker was found
  uint64_t stray = 0;     // bytes skipped that are neither markers nor fill
  uint64_t stray_at = 0;  // offset of the first of them
};

Marker next_marker(Window& window, uint64_t pos) {
  Marker m;
  auto skip = [&](uint64_t from, uint64_t count) {
    if (m.stray == 0) m.stray_at = from;
    m.stray += count;
  };
  int c = window.byte(pos);
  while (true) {
    while (c >= 0 && c != 0xFF) {
      skip(pos, 1);
      c = window.byte(++pos);
    }
    while (c == 0xFF) c = window.byte(++pos);
    if (c < 0) {
      m.end = pos;
      return m;
    }
    if (c != 0) {
      m.found = true;
      m.code = static_cast<uint8_t>(c);
      m.at = pos - 1;
      return m;
    }
    skip(pos - 1, 2);  // 0xFF 0x00 outside the image data
    c = window.byte(++pos);
  }
}

struct Density {
  bool seen = false;
  uint8_t units = 0;
  uint16_t x = 0, y = 0;
};

// What EXIF IFD0 says of the resolution.
struct ExifResolution {
  bool seen = false;  // the first EXIF segment was looked at
  bool has_x = false, has_y = false, has_unit = false;
  double x = 0, y = 0;
  uint16_t unit = kResolutionUnitInch;
};

// A bounded reader of the little TIFF structure of an EXIF segment: the
// first IFD's XResolution, YResolution and ResolutionUnit. `base` is the file
// offset of the TIFF header, for the errors.
class ExifReader {
 public:
  ExifReader(const std::vector<uint8_t>& tiff, uint64_t base) : p_(tiff.data()), n_(tiff.size()), base_(base) {}

  void read(ExifResolution& r, HeaderImage& out) {
    if (n_ < 8) return;
    if (p_[0] == 'M' && p_[1] == 'M') {
      big_ = true;
    } else if (!(p_[0] == 'I' && p_[1] == 'I')) {
      return;
    }
    if (u16(2) != 42) return;
    const uint32_t ifd = u32(4);
    if (ifd > n_ - 2) {
      add_error(out, "EXIF directory offset " + std::to_string(ifd) + at(base_ + 4) + " is outside its segment");
      return;
    }
    const uint64_t fit = (n_ - ifd - 2) / 12;
    const uint64_t count = u16(ifd) < fit ? u16(ifd) : fit;
    for (uint64_t i = 0; i < count; ++i) {
      const size_t e = ifd + 2 + static_cast<size_t>(i) * 12;
      const uint16_t tag = u16(e);
      if (tag == 282 && !r.has_x) r.has_x = rational(e, "XResolution", r.x, out);
      if (tag == 283 && !r.has_y) r.has_y = rational(e, "YResolution", r.y, out);
      if (tag == 296 && !r.has_unit) {
        r.has_unit = true;
        const uint16_t type = u16(e + 2);
        const uint32_t unit = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : 0;
        if (unit >= 1 && unit <= 3) {
          r.unit = static_cast<uint16_t>(unit);
        } else {
          add_error(out, "EXIF ResolutionUnit" + at(base_ + e) + " is not 1, 2 or 3; 2 is used");
        }
      }
    }
  }

 private:
  uint16_t u16(size_t o) const {
    return big_ ? be16(p_ + o) : static_cast<uint16_t>(p_[o] | p_[o + 1] << 8);
  }
  uint32_t u32(size_t o) const {
    return big_ ? be32(p_ + o) : uint32_t{p_[o]} | uint32_t{p_[o + 1]} << 8 | uint32_t{p_[o + 2]} << 16 |
                                     uint32_t{p_[o + 3]} << 24;
  }

  // rational reads the positive number of entry `e` (RATIONAL, SRATIONAL,
  // SHORT or LONG); false with an error naming `name` when it has none.
  bool rational(size_t e, const char* name, double& value, HeaderImage& out) const {
    const uint16_t type = u16(e + 2);
    const uint32_t count = u32(e + 4);
    if (count >= 1 && (type == 3 || type == 4)) value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (count >= 1 && (type == 5 || type == 10)) {
      const uint32_t o = u32(e + 8);
      if (o <= n_ && n_ - o >= 8) {
        const uint32_t num = u32(o), den = u32(o + 4);
        value = type == 5 ? (den == 0 ? 0 : double(num) / den)
                          : (den == 0 ? 0 : double(static_cast<int32_t>(num)) / static_cast<int32_t>(den));
      }
    }
    if (value > 0) return true;
    add_error(out, std::string("EXIF ") + name + at(base_ + e) + " cannot be read");
    value = 0;
    return false;
  }

  const uint8_t* p_;
  size_t n_;
  uint64_t base_;
  bool big_ = false;
};

// read_frame checks the frame header of the segment at `pos` and fills the
// size and depth; false with an error when a decoder would refuse it.
bool read_frame(const ByteSource& source, uint64_t pos, uint8_t code, uint16_t length, ImageFacts& f,
                HeaderImage& out) {
  uint8_t sof[6];
  if (length < 8 || source.read_at(pos + 4, sof, 6) < 6) {
    add_error(out, "JPEG frame header truncated" + at(pos));
    return false;
  }
  const uint8_t precision = sof[0];
  const uint8_t components = sof[5];
  if (components < 1 || components > 4) {
    add_error(out, "JPEG frame header" + at(pos) + " gives " + std::to_string(components) +
                       " components (1 to 4 are read)");
    return false;
  }
  if (length != 8 + 3 * components) {
    add_error(out, "JPEG frame header length " + std::to_string(length) + at(pos) + " does not fit its " +
                       std::to_string(components) + " components");
    return false;
  }
  const bool lossless = is_lossless_frame(code);
  if (lossless ? precision < 2 || precision > 16 : precision != 8 && precision != 12) {
    add_error(out, "JPEG frame header" + at(pos) + " gives precision " + std::to_string(precision) +
                       (lossless ? " (2 to 16 bits for a lossless frame)" : " (8 or 12 bits for a DCT frame)"));
    return false;
  }
  f.bits_per_sample = precision;
  f.height = be16(sof + 1);
  f.width = be16(sof + 3);
  f.samples_per_pixel = components;
  if (f.width == 0 || f.height == 0) {
    add_error(out, "JPEG frame header" + at(pos) + " gives no image size");
    return false;
  }
  return true;
}

HeaderImage read_jpeg(const ByteSource& source, bool signature) {
  HeaderImage out;
  out.format = HeaderFormat::kJpeg;
  ImageFacts& f = out.facts;
  f.compression = kCompressionJpeg;
  const uint64_t size = source.size();
  Window window(source);
  bool recognised = signature;  // without the full signature, the first segment decides
  bool frame = false;
  bool stray_named = false;
  Density jfif;
  ExifResolution exif;
  int adobe_transform = -1;
  uint64_t pos = 2;  // after the start-of-image marker
  while (true) {
    const Marker m = next_marker(window, pos);
    if (m.stray > 0 && !stray_named) {
      stray_named = true;
      add_error(out, "JPEG has " + std::to_string(m.stray) + " stray bytes" + at(m.stray_at) +
                         (m.found ? " before the marker" + at(m.at) : std::string(" before its end")));
    }
    if (!m.found) {
      if (!recognised) return {};
      add_error(out, "JPEG ends" + at(m.end) + (frame ? " before its image data" : " before its frame header"));
      break;
    }
    const uint8_t code = m.code;
    if (is_standalone(code)) {
      if (!recognised) return {};
      pos = m.at + 2;
      continue;
    }
    if (code == kEoi || code == kSos) {
      if (!recognised) return {};
      if (!frame) add_error(out, "JPEG has no frame header before the image data" + at(m.at));
      break;
    }
    const int high = window.byte(m.at + 2), low = window.byte(m.at + 3);
    if (high < 0 || low < 0) {
      if (!recognised) return {};
      add_error(out, "JPEG segment header truncated" + at(m.at));
      break;
    }
    const auto length = static_cast<uint16_t>(high << 8 | low);
    if (length < 2 || length > size - m.at - 2) {
      if (!recognised) return {};
      add_error(out, "JPEG segment length " + std::to_string(length) + at(m.at) + " runs past the end of the file");
      break;
    }
    if (!recognised && !is_known_segment(code)) return {};
    recognised = true;
    const uint64_t body = m.at + 4;
    if (code == kApp0 && length >= 16) {
      uint8_t app[12];
      if (source.read_at(body, app, 12) == 12 && std::memcmp(app, "JFIF\0", 5) == 0) {
        jfif = {true, app[7], be16(app + 8), be16(app + 10)};
      }
    } else if (code == kApp14 && length >= 14) {
      uint8_t app[12];
      if (source.read_at(body, app, 12) == 12 && std::memcmp(app, "Adobe", 5) == 0) adobe_transform = app[11];
    } else if (code == kApp1 && !exif.seen && length >= 2 + 6 + 8) {
      std::vector<uint8_t> data(length - 2u);
      if (source.read_at(body, data.data(), data.size()) == data.size() && std::memcmp(data.data(), "Exif\0\0", 6) == 0) {
        exif.seen = true;
        data.erase(data.begin(), data.begin() + 6);
        ExifReader(data, body + 6).read(exif, out);
      }
    } else if (is_frame_marker(code)) {
      if (frame) {
        add_error(out, "JPEG has a second frame header" + at(m.at));
        break;
      }
      if (!read_frame(source, m.at, code, length, f, out)) return out;
      frame = true;
    }
    pos = m.at + 2 + length;
  }
  if (!frame) return out;
  out.ok = true;
  f.has_photometric = true;
  if (f.samples_per_pixel == 1) {
    f.photometric = kPhotometricBlackIsZero;
  } else if (f.samples_per_pixel == 4) {
    f.photometric = kPhotometricSeparated;
  } else if (f.samples_per_pixel == 3 && !jfif.seen && adobe_transform == 0) {
    f.photometric = kPhotometricRgb;
  } else {
    f.photometric = kPhotometricYCbCr;
  }
  if (jfif.seen && jfif.units != 0) {
    f.has_resolution = true;
    f.x_resolution = jfif.x;
    f.y_resolution = jfif.y;
    f.resolution_unit = jfif.units == 1 ? kResolutionUnitInch
                        : jfif.units == 2 ? kResolutionUnitCentimeter
                                          : kResolutionUnitNone;
  } else if (exif.has_x && exif.has_y) {
    f.has_resolution = true;
    f.x_resolution = exif.x;
    f.y_resolution = exif.y;
    f.resolution_unit = exif.unit;
  } else if (jfif.seen) {  // an aspect ratio only
    f.has_resolution = true;
    f.x_resolution = jfif.x;
    f.y_resolution = jfif.y;
    f.resolution_unit = kResolutionUnitNone;
  }
  return out;
}

// ---- PNG ----

// PNG chunks looked at before giving up on finding the density.
constexpr int kMaxPngChunks = 64;

uint32_t crc32(const uint8_t* p, size_t n) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// legal_png_depth tells whether the PNG standard allows `depth` with `colour_type`.
bool legal_png_depth(uint8_t colour_type, uint8_t depth) {
  switch (colour_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

HeaderImage read_png(const ByteSource& source) {
  HeaderImage out;
  out.format = HeaderFormat::kPng;
  ImageFacts& f = out.facts;
  f.compression = kCompressionDeflate;
  uint8_t ihdr[25];
  if (source.read_at(8, ihdr, sizeof ihdr) < sizeof ihdr) {
    out.error = "PNG ends at offset " + std::to_string(source.size()) + " inside its header chunk";
    return out;
  }
  if (be32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) {
    out.error = "PNG does not start with a header chunk at offset 8";
    return out;
  }
  if (crc32(ihdr + 4, 17) != be32(ihdr + 21)) {
    out.error = "PNG header chunk at offset 8 fails its CRC check";
    return out;
  }
  f.width = be32(ihdr + 8);
  f.height = be32(ihdr + 12);
  f.bits_per_sample = ihdr[16];
  const uint8_t colour_type = ihdr[17];
  switch (colour_type) {
    case 0: f.samples_per_pixel = 1; f.photometric = kPhotometricBlackIsZero; break;
    case 2: f.samples_per_pixel = 3; f.photometric = kPhotometricRgb; break;
    case 3: f.samples_per_pixel = 1; f.photometric = kPhotometricPalette; break;
    case 4: f.samples_per_pixel = 2; f.extra_samples = 1; f.photometric = kPhotometricBlackIsZero; break;
    case 6: f.samples_per_pixel = 4; f.extra_samples = 1; f.photometric = kPhotometricRgb; break;
    default:
      out.error = "PNG colour type " + std::to_string(colour_type) + " at offset 25 is not defined";
      return out;
  }
  if (!legal_png_depth(colour_type, ihdr[16])) {
    out.error = "PNG bit depth " + std::to_string(ihdr[16]) + " at offset 24 is not allowed with colour type " +
                std::to_string(colour_type);
    return out;
  }
  f.has_photometric = true;
  if (f.width == 0 || f.height == 0) {
    out.error = "PNG header chunk at offset 8 gives no image size";
    return out;
  }
  out.ok = true;
  // The density (pHYs) must come before the first image data chunk.
  const uint64_t size = source.size();
  uint64_t pos = 8 + 12 + 13;
  for (int i = 0; i < kMaxPngChunks; ++i) {
    uint8_t chunk[17];
    if (source.read_at(pos, chunk, 8) < 8) break;
    const uint32_t length = be32(chunk);
    if (length > size || 12 + uint64_t{length} > size - pos) {
      out.error = "PNG chunk length " + std::to_string(length) + at(pos) + " runs past the end of the file";
      break;
    }
    if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0) break;
    if (std::memcmp(chunk + 4, "pHYs", 4) == 0 && length == 9 && source.read_at(pos + 8, chunk + 8, 9) == 9) {
      const double x = be32(chunk + 8), y = be32(chunk + 12);
      f.has_resolution = true;
      if (chunk[16] == 1) {  // pixels per metre
        f.x_resolution = x / 100.0;
        f.y_resolution = y / 100.0;
        f.resolution_unit = kResolutionUnitCentimeter;
      } else {
        f.x_resolution = x;
        f.y_resolution = y;
        f.resolution_unit = kResolutionUnitNone;
      }
    }
    pos += 12 + uint64_t{length};
  }
  return out;
}

}  // namespace

bool looks_like_jpeg(const uint8_t* head, size_t length) {
  return length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool looks_like_png(const uint8_t* head, size_t length) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return length >= 8 && std::memcmp(head, kSignature, 8) == 0;
}

HeaderImage read_header_image(const ByteSource& source, const uint8_t* head, size_t length) {
  if (looks_like_png(head, length)) return read_png(source);
  if (length >= 2 && head[0] == 0xFF && head[1] == 0xD8) return read_jpeg(source, looks_like_jpeg(head, length));
  return {};
}

}  // namespace oxitems::engine
