// main.cpp
//
// The oxitems command: configures an OxItems from the --config value as it
// stands (XML text, or the name of a configuration file; an empty
// configuration document when none is given), builds the list of SOURCE and
// writes the XML text to standard output or the --output file; --log writes
// the build's log. Errors print "oxitems: error N (SOURCE): DESCRIPTION" on
// standard error and exit 1; bad usage exits 2 with a short usage text.
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "oxitems/error.hpp"
#include "oxitems/oxitems.hpp"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr const char* kCommandSource = "oxitems";

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw oxitems::Error(oxitems::err::kPathFileAccess, kCommandSource, "cannot write " + path);
}

int run(const oxitems::cli::CommandLine& line) {
  auto items = std::make_shared<oxitems::OxItems>();
  std::string list;
  try {
    items->ConfigureFromXml(line.config);
    list = items->BuildList(line.source, line.grouping);
  } catch (...) {
    // The log of a failed build still tells how far it got.
    if (!line.log.empty()) write_file(line.log, items->Log());
    throw;
  }
  if (!line.log.empty()) write_file(line.log, items->Log());
  if (line.output.empty()) {
    std::cout << list << '\n';
    std::cout.flush();
    if (!std::cout) throw oxitems::Error(oxitems::err::kPathFileAccess, kCommandSource, "cannot write the output");
  } else {
    write_file(line.output, list);
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string problem;
  const auto line = oxitems::cli::parse_command_line(arguments, problem);
  if (!line) {
    std::cerr << "oxitems: " << problem << '\n' << oxitems::cli::usage_text();
    return kExitUsage;
  }
  if (line->help) {
    std::cout << oxitems::cli::usage_text();
    return kExitOk;
  }
  if (line->version) {
    std::cout << "oxitems " << OXITEMS_VERSION << '\n';
    return kExitOk;
  }
  try {
    return run(*line);
  } catch (const oxitems::Error& e) {
    std::cerr << "oxitems: error " << e.number() << " (" << e.source() << "): " << e.description() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "oxitems: error " << oxitems::err::kInvalidArgument << " (" << kCommandSource << "): " << e.what()
              << '\n';
  }
  return kExitError;
}
