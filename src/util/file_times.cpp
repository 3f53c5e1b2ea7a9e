// file_times.cpp
//
// statx-based file times and their conversion to the image list's UTC text.
#include "util/file_times.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "oxitems/error.hpp"
#include "runtime/resource_failure.hpp"

namespace oxitems {

namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;
constexpr int64_t kTicksPerMillisecond = 10000LL;
constexpr int64_t kMillisecondsPerDay = 86400000LL;
constexpr int64_t kDaysFrom1601To1970 = 134774LL;

uint64_t ticks_of(const FileTime& t) { return (static_cast<uint64_t>(t.high) << 32) | t.low; }

FileTime file_time_of_ticks(uint64_t ticks) {
  return FileTime{static_cast<uint32_t>(ticks & 0xFFFFFFFFu), static_cast<uint32_t>(ticks >> 32)};
}

FileTime file_time_of(const statx_timestamp& ts) {
  return file_time_from_unix(ts.tv_sec, ts.tv_nsec);
}

// Calendar date of a day count since 1970-01-01 (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t& year, unsigned& month, unsigned& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// put_digits writes the `width` lowest decimal digits of `value` at `p`,
// with leading zeros, and returns the position after them.
char* put_digits(char* p, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
  return p + width;
}

// is_regular tells whether statx result `st` is that of a regular file.
bool is_regular(const struct statx& st) { return (st.stx_mask & STATX_TYPE) && S_ISREG(st.stx_mode); }

// stat_regular_file makes the one statx call; false unless `path` names a
// regular file (links followed). Running out of memory raises 7.
bool stat_regular_file(const std::string& path, struct statx& st) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, kFileNodeStatxFields, &st) != 0) {
    raise_if_resource_errno(errno);
    return false;
  }
  return is_regular(st);
}

FileTime birth_time(const struct statx& st) {
  return (st.stx_mask & STATX_BTIME) ? file_time_of(st.stx_btime) : FileTime{};
}
FileTime write_time(const struct statx& st) {
  return (st.stx_mask & STATX_MTIME) ? file_time_of(st.stx_mtime) : FileTime{};
}
FileTime access_time(const struct statx& st) {
  return (st.stx_mask & STATX_ATIME) ? file_time_of(st.stx_atime) : FileTime{};
}

}  // namespace

bool IsValidTime(const FileTime& t) { return t.low != 0 || t.high != 0; }

FileTime file_time_from_unix(int64_t seconds, uint32_t nanoseconds) {
  constexpr int64_t kMaxSeconds = INT64_MAX / kTicksPerSecond - kSecondsFrom1601To1970 - 1;
  if (seconds < -kSecondsFrom1601To1970 || seconds > kMaxSeconds || nanoseconds >= 1000000000u)
    return FileTime{};
  const int64_t ticks = (seconds + kSecondsFrom1601To1970) * kTicksPerSecond + nanoseconds / 100;
  return file_time_of_ticks(static_cast<uint64_t>(ticks));
}

std::string file_time_text(const FileTime& t) {
  const uint64_t ticks = ticks_of(t);
  if (ticks == 0 || ticks >= (uint64_t{1} << 63)) return "";
  const int64_t ms = static_cast<int64_t>(ticks) / kTicksPerMillisecond;
  const int64_t days = ms / kMillisecondsPerDay;
  int64_t in_day = ms % kMillisecondsPerDay;
  int64_t year;
  unsigned month, day;
  civil_from_days(days - kDaysFrom1601To1970, year, month, day);
  const auto millisecond = static_cast<unsigned>(in_day % 1000);
  const auto second = static_cast<unsigned>(in_day / 1000);
  // "yyyy-mm-dd  hh:mm:ss.mmm", the year with at least four digits (a file
  // time reaches the year 30828).
  char text[32];
  char* p = text;
  p = put_digits(p, static_cast<unsigned>(year), year < 10000 ? 4 : 5);
  *p++ = '-';
  p = put_digits(p, month, 2);
  *p++ = '-';
  p = put_digits(p, day, 2);
  *p++ = ' ';
  *p++ = ' ';
  p = put_digits(p, second / 3600, 2);
  *p++ = ':';
  p = put_digits(p, second / 60 % 60, 2);
  *p++ = ':';
  p = put_digits(p, second % 60, 2);
  *p++ = '.';
  p = put_digits(p, millisecond, 3);
  return std::string(text, static_cast<size_t>(p - text));
}

std::string GetFileDateString(const std::string& strFileName, int32_t nWhich) {
  if (nWhich < kCreationTime || nWhich > kCreationUnlessLater) return "";
  struct statx st;
  if (!stat_regular_file(strFileName, st)) return "";
  FileTime chosen;
  switch (nWhich) {
    case kCreationTime: chosen = birth_time(st); break;
    case kLastWriteTime: chosen = write_time(st); break;
    case kLastAccessTime: chosen = access_time(st); break;
    default: {
      const FileTime created = birth_time(st);
      const FileTime written = write_time(st);
      const bool use_written = !IsValidTime(created) || ticks_of(created) > ticks_of(written);
      chosen = use_written ? written : created;
    }
  }
  return file_time_text(chosen);
}

int64_t FileNodeStamps::size() const {
  if (!found_) raise_error(err::kFileNotFound);
  return size_;
}

FileNodeStamps read_file_node_stamps(const std::string& path) {
  struct statx st;
  if (!stat_regular_file(path, st)) return FileNodeStamps();
  return file_node_stamps_of(st);
}

FileNodeStamps file_node_stamps_of(const struct statx& st) {
  if (!is_regular(st)) return FileNodeStamps();
  return FileNodeStamps(file_time_text(birth_time(st)), file_time_text(write_time(st)),
                        static_cast<int64_t>(st.stx_size));
}

}  // namespace oxitems
