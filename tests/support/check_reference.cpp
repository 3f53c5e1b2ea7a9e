// check_reference.cpp
//
// The check grouping written straight from its description, loop for loop.
#include "support/check_reference.hpp"

#include <string>
#include <vector>

#include "items/check_grouping.hpp"
#include "items/engine_requests.hpp"
#include "items/front_rear_name.hpp"
#include "oxitems/variant.hpp"
#include "runtime/text.hpp"
#include "runtime/thread_state.hpp"
#include "util/dictionary.hpp"
#include "util/file_system_object.hpp"
#include "util/page_list_helpers.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems {
namespace {

// Builds a new document in which copies of the input's files hold check nodes, and each check
// holds copies of its images marked front or rear. Files with icl='1' come first, their items
// naming images by number; this step is left out when a source is given. Then each folder's other
// images are paired by the rule set or, failing that, by file name in a matching later folder.
// Each finished check goes through callback, and once the thread's abort flag is found set, the
// document built so far is returned.
std::string path_attr(const XmlNodePtr& node) { return node->getAttribute("path").value_or(""); }

bool aborted() { return current_thread_state().gAborted != 0; }

void callback(const XmlNodePtr& check) {
  XmlNodePtr node = check;
  basItemsList::DoCallback(node);
}

// The images are left out here: they enter the result only through copy_image, beneath the check
// that uses them.
XmlNodePtr copy_file(const XmlNodePtr& root, const XmlNodePtr& file) {
  XmlNodePtr copy = root->appendCopy(file, false);
  CloneXmlChildNodes(copy, file, "FileInfo", true);
  CloneXmlChildNodes(copy, file, "IclInfo", true);
  return copy;
}

// The side is set on the copy, so the input image stays unmarked and can serve in several checks.
void copy_image(const XmlNodePtr& check, const XmlNodePtr& image, const char* side) {
  XmlNodePtr copy = check->appendCopy(image, true);
  AddXmlAttribute(copy, "side", Variant(side));
}

// Scans the file's images for the one the item names.
XmlNodePtr scan_icl_image(const XmlNodePtr& item, const char* side) {
  // A missing attribute counts as 0. With file path "a.icl" and front="3" the wanted path is
  // "a.icl?image=3", compared exactly.
  const int32_t number = to_long(Variant(item->getAttribute(side).value_or("0")));
  XmlNodePtr file = item->parentNode();
  const std::string wanted = path_attr(file) + "?image=" + std::to_string(number);
  for (const XmlNodePtr& image : file->selectNodes("image")) {
    if (path_attr(image) == wanted) return image;
  }
  return nullptr;
}

bool section_a(const XmlDocumentPtr& docIn, const XmlNodePtr& root) {
  for (const XmlNodePtr& file : docIn->selectNodes("//file[@icl= '1']")) {
    XmlNodePtr copy = copy_file(root, file);
    for (const XmlNodePtr& item : file->selectNodes("iclItem")) {
      XmlNodePtr check = AddXmlEmptyNode(copy, "check");
      CloneXmlAttributes(check, item, "");
      CloneXmlChildNodes(check, item, "IclItemInfo", true);
      AddXmlAttribute(check, "type", Variant("iclItem"));
      if (XmlNodePtr front = scan_icl_image(item, "front")) copy_image(check, front, "front");
      if (XmlNodePtr rear = scan_icl_image(item, "rear")) copy_image(check, rear, "rear");
      callback(check);
      if (aborted()) return false;
    }
  }
  return true;
}

}  // namespace

XmlDocumentPtr reference_build_check(const XmlDocumentPtr& docIn, const std::string& originalSource,
                                     CFrontRearName& rules) {
  XmlDocumentPtr doc = CreateXml(docIn->documentElement()->nodeName());
  XmlNodePtr root = doc->documentElement();
  if (originalSource.empty() && !section_a(docIn, root)) return doc;

  std::shared_ptr<FileSystemObject> fso = create_file_system_object();
  std::string prefix;
  // An empty prefix means no filter. The closing "?" ends the file name, so a source "a.tif" does
  // not also take in "a.tif2?image=1".
  if (!originalSource.empty()) {
    prefix = check_source_file_path(originalSource);
    if (prefix.empty()) prefix = ReplaceSlashes(originalSource);
    prefix += "?";
  }
  // In XPath, @icl != '1' is false when the attribute is absent, so the count test is needed to
  // keep such files.
  const char* non_icl = "file[count(@icl)=0 or @icl != '1']";
  const XmlNodeList folders = docIn->selectNodes("//folder");
  XmlNodePtr last_source;
  XmlNodePtr file_copy;
  for (size_t i = 0; i < folders.size(); ++i) {
    std::vector<XmlNodePtr> rear_folders;
    // Only later folders are tried, so a folder never gets its rears from one that precedes it.
    for (size_t j = i + 1; j < folders.size(); ++j) {
      if (rules.IsMatch(path_attr(folders[i]), path_attr(folders[j]))) rear_folders.push_back(folders[j]);
    }
    clsDictionary images(KeyMode::kExact);
    for (const XmlNodePtr& file : folders[i]->selectNodes(non_icl)) {
      for (const XmlNodePtr& image : file->selectNodes("image")) images.Add(path_attr(image), Variant(image));
    }
    for (int32_t k = 1; k <= images.Keys().count(); ++k) {
      XmlNodePtr front = images.Values().item(k).object_as<XmlNode>();
      XmlNodePtr rear = rules.FindRearCol(k, images).object_as<XmlNode>();
      if (!rear && !rear_folders.empty()) {
        const std::string name = fso->GetFileName(path_attr(front));
        const std::string lowered = text::lower_case(name);
        // Within a folder an exact-case name beats an earlier one that differs in case: for
        // "A1.tif", "A1.tif" wins over a preceding "a1.TIF". Folder order counts more, so a
        // case-insensitive hit in the first folder ends the search before the second is read.
        for (const XmlNodePtr& folder : rear_folders) {
          XmlNodePtr first_match;
          for (const XmlNodePtr& file : folder->selectNodes(non_icl)) {
            for (const XmlNodePtr& image : file->selectNodes("image")) {
              const std::string candidate = fso->GetFileName(path_attr(image));
              if (text::lower_case(candidate) != lowered) continue;
              if (!first_match) first_match = image;
              if (candidate == name && !rear) rear = image;
            }
          }
          if (!rear) rear = first_match;
          if (rear) break;
        }
      }
      // One side inside the source is enough; the pair is dropped only when both lie outside it.
      if (rear && !prefix.empty() && !path_attr(front).starts_with(prefix) && !path_attr(rear).starts_with(prefix)) {
        rear = nullptr;
      }
      if (rear) {
        XmlNodePtr parent = front->parentNode();
        // Successive fronts from one file share a single copy. A file without any pair gets none,
        // unlike the ICL files.
        if (!last_source || path_attr(parent) != path_attr(last_source)) {
          last_source = parent;
          file_copy = copy_file(root, parent);
        }
        XmlNodePtr check = AddXmlEmptyNode(file_copy, "check");
        AddXmlAttribute(check, "path", Variant(path_attr(front)));
        AddXmlAttribute(check, "type", Variant("imageItem"));
        copy_image(check, front, "front");
        copy_image(check, rear, "rear");
        callback(check);
      }
      if (aborted()) return doc;
    }
  }
  return doc;
}

}  // namespace oxitems
