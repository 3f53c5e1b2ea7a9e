// file_structure.cpp
//
// Recognition by content, the dispatch to the format readers, and the pages
// of X9.37 files read from their embedded images on first use.
#include "engine/file_structure.hpp"

#include "engine/image_headers.hpp"
#include "engine/slice_source.hpp"
#include "engine/tiff_reader.hpp"

namespace oxitems::engine {

int64_t FileStructure::page_count() const {
  if (format == FileFormat::kIcl) return icl ? static_cast<int64_t>(icl->views.size()) : 0;
  return static_cast<int64_t>(pages.size());
}

PageView FileStructure::page(int64_t n) {
  if (n < 1 || n > page_count()) return {nullptr, "no such page"};
  const auto index = static_cast<size_t>(n - 1);
  if (format != FileFormat::kIcl) return {&pages[index], index < page_errors.size() ? page_errors[index] : ""};
  const IclView& view = icl->views[index];
  Embedded& e = embedded_[index];
  if (!e.read) {
    e.read = true;
    if (view.image_length == 0) {
      e.error = view.error.empty() ? "the image view holds no image data" : view.error;
    } else {
      e.ok = read_embedded_image(SliceSource(*source, view.image_offset, view.image_length), e.facts, e.error);
      if (e.ok && e.error.empty() && !view.error.empty()) e.error = view.error;
    }
  }
  return {e.ok ? &e.facts : nullptr, e.error};
}

size_t FileStructure::approximate_bytes() const {
  size_t page_error_bytes = page_errors.capacity() * sizeof(std::string);
  for (const std::string& e : page_errors) page_error_bytes += e.capacity();
  return sizeof(FileStructure) + pages.capacity() * sizeof(ImageFacts) + page_error_bytes + error.capacity() +
         embedded_.capacity() * sizeof(Embedded) + (icl ? icl->approx_bytes() : 0);
}

const char* format_name(FileFormat format) {
  switch (format) {
    case FileFormat::kTiff: return "TIFF";
    case FileFormat::kBigTiff: return "BigTIFF";
    case FileFormat::kJpeg: return "JPEG";
    case FileFormat::kPng: return "PNG";
    case FileFormat::kIcl: return "X9.37";
    case FileFormat::kUnknown: break;
  }
  return "";
}

bool read_embedded_image(const ByteSource& source, ImageFacts& facts, std::string& error) {
  uint8_t head[16] = {};
  const size_t got = source.read_at(0, head, sizeof head);
  if (looks_like_tiff(head, got)) {
    TiffStructure tiff = read_tiff(source);
    if (tiff.pages.empty()) {
      error = "embedded TIFF: " + tiff.error;
      return false;
    }
    facts = tiff.pages.front();
    if (!tiff.error.empty()) error = "embedded TIFF: " + tiff.error;
    return true;
  }
  if (looks_like_jpeg(head, got) || looks_like_png(head, got)) {
    const bool jpeg = looks_like_jpeg(head, got);
    HeaderImage image = jpeg ? read_jpeg(source) : read_png(source);
    if (!image.error.empty()) error = std::string(jpeg ? "embedded JPEG: " : "embedded PNG: ") + image.error;
    if (image.ok) facts = image.facts;
    return image.ok;
  }
  error = "the embedded image is neither TIFF, JPEG nor PNG";
  return false;
}

std::shared_ptr<FileStructure> parse_file(std::shared_ptr<const ByteSource> source) {
  auto s = std::make_shared<FileStructure>();
  s->size = source->size();
  uint8_t head[16] = {};
  const size_t got = source->read_at(0, head, sizeof head);
  if (looks_like_tiff(head, got)) {
    TiffStructure tiff = read_tiff(*source);
    s->format = tiff.big_tiff ? FileFormat::kBigTiff : FileFormat::kTiff;
    s->big_endian = tiff.big_endian;
    s->pages = std::move(tiff.pages);
    s->page_errors = std::move(tiff.page_errors);
    s->error = std::move(tiff.error);
  } else if (looks_like_jpeg(head, got) || looks_like_png(head, got)) {
    const bool jpeg = looks_like_jpeg(head, got);
    HeaderImage image = jpeg ? read_jpeg(*source) : read_png(*source);
    s->format = jpeg ? FileFormat::kJpeg : FileFormat::kPng;
    if (image.ok) s->pages.push_back(image.facts);
    s->error = std::move(image.error);
  } else if (looks_like_icl(*source)) {
    auto icl = std::make_shared<IclFile>(read_icl(*source));
    if (icl->recognised) {
      s->format = FileFormat::kIcl;
      s->error = icl->error;
      s->embedded_.resize(icl->views.size());
      s->icl = std::move(icl);
      s->source = std::move(source);
    }
  }
  s->pages.shrink_to_fit();
  return s;
}

}  // namespace oxitems::engine
