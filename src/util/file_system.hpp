// file_system.hpp
//
// The component's free file-system operations, in two modules:
//   UtilFileSystem: CreatePath, FileExists, FolderExists;
//   UtilStrings: FileExistsL, DeleteFileL, CreatePathForFile, StringToFile.
// Every question and change goes through a file-system object made anew for
// the call (create_file_system_object), so a test may register its own.
// Paths use "/" only; a path beginning with "//" is a network path.
//
// Not for the diagnostic file (write_diagnostic_file in runtime/ keeps its
// private modes). Thread rules: no state; the message box of CreatePath goes
// through the calling thread's hook.
#pragma once

#include <string>
#include <string_view>

namespace oxitems {

namespace UtilFileSystem {

// CreatePath makes every missing folder of `path`, from the top down, and
// answers yes when all of them exist afterwards. It raises nothing after the
// file-system object is made: on a failure it answers no and, when
// `bDoErrMsg`, shows the message box "Error :" followed by the description.
// Folders made before the failing one stay. "//" is a network root that names
// no folder here, so a network path always fails.
bool CreatePath(const std::string& path, bool bDoErrMsg);

// FileExists / FolderExists pass the file-system object's answer on.
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

}  // namespace UtilFileSystem

namespace UtilStrings {

// FileExistsL behaves as UtilFileSystem::FileExists.
bool FileExistsL(const std::string& path);

// DeleteFileL removes the file when there is one (not forced: a read-only
// file stays and the answer is no); no on any error, yes for a missing file.
bool DeleteFileL(const std::string& path);

// CreatePathForFile makes the folder that holds `sFile` when missing (with the
// message box of CreatePath on failure) and answers whether it exists
// afterwards. A network path answers no without any file-system call unless
// `bNetwork`. Errors of the file-system object reach the caller.
bool CreatePathForFile(const std::string& sFile, bool bNetwork);

// StringToFile writes the UTF-8 bytes of `text` (no byte-order mark) to
// `sFile` by the runtime's output-file rule (file_replace.hpp), making its
// folder when missing. A file is replaced through a temporary file in that
// folder that is renamed over it, so a failure never leaves a half-written
// file in its place and a link at the name is replaced, not followed. A new
// file gets 0666 less the umask, a replaced one keeps its permission bits; a
// device or pipe is written in place. A read-only file is not replaced.
// Answers yes only when the file now holds the text; never raises.
bool StringToFile(const std::string& sFile, std::string_view text);

}  // namespace UtilStrings

}  // namespace oxitems
