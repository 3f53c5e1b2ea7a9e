// output_file.cpp
//
// The --output and --log writer of the oxitems command (see output_file.hpp).
#include "cli/output_file.hpp"

#include "cli/signals.hpp"
#include "oxitems/error.hpp"

namespace oxitems::cli {

void write_output_file(const std::string& path, const OutputWriter& writer) {
  OutputOptions options;
  options.temporary_file = set_abandon_file;
  const OutputResult result = write_output(path, writer, options);
  if (!result.written()) throw Error(err::kPathFileAccess, "oxitems", "cannot write " + path + ": " + result.reason);
}

}  // namespace oxitems::cli
