// output_file.cpp
//
// The --output writer of the oxitems command (see output_file.hpp).
#include "cli/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/signals.hpp"
#include "oxitems/error.hpp"

namespace oxitems::cli {

namespace {

constexpr const char* kSource = "oxitems";

[[noreturn]] void fail(const std::string& path, int error_number) {
  throw Error(err::kPathFileAccess, kSource, "cannot write " + path + ": " + std::strerror(error_number));
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    set_abandon_file(nullptr);
    if (!kept_) unlink(path_.c_str());
  }
  void keep() { kept_ = true; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace

void write_output_file(const std::string& path, const std::string& text) {
  if (name_of(path).empty()) fail(path, EISDIR);
  std::string pattern = folder_of(path) + "/." + name_of(path) + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) fail(path, errno);
  TemporaryFile temporary(buffer.data());
  set_abandon_file(temporary.path().c_str());
  const bool written = fchmod(fd, file_mode()) == 0 && write_all(fd, text) && fsync(fd) == 0;
  const int write_error = errno;
  if (close(fd) != 0 && written) fail(path, errno);
  if (!written) fail(path, write_error);
  if (rename(temporary.path().c_str(), path.c_str()) != 0) fail(path, errno);
  temporary.keep();
}

}  // namespace oxitems::cli
