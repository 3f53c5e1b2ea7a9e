// opened_file.hpp
//
// What the folder walk has read of the file and the folder in hand, lent to
// the file's node (its times and size) and to our own engine for the stretch
// in which it was read (runtime/host_epoch.hpp): the file it has opened and
// stat-ed for its readability probe, and which names its folder's listing
// held. Within that stretch they mean what a new open, statx or lookup by the
// same path would mean; once the epoch has moved, or while host code runs,
// they mean nothing and the path is asked anew.
//
// Another engine never sees them: the walk lends them to our engine alone.
//
// Ownership: the walk owns both and the descriptor; borrowers keep nothing.
// Thread rules: one thread, that of the walk.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "runtime/host_epoch.hpp"

namespace oxitems {

// in_stretch tells whether what was read in the epoch `epoch` may still be used.
inline bool in_stretch(uint64_t epoch) { return epoch == current_epoch() && !host_code_running(); }

// A file the walk has opened (read-only, non-blocking) and found regular.
struct OpenedFile {
  std::string path;       // the path the walk built for it: its folder's text and its name
  int fd = -1;            // open until the walk is done with the file; never closed by a borrower
  struct statx status {}; // one statx of the open file: type, size, times, device, inode, links
  uint64_t epoch = 0;     // the epoch in which it was opened

  // describes tells whether this is, still, the file `p` names.
  bool describes(std::string_view p) const { return in_stretch(epoch) && p == path; }
};

// Which names one folder's listing of normal files held.
struct ListedFolder {
  std::string folder;                        // the folder's text as the walk builds paths, ending in "/"
  std::unordered_set<std::string> marked;    // the listed names that hold a "?"
  uint64_t epoch = 0;                        // the epoch in which the folder was listed

  // lists tells whether `path` names a listed file, when the listing can tell
  // in this stretch: for a name in the folder that holds a "?" (as a page,
  // item or image selector does) and does not begin with "." (a name the
  // listing never holds). Nothing when it cannot tell.
  std::optional<bool> lists(std::string_view path) const {
    if (!in_stretch(epoch) || path.size() <= folder.size() || path.substr(0, folder.size()) != folder)
      return std::nullopt;
    const std::string_view name = path.substr(folder.size());
    if (name.front() == '.' || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos ||
        name.find('?') == std::string_view::npos)
      return std::nullopt;
    return marked.count(std::string(name)) != 0;
  }
};

}  // namespace oxitems
