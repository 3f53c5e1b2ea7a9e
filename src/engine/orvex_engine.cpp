// orvex_engine.cpp
//
// Request dispatch of the default engine: resolve the item to a file, find or
// build its structure, answer from it.
#include "engine/orvex_engine.hpp"

#include <algorithm>
#include <utility>

#include "engine/answer_writer.hpp"
#include "engine/byte_source.hpp"
#include "engine/icl_answers.hpp"
#include "engine/request.hpp"
#include "engine/tiff_answers.hpp"
#include "runtime/host_epoch.hpp"
#include "runtime/resource_failure.hpp"

namespace oxitems::engine {
namespace {

// holds_icl tells whether item and image requests can have an answer for the file.
bool holds_icl(const FileStructure& file) { return file.format == FileFormat::kIcl; }

// icl_number narrows a selector number to an item or image number; 0 (no such one) when too large.
int32_t icl_number(int64_t n) { return n > INT32_MAX ? 0 : static_cast<int32_t>(n); }

}  // namespace

OrvexEngineInfo::OrvexEngineInfo(size_t cache_entries, size_t cache_bytes) : cache_(cache_entries, cache_bytes) {}

const IdentityMemo::Entry* IdentityMemo::find(const std::string& path, uint64_t epoch) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].epoch != epoch || entries_[i].path != path) continue;
    std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return &entries_.front();
  }
  return nullptr;
}

void IdentityMemo::store(const std::string& path, uint64_t epoch, const std::optional<FileIdentity>& identity) {
  if (entries_.size() < kEntries) entries_.emplace_back();
  std::rotate(entries_.begin(), entries_.end() - 1, entries_.end());  // the oldest slot to the front
  entries_.front().path = path;
  entries_.front().epoch = epoch;
  entries_.front().identity = identity;
}

const OpenedFile* OrvexEngineInfo::lend_opened_file(const OpenedFile* file) { return std::exchange(opened_, file); }

const ListedFolder* OrvexEngineInfo::lend_listed_folder(const ListedFolder* folder) {
  return std::exchange(listed_, folder);
}

std::optional<OrvexEngineInfo::Found> OrvexEngineInfo::find_file(const std::string& path) {
  // Host code may have changed anything since its last request: then nothing
  // of earlier is used, nor kept.
  const bool in_build = !host_code_running();
  const uint64_t epoch = current_epoch();
  const OpenedFile* opened = opened_ && opened_->describes(path) ? opened_ : nullptr;
  if (in_build) {
    if (const IdentityMemo::Entry* known = memo_.find(path, epoch)) {
      if (!known->identity) return std::nullopt;
      // The walk's open file serves only when it is the file checked.
      if (opened && identity_of_statx(opened->status) != known->identity) opened = nullptr;
      return Found{*known->identity, opened};
    }
  }
  // The walk's statx tells no identity when the file was unlinked since it
  // was opened, or the file system left a field out: then the path is looked up.
  if (const auto identity = opened ? identity_of_statx(opened->status) : std::nullopt) {
    ++counters_.checks;
    memo_.store(path, epoch, identity);
    return Found{*identity, opened};
  }
  if (in_build && listed_ && listed_->lists(path) == false) return std::nullopt;
  ++counters_.checks;
  ++counters_.lookups;
  const auto identity = identity_of_path(path);
  if (in_build) memo_.store(path, epoch, identity);
  if (!identity) return std::nullopt;
  return Found{*identity, nullptr};
}

