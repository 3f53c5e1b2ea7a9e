// file_times.hpp
//
// A file's time stamps as the fixed UTC text of the image list's "Created"
// and "Modified" elements: "yyyy-mm-dd  hh:mm:ss.mmm" (two blanks between date
// and time; milliseconds are the nanoseconds truncated). Times come from statx
// without any conversion to local time: "Created" from the birth time where the
// file system keeps one, "Modified" from the modification time. Paths of any
// length are read. Only regular files (or links to one) have times here; any
// failure gives "" so that the element is left out, never an error, except
// running out of memory, which raises 7.
//
// Not for folders or for setting times. Thread rules: no state; every call
// that takes a path reads the file system afresh.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace oxitems {

// A file time: 100-nanosecond intervals since 1 January 1601 UTC, in two
// 32-bit halves. Zero in both halves means "no time".
struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;
};

// Selectors of GetFileDateString.
inline constexpr int32_t kCreationTime = 1;
inline constexpr int32_t kLastWriteTime = 2;
inline constexpr int32_t kLastAccessTime = 3;
inline constexpr int32_t kCreationUnlessLater = 4;  // creation, or last write when creation is zero or later

// IsValidTime: true unless both halves of `t` are 0.
bool IsValidTime(const FileTime& t);

// GetFileDateString returns the text of the time `nWhich` picks (1 creation,
// 2 last write, 3 last access, 4 creation unless it is zero or later than the
// last write, then the last write) of the file `strFileName`, or "" when the
// file has no such time, cannot be stat-ed, or the selector is outside 1..4.
std::string GetFileDateString(const std::string& strFileName, int32_t nWhich);

// file_time_from_unix converts seconds and nanoseconds since 1970 UTC into a
// file time (nanoseconds truncated to 100 ns); zero when it falls before 1601
// or beyond the largest file time.
FileTime file_time_from_unix(int64_t seconds, uint32_t nanoseconds);

// file_time_text returns the text form of `t`, or "" for a zero time or one
// at or beyond 2^63 (not convertible to calendar fields).
std::string file_time_text(const FileTime& t);

// The stamps of one file node, read with one statx: the "Created" and
// "Modified" texts ("" when not available) and the size.
class FileNodeStamps {
 public:
  FileNodeStamps() = default;
  FileNodeStamps(std::string created, std::string modified, int64_t size)
      : created_(std::move(created)), modified_(std::move(modified)), size_(size), found_(true) {}

  const std::string& created() const { return created_; }
  const std::string& modified() const { return modified_; }
  // found tells whether the file could be stat-ed as a regular file.
  bool found() const { return found_; }
  // size returns the size in bytes; 53 (file not found) when the file could
  // not be stat-ed, as the file-system object's Size fails for it.
  int64_t size() const;

 private:
  std::string created_;
  std::string modified_;
  int64_t size_ = 0;
  bool found_ = false;
};

// read_file_node_stamps makes one statx of `path` and returns its stamps.
FileNodeStamps read_file_node_stamps(const std::string& path);

// The fields a file node's statx asks for: its stamps, and what tells one
// file from another (device, inode, links, size, modification time).
inline constexpr unsigned kFileNodeStatxFields = STATX_BASIC_STATS | STATX_BTIME;

// file_node_stamps_of returns the stamps that statx result `st` gives, as
// read_file_node_stamps does from its own.
FileNodeStamps file_node_stamps_of(const struct statx& st);

}  // namespace oxitems
