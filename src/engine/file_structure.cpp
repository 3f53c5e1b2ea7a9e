// file_structure.cpp
//
// Recognition by content, the dispatch to the format readers, and the pages
// of X9.37 files read from their embedded images.
#include "engine/file_structure.hpp"

#include "engine/icl_answers.hpp"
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
  // A JPEG or PNG file is its one page, so what is wrong with the file is wrong with the page.
  if (format == FileFormat::kJpeg || format == FileFormat::kPng) return {&pages[index], error};
  if (format != FileFormat::kIcl) return {&pages[index], index < page_errors.size() ? page_errors[index] : ""};
  const Embedded& e = embedded_[index];
  return {e.ok ? &e.facts : nullptr, e.error};
}

const char* FileStructure::embedded_format(int64_t n) const {
  if (format != FileFormat::kIcl || n < 1 || n > page_count()) return "";
  return embedded_[static_cast<size_t>(n - 1)].format;
}

size_t FileStructure::approximate_bytes() const {
  size_t n = sizeof(FileStructure) + pages.capacity() * sizeof(ImageFacts) + error.capacity() +
             page_errors.capacity() * sizeof(std::string) + embedded_.capacity() * sizeof(Embedded) +
             (icl ? icl->approx_bytes() : 0);
  for (const std::string& e : page_errors) n += e.capacity();
  for (const Embedded& e : embedded_) n += e.error.capacity() > 15 ? e.error.capacity() : 0;
  return n;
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

namespace {

// embedded_facts is read_embedded_image given the image's first `got` bytes
// (at most 16), already read by the caller.
bool embedded_facts(const ByteSource& source, const uint8_t* head, size_t got, ImageFacts& facts,
                    std::string& error) {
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
  if (HeaderImage image = read_header_image(source, head, got); image.format != HeaderFormat::kNone) {
    const bool jpeg = image.format == HeaderFormat::kJpeg;
    if (!image.error.empty()) error = std::string(jpeg ? "embedded JPEG: " : "embedded PNG: ") + image.error;
    if (image.ok) facts = image.facts;
    return image.ok;
  }
  error = "the embedded image is neither TIFF, JPEG nor PNG";
  return false;
}

}  // namespace

bool read_embedded_image(const ByteSource& source, ImageFacts& facts, std::string& error) {
  uint8_t head[16] = {};
  const size_t got = source.read_at(0, head, sizeof head);
  return embedded_facts(source, head, got, facts, error);
}

// read_views reads the image of every view up front, so that no answer about
// the file needs the file again. A view marked "no image" is a page of depth
// 0 even when data follows it; a view without data keeps the view's error.
void FileStructure::read_views(const ByteSource& source) {
  embedded_.resize(icl->views.size());
  for (size_t i = 0; i < icl->views.size(); ++i) {
    const IclView& view = icl->views[i];
    Embedded& e = embedded_[i];
    // One read of the image's first bytes serves both its format name and its reader.
    const SliceSource image(source, view.image_offset, view.image_length);
    uint8_t head[16] = {};
    const size_t got = image.read_at(0, head, sizeof head);
    e.format = embedded_format_name(head, got);
    if (view.image_length == 0 || view.marked_no_image) {
      e.error = view.error.empty() ? "the image view holds no image data" : view.error;
    } else {
      e.ok = embedded_facts(image, head, got, e.facts, e.error);
      if (e.ok && e.error.empty() && !view.error.empty()) e.error = view.error;
    }
  }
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
    s->page_errors = std::move(tiff.page_errors);
    s->error = std::move(tiff.error);
  } else if (HeaderImage image = read_header_image(source, head, got); image.format != HeaderFormat::kNone) {
    s->format = image.format == HeaderFormat::kJpeg ? FileFormat::kJpeg : FileFormat::kPng;
    if (image.ok) s->pages.push_back(image.facts);
    s->error = std::move(image.error);
  } else if (looks_like_icl(source)) {
    auto icl = std::make_shared<IclFile>(read_icl(source));
    if (icl->recognised) {
      s->format = FileFormat::kIcl;
      s->error = icl->error;
      s->icl = std::move(icl);
      s->read_views(source);
    }
  }
  s->pages.shrink_to_fit();
  return s;
}

}  // namespace oxitems::engine
