// image_headers.hpp
//
// Reads the facts of single-image JPEG and PNG files from their headers: the
// JPEG markers up to the image data (frame header, JFIF density, EXIF
// resolution, Adobe colour transform), the PNG IHDR chunk (and pHYs). Nothing
// is decoded. Damage never throws: `error` says what is wrong and where, and
// `ok` is false when the image's size and depth were not found or are not
// ones a JPEG or PNG reader accepts.
//
// Not for: any other format, or files that carry several images.
// Thread rules: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/byte_source.hpp"
#include "engine/image_facts.hpp"

namespace oxitems::engine {

enum class HeaderFormat { kNone, kJpeg, kPng };

struct HeaderImage {
  HeaderFormat format = HeaderFormat::kNone;  // kNone: neither a JPEG nor a PNG
  bool ok = false;
  ImageFacts facts;
  std::string error;  // faults found, joined by "; " ("" when none)
};

// looks_like_jpeg / looks_like_png tell whether `head` starts with the format's signature.
bool looks_like_jpeg(const uint8_t* head, size_t length);
bool looks_like_png(const uint8_t* head, size_t length);

// read_header_image reads `source` as a JPEG or a PNG; `head` holds its first
// `length` bytes. A file that starts with a JPEG start-of-image marker but not
// with the full signature is a JPEG only when the first marker after the stray
// bytes opens a well-formed segment.
HeaderImage read_header_image(const ByteSource& source, const uint8_t* head, size_t length);

}  // namespace oxitems::engine
