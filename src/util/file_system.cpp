// file_system.cpp
//
// Folder creation prefix by prefix, and file writes through the runtime's
// output-file rule.
#include "util/file_system.hpp"

#include <sys/stat.h>

#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "runtime/file_replace.hpp"
#include "util/file_system_object.hpp"

namespace oxitems {

namespace {

bool is_network_path(const std::string& path) { return path.size() >= 2 && path[0] == '/' && path[1] == '/'; }

// is_read_only_file: a file that nobody may write, which a non-forced delete
// refuses and so is never replaced.
bool is_read_only_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

namespace UtilFileSystem {

bool CreatePath(const std::string& path, bool bDoErrMsg) {
  const auto fso = create_file_system_object();
  std::string p = path;
  if (p.empty() || p.back() != '/') p += '/';
  try {
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
      const std::string prefix = p.substr(0, slash + 1);
      if (prefix == "//") raise_error(err::kPathNotFound);  // a network root is no folder to make
      if (!fso->FolderExists(prefix)) fso->CreateFolder(prefix);
    }
  } catch (const Error& e) {
    if (e.number() != 0 && bDoErrMsg) show_message_box(std::string("Error :") + e.description());
    return false;
  }
  return true;
}

bool FileExists(const std::string& path) { return create_file_system_object()->FileExists(path); }

bool FolderExists(const std::string& path) { return create_file_system_object()->FolderExists(path); }

}  // namespace UtilFileSystem

namespace UtilStrings {

bool FileExistsL(const std::string& path) { return create_file_system_object()->FileExists(path); }

bool DeleteFileL(const std::string& path) {
  try {
    const auto fso = create_file_system_object();
    if (fso->FileExists(path)) fso->DeleteFile(path, false);
  } catch (const Error&) {
    return false;
  }
  return true;
}

bool CreatePathForFile(const std::string& sFile, bool bNetwork) {
  if (is_network_path(sFile) && !bNetwork) return false;
  const auto fso = create_file_system_object();
  const std::string parent = fso->GetParentFolderName(sFile);
  if (!fso->FolderExists(parent)) UtilFileSystem::CreatePath(parent, true);
  return fso->FolderExists(parent);
}

bool StringToFile(const std::string& sFile, std::string_view text) {
  try {
    CreatePathForFile(sFile, false);
  } catch (const Error&) {
    // as when the folder could not be made: the write below decides
  }
  try {
    if (FileExistsL(sFile) && is_read_only_file(sFile)) return false;
  } catch (const Error&) {
  }
  OutputResult result = write_output(sFile, text_writer(text));
  if (result.status == OutputStatus::kCannotCreate) {
    try {
      CreatePathForFile(sFile, true);
    } catch (const Error&) {
      return false;
    }
    result = write_output(sFile, text_writer(text));
  }
  return result.written();
}

}  // namespace UtilStrings

}  // namespace oxitems
