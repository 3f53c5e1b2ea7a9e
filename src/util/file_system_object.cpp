// file_system_object.cpp
//
// The file-system object over POSIX calls: existence by stat (links followed),
// folder creation by mkdir, deletion by unlink, and path splitting on "/".
// An object of another class, made by a factory the host registered, is
// reached through a wrapper that makes each call a call into host code.
#include "util/file_system_object.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <typeinfo>

#include "oxitems/class_registry.hpp"
#include "oxitems/error.hpp"
#include "runtime/file_replace.hpp"
#include "runtime/host_epoch.hpp"

namespace oxitems {

namespace {

// A path holding a NUL byte names nothing: the system would read only its start.
bool usable_path(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

bool stat_path(const std::string& path, struct stat& st) {
  return usable_path(path) && ::stat(path.c_str(), &st) == 0;
}

// strip_trailing_separators drops the separators at the end of `path`, except
// that a path made of separators only keeps one (the root).
std::string_view strip_trailing_separators(std::string_view path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.empty() ? path : path.substr(0, 1);
  return path.substr(0, end + 1);
}

}  // namespace

int64_t FileSystemObject::File::Size() const {
  struct stat st;
  if (!stat_path(path_, st) || !S_ISREG(st.st_mode)) raise_error(err::kFileNotFound);
  return static_cast<int64_t>(st.st_size);
}

bool FileSystemObject::FileExists(const std::string& path) const {
  struct stat st;
  return stat_path(path, st) && S_ISREG(st.st_mode);
}

bool FileSystemObject::FolderExists(const std::string& path) const {
  struct stat st;
  return stat_path(path, st) && S_ISDIR(st.st_mode);
}

void FileSystemObject::CreateFolder(const std::string& path) const {
  if (path.empty()) raise_error(err::kPathNotFound);
  if (!usable_path(path)) raise_error(err::kPathFileAccess);
  if (::mkdir(path.c_str(), 0777) != 0) raise_error(file_error_of_errno(errno));
}

void FileSystemObject::DeleteFile(const std::string& path, bool force) const {
  struct stat st;
  if (!stat_path(path, st) || !S_ISREG(st.st_mode)) raise_error(err::kFileNotFound);
  if (!force && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) raise_error(err::kPermissionDenied);
  if (::unlink(path.c_str()) != 0) {
    raise_error(errno == ENOENT ? err::kFileNotFound : file_error_of_errno(errno));
  }
}

std::string FileSystemObject::GetParentFolderName(const std::string& path) const {
  std::string_view p = strip_trailing_separators(path);
  size_t slash = p.find_last_of('/');
  if (slash == std::string_view::npos || p == "/") return "";
  std::string_view parent = strip_trailing_separators(p.substr(0, slash + 1));
  return std::string(parent);
}

std::string FileSystemObject::GetFileName(const std::string& path) const {
  std::string_view p = strip_trailing_separators(path);
  if (p == "/") return "";
  size_t slash = p.find_last_of('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

FileSystemObject::File FileSystemObject::GetFile(const std::string& path) const {
  if (!FileExists(path)) raise_error(err::kFileNotFound);
  return File(path);
}

namespace {

// A host's file-system object: every member runs as a call into host code,
// so the epoch moves around it.
class HostFileSystemObject : public FileSystemObject {
 public:
  explicit HostFileSystemObject(std::shared_ptr<FileSystemObject> host) : host_(std::move(host)) {}
  bool FileExists(const std::string& path) const override {
    return call_host([&] { return host_->FileExists(path); });
  }
  bool FolderExists(const std::string& path) const override {
    return call_host([&] { return host_->FolderExists(path); });
  }
  void CreateFolder(const std::string& path) const override {
    call_host([&] { host_->CreateFolder(path); });
  }
  void DeleteFile(const std::string& path, bool force) const override {
    call_host([&] { host_->DeleteFile(path, force); });
  }
  std::string GetParentFolderName(const std::string& path) const override {
    return call_host([&] { return host_->GetParentFolderName(path); });
  }
  std::string GetFileName(const std::string& path) const override {
    return call_host([&] { return host_->GetFileName(path); });
  }
  File GetFile(const std::string& path) const override {
    return call_host([&] { return host_->GetFile(path); });
  }

 private:
  std::shared_ptr<FileSystemObject> host_;
};

}  // namespace

std::shared_ptr<FileSystemObject> create_file_system_object() {
  auto object = std::dynamic_pointer_cast<FileSystemObject>(
      ClassRegistry::instance().create(kFileSystemObjectClass));
  if (!object) raise_error(err::kTypeMismatch);
  const FileSystemObject& made = *object;
  if (typeid(made) != typeid(FileSystemObject)) return std::make_shared<HostFileSystemObject>(std::move(object));
  return object;
}

}  // namespace oxitems
