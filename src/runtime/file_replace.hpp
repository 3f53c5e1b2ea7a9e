// file_replace.hpp
//
// The one rule by which every output file is written: the command's --output
// and --log, StringToFile and the diagnostic file. What happens depends on the
// name and on what is at it (never following a link at the name itself):
//   - "/dev/stdout", "/dev/stderr", "/dev/fd/N" and "/proc/self/fd/N" (N
//     decimal) name descriptor 1, 2 or N: the text is written to that
//     descriptor itself, never by opening the name, so the shell's offset and
//     append mode hold; a descriptor not open for writing is refused;
//   - nothing, a regular file or a symbolic link: the text goes to a new
//     temporary file beside it (created exclusively, so nothing existing is
//     opened), which is flushed to disk and renamed over the name. A reader
//     never sees half a text, a failure leaves an earlier file as it was, and
//     a link is replaced, never followed. The result is a new file: a new one
//     gets 0666 less the umask, a replaced one keeps its permission bits
//     (mode & 0777); its owner is the process's user;
//   - a character device or a named pipe: opened for writing without
//     following a link and without waiting; it must still be the same kind of
//     file, owned by the process's user or by root. A pipe with no reader is
//     refused. The text is then written in place, as a shell redirection
//     would write it;
//   - a socket, a block device, a folder or anything else: refused.
// No file is created, renamed over or removed in a folder on a pseudo file
// system (devtmpfs, proc, sysfs, ...): only the in-place cases apply there.
//
// The private rule of the diagnostic file: its file is always 0600, and it is
// written in place only to the null device (character device 1,3); any other
// device, pipe or socket, also through a descriptor name, is refused.
//
// The text comes from a writer, a callback that writes it to the descriptor
// it is handed, so a long text can be written in pieces as it is made.
//
// Also the one mapping of a failed system call's errno to the runtime's file
// error numbers.
//
// Not for creating folders: the folder must exist (the callers make it).
// Thread rules: safe from several threads; temporary names never collide.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace oxitems {

// An OutputWriter writes the whole text to `fd` from its current position and
// answers false, with errno set, when a write fails.
using OutputWriter = std::function<bool(int fd)>;

// write_all writes every byte of `bytes` to `fd`, going on after a signal;
// false (errno set) on a failure.
bool write_all(int fd, std::string_view bytes);

// text_writer is the writer of a finished text; the text must outlive it.
OutputWriter text_writer(std::string_view bytes);

enum class OutputRule {
  kUsual,    // the rule above
  kPrivate,  // the diagnostic file's rule: mode 0600, in place only to the null device
};

struct OutputOptions {
  OutputRule rule = OutputRule::kUsual;
  // An open folder (O_PATH will do) that holds the file, used in place of
  // the path's folder; the caller has checked it and keeps it open. -1: the
  // path's folder, links followed.
  int folder = -1;
  // Told the temporary file's path once it exists and nullptr once it is
  // renamed or removed, so a signal handler can remove it. The text stays
  // valid until the next call.
  void (*temporary_file)(const char* path) = nullptr;
};

enum class OutputStatus {
  kWritten,       // the file (or descriptor) now holds exactly the text
  kCannotCreate,  // the folder cannot be opened or the temporary file not made
  kRefused,       // what is at the name cannot be written by the rule
  kWriteFailed,   // writing, syncing, closing or renaming failed; a replaced file is untouched
};

struct OutputResult {
  OutputStatus status = OutputStatus::kWritten;
  int error = 0;       // errno of the failing call; 0 when refused for what is at the name
  std::string reason;  // why it failed, for messages ("" when written)
  // Refused because a device, pipe or socket is at the name or behind the
  // descriptor (the diagnostic file's message box tells of these).
  bool device_refusal = false;
  bool written() const { return status == OutputStatus::kWritten; }
};

// output_descriptor returns the descriptor that `path` names by one of the
// descriptor texts above, or -1 when it is none of them.
int output_descriptor(std::string_view path);

// write_output writes the writer's text to `path` by the rule above.
OutputResult write_output(const std::string& path, const OutputWriter& writer, const OutputOptions& options = {});

// file_error_of_errno maps errno of a failed create, remove or rename to 58
// (exists), 76 (path not found), 70 (refused) or 75 (any other access error).
int32_t file_error_of_errno(int error);

}  // namespace oxitems
