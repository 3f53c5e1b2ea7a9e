// diagnostic_file.hpp
//
// Where and how the component keeps the diagnostic copy of an engine answer
// that does not parse. The location is a setting of the runtime layer, read
// from the environment at each write:
//   OXITEMS_DIAGNOSTIC_FILE when set and not empty; otherwise
//   $XDG_CACHE_HOME/oxitems/a.xml when XDG_CACHE_HOME is an absolute path;
//   otherwise ~/.cache/oxitems/a.xml ($HOME, else the user's home folder).
// The write makes missing folders with mode 0700; the folders it makes and
// the file's own folder are made and opened relative to their parent without
// following a link (links above the first folder it makes are followed), and
// the file's folder must belong to the process's user or to root and must not
// be writable by others. The file is written by the private output rule
// (file_replace.hpp): a new file of mode 0600 renamed over the name, so a
// symbolic link planted there is replaced, never followed; in place only to
// the null device.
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
// folder cannot be made or fails the check above, or a device (but the null
// device), pipe or socket is at its name, the message box shows "Error :"
// followed by the error's description and the result is false; other
// failures only give false. It never waits for a reader.
bool write_diagnostic_file(std::string_view text);

}  // namespace oxitems
