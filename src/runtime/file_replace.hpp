// file_replace.hpp
//
// Replaces a file's contents without ever exposing a half-written file and
// without following a symbolic link planted at the file's name: the bytes go
// to a new temporary file (created exclusively, so nothing existing is opened)
// in the same folder, which is then renamed over the old name. Also the one
// mapping of a failed system call's errno to the runtime's file error numbers.
//
// Not for creating folders: the folder must exist (the callers make it).
// Thread rules: safe from several threads; temporary names never collide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oxitems {

enum class ReplaceResult {
  kReplaced,       // the file now holds exactly the bytes
  kCannotCreate,   // the temporary file could not be created (folder missing, refused, no name)
  kWriteFailed,    // writing, syncing, closing or renaming failed; the old file is untouched
};

enum class ReplaceMode {
  kUsual,    // 0666 less the process umask, as a newly created file gets
  kPrivate,  // exactly 0600, whatever the umask
};

// replace_file writes `bytes` to `path` the safe way described above. The
// temporary file is removed whenever the replacement fails.
ReplaceResult replace_file(const std::string& path, std::string_view bytes, ReplaceMode mode);

// file_error_of_errno maps errno of a failed create, remove or rename to 58
// (exists), 76 (path not found), 70 (refused) or 75 (any other access error).
int32_t file_error_of_errno(int error);

}  // namespace oxitems
