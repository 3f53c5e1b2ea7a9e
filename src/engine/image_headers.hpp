// image_headers.hpp
//
// Reads the facts of single-image JPEG and PNG files from their headers: the
// JPEG frame header (and the JFIF density), the PNG IHDR chunk (and pHYs).
// Nothing is decoded. Damage never throws: `error` says what is wrong and
// where, and `ok` is false when the image's size and depth were not found.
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

struct HeaderImage {
  bool ok = false;
  ImageFacts facts;
  std::string error;
};

// looks_like_jpeg / looks_like_png tell whether `head` starts with the format's signature.
bool looks_like_jpeg(const uint8_t* head, size_t length);
bool looks_like_png(const uint8_t* head, size_t length);

HeaderImage read_jpeg(const ByteSource& source);
HeaderImage read_png(const ByteSource& source);

}  // namespace oxitems::engine
