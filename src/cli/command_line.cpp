// command_line.cpp
//
// Parsing of the oxitems command's arguments.
#include "cli/command_line.hpp"

#include <string_view>

namespace oxitems::cli {

namespace {

// Turns the argument list into a CommandLine in one pass from left to right, without touching
// files or the component. An argument is taken as the source, as an early exit for help or
// version, or as an option whose value is copied through a pointer into the matching field.
// Grouping words go through a small table first, since that field is an enum and not text. The
// first mistake ends the pass with nullopt and a message in problem, which is left untouched on
// success.
struct GroupingName {
  const char* name;
  EGrouping grouping;
};

constexpr GroupingName kGroupings[] = {
    {"raw", EGrouping::Raw}, {"image", EGrouping::Image}, {"file", EGrouping::File}, {"check", EGrouping::Check}};

// Matches letter case exactly, so "Check" is refused; grouping keeps its earlier value when
// nothing matches.
bool parse_grouping(const std::string& text, EGrouping& grouping) {
  for (const GroupingName& g : kGroupings) {
    if (text == g.name) {
      grouping = g.grouping;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* usage_text() {
  return "usage: oxitems [--config FILE-OR-XML] [--grouping raw|image|file|check]\n"
         "               [--output FILE] [--log FILE] SOURCE\n"
         "Builds the image list of SOURCE (a folder tree or a file) and writes its XML.\n";
}

std::optional<CommandLine> parse_command_line(const std::vector<std::string>& arguments, std::string& problem) {
  CommandLine line;
  bool have_source = false;
  bool options_done = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // An argument with a single dash, such as "-x", and an empty one both count as the source.
    if (options_done || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (have_source) {
        problem = "more than one SOURCE given";
        return std::nullopt;
      }
      line.source = arg;
      have_source = true;
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Returns at once, so no source is needed and later arguments are not read; a mistake earlier
    // in the list is still reported first.
    if (arg == "--help") {
      line.help = true;
      return line;
    }
    if (arg == "--version") {
      line.version = true;
      return line;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Splits at the first "=" alone, so a value may hold further ones. "--log=" gives an empty
    // value that is present, and the next argument is not taken for it.
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    std::string* target = nullptr;
    std::string grouping_text;
    if (name == "--config") {
      target = &line.config;
    } else if (name == "--output") {
      target = &line.output;
    } else if (name == "--log") {
      target = &line.log;
    } else if (name == "--grouping") {
      target = &grouping_text;
    } else {
      problem = "unknown option " + name;
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 >= arguments.size()) {
        problem = name + " needs a value";
        return std::nullopt;
      }
      // Takes the next argument whatever it looks like, even one that begins with "--", and steps
      // past it so that the loop does not read it again.
      value = arguments[++i];
    }
    *target = *value;
    if (target == &grouping_text && !parse_grouping(grouping_text, line.grouping)) {
      problem = "unknown grouping " + grouping_text;
      return std::nullopt;
    }
  }
  if (!have_source) {
    problem = "no SOURCE given";
    return std::nullopt;
  }
  return line;
}

}  // namespace oxitems::cli
