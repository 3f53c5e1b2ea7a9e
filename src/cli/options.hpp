// options.hpp
//
// The command line of the oxitems command: what the arguments ask for
// (parse_options), the configuration text they make together with --config
// (configuration_text), and the help text. Parsing only; nothing here builds
// a list, writes a file or touches the terminal.
//
// Ownership: plain values. Thread rules: none.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oxitems::cli {

enum class ProgressMode { kAuto, kOn, kOff };

struct CliOptions {
  std::string source;
  bool has_config = false;
  std::string config;  // --config: a file name or XML text
  // Configuration elements to append, in the order given: element name, text.
  std::vector<std::pair<std::string, std::string>> elements;
  // InfoFlags attributes to set, in the order given: attribute name, "-1" or "0".
  std::vector<std::pair<std::string, std::string>> switches;
  int32_t grouping = 1;  // Image
  std::string list_name;
  std::string output;  // "" writes to standard output
  std::string log;     // --log: the build's log goes to this file ("" none)
  bool pretty = false;
  ProgressMode progress = ProgressMode::kAuto;
  bool help = false;
  bool version = false;
};

struct ParseOutcome {
  bool ok = false;
  std::string message;  // why the command line was refused
  CliOptions options;
};

// parse_options reads argv[1..argc-1]. Options take their value as the next
// argument or after "="; "--" ends the options. Exactly one source is needed
// unless --help or --version is given.
ParseOutcome parse_options(int argc, const char* const* argv);

// configuration_text returns the configuration XML for the options: the
// --config document (loaded the way the component loads one, so its errors
// are the component's: 1 for a missing file, 4002 for XML that is not
// well-formed) or a new one, with one element appended under the root per
// element option and the switches set on the first InfoFlags element (made
// under the root when there is none). Without --config the document is a new
// "OxItems" root, so that the object is always configured (defaults when no
// option is given). Throws oxitems::Error.
std::string configuration_text(const CliOptions& options);

// help_text is the text of --help; usage_line the line shown with a usage error.
const char* help_text();
const char* usage_line();

}  // namespace oxitems::cli
