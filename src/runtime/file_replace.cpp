// file_replace.cpp
//
// Exclusive temporary file, full write, fsync, close, rename over the name.
#include "runtime/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "oxitems/error.hpp"

namespace oxitems {

namespace {

constexpr int kNameAttempts = 64;

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// temporary_name makes a hidden name that no other call of this process or of
// another process uses at the same time (pid, a counter and the clock).
std::string temporary_name(const std::string& folder) {
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char name[96];
  std::snprintf(name, sizeof name, "/.oxitems-%ld-%llu-%lld.tmp", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(counter.fetch_add(1)),
                static_cast<long long>(now.tv_nsec));
  return folder + name;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

ReplaceResult replace_file(const std::string& path, std::string_view bytes, ReplaceMode mode) {
  if (path.empty() || path.back() == '/' || path.find('\0') != std::string::npos)
    return ReplaceResult::kCannotCreate;
  const std::string folder = folder_of(path);
  const mode_t create_mode = mode == ReplaceMode::kPrivate ? 0600 : 0666;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    temp = temporary_name(folder);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return ReplaceResult::kCannotCreate;

  bool ok = (mode != ReplaceMode::kPrivate || ::fchmod(fd, 0600) == 0) && write_all(fd, bytes) &&
            ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return ReplaceResult::kWriteFailed;
  }
  return ReplaceResult::kReplaced;
}

int32_t file_error_of_errno(int error) {
  switch (error) {
    case EEXIST: return err::kFileAlreadyExists;
    case ENOENT:
    case ENOTDIR: return err::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return err::kPermissionDenied;
    default: return err::kPathFileAccess;
  }
}

}  // namespace oxitems
