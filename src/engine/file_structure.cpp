// file_structure.cpp
//
// Recognition by content and the dispatch to the format readers.
#include "engine/file_structure.hpp"

#include "engine/image_headers.hpp"
#include "engine/tiff_reader.hpp"

namespace oxitems::engine {

size_t FileStructure::approximate_bytes() const {
  return sizeof(FileStructure) + pages.capacity() * sizeof(ImageFacts) + error.capacity();
}

const char* format_name(FileFormat format) {
  switch (format) {
    case FileFormat::kTiff: return "TIFF";
    case FileFormat::kBigTiff: return "BigTIFF";
    case FileFormat::kJpeg: return "JPEG";
    case FileFormat::kPng: return "PNG";
    case FileFormat::kUnknown: break;
  }
  return "";
}

std::shared_ptr<FileStructure> parse_file(const ByteSource& source) {
  auto s = std::make_shared<FileStructure>();
  s->size = source.size();
  uint8_t head[16] = {};
  const size_t got = source.read_at(0, head, sizeof head);
  if (looks_like_tiff(head, got)) {
    TiffStructure tiff = read_tiff(source);
    s->format = tiff.big_tiff ? FileFormat::kBigTiff : FileFormat::kTiff;
    s->big_endian = tiff.big_endian;
    s->pages = std::move(tiff.pages);
    s->error = std::move(tiff.error);
  } else if (looks_like_jpeg(head, got) || looks_like_png(head, got)) {
    const bool jpeg = looks_like_jpeg(head, got);
    HeaderImage image = jpeg ? read_jpeg(source) : read_png(source);
    s->format = jpeg ? FileFormat::kJpeg : FileFormat::kPng;
    if (image.ok) s->pages.push_back(image.facts);
    s->error = std::move(image.error);
  }
  s->pages.shrink_to_fit();
  return s;
}

}  // namespace oxitems::engine
