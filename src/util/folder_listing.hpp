// folder_listing.hpp
//
// What the folder walk reads of one folder: the normal files that match a
// Windows-style wildcard, and the entries of a sub-folder scan.
//
// Wildcards follow the Windows rules, case-insensitively, code point by code
// point:
//   pattern                 matches
//   "*"                     any run of characters, dots included
//   "?"                     one character other than "."; nothing when the
//                           name is at a "." or at its end
//   "." before "?" or "*"   a "." or the end of the name
//   any other character     itself, letter case aside
//   a final "."             names without a dot that the rest matches
//   "*" and "*.*"           every name
// So "???.tif" does not match "a.b.tif", "a?b" does not match "a.b", "?.?"
// matches "a" and "a.b", "x.y.??" matches "x.y" and "*.???" matches every
// name. There are no 8.3 short names, so "*.tif" does not match "x.tiff". An
// empty pattern, and one that holds "/", matches nothing: a pattern can never
// move a listing out of its folder.
//
// Normal files are regular files, or symbolic links to one, whose names do
// not begin with "." (the Linux form of hidden). Sockets, pipes and devices
// count as system files and are never listed; folders never are.
//
// Order: Linux returns directory entries in no useful order. Every listing
// and scan is sorted by name after simple upper-casing, code point by code
// point (a byte that is not valid UTF-8 by its own value), ties broken by the
// exact bytes (text::compare_name_order), so the same tree always gives the
// same list.
//
// A folder that cannot be opened or read (gone, no folder, no access, a path
// beyond the system's length limit) lists nothing and raises nothing; running
// out of descriptors (67) or memory (7) raises, since it says nothing about
// the folder.
//
// OpenFolder holds one folder open (one descriptor) so that its listing and
// its sub-folder scan are read through it, and what is in it is opened and
// stat-ed relative to it: the cost of a path then does not grow with its
// depth. Each read of it reads the folder anew.
//
// Not for: opening files (the readability probe lives in the walk), or
// deciding which names the walk keeps. Thread rules: no shared state.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/pseudo_file_system.hpp"  // is_pseudo_file_system, for the sub-folder scan

namespace oxitems {

// The identity of a folder: device and inode, as stat gives them.
struct FolderIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

struct FolderIdentityHash {
  size_t operator()(const FolderIdentity& id) const noexcept {
    return static_cast<size_t>(id.inode * 0x9E3779B97F4A7C15ULL ^ id.device);
  }
};

// wildcard_match tells whether `name` matches `pattern` under the rules above.
bool wildcard_match(std::string_view pattern, std::string_view name);

// A compiled wildcard: the pattern lower-cased, split into code points and
// its dots marked once, for matching many names.
class Wildcard {
 public:
  explicit Wildcard(std::string_view pattern);
  bool matches(std::string_view name) const;

 private:
  enum class Kind { kNothing, kEverything, kGeneral };
  bool match_code_points(const std::vector<char32_t>& name) const;

  Kind kind_ = Kind::kNothing;
  std::vector<char32_t> pattern_;  // lower-cased code points, "." before "?" or "*" marked
  bool no_dot_ = false;            // the pattern ended in ".": names without a dot only
};

// The normal files of one folder, read once, in listing order.
class FolderFiles {
 public:
  FolderFiles() = default;
  // read lists the normal files of the folder `path`; none when it cannot be read.
  static FolderFiles read(const std::string& path);

  const std::vector<std::string>& names() const { return names_; }
  // matching returns the names that `pattern` matches, in listing order.
  std::vector<std::string> matching(std::string_view pattern) const;

 private:
  friend class OpenFolder;
  std::vector<std::string> names_;
};

// One entry of a sub-folder scan. `is_folder` is set for a directory, or a
// link to one, whose identity could be read.
struct ScanEntry {
  std::string name;
  bool is_folder = false;
  bool pseudo = false;  // a folder on a pseudo file system (proc, sysfs, ...)
  FolderIdentity identity;
};

// Paths are limited to this many bytes, the terminating NUL included; the
// system refuses longer ones, and the walk refuses them too where it opens
// relative to a folder (so the limit keeps its meaning).
inline constexpr size_t kPathLimit = 4096;

// One folder held open for reading.
class OpenFolder {
 public:
  OpenFolder() = default;
  // open opens the folder `path`; open_in opens the entry `name` of the open
  // folder `parent` (links followed). The result is not ok() when the folder
  // cannot be opened or is no folder; running out of descriptors (67) or
  // memory (7) raises.
  static OpenFolder open(const std::string& path);
  static OpenFolder open_in(const OpenFolder& parent, const std::string& name);

  bool ok() const { return dir_ != nullptr; }
  int fd() const;
  // identity is the folder's device and inode, read as it was opened.
  const FolderIdentity& identity() const { return identity_; }
  // files reads the folder's normal files; scan reads its sub-folder scan
  // (`path`, the folder's own text, tells a mount point onto a pseudo file
  // system). Both as FolderFiles::read and scan_folder do.
  FolderFiles files() const;
  std::vector<ScanEntry> scan(const std::string& path) const;
  void close() { dir_.reset(); }

 private:
  struct Closer {
    void operator()(DIR* dir) const;
  };
  std::unique_ptr<DIR, Closer> dir_;
  FolderIdentity identity_;
  mutable bool read_ = false;  // read once: the next read starts from the top again
};

// scan_folder reads every entry of the folder `path` ("." and ".." included:
// the walk yields to the host once per entry, whatever it is), in listing
// order; none when it cannot be read.
std::vector<ScanEntry> scan_folder(const std::string& path);

// folder_identity reads the identity of the folder `path`; false when it is
// no folder or cannot be read.
bool folder_identity(const std::string& path, FolderIdentity& identity);

}  // namespace oxitems
