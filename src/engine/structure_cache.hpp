// structure_cache.hpp
//
// A small least-recently-used cache of parsed file structures, keyed by file
// identity (device, inode, size, modification time in nanoseconds) rather
// than by path text, so that "a//b" and "a/b" share one entry and a file that
// changed is parsed anew. Bounded in entries and in approximate bytes; the
// bound only ever evicts other files, never the entry just inserted, however
// large it is.
//
// Ownership: entries are shared_ptr; a structure handed out stays valid after
// eviction. Thread rules: not thread-safe; one per engine information object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>

#include "engine/file_structure.hpp"

namespace oxitems::engine {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// identity_of_path stats `path` (following links) and gives its identity when
// it names a regular file.
std::optional<FileIdentity> identity_of_path(const std::string& path);
// identity_of_descriptor is the same for an open file; a file whose last
// name was removed (deleted, or replaced by a rename) has no identity.
std::optional<FileIdentity> identity_of_descriptor(int fd);
// identity_of_status is the same from what fstat said of an open file.
std::optional<FileIdentity> identity_of_status(const struct stat& st);
// identity_of_statx is the same from what statx said of an open file.
std::optional<FileIdentity> identity_of_statx(const struct statx& st);

class StructureCache {
 public:
  StructureCache(size_t max_entries, size_t max_bytes);

  // find returns the entry of `id` (now the most recently used), or null.
  std::shared_ptr<FileStructure> find(const FileIdentity& id);
  // insert adds or replaces the entry of `id`, then evicts the least recently
  // used other entries while a bound is exceeded.
  void insert(const FileIdentity& id, std::shared_ptr<FileStructure> structure);

  size_t entries() const { return index_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  struct Hash {
    size_t operator()(const FileIdentity& id) const;
  };
  struct Slot {
    FileIdentity id;
    std::shared_ptr<FileStructure> structure;
    size_t bytes = 0;
  };
  using Order = std::list<Slot>;

  void erase(Order::iterator it);

  size_t max_entries_;
  size_t max_bytes_;
  size_t bytes_ = 0;
  Order order_;  // most recently used first
  std::unordered_map<FileIdentity, Order::iterator, Hash> index_;
};

}  // namespace oxitems::engine
