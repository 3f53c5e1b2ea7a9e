// command_line.hpp
//
// The arguments of the oxitems command:
//   oxitems [--config FILE-OR-XML] [--grouping raw|image|file|check]
//           [--output FILE] [--log FILE] SOURCE
// Each option may also be written --name=value; "--" ends the options.
//
// Not for running anything: main.cpp configures, builds and prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "oxitems/oxitems.hpp"

namespace oxitems::cli {

struct CommandLine {
  std::string config = "<OxItems/>";  // XML text or a configuration file name
  EGrouping grouping = EGrouping::Image;
  std::string output;  // "" for standard output
  std::string log;     // "" for no log file
  std::string source;
  bool help = false;
  bool version = false;
};

// parse_command_line reads the arguments after the program name; nullopt
// with `problem` set for bad usage.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& arguments, std::string& problem);

// usage_text is the short usage shown for bad usage and --help.
const char* usage_text();

}  // namespace oxitems::cli
