// orvex_engine.cpp
//
// Request dispatch of the default engine: resolve the item to a file, find or
// build its structure, answer from it.
#include "engine/orvex_engine.hpp"

#include "engine/byte_source.hpp"
#include "engine/icl_answers.hpp"
#include "engine/request.hpp"
#include "engine/tiff_answers.hpp"

namespace oxitems::engine {
namespace {

// A request's file: which path, the selector that applies, and the structure once found.
struct Target {
  std::string path;
  Selector selector = Selector::kNone;
  int64_t number = 0;
};

// holds_icl tells whether item and image requests can have an answer for the file.
bool holds_icl(const FileStructure& file) { return file.format == FileFormat::kIcl; }

// icl_number narrows a selector number to an item or image number; 0 (no such one) when too large.
int32_t icl_number(int64_t n) { return n > INT32_MAX ? 0 : static_cast<int32_t>(n); }

}  // namespace

OrvexEngineInfo::OrvexEngineInfo(size_t cache_entries, size_t cache_bytes) : cache_(cache_entries, cache_bytes) {}

std::shared_ptr<FileStructure> OrvexEngineInfo::structure_of(const std::string& path, const FileIdentity& id) {
  if (auto cached = cache_.find(id)) {
    ++counters_.hits;
    return cached;
  }
  auto source = std::make_shared<FileSource>(path);
  if (!source->ok()) return nullptr;
  ++counters_.opens;
  // The file may have changed between the stat and the open: key it by what was opened.
  const auto opened = identity_of_descriptor(source->fd());
  if (!opened) return nullptr;
  auto structure = parse_file(source);
  cache_.insert(*opened, structure);
  recent_ = Recent{path, std::move(source), *opened, structure};
  return structure;
}

std::shared_ptr<FileStructure> OrvexEngineInfo::recent_structure(const std::string& path) {
  if (!recent_.source || path != recent_.path) return nullptr;
  const auto now = identity_of_descriptor(recent_.source->fd());
  if (!now || !(*now == recent_.id)) {
    recent_ = Recent{};
    return nullptr;
  }
  ++counters_.hits;
  return recent_.structure;
}

std::string OrvexEngineInfo::InfoCommand(const std::string& request) {
  ++counters_.requests;
  const auto r = parse_request(request);
  if (!r || r->name == RequestName::kHashInfo) return "";
  // Item and image requests only ever answer for X9.37 files, and a file named
  // by the whole item could only turn the answer into "": for the pages of the
  // file opened last that is no X9.37 file, the answer is "" without a lookup.
  if ((r->name == RequestName::kIclItemInfo || r->name == RequestName::kIclImageInfo) &&
      r->selector != Selector::kNone) {
    if (auto recent = recent_structure(r->path); recent && !holds_icl(*recent)) return "";
  }
  // An existing file named by the whole item wins over a selector.
  std::shared_ptr<FileStructure> file;
  Target target{r->item, Selector::kNone, 0};
  if (auto id = identity_of_path(r->item)) {
    file = structure_of(r->item, *id);
  } else if (r->selector != Selector::kNone) {
    target = Target{r->path, r->selector, r->number};
    file = recent_structure(r->path);
    if (!file) {
      if (auto path_id = identity_of_path(r->path)) file = structure_of(r->path, *path_id);
    }
  }
  if (!file || file->format == FileFormat::kUnknown) return "";
  switch (r->name) {
    case RequestName::kTiffInfo:
      if (target.selector == Selector::kNone) return tiff_file_answer(*file);
      if (target.selector == Selector::kPage) return tiff_page_answer(*file, target.number);
      return "";
    case RequestName::kIclInfo:
      if (!holds_icl(*file) || target.selector != Selector::kNone) return "";
      return icl_info_answer(*file->icl);
    case RequestName::kIclItemInfo:
      if (!holds_icl(*file) || target.selector != Selector::kItem) return "";
      return icl_item_answer(*file->icl, icl_number(target.number));
    case RequestName::kIclImageInfo:
      if (!holds_icl(*file) || target.selector != Selector::kImage) return "";
      return icl_image_answer(*file->icl, *file->source, icl_number(target.number));
    case RequestName::kHashInfo:
      return "";
  }
  return "";
}

std::shared_ptr<Object> OrvexEngineImpl::InfoObject() {
  if (!info_) info_ = std::make_shared<OrvexEngineInfo>();
  return info_;
}

std::shared_ptr<Object> create_orvex_engine() { return std::make_shared<OrvexEngineImpl>(); }

}  // namespace oxitems::engine
