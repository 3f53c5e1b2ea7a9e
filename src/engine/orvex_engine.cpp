// orvex_engine.cpp
//
// Request dispatch of the default engine: resolve the item to a file, find or
// build its structure, answer from it.
#include "engine/orvex_engine.hpp"

#include "engine/byte_source.hpp"
#include "engine/request.hpp"
#include "engine/tiff_answers.hpp"

namespace oxitems::engine {
namespace {

struct Target {
  std::string path;
  FileIdentity id;
  Selector selector = Selector::kNone;
  int64_t number = 0;
};

// resolve picks the file a request means: the whole item when it names a
// regular file, else the path before the selector.
std::optional<Target> resolve(const Request& r) {
  if (auto id = identity_of_path(r.item)) return Target{r.item, *id, Selector::kNone, 0};
  if (r.selector == Selector::kNone) return std::nullopt;
  if (auto id = identity_of_path(r.path)) return Target{r.path, *id, r.selector, r.number};
  return std::nullopt;
}

}  // namespace

OrvexEngineInfo::OrvexEngineInfo(size_t cache_entries, size_t cache_bytes) : cache_(cache_entries, cache_bytes) {}

std::shared_ptr<FileStructure> OrvexEngineInfo::structure_of(const std::string& path, const FileIdentity& id) {
  if (auto cached = cache_.find(id)) {
    ++counters_.hits;
    return cached;
  }
  FileSource source(path);
  if (!source.ok()) return nullptr;
  ++counters_.opens;
  // The file may have changed between the stat and the open: key it by what was opened.
  const auto opened = identity_of_descriptor(source.fd());
  if (!opened) return nullptr;
  auto structure = parse_file(source);
  cache_.insert(*opened, structure);
  return structure;
}

std::string OrvexEngineInfo::InfoCommand(const std::string& request) {
  ++counters_.requests;
  const auto r = parse_request(request);
  if (!r || r->name == RequestName::kHashInfo) return "";
  const auto target = resolve(*r);
  if (!target) return "";
  const auto file = structure_of(target->path, target->id);
  if (!file || file->format == FileFormat::kUnknown) return "";
  switch (r->name) {
    case RequestName::kTiffInfo:
      if (target->selector == Selector::kNone) return tiff_file_answer(*file);
      if (target->selector == Selector::kPage) return tiff_page_answer(*file, target->number);
      return "";
    case RequestName::kIclInfo:
    case RequestName::kIclItemInfo:
    case RequestName::kIclImageInfo:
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
