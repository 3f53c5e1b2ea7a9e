// diagnostic_file.hpp
//
// Where and how the component keeps the diagnostic copy of an engine answer
// that does not parse. The location is a setting of the runtime layer, read
// from the environment at each write:
//   OXITEMS_DIAGNOSTIC_FILE when set and not empty; otherwise
//   $XDG_CACHE_HOME/oxitems/a.xml when XDG_CACHE_HOME is an absolute path;
//   otherwise ~/.cache/oxitems/a.xml ($HOME, else the user's home folder).
// The write makes missing folders with mode 0700 and replaces the file through
// a temporary file of mode 0600 in its folder, so a symbolic link planted at
// the file's name is replaced, never followed.
//
// Not for other files: StringToFile writes those with the usual mode.
// Thread rules: no state of its own; the message box goes through the calling
// thread's hook.
#pragma once

#include <string>
#include <string_view>

namespace oxitems {

inline constexpr const char* kDiagnosticFileVariable = "OXITEMS_DIAGNOSTIC_FILE";

// diagnostic_file_path returns the diagnostic file's path from the current
// environment, or "" when no home folder can be found.
std::string diagnostic_file_path();

// write_diagnostic_file writes `text` (UTF-8, no byte-order mark) to the
// diagnostic file and tells whether it now holds exactly that text. When its
// folder cannot be made, the message box shows "Error :" followed by the
// error's description and the result is false; other failures only give false.
bool write_diagnostic_file(std::string_view text);

}  // namespace oxitems
