// diagnostic_file.cpp
//
// The diagnostic file's location from the environment, its private folders
// (made and opened without following links), and its write by the private
// output rule.
#include "runtime/diagnostic_file.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "runtime/file_replace.hpp"
#include "runtime/unique_fd.hpp"

namespace oxitems {

namespace {

constexpr const char* kFolderName = "/oxitems";
constexpr const char* kFileName = "/a.xml";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string home_folder() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return "";
}

std::vector<std::string> parts_of(const std::string& folder) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < folder.size();) {
    const size_t slash = std::min(folder.find('/', at), folder.size());
    if (slash > at) parts.push_back(folder.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// open_below opens the folder `name` in `parent` without following a link;
// a name that holds something else raises 58, as a folder that cannot be made.
int open_below(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) raise_error(errno == ENOTDIR || errno == ELOOP ? err::kFileAlreadyExists : file_error_of_errno(errno));
  return fd;
}

// open_private_folder makes every missing folder of `folder`, from the top
// down, with mode 0700, and opens the folder itself. Links above the first
// folder it makes are followed; that folder and every one below it, and the
// folder itself, are made and opened relative to their parent without
// following a link. The folder must belong to the process's user or to root
// and must not be writable by others. The first failure raises the runtime's
// file error.
int open_private_folder(const std::string& folder) {
  const std::vector<std::string> parts = parts_of(folder);
  std::string prefix = !folder.empty() && folder.front() == '/' ? "/" : ".";
  size_t kept = 0;
  for (; kept + 1 < parts.size(); ++kept) {
    const std::string next = (prefix == "/" ? prefix : prefix + "/") + parts[kept];
    struct stat st {};
    if (::stat(next.c_str(), &st) != 0) {
      if (errno == ENOENT) break;
      raise_error(file_error_of_errno(errno));
    }
    if (!S_ISDIR(st.st_mode)) raise_error(err::kFileAlreadyExists);  // something that is no folder holds the name
    prefix = next;
  }
  UniqueFd current(::open(prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) raise_error(file_error_of_errno(errno));
  for (size_t at = kept; at < parts.size(); ++at) {
    if (::mkdirat(current.get(), parts[at].c_str(), 0700) != 0 && errno != EEXIST)
      raise_error(file_error_of_errno(errno));
    current.reset(open_below(current.get(), parts[at]));
  }
  struct stat st {};
  if (::fstat(current.get(), &st) != 0) raise_error(file_error_of_errno(errno));
  if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & S_IWOTH) != 0) raise_error(err::kPathFileAccess);
  return current.release();
}

}  // namespace

std::string diagnostic_file_path() {
  std::string path = environment(kDiagnosticFileVariable);
  if (!path.empty()) return path;
  std::string cache = environment("XDG_CACHE_HOME");
  if (cache.empty() || cache.front() != '/') {
    const std::string home = home_folder();
    if (home.empty()) return "";
    cache = home + "/.cache";
  }
  return cache + kFolderName + kFileName;
}

bool write_diagnostic_file(std::string_view text) {
  const std::string path = diagnostic_file_path();
  OutputOptions options;
  options.rule = OutputRule::kPrivate;
  UniqueFd folder;
  if (output_descriptor(path) < 0) {
    try {
      if (path.empty() || path.back() == '/') raise_error(err::kPathNotFound);
      const size_t slash = path.find_last_of('/');
      folder.reset(open_private_folder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash)));
    } catch (const Error& e) {
      show_message_box(std::string("Error :") + e.description());
      return false;
    }
    options.folder = folder.get();
  }
  const OutputResult result = write_output(path, text_writer(text), options);
  if (result.device_refusal) show_message_box(std::string("Error :") + standard_description(err::kPathFileAccess));
  return result.written();
}

}  // namespace oxitems
