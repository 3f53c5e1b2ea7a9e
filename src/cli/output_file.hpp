// output_file.hpp
//
// Writes the list to its --output file so that no reader ever sees half a
// list: the text goes to a new temporary file in the same folder, which is
// flushed to disk and then renamed over the target. The file gets mode 0666
// less the umask, as a file the shell makes would. A failure removes the
// temporary file and leaves an earlier target as it was.
//
// While the temporary file exists its name is registered with the signal
// handlers, so a second Ctrl-C removes it too.
//
// Failures throw oxitems::Error 75 with the source "oxitems" and a
// description naming the file and the system's reason. Thread rules: main
// thread of the command only.
#pragma once

#include <string>

namespace oxitems::cli {

void write_output_file(const std::string& path, const std::string& text);

}  // namespace oxitems::cli
