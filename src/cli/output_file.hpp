// output_file.hpp
//
// Writes the list or the log to its --output or --log file by the runtime's
// output-file rule (runtime/file_replace.hpp): a descriptor name is written
// to that descriptor; a missing or regular file (or a link) is replaced
// through a temporary file beside it and a rename, so no reader ever sees
// half a list and a failure leaves an earlier file as it was; a character
// device or named pipe is written in place as a shell redirection would.
//
// While the temporary file exists its name is registered with the signal
// handlers, so a second Ctrl-C removes it too.
//
// Failures throw oxitems::Error 75 with the source "oxitems" and a
// description naming the file and the reason. Thread rules: main thread of
// the command only.
#pragma once

#include <string>
#include <string_view>

#include "runtime/file_replace.hpp"

namespace oxitems::cli {

void write_output_file(const std::string& path, const OutputWriter& writer);

inline void write_output_file(const std::string& path, std::string_view text) {
  write_output_file(path, text_writer(text));
}

}  // namespace oxitems::cli
