// folder_listing.cpp
//
// Wildcard matching with the Windows rules, the normal-file listing and the
// sub-folder scan over openat/readdir, sorted into listing order.
#include "util/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/resource_failure.hpp"
#include "runtime/text.hpp"

namespace oxitems {

namespace {

// A byte that is not part of valid UTF-8 decodes to a value above every code
// point, so it only ever equals the same byte.
constexpr char32_t kInvalidByteBase = 0x110000;

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4, cp = b0 & 0x07, min = 0x10000;
    }
    bool valid = length != 0 && i + length <= s.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back(kInvalidByteBase + b0);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

// A pattern "." directly followed by "?" or "*": it matches a "." or the end
// of the name. Above every code point and every undecodable byte.
constexpr char32_t kDotOrEnd = kInvalidByteBase + 0x100;

// match_all tells whether the compiled pattern p ("*", "?", kDotOrEnd and
// literal code points) matches the whole name n. One table row per pattern
// position keeps it linear in their product, so no pattern can make it
// explode: match(i, j) tells whether p[i..] matches n[j..].
bool match_all(const std::vector<char32_t>& p, const std::vector<char32_t>& n) {
  const size_t P = p.size();
  const size_t N = n.size();
  // row[j] holds match(i + 1, j) while row i is computed into cur.
  std::vector<char> row(N + 1, 0);
  std::vector<char> cur(N + 1, 0);
  row[N] = 1;  // i = P: only the empty rest of the name matches
  for (size_t ii = P; ii-- > 0;) {
    const char32_t c = p[ii];
    for (size_t jj = N + 1; jj-- > 0;) {
      const bool at_dot_or_end = jj == N || n[jj] == U'.';
      bool m = false;
      if (c == U'*') {
        m = row[jj] || (jj < N && cur[jj + 1]);
      } else if (c == U'?') {
        m = at_dot_or_end ? row[jj] != 0 : row[jj + 1] != 0;
      } else if (c == kDotOrEnd) {
        m = jj == N ? row[jj] != 0 : n[jj] == U'.' && row[jj + 1];
      } else {
        m = jj < N && n[jj] == c && row[jj + 1];
      }
      cur[jj] = m ? 1 : 0;
    }
    row.swap(cur);
  }
  return row[0] != 0;
}

bool has_dot(const std::vector<char32_t>& n) { return std::find(n.begin(), n.end(), U'.') != n.end(); }

// sort_by_name puts `items` into listing order (text::compare_name_order of
// name_of(item)). Each name's key is made once, into one buffer for all; a
// comparison looks at the keys' first eight bytes as one number, then at the
// rest of the keys, and at the names themselves only on a tie. The sort moves
// small records; the items are moved once at the end.
template <class T, class NameOf>
void sort_by_name(std::vector<T>& items, NameOf name_of) {
  struct Keyed {
    uint64_t head;  // the key's first eight bytes, big-endian, zero-padded
    uint32_t offset;
    uint32_t length;
    size_t index;
  };
  size_t name_bytes = 0;
  for (const T& item : items) name_bytes += name_of(item).size();
  std::string keys;
  keys.reserve(name_bytes);  // upper-casing seldom changes a name's length
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t offset = keys.size();
    text::append_name_order_key(name_of(items[i]), keys);
    const size_t length = keys.size() - offset;
    uint64_t head = 0;
    for (size_t k = 0; k < 8; ++k) {
      head = head << 8 | (k < length ? static_cast<unsigned char>(keys[offset + k]) : 0u);
    }
    keyed.push_back({head, static_cast<uint32_t>(offset), static_cast<uint32_t>(length), i});
  }
  const char* const base = keys.data();
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.head != b.head) return a.head < b.head;
    // No key holds a zero byte, so equal heads with either key at most eight
    // bytes long make the shorter key a prefix of the other.
    const uint32_t common = std::min(a.length, b.length);
    if (common > 8) {
      const int rest = std::memcmp(base + a.offset + 8, base + b.offset + 8, common - 8);
      if (rest != 0) return rest < 0;
    }
    if (a.length != b.length) return a.length < b.length;
    return name_of(items[a.index]) < name_of(items[b.index]);
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const Keyed& k : keyed) sorted.push_back(std::move(items[k.index]));
  items = std::move(sorted);
}

void sort_names(std::vector<std::string>& names) {
  sort_by_name(names, [](const std::string& name) -> const std::string& { return name; });
}

// stream_of makes a directory stream of the open folder `fd` (taking the
// descriptor) and reads its identity; null when it is no folder. Running out
// of descriptors or memory raises (67, 7): that says nothing about the folder.
DIR* stream_of(int fd, FolderIdentity& identity) {
  if (fd < 0) {
    raise_if_resource_errno(errno);
    return nullptr;
  }
  struct stat self {};
  if (fstat(fd, &self) != 0 || !S_ISDIR(self.st_mode)) {
    const int failure = errno;
    close(fd);
    raise_if_resource_errno(failure);
    return nullptr;
  }
  identity = {static_cast<uint64_t>(self.st_dev), static_cast<uint64_t>(self.st_ino)};
  DIR* dir = fdopendir(fd);
  if (!dir) {
    const int failure = errno;
    close(fd);
    raise_if_resource_errno(failure);
  }
  return dir;
}

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// stat_entry stats the entry `name` of the open folder `fd`, links followed;
// false when it cannot, raising for want of memory.
bool stat_entry(int fd, const char* name, struct stat& st) {
  if (fstatat(fd, name, &st, 0) == 0) return true;
  raise_if_resource_errno(errno);
  return false;
}

