// check_grouping.cpp
//
// BuildCheck and its image lookups. The grouping reads the raw document
// through a few indexes built once per call (see the header); each index
// answers exactly what the plain search over the document would answer,
// first hit in document order included.
#include "items/check_grouping.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "items/engine_requests.hpp"
#include "items/front_rear_name.hpp"
#include "oxitems/error.hpp"
#include "oxitems/variant.hpp"
#include "runtime/text.hpp"
#include "runtime/thread_state.hpp"
#include "util/dictionary.hpp"
#include "util/file_system_object.hpp"
#include "util/page_list_helpers.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems {
namespace {

constexpr std::string_view kNonIclFiles = "file[count(@icl)=0 or @icl != '1']";

bool cancelled() { return current_thread_state().gAborted != 0; }

std::string path_of(const XmlNodePtr& node) { return node->getAttribute("path").value_or(""); }

// The element children of `parent` named `name`, in document order. Walks the
// children directly: names are compared as values, never put into XPath.
std::vector<XmlNodePtr> child_elements(const XmlNodePtr& parent, std::string_view name) {
  std::vector<XmlNodePtr> out;
  for (XmlNodePtr child = parent->firstChild(); child; child = child->nextSibling()) {
    if (child->nodeType() == XmlNodeType::kElement && child->nodeName() == name) out.push_back(child);
  }
  return out;
}

XmlNodePtr first_child_element(const XmlNodePtr& parent, std::string_view name) {
  for (XmlNodePtr child = parent->firstChild(); child; child = child->nextSibling()) {
    if (child->nodeType() == XmlNodeType::kElement && child->nodeName() == name) return child;
  }
  return nullptr;
}

// The first "image" child of `file` whose "path" equals `wanted` exactly.
XmlNodePtr find_image_by_path(const XmlNodePtr& file, const std::string& wanted) {
  for (const XmlNodePtr& image : child_elements(file, "image")) {
    if (path_of(image) == wanted) return image;
  }
  return nullptr;
}

// The parent "file" element of an item; 91 when the item or its parent is missing.
XmlNodePtr parent_file_of(const XmlNodePtr& item) {
  if (!item) raise_error(err::kObjectNotSet);
  XmlNodePtr file = item->parentNode();
  if (!file) raise_error(err::kObjectNotSet);
  return file;
}

// The image number an ICL item names for `side`: an absent attribute reads
// as 0; text that is no number fails with 13, beyond 32 bits with 6.
int32_t icl_image_number(const XmlNodePtr& item, std::string_view side) {
  return to_long(Variant(item->getAttribute(side).value_or("0")));
}

std::string icl_image_path(const XmlNodePtr& file, int32_t number) {
  return path_of(file) + "?image=" + std::to_string(number);
}

// Appends a deep copy of `image` to `parent` with "side" after its own attributes.
XmlNodePtr append_image_copy(const XmlNodePtr& parent, const XmlNodePtr& image, std::string_view side) {
  XmlNodePtr copy = parent->appendCopy(image, true);
  AddXmlAttribute(copy, "side", Variant(side));
  return copy;
}

// A copy of `image` with "side", held by a small document of its own.
XmlNodePtr standalone_image_copy(const XmlNodePtr& image, std::string_view side) {
  XmlDocumentPtr holder = XmlDocument::create();
  XmlNodePtr copy = holder->appendCopy(image, true);
  AddXmlAttribute(copy, "side", Variant(side));
  return copy;
}

// The file copy of both sections: attributes, then "FileInfo" and "IclInfo" copies.
XmlNodePtr append_file_copy(const XmlNodePtr& root, const XmlNodePtr& file) {
  XmlNodePtr copy = root->appendCopy(file, false);
  CloneXmlChildNodes(copy, file, "FileInfo", true);
  CloneXmlChildNodes(copy, file, "IclInfo", true);
  return copy;
}

// Hands a finished check to the host's progress object.
void report_check(const XmlNodePtr& check) {
  XmlNodePtr reported = check;
  basItemsList::DoCallback(reported);
}

// Joins a folder path and a name the way the path tree does: "/" only when
// the folder does not already end in one.
std::string join_path(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// ---------------------------------------------------------------------------
// Section A

// The images of one ICL file by image number. An item's image is the first
// "image" child whose path is exactly the file's path, "?image=" and the
// number in plain decimal; an image whose path has any other form can never
// be that, so only those of that form are indexed, under their number.
class IclImageIndex {
 public:
  explicit IclImageIndex(const XmlNodePtr& file) : prefix_(path_of(file) + "?image=") {
    const std::vector<XmlNodePtr> images = child_elements(file, "image");
    dense_.resize(images.size() + 1);
    for (const XmlNodePtr& image : images) {
      const std::string path = path_of(image);
      if (!path.starts_with(prefix_)) continue;
      const std::optional<int32_t> number = plain_decimal(std::string_view(path).substr(prefix_.size()));
      if (!number) continue;
      if (*number >= 0 && static_cast<size_t>(*number) < dense_.size()) {
        if (!dense_[*number]) dense_[*number] = image;
      } else {
        sparse_.try_emplace(*number, image);
      }
    }
  }

  XmlNodePtr find(int32_t number) const {
    if (number >= 0 && static_cast<size_t>(number) < dense_.size()) return dense_[number];
    auto it = sparse_.find(number);
    return it == sparse_.end() ? nullptr : it->second;
  }

 private:
  // The number whose decimal text (std::to_string) is exactly `text`.
  static std::optional<int32_t> plain_decimal(std::string_view text) {
    const bool negative = text.starts_with('-');
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX || (negative && value == 0)) return std::nullopt;
    return static_cast<int32_t>(value);
  }

  std::string prefix_;
  std::vector<XmlNodePtr> dense_;  // by number, 0 to the image count
  std::unordered_map<int32_t, XmlNodePtr> sparse_;
};

// Section A: one check per ICL item, its images found through the file's
// image index. Returns false when a cancel ended the grouping.
bool build_icl_checks(const XmlDocumentPtr& docIn, const XmlNodePtr& root) {
  for (const XmlNodePtr& file : docIn->selectNodes("//file[@icl= '1']")) {
    XmlNodePtr file_copy = append_file_copy(root, file);
    const std::vector<XmlNodePtr> items = child_elements(file, "iclItem");
    if (items.empty()) continue;
    const IclImageIndex images(file);
    for (const XmlNodePtr& item : items) {
      XmlNodePtr check = AddXmlEmptyNode(file_copy, "check");
      CloneXmlAttributes(check, item, "");
      for (const XmlNodePtr& info : child_elements(item, "IclItemInfo")) check->appendCopy(info, true);
      AddXmlAttribute(check, "type", Variant("iclItem"));
      if (XmlNodePtr front = images.find(icl_image_number(item, "front"))) append_image_copy(check, front, "front");
      if (XmlNodePtr rear = images.find(icl_image_number(item, "rear"))) append_image_copy(check, rear, "rear");
      report_check(check);
      if (cancelled()) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Section B

struct FolderEntry {
  XmlNodePtr element;
  std::string path;
};

// Lower-cased parent folder part and last name part of a path, as the rules split it.
struct SplitName {
  std::string parent;
  std::string name;
  bool operator<(const SplitName& o) const { return std::tie(parent, name) < std::tie(o.parent, o.name); }
};

// A folder's images by lower-cased last name part, in document order: the
// first image of each name, and for case twins (which share a name) a chain
// through `next` to the later ones.
struct NameIndex {
  std::vector<XmlNodePtr> images;
  std::vector<int32_t> next;  // the position of the next image of the same name, or -1
  std::unordered_map<std::string, int32_t> first;
};

class SectionB {
 public:
  SectionB(const XmlDocumentPtr& docIn, const XmlNodePtr& root, const std::string& originalSource,
           std::shared_ptr<CFrontRearName> rules)
      : root_(root), rules_(std::move(rules)), fso_(create_file_system_object()) {
    if (!originalSource.empty()) {
      std::string file_path = check_source_file_path(originalSource);
      if (file_path.empty()) file_path = ReplaceSlashes(originalSource);
      source_prefix_ = file_path + "?";
    }
    for (const XmlNodePtr& folder : docIn->selectNodes("//folder")) folders_.push_back({folder, path_of(folder)});
    const OrderedList<std::string>& fronts = rules_->front_patterns();
    const OrderedList<std::string>& rears = rules_->rear_patterns();
    for (int32_t p = 1; p <= fronts.count(); ++p) patterns_.emplace_back(fronts.item(p), rears.item(p));
    if (!patterns_.empty()) index_folders();
  }

  // Runs every folder; false when a cancel ended the grouping.
  bool run() {
    for (size_t i = 0; i < folders_.size(); ++i) {
      if (!run_folder(i)) return false;
    }
    return true;
  }

 private:
  SplitName split(const std::string& path) const {
    return {text::lower_case(fso_->GetParentFolderName(path)), text::lower_case(fso_->GetFileName(path))};
  }

  void index_folders() {
    for (size_t j = 0; j < folders_.size(); ++j) folders_by_split_[split(folders_[j].path)].push_back(j);
  }

  // The rear folders of folder i: the later folders whose paths the rules map
  // from its path, in document order. The index proposes the folders whose
  // split path equals a mapped name; IsMatch confirms each one.
  std::vector<size_t> rear_folders_of(size_t i) {
    std::vector<size_t> found;
    if (patterns_.empty()) return found;
    const SplitName front = split(folders_[i].path);
    for (const auto& [from, to] : patterns_) {
      auto it = folders_by_split_.find({front.parent, text::replace(front.name, from, to)});
      if (it == folders_by_split_.end()) continue;
      const std::vector<size_t>& positions = it->second;
      for (auto p = std::upper_bound(positions.begin(), positions.end(), i); p != positions.end(); ++p) {
        found.push_back(*p);
      }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::erase_if(found, [&](size_t j) { return !rules_->IsMatch(folders_[i].path, folders_[j].path); });
    return found;
  }

  // The images of a folder's own non-ICL files, in document order.
  static std::vector<XmlNodePtr> folder_images(const XmlNodePtr& folder) {
    std::vector<XmlNodePtr> images;
    for (const XmlNodePtr& file : folder->selectNodes(kNonIclFiles)) {
      for (XmlNodePtr& image : child_elements(file, "image")) images.push_back(std::move(image));
    }
    return images;
  }

  // The images of rear folder j by lower-cased last name part, in document
  // order, built on first use.
  const NameIndex& rear_index(size_t j) {
    auto [it, inserted] = rear_indexes_.try_emplace(j);
    NameIndex& index = it->second;
    if (inserted) {
      index.images = folder_images(folders_[j].element);
      index.next.assign(index.images.size(), -1);
      index.first.reserve(index.images.size());
      std::unordered_map<int32_t, int32_t> last_of_first;  // chain ends, twins only
      for (int32_t p = 0; p < static_cast<int32_t>(index.images.size()); ++p) {
        auto [at, fresh] = index.first.try_emplace(text::lower_case(fso_->GetFileName(path_of(index.images[p]))), p);
        if (fresh) continue;
        int32_t& chain_end = last_of_first.try_emplace(at->second, at->second).first->second;
        index.next[chain_end] = p;
        chain_end = p;
      }
    }
    return index;
  }

  // The rear of `front` in the rear folders: the first folder holding an image
  // of the same lower-cased last name part gives it; inside that folder an
  // image whose last name part matches in letter case too wins.
  XmlNodePtr find_in_rear_folders(const XmlNodePtr& front, const std::vector<size_t>& rear_folders) {
    const std::string exact = fso_->GetFileName(path_of(front));
    const std::string lowered = text::lower_case(exact);
    for (size_t j : rear_folders) {
      const NameIndex& index = rear_index(j);
      auto it = index.first.find(lowered);
      if (it == index.first.end()) continue;
      const int32_t first = it->second;
      if (index.next[first] >= 0) {
        // Case twins: the one whose letter case equals the front's wins.
        for (int32_t p = first; p >= 0; p = index.next[p]) {
          if (fso_->GetFileName(path_of(index.images[p])) == exact) return index.images[p];
        }
      }
      return index.images[first];
    }
    return nullptr;
  }

  bool passes_source_filter(const XmlNodePtr& front, const XmlNodePtr& rear) const {
    if (source_prefix_.empty()) return true;
    return path_of(front).starts_with(source_prefix_) || path_of(rear).starts_with(source_prefix_);
  }

  void add_check(const XmlNodePtr& front, const XmlNodePtr& rear) {
    XmlNodePtr front_file = front->parentNode();
    const std::string front_file_path = front_file ? path_of(front_file) : std::string();
    if (!file_copy_ || front_file_path != last_source_path_) {
      last_source_path_ = front_file_path;
      file_copy_ = append_file_copy(root_, front_file);
    }
    XmlNodePtr check = AddXmlEmptyNode(file_copy_, "check");
    AddXmlAttribute(check, "path", Variant(path_of(front)));
    AddXmlAttribute(check, "type", Variant("imageItem"));
    append_image_copy(check, front, "front");
    append_image_copy(check, rear, "rear");
    report_check(check);
  }

  bool run_folder(size_t i) {
    const std::vector<size_t> rear_folders = rear_folders_of(i);
    clsDictionary images(KeyMode::kExact);
    for (const XmlNodePtr& image : folder_images(folders_[i].element)) images.Add(path_of(image), Variant(image));
    const int32_t keys = images.Keys().count();
    for (int32_t k = 1; k <= keys; ++k) {
      XmlNodePtr front = images.Values().item(k).object_as<XmlNode>();
      XmlNodePtr rear = rules_->FindRearCol(k, images).object_as<XmlNode>();
      if (!rear && !rear_folders.empty()) rear = find_in_rear_folders(front, rear_folders);
      if (rear && passes_source_filter(front, rear)) add_check(front, rear);
      if (cancelled()) return false;
    }
    return true;
  }

  XmlNodePtr root_;
  std::shared_ptr<CFrontRearName> rules_;  // held: a callback may reconfigure the object
  std::shared_ptr<FileSystemObject> fso_;
  std::string source_prefix_;  // "" in a normal build
  std::vector<FolderEntry> folders_;
  std::vector<std::pair<std::string, std::string>> patterns_;
  std::map<SplitName, std::vector<size_t>> folders_by_split_;
  std::unordered_map<size_t, NameIndex> rear_indexes_;
  XmlNodePtr file_copy_;           // the current output file copy
  std::string last_source_path_;   // "path" of the raw file it was made from
};

}  // namespace

XmlDocumentPtr BuildCheck(const XmlDocumentPtr& raw_document, const std::string& originalSource,
                          const std::shared_ptr<CFrontRearName>& rule_set) {
  // Held for the whole call: a callback may start another build that drops
  // the caller's references (even the ones passed in here).
  const XmlDocumentPtr docIn = raw_document;
  const std::string source = originalSource;
  const std::shared_ptr<CFrontRearName> rules = rule_set;
  if (!docIn || !rules) raise_error(err::kObjectNotSet);
  XmlNodePtr raw_root = docIn->documentElement();
  if (!raw_root) raise_error(err::kObjectNotSet);
  XmlDocumentPtr doc = CreateXml(raw_root->nodeName());
  XmlNodePtr root = doc->documentElement();
  if (source.empty() && !build_icl_checks(docIn, root)) return doc;
  SectionB(docIn, root, source, rules).run();
  return doc;
}

XmlNodePtr BuildIclImageNode(const XmlNodePtr& nItemIn, std::string_view side) {
  XmlNodePtr file = parent_file_of(nItemIn);
  XmlNodePtr image = find_image_by_path(file, icl_image_path(file, icl_image_number(nItemIn, side)));
  return image ? standalone_image_copy(image, side) : nullptr;
}

XmlNodePtr BuildCheckImageNode(const XmlNodePtr& nItemIn, std::string_view side) {
  XmlNodePtr file = parent_file_of(nItemIn);
  std::string number;
  if (XmlNodePtr info = first_child_element(nItemIn, "IclItemInfo")) {
    if (XmlNodePtr element = first_child_element(info, side)) number = element->text();
  }
  XmlNodePtr image = find_image_by_path(file, path_of(file) + "?image=" + number);
  return image ? standalone_image_copy(image, side) : nullptr;
}

std::string check_source_file_path(const std::string& source) {
  std::shared_ptr<FileSystemObject> fso = create_file_system_object();
  const std::string parent = fso->GetParentFolderName(source);
  if (parent.empty()) return "";
  return ReplaceSlashes(join_path(ReplaceSlashes(parent), fso->GetFileName(source)));
}

}  // namespace oxitems
