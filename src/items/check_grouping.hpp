// check_grouping.hpp
//
// The check grouping: turns a finished raw image-list document into the
// grouped check-list document, where every check is one paper item with its
// front and its rear image.
//
//   - Section A: every "iclItem" of an ICL file ("file" with icl="1") is one
//     check; the item's "front" and "rear" attributes name its image numbers
//     in that file.
//   - Section B: within each folder, the images of the folder's own non-ICL
//     files are paired by the front/rear rules (CFrontRearName::FindRearCol);
//     a front without a partner there is looked for, by its last name part,
//     in the folder's rear folders (later folders whose paths the rules map
//     from this folder's path).
//
// Result layout: a new document whose root is named like the raw root; under
// it the section A "file" copies (one per ICL file, items or not), then the
// section B "file" copies (one per file holding the front of at least one
// check, in the order their first checks were made). A file copy holds the
// raw file's attributes, deep copies of its "FileInfo" and "IclInfo"
// children, then its "check" elements. Each image copy carries the raw
// image's attributes and children plus "side" = "front" or "rear".
//
// Not for: walking folders or asking the engine anything; the raw document
// is only read (nothing is added to it, changed or removed). The "time" and
// "status" attributes of the root are the build driver's.
//
// Exactness over Linux paths: paths are compared as values, never spliced
// into XPath text. The folder's image store keys images by their exact path,
// so two files whose names differ only in letter case keep their own images;
// in the rear-folder search by last name part, the image whose letter case
// matches the front's wins over an earlier one that matches only after
// lower-casing. Counters are 32-bit: any number of folders and images.
//
// Cost: near-linear in the images. Images are found through indexes (a
// file's images by exact path, a rear folder's images by lower-cased last
// name part, folders by the paths the rules map a folder's path to), built
// once per call and giving exactly the results of a plain search.
//
// The single-file retry of the build driver: when a build of one file gives
// no check, the driver builds the file's parent folder again with callbacks
// suppressed and calls BuildCheck with that file's source text as
// `originalSource`. What the driver needs from here is the source filter:
// with `originalSource` not empty, section A is skipped and a section B pair
// is kept only when its front or rear "path" begins with
// check_source_file_path(originalSource) followed by "?" (exact, case kept),
// so a.tiff never passes for a.tif. The driver itself decides that there is
// no retry after a cancelled first pass, nor for a source without parent
// folder text (check_source_file_path returns "" for it), and restores the
// host's progress object on every way out of the retry.
//
// Callbacks and cancel: every check is handed to DoCallback as soon as it
// stands complete in the new document; the per-thread cancel flag is tested
// after each section A check and after each key of section B, and ends the
// grouping there (the document built so far is returned; no error).
//
// Errors: none are caught. 91 for a null document or item, 13/6 for an ICL
// item whose "front"/"rear" is no number or beyond 32 bits, and whatever the
// callback, the rules or the XML layer raise.
//
// Ownership and threads: BuildCheck keeps nothing between calls; it holds
// every node it iterates, so a callback that starts another build on the same
// thread frees nothing under it. Run on the thread that owns the documents.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/xml_document.hpp"

namespace oxitems {

class CFrontRearName;

// BuildCheck returns the grouped check-list document made from the raw
// document `docIn` with the rule set `rules` (both held for the call; null
// fails with 91); never null. `originalSource` is "" in a normal build and
// the single file's source text in the retry.
XmlDocumentPtr BuildCheck(const XmlDocumentPtr& docIn, const std::string& originalSource,
                          const std::shared_ptr<CFrontRearName>& rules);

// BuildIclImageNode returns a copy of the image of the raw "iclItem"
// `nItemIn` that its attribute `side` ("front" or "rear") names, with
// "side" = `side` added after its own attributes; null when the item's file
// has no image of that number. The copy lives in a document of its own
// until the caller appends it somewhere.
XmlNodePtr BuildIclImageNode(const XmlNodePtr& nItemIn, std::string_view side);

// BuildCheckImageNode is BuildIclImageNode with the image number read,
// unconverted, from the item's "IclItemInfo" child element named `side`.
XmlNodePtr BuildCheckImageNode(const XmlNodePtr& nItemIn, std::string_view side);

// check_source_file_path returns the path under which a walk of the parent
// folder of `source` writes the file `source` (parent folder, "/", name,
// doubled separators collapsed as the tree collapses them); "" when `source`
// has no parent folder text (the filter then uses `source` itself,
// collapsed the same way).
std::string check_source_file_path(const std::string& source);

}  // namespace oxitems