std::shared_ptr<FileStructure> OrvexEngineInfo::structure_of(const std::string& path, const Found& found) {
  if (auto cached = cache_.find(found.identity)) {
    ++counters_.hits;
    return cached;
  }
  if (found.opened) {
    // The walk's open file, checked in this stretch: read through its descriptor.
    ++counters_.adopted;
    const FileSource source(found.opened->fd, found.identity.size);
    auto structure = parse_file(source);
    cache_.insert(found.identity, structure);
    return structure;
  }
  // The file is open only while it is parsed: the structure keeps no
  // descriptor, and the next check decides whether it is current.
  const FileSource source(path);
  if (!source.ok()) {
    // Running out of descriptors or memory ends the build; any other failure
    // means the file cannot be read, which answers "".
    raise_if_resource_errno(source.open_error());
    return nullptr;
  }
  ++counters_.opens;
  // The file may have changed between the stat and the open: key it by what
  // was opened (the open's own fstat; a file already unlinked has no key).
  const auto opened = identity_of_status(source.status());
  if (!opened) return nullptr;
  auto structure = parse_file(source);
  cache_.insert(*opened, structure);
  return structure;
}

std::shared_ptr<FileStructure> OrvexEngineInfo::structure_at(const std::string& path) {
  const auto found = find_file(path);
  return found ? structure_of(path, *found) : nullptr;
}

std::string OrvexEngineInfo::InfoCommand(const std::string& request) {
  const auto r = parse_request(request);
  if (!r) {
    ++counters_.requests;
    return "";
  }
  AnswerWriter text;
  return answer(*r, text) ? text.finish() : std::string();
}

bool OrvexEngineInfo::ask(RequestName name, std::string_view item, AnswerSink& out) {
  return answer(split_item(name, item), out);
}

void OrvexEngineInfo::asked(const Request&) {}

bool OrvexEngineInfo::answer(const Request& r, AnswerSink& out) {
  ++counters_.requests;
  asked(r);
  if (r.name == RequestName::kHashInfo) return false;
  if (r.name == RequestName::kIclItemInfo || r.name == RequestName::kIclImageInfo) return icl_part_answer(r, out);

  // An existing file named by the whole item wins over a selector.
  auto file = structure_at(r.item);
  Selector selector = Selector::kNone;
  if (!file) {
    // Only the page selector means anything to these two requests.
    if (r.name != RequestName::kTiffInfo || r.selector != Selector::kPage) return false;
    file = structure_at(r.path);
    selector = Selector::kPage;
  }
  if (!file || file->format == FileFormat::kUnknown) return false;
  if (r.name == RequestName::kIclInfo) return holds_icl(*file) && icl_info_answer(*file->icl, out);
  if (selector == Selector::kNone) {
    tiff_file_answer(*file, out);
  } else {
    tiff_page_answer(*file, r.number, out);
  }
  return true;
}

bool OrvexEngineInfo::icl_part_answer(const Request& r, AnswerSink& out) {
  // Both need their selector: a file named by the whole item has none, so it
  // can only make the answer "". Look at the path first; the whole item only
  // matters when the path is an X9.37 file.
  const Selector wanted = r.name == RequestName::kIclItemInfo ? Selector::kItem : Selector::kImage;
  if (r.selector != wanted) return false;
  const auto file = structure_at(r.path);
  if (!file || !holds_icl(*file)) return false;
  if (find_file(r.item)) return false;
  const int32_t n = icl_number(r.number);
  return wanted == Selector::kItem ? icl_item_answer(*file->icl, n, out)
                                   : icl_image_answer(*file->icl, n, file->embedded_format(n), out);
}

std::shared_ptr<Object> OrvexEngineImpl::InfoObject() {
  if (!info_) info_ = std::make_shared<OrvexEngineInfo>();
  return info_;
}

std::shared_ptr<Object> create_orvex_engine() { return std::make_shared<OrvexEngineImpl>(); }

DirectAnswers* direct_answers_of(OrvexInfo* info) { return dynamic_cast<DirectAnswers*>(info); }

OrvexEngineInfo* own_engine(OrvexInfo* info) { return dynamic_cast<OrvexEngineInfo*>(info); }

bool is_own_engine_object(const Object& object) {
  return dynamic_cast<const OrvexEngineInfo*>(&object) || dynamic_cast<const OrvexEngineImpl*>(&object) ||
         dynamic_cast<const OrvexEngineOptions*>(&object);
}

}  // namespace oxitems::engine
