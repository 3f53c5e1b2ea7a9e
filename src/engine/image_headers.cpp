// image_headers.cpp
//
// JPEG marker walk up to the frame header; PNG IHDR and the chunks before the
// image data. Every step consumes bytes, so a damaged file cannot loop.
#include "engine/image_headers.hpp"

#include <cstring>

namespace oxitems::engine {
namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool is_frame_marker(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

std::string at(uint64_t offset) { return " at offset " + std::to_string(offset); }

// PNG chunks looked at before giving up on finding the density.
constexpr int kMaxPngChunks = 64;

}  // namespace

bool looks_like_jpeg(const uint8_t* head, size_t length) {
  return length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool looks_like_png(const uint8_t* head, size_t length) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return length >= 8 && std::memcmp(head, kSignature, 8) == 0;
}

HeaderImage read_jpeg(const ByteSource& source) {
  HeaderImage out;
  ImageFacts& f = out.facts;
  f.compression = kCompressionJpeg;
  const uint64_t size = source.size();
  uint64_t pos = 2;  // after the start-of-image marker
  while (true) {
    uint8_t mark[4];
    if (source.read_at(pos, mark, 4) < 2) {
      out.error = "JPEG ends" + at(pos) + " before its frame header";
      return out;
    }
    if (mark[0] != 0xFF) {
      out.error = "JPEG marker expected" + at(pos);
      return out;
    }
    const uint8_t m = mark[1];
    if (m == 0xFF) {  // fill byte
      pos += 1;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // markers without a length
      pos += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) {
      out.error = "JPEG has no frame header before the image data" + at(pos);
      return out;
    }
    if (source.read_at(pos, mark, 4) < 4) {
      out.error = "JPEG segment header truncated" + at(pos);
      return out;
    }
    const uint16_t length = be16(mark + 2);
    if (length < 2 || length > size - pos - 2) {
      out.error = "JPEG segment length " + std::to_string(length) + at(pos) + " runs past the end of the file";
      return out;
    }
    const uint64_t body = pos + 4;
    if (m == 0xE0 && length >= 16) {  // APP0: JFIF density
      uint8_t app[12];
      if (source.read_at(body, app, 12) == 12 && std::memcmp(app, "JFIF\0", 5) == 0) {
        const uint8_t units = app[7];
        f.has_resolution = true;
        f.x_resolution = be16(app + 8);
        f.y_resolution = be16(app + 10);
        f.resolution_unit = units == 1 ? kResolutionUnitInch
                            : units == 2 ? kResolutionUnitCentimeter
                                         : kResolutionUnitNone;
      }
    } else if (is_frame_marker(m)) {
      uint8_t sof[6];
      if (length < 8 || source.read_at(body, sof, 6) < 6) {
        out.error = "JPEG frame header truncated" + at(pos);
        return out;
      }
      f.bits_per_sample = sof[0];
      f.height = be16(sof + 1);
      f.width = be16(sof + 3);
      f.samples_per_pixel = sof[5];
      f.has_photometric = true;
      f.photometric = sof[5] == 1 ? kPhotometricBlackIsZero
                      : sof[5] == 4 ? kPhotometricSeparated
                                    : kPhotometricYCbCr;
      if (f.width == 0 || f.height == 0 || f.samples_per_pixel == 0) {
        out.error = "JPEG frame header" + at(pos) + " gives no image size";
        return out;
      }
      out.ok = true;
      return out;
    }
    pos += 2 + length;
  }
}

HeaderImage read_png(const ByteSource& source) {
  HeaderImage out;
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
  f.width = be32(ihdr + 8);
  f.height = be32(ihdr + 12);
  f.bits_per_sample = ihdr[16];
  switch (ihdr[17]) {
    case 0: f.samples_per_pixel = 1; f.photometric = kPhotometricBlackIsZero; break;
    case 2: f.samples_per_pixel = 3; f.photometric = kPhotometricRgb; break;
    case 3: f.samples_per_pixel = 1; f.photometric = kPhotometricPalette; break;
    case 4: f.samples_per_pixel = 2; f.extra_samples = 1; f.photometric = kPhotometricBlackIsZero; break;
    case 6: f.samples_per_pixel = 4; f.extra_samples = 1; f.photometric = kPhotometricRgb; break;
    default:
      out.error = "PNG colour type " + std::to_string(ihdr[17]) + " at offset 25 is not defined";
      return out;
  }
  f.has_photometric = true;
  if (f.width == 0 || f.height == 0 || f.bits_per_sample == 0) {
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

}  // namespace oxitems::engine
