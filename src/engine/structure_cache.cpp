// structure_cache.cpp
//
// LRU list plus hash index over file identities.
#include "engine/structure_cache.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace oxitems::engine {
namespace {

// Derives cache keys from file status and keeps parsed structures under them, in a list ordered by
// use with a hash index pointing at the list's nodes. A lookup moves its node to the front; an
// insertion puts a new node there and evicts from the back. List, index and byte total describe
// the same entries and must change together. Only regular files get a key.
std::optional<FileIdentity> identity_of(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  id.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

}  // namespace

std::optional<FileIdentity> identity_of_path(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::optional<FileIdentity> identity_of_descriptor(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return identity_of_status(st);
}

std::optional<FileIdentity> identity_of_status(const struct stat& st) {
  // An inode number can be reused once a nameless file is closed, so a key made from it could
  // later match a different file.
  if (st.st_nlink == 0) return std::nullopt;
  return identity_of(st);
}

std::optional<FileIdentity> identity_of_statx(const struct statx& st) {
  // The kernel reports in stx_mask which fields it filled in; a key built from an unfilled one
  // could match wrongly.
  constexpr unsigned kNeeded = STATX_TYPE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME;
  if ((st.stx_mask & kNeeded) != kNeeded || st.stx_nlink == 0 || !S_ISREG(st.stx_mode)) return std::nullopt;
  FileIdentity id;
  // Packs the two halves into the st_dev form, so that stat and statx give equal keys for one
  // file.
  id.device = static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
  id.inode = st.stx_ino;
  id.size = st.stx_size;
  id.modified_ns = static_cast<int64_t>(st.stx_mtime.tv_sec) * 1000000000 + st.stx_mtime.tv_nsec;
  return id;
}

size_t StructureCache::Hash::operator()(const FileIdentity& id) const {
  uint64_t h = id.inode * 0x9E3779B97F4A7C15ull;
  h ^= id.device + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  h ^= id.size + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(id.modified_ns) + (h << 6) + (h >> 2);
  return static_cast<size_t>(h);
}

StructureCache::StructureCache(size_t max_entries, size_t max_bytes)
    : max_entries_(max_entries == 0 ? 1 : max_entries), max_bytes_(max_bytes) {}

std::shared_ptr<FileStructure> StructureCache::find(const FileIdentity& id) {
  auto it = index_.find(id);
  if (it == index_.end()) return nullptr;
  // splice relinks the node without copying it, so the iterators held in index_ stay valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->structure;
}

void StructureCache::erase(Order::iterator it) {
  // The list node goes last, because the byte count and the key are read from it.
  bytes_ -= it->bytes;
  index_.erase(it->id);
  order_.erase(it);
}

void StructureCache::insert(const FileIdentity& id, std::shared_ptr<FileStructure> structure) {
  // With the old entry still present, emplace below would do nothing and the index would keep
  // pointing at the old slot.
  if (auto old = index_.find(id); old != index_.end()) erase(old->second);
  // Measured before the pointer is moved, and kept in the slot so that erase subtracts exactly
  // what was added, even if the structure has grown since.
  const size_t bytes = structure ? structure->approximate_bytes() : 0;
  order_.push_front(Slot{id, std::move(structure), bytes});
  index_.emplace(id, order_.begin());
  // With a bound of 100 bytes and slots of 60 and 30 (the older), adding 50 makes 140; evicting
  // the 30 leaves 110, so the 60 goes too.
  bytes_ += bytes;
  while (order_.size() > 1 && (order_.size() > max_entries_ || bytes_ > max_bytes_)) erase(std::prev(order_.end()));
}

}  // namespace oxitems::engine
