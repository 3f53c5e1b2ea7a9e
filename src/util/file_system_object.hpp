// file_system_object.hpp
//
// The file-system object that the component creates anew for each file-system
// question, by the class name "Scripting.FileSystemObject", with Linux meanings:
// a file is a regular file or a symbolic link to one; a folder is a directory
// or a link to one; "/" is the only separator ("\" is an ordinary character of
// a Linux name).
//
// Path splitting drops trailing separators first, except for the root:
// GetParentFolderName("/a/b/") is "/a", GetFileName("/a/b/") is "b",
// GetFileName("/") = GetParentFolderName("/") = GetParentFolderName("a") = "",
// GetParentFolderName("/a.tif") is "/".
//
// Failures raise oxitems::Error with the default source (53 file not found,
// 58 already exists, 70 permission denied, 75 path/file access error, 76 path
// not found). Holds no state: every answer is read from the file system at the
// call, so one object may be used from several threads at once. The members are
// virtual so that a test may register a subclass under the class name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "oxitems/object.hpp"

namespace oxitems {

inline constexpr const char* kFileSystemObjectClass = "Scripting.FileSystemObject";

class FileSystemObject : public virtual Object {
 public:
  // A file as GetFile returns it.
  class File {
   public:
    explicit File(std::string path) : path_(std::move(path)) {}
    // Size returns the file's size in bytes, read at the call; 53 when it is gone.
    int64_t Size() const;
    const std::string& Path() const { return path_; }

   private:
    std::string path_;
  };

  ~FileSystemObject() override = default;

  // FileExists: yes for a regular file or a link to one; "" and folders give no.
  virtual bool FileExists(const std::string& path) const;
  // FolderExists: yes for a directory or a link to one.
  virtual bool FolderExists(const std::string& path) const;
  // CreateFolder makes one folder; 58 when something of that name exists, 76
  // when its parent is missing, 70/75 for other refusals.
  virtual void CreateFolder(const std::string& path) const;
  // DeleteFile removes a file; 53 when there is none. Without `force` a file
  // the caller may not write (no write bit for anyone) is refused with 70.
  virtual void DeleteFile(const std::string& path, bool force = false) const;
  virtual std::string GetParentFolderName(const std::string& path) const;
  virtual std::string GetFileName(const std::string& path) const;
  // GetFile returns the file of `path`; 53 when no file has that path.
  virtual File GetFile(const std::string& path) const;
};

// create_file_system_object makes a new file-system object through the class
// registry (so a test may register its own under the class name). A class
// registered under that name that is no file-system object fails with 13; an
// object of another class than this one is the host's, handed out behind a
// wrapper that makes each of its calls a call into host code.
std::shared_ptr<FileSystemObject> create_file_system_object();

}  // namespace oxitems
