// diagnostic_file.cpp
//
// The diagnostic file's location from the environment, its private folders,
// and its safe replacement.
#include "runtime/diagnostic_file.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "runtime/file_replace.hpp"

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

// make_private_folders makes every missing folder of `folder`, from the top
// down, with mode 0700; the first failure raises the runtime's file error.
void make_private_folders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string prefix = folder.substr(0, at);
    struct stat st;
    if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) raise_error(file_error_of_errno(errno));
    if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      raise_error(err::kFileAlreadyExists);  // something that is no folder holds the name
    }
  }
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
  try {
    if (path.empty() || path.back() == '/') raise_error(err::kPathNotFound);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash != 0) make_private_folders(path.substr(0, slash));
  } catch (const Error& e) {
    show_message_box(std::string("Error :") + e.description());
    return false;
  }
  return replace_file(path, text, ReplaceMode::kPrivate) == ReplaceResult::kReplaced;
}

}  // namespace oxitems