// end_of_listing is called when readdir gave no entry: true at the end, false
// when the folder could not be read on (it then lists nothing), raising for
// want of memory.
bool end_of_listing() {
  const int failure = errno;
  raise_if_resource_errno(failure);
  return failure == 0;
}

bool is_dot_name(const char* name) { return name[0] == '.'; }

}  // namespace

// ---- Wildcards ----

Wildcard::Wildcard(std::string_view pattern) {
  if (pattern.empty() || pattern.find('/') != std::string_view::npos ||
      pattern.find('\0') != std::string_view::npos) {
    kind_ = Kind::kNothing;
    return;
  }
  if (pattern == "*" || pattern == "*.*") {
    kind_ = Kind::kEverything;
    return;
  }
  kind_ = Kind::kGeneral;
  pattern_ = code_points(text::lower_case(pattern));
  if (pattern_.back() == U'.') {
    no_dot_ = true;
    pattern_.pop_back();
  }
  for (size_t i = 0; i + 1 < pattern_.size(); ++i) {
    if (pattern_[i] == U'.' && (pattern_[i + 1] == U'?' || pattern_[i + 1] == U'*')) pattern_[i] = kDotOrEnd;
  }
}

bool Wildcard::matches(std::string_view name) const {
  switch (kind_) {
    case Kind::kNothing: return false;
    case Kind::kEverything: return !name.empty();
    case Kind::kGeneral: break;
  }
  if (name.empty()) return false;
  return match_code_points(code_points(text::lower_case(name)));
}

bool Wildcard::match_code_points(const std::vector<char32_t>& name) const {
  return (!no_dot_ || !has_dot(name)) && match_all(pattern_, name);
}

bool wildcard_match(std::string_view pattern, std::string_view name) { return Wildcard(pattern).matches(name); }

// ---- Listings ----

void OpenFolder::Closer::operator()(DIR* dir) const { closedir(dir); }

OpenFolder OpenFolder::open(const std::string& path) {
  OpenFolder folder;
  if (path.empty() || path.find('\0') != std::string::npos) return folder;
  folder.dir_.reset(stream_of(::open(path.c_str(), kFolderOpenFlags), folder.identity_));
  return folder;
}

OpenFolder OpenFolder::open_in(const OpenFolder& parent, const std::string& name) {
  OpenFolder folder;
  if (!parent.ok() || name.empty() || name.find('\0') != std::string::npos) return folder;
  folder.dir_.reset(stream_of(::openat(parent.fd(), name.c_str(), kFolderOpenFlags), folder.identity_));
  return folder;
}

int OpenFolder::fd() const { return dir_ ? dirfd(dir_.get()) : -1; }

FolderFiles OpenFolder::files() const {
  FolderFiles files;
  if (!dir_) return files;
  DIR* stream = dir_.get();
  if (std::exchange(read_, true)) rewinddir(stream);
  const int fd = dirfd(stream);
  for (;;) {
    errno = 0;  // readdir tells its end from a failure only by errno
    const dirent* entry = readdir(stream);
    if (!entry) break;
    if (is_dot_name(entry->d_name)) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = stat_entry(fd, entry->d_name, st) && S_ISREG(st.st_mode);
    }
    if (regular) files.names_.emplace_back(entry->d_name);
  }
  if (!end_of_listing()) {
    files.names_.clear();  // a folder that could not be read to its end lists nothing
    return files;
  }
  sort_names(files.names_);
  return files;
}

FolderFiles FolderFiles::read(const std::string& path) { return OpenFolder::open(path).files(); }

std::vector<std::string> FolderFiles::matching(std::string_view pattern) const {
  const Wildcard wildcard(pattern);
  std::vector<std::string> out;
  for (const std::string& name : names_) {
    if (wildcard.matches(name)) out.push_back(name);
  }
  return out;
}

std::vector<ScanEntry> OpenFolder::scan(const std::string& path) const {
  std::vector<ScanEntry> entries;
  if (!dir_) return entries;
  DIR* stream = dir_.get();
  if (std::exchange(read_, true)) rewinddir(stream);
  const int fd = dirfd(stream);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (!entry) break;
    ScanEntry e;
    e.name = entry->d_name;
    const bool maybe_folder = entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
    if (!is_dot_name(entry->d_name) && maybe_folder) {
      struct stat st {};
      if (stat_entry(fd, entry->d_name, st) && S_ISDIR(st.st_mode)) {
        e.is_folder = true;
        e.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        // Only a mount boundary can lead onto another file system.
        if (e.identity.device != identity_.device) e.pseudo = is_pseudo_file_system(path + "/" + e.name);
      }
    }
    entries.push_back(std::move(e));
  }
  if (!end_of_listing()) return {};
  sort_by_name(entries, [](const ScanEntry& e) -> const std::string& { return e.name; });
  return entries;
}

std::vector<ScanEntry> scan_folder(const std::string& path) { return OpenFolder::open(path).scan(path); }

bool folder_identity(const std::string& path, FolderIdentity& identity) {
  struct stat st {};
  if (path.find('\0') != std::string::npos) return false;
  if (stat(path.c_str(), &st) != 0) {
    raise_if_resource_errno(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) return false;
  identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

}  // namespace oxitems
