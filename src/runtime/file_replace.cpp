// file_replace.cpp
//
// The output-file rule (see file_replace.hpp): descriptor names, replacement
// through a temporary file and a rename, devices and pipes in place.
#include "runtime/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

#include "oxitems/error.hpp"
#include "runtime/pseudo_file_system.hpp"
#include "runtime/unique_fd.hpp"

namespace oxitems {

namespace {

constexpr int kNameAttempts = 64;

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// temporary_name makes a hidden name that no other call of this process or of
// another process uses at the same time (pid, a counter and the clock).
std::string temporary_name() {
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char name[96];
  std::snprintf(name, sizeof name, ".oxitems-%ld-%llu-%lld.tmp", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(counter.fetch_add(1)), static_cast<long long>(now.tv_nsec));
  return name;
}

OutputResult failure(OutputStatus status, int error, std::string reason = {}) {
  OutputResult r;
  r.status = status;
  r.error = error;
  r.reason = reason.empty() ? std::string(std::strerror(error)) : std::move(reason);
  return r;
}

OutputResult refusal(std::string reason, bool device = false) {
  OutputResult r;
  r.status = OutputStatus::kRefused;
  r.reason = std::move(reason);
  r.device_refusal = device;
  return r;
}

bool is_null_device(const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3); }

bool owned_by_us_or_root(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// The temporary file of a replacement: announced to the options' hook while
// it exists, removed unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(int folder, std::string name, std::string path, void (*hook)(const char*))
      : folder_(folder), name_(std::move(name)), path_(std::move(path)), hook_(hook) {
    if (hook_) hook_(path_.c_str());
  }
  // Removed before the hook forgets it, so a signal between the two finds
  // nothing left to remove rather than a file it no longer knows of.
  ~TemporaryFile() {
    if (!kept_) ::unlinkat(folder_, name_.c_str(), 0);
    if (hook_) hook_(nullptr);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void keep() { kept_ = true; }

 private:
  int folder_;
  std::string name_;
  std::string path_;
  void (*hook_)(const char*);
  bool kept_ = false;
};

// write_to_descriptor writes to a descriptor that a descriptor name gave.
OutputResult write_to_descriptor(int fd, const OutputWriter& writer, const OutputOptions& options) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
    return refusal("descriptor " + std::to_string(fd) + " is not open for writing");
  if (options.rule == OutputRule::kPrivate) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !is_null_device(st))
      return refusal("descriptor " + std::to_string(fd) + " is not the null device", true);
  }
  if (!writer(fd)) return failure(OutputStatus::kWriteFailed, errno);
  return {};
}

// write_in_place writes to the character device or named pipe `name`, whose
// lstat is `seen`.
OutputResult write_in_place(int folder, const std::string& name, const struct stat& seen, const OutputWriter& writer,
                            const OutputOptions& options) {
  if (options.rule == OutputRule::kPrivate && !is_null_device(seen))
    return refusal("a device or pipe other than the null device", true);
  UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENXIO && S_ISFIFO(seen.st_mode)) return refusal("no process reads the named pipe", true);
    return failure(OutputStatus::kCannotCreate, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failure(OutputStatus::kCannotCreate, errno);
  if ((st.st_mode & S_IFMT) != (seen.st_mode & S_IFMT) || st.st_rdev != seen.st_rdev)
    return refusal("it changed while it was opened", true);
  if (!owned_by_us_or_root(st)) return refusal("the device or pipe belongs to another user", true);
  // Opened without waiting; written as to standard output, waiting for a slow reader.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return failure(OutputStatus::kWriteFailed, errno);
  const bool written = writer(fd.get());
  const int write_error = errno;
  if (!fd.close() && written) return failure(OutputStatus::kWriteFailed, errno);
  if (!written) return failure(OutputStatus::kWriteFailed, write_error);
  return {};
}

// replace writes a temporary file in `folder` and renames it over `name`;
// `seen` is the lstat of what is there, null when nothing is.
OutputResult replace(int folder, const std::string& path, const std::string& name, const struct stat* seen,
                     const OutputWriter& writer, const OutputOptions& options) {
  if (is_pseudo_file_system_fd(folder))
    return refusal("no file is made or replaced in a folder on a pseudo file system");
  // The bits to give the new file: its own when replacing a regular file,
  // 0600 for the private rule; otherwise 0666 less the umask, which the
  // creation applies.
  const bool keeps_mode = seen && S_ISREG(seen->st_mode);
  const bool sets_mode = keeps_mode || options.rule == OutputRule::kPrivate;
  const mode_t final_mode = options.rule == OutputRule::kPrivate ? 0600 : keeps_mode ? (seen->st_mode & 0777) : 0;
  std::string temp;
  int created = -1;
  for (int attempt = 0; attempt < kNameAttempts && created < 0; ++attempt) {
    temp = temporary_name();
    created = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       sets_mode ? 0600 : 0666);
    if (created < 0 && errno != EEXIST) break;
  }
  if (created < 0) return failure(OutputStatus::kCannotCreate, errno);
  UniqueFd fd(created);
  const std::string folder_text = folder_of(path);
  TemporaryFile temporary(folder, temp, (folder_text == "/" ? "/" : folder_text + "/") + temp, options.temporary_file);

  bool ok = writer(fd.get()) && (!sets_mode || ::fchmod(fd.get(), final_mode) == 0) && ::fsync(fd.get()) == 0;
  int error = errno;
  if (!fd.close() && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) return failure(OutputStatus::kWriteFailed, error);
  temporary.keep();
  return {};
}

OutputResult write_in_folder(int folder, const std::string& path, const OutputWriter& writer,
                             const OutputOptions& options) {
  const std::string name = name_of(path);
  if (name.empty() || name == "." || name == "..") return failure(OutputStatus::kCannotCreate, EISDIR);
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return failure(OutputStatus::kCannotCreate, errno);
    return replace(folder, path, name, nullptr, writer, options);
  }
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return replace(folder, path, name, &st, writer, options);
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return write_in_place(folder, name, st, writer, options);
  if (S_ISDIR(st.st_mode)) return failure(OutputStatus::kRefused, EISDIR);
  return refusal(S_ISSOCK(st.st_mode) ? "a socket is no file to write"
                 : S_ISBLK(st.st_mode) ? "a block device is never written"
                                       : "no file that can be written",
                 S_ISSOCK(st.st_mode) || S_ISBLK(st.st_mode));
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

OutputWriter text_writer(std::string_view bytes) {
  return [bytes](int fd) { return write_all(fd, bytes); };
}

int output_descriptor(std::string_view path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (path.substr(0, prefix.size()) != prefix) continue;
    const std::string_view digits = path.substr(prefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return -1;
    int fd = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    return error == std::errc() && end == digits.data() + digits.size() ? fd : -1;
  }
  return -1;
}

OutputResult write_output(const std::string& path, const OutputWriter& writer, const OutputOptions& options) {
  if (path.empty() || path.find('\0') != std::string::npos) return failure(OutputStatus::kCannotCreate, ENOENT);
  if (const int fd = output_descriptor(path); fd >= 0) return write_to_descriptor(fd, writer, options);
  if (options.folder >= 0) return write_in_folder(options.folder, path, writer, options);
  const UniqueFd folder(::open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return failure(OutputStatus::kCannotCreate, errno);
  return write_in_folder(folder.get(), path, writer, options);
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
