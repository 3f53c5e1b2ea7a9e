// source_items.hpp
//
// The two ways a build source enters the walk: one folder item of a "Path="
// line and one file item of a "File=" line. ParseLine calls them for each item
// of its split value; the build driver calls them with its source as exactly
// one item, untrimmed, the very text that its folder and file tests saw.
//
// Not for: the tests of bContinue and the cancel flag that come once per line
// (the callers make them), or the walk itself (ProcessDir, ProcessFile,
// ProcessPage of PageListSpec).
//
// Ownership: the settings and the parent node are held by the caller for the
// whole call. Thread rules: the calling thread's engine, callback and cancel flag.
#pragma once

#include <memory>
#include <string>

namespace oxitems {

class PageListSpec;
class PathNode;

// walk_path_item makes the folder node of `item` under `parent` (a folder
// node named with the item) and walks it. Nothing is walked when the settings
// have no tree. Errors of the node and of the walk reach the caller.
void walk_path_item(PageListSpec& spec, const std::string& item, const std::shared_ptr<PathNode>& parent);

// process_file_item lists the file `item` under `parent`. With
// `page_selector`, an item ending in "?" and a number of at least 1 lists that
// single page of the file under a root node named with the whole item; a
// number outside the 32-bit range fails with 6. Otherwise a file node named
// with the whole item is made and the file is processed.
void process_file_item(PageListSpec& spec, const std::string& item, const std::shared_ptr<PathNode>& parent,
                       bool page_selector);

}  // namespace oxitems
