// options.cpp
//
// Argument parsing of the oxitems command and the configuration document its
// options make.
#include "cli/options.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "oxitems/error.hpp"
#include "runtime/text.hpp"
#include "util/xml_document.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems::cli {

namespace {

// Options that add one configuration element each; repeated ones add one
// element per use, which the component joins with ";".
struct ElementOption {
  // Spelled with its dashes, since it is compared with the whole option name.
  const char* option;
  const char* element;
};
// A row added here is enough for the parser to accept a new element option with a value; the help
// text is kept separately.
constexpr ElementOption kElementOptions[] = {
    {"--include", "IncludeFiles"}, {"--exclude", "ExcludeFiles"}, {"--pages", "PageFilters"},
    {"--bpp", "BppFilters"},       {"--levels", "SubDirLevels"},  {"--front-rear", "FrontRearMatch"},
};

// Switches of the InfoFlags element: --NAME sets the attribute to "-1",
// --no-NAME to "0".
struct SwitchOption {
  // Held without "--" or "no-". A name that itself began with "no-" could never match, because the
  // lookup strips that prefix first.
  const char* name;
  const char* attribute;
};
constexpr SwitchOption kSwitchOptions[] = {
    {"tiff-info", "TiffInfo"}, {"file-info", "FileInfo"},         {"folders", "Folders"},
    {"icl-info", "IclInfo"},   {"icl-item-info", "IclItemInfo"}, {"icl-image-info", "IclImageInfo"},
    {"time-info", "TimeInfo"},
};

struct GroupingName {
  const char* name;
  // Must equal the number of the matching EGrouping value, because the build casts this integer
  // straight to that enum.
  int32_t value;
};
constexpr GroupingName kGroupings[] = {{"raw", 0}, {"image", 1}, {"file", 2}, {"check", 3}};

constexpr const char* kNewConfigurationRoot = "OxItems";
constexpr const char* kInfoFlags = "InfoFlags";

// Accepts the name in any letter case or the plain number: "Check" and "3" both give 3, while "03"
// is refused. On failure out is unchanged.
bool parse_grouping(std::string_view text, int32_t& out) {
  for (const GroupingName& g : kGroupings) {
    if (text::equals_no_case(text, g.name) || text == std::to_string(g.value)) {
      out = g.value;
      return true;
    }
  }
  return false;
}

// The pointer returned leads into the constant table, so it stays valid for the whole run; null
// means the name is no element option.
const ElementOption* element_option(std::string_view name) {
  for (const ElementOption& e : kElementOptions)
    if (name == e.option) return &e;
  return nullptr;
}

// switch_option finds --NAME or --no-NAME; `on` tells which.
const SwitchOption* switch_option(std::string_view name, bool& on) {
  // substr cuts to the length there is, so names shorter than two characters are refused here,
  // before remove_prefix could run past their end.
  if (name.substr(0, 2) != "--") return nullptr;
  name.remove_prefix(2);
  // "--no-folders" becomes "no-folders", then on is false and "folders" is looked up. on is also
  // changed when nothing is found, as for "--no-progress", so it means something only with a
  // non-null result.
  on = name.substr(0, 3) != "no-";
  if (!on) name.remove_prefix(3);
  for (const SwitchOption& s : kSwitchOptions)
    if (name == s.name) return &s;
  return nullptr;
}

// Options that take a value besides the element options.
bool takes_value(std::string_view name) {
  // Must name each option that the value branch of parse_options handles. That branch's last else
  // takes whatever is left as the list name, so an option added here needs its own case there.
  return element_option(name) || name == "--config" || name == "--grouping" || name == "--output" ||
         name == "--log" || name == "--list-name";
}

// is_whole_number: decimal digits with an optional "-", within 32 bits.
bool is_whole_number(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no blanks and takes no "+". Empty text and 2147483648 give an error, and "3x"
  // stops before the end, so all three are refused; "-1" passes.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

// Starts from a fresh outcome, so options read before the mistake are not handed back with the
// message.
ParseOutcome refuse(std::string message) {
  ParseOutcome outcome;
  outcome.message = std::move(message);
  return outcome;
}

// first_info_flags finds the first InfoFlags element in document order.
XmlNodePtr first_info_flags(const XmlDocumentPtr& document) {
  return document->selectSingleNode("//InfoFlags");
}

}  // namespace

// Reads the arguments in order and stops at the first mistake. Options and the source may be mixed
// freely. Help and version only set a flag here, so a bad argument after them is still refused.
// Single settings given twice keep the last value, while elements and switches pile up in order.
ParseOutcome parse_options(int argc, const char* const* argv) {
  ParseOutcome outcome;
  CliOptions& o = outcome.options;
  bool options_ended = false;
  bool have_source = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone "-" and an empty argument count as the source, and so does anything after "--", which
    // lets a source name begin with a dash.
    if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
      if (have_source) return refuse("more than one source: " + std::string(arg));
      o.source = std::string(arg);
      have_source = true;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name = arg;
    std::string value;
    bool has_value = false;
    // Only names with two dashes are split, at the first "=": "--include=a=b" gives the value
    // "a=b". has_value keeps "--include=" apart from "--include", which takes the next argument.
    if (const size_t eq = arg.find('='); eq != std::string_view::npos && arg.substr(0, 2) == "--") {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
      has_value = true;
    }
    if (takes_value(name)) {
      if (!has_value) {
        if (i + 1 >= argc) return refuse(std::string(name) + " needs a value");
        // The increment consumes the argument, even one that looks like an option, so "--log
        // --pretty" names a log file "--pretty".
        value = argv[++i];
      }
      if (const ElementOption* e = element_option(name)) {
        // Checked here so that a bad level count ends as a usage error, before any configuration
        // or build starts.
        if (name == "--levels" && !is_whole_number(value))
          return refuse("--levels needs a whole number of folder levels: " + value);
        o.elements.emplace_back(e->element, value);
      } else if (name == "--config") {
        o.has_config = true;
        o.config = value;
      } else if (name == "--grouping") {
        if (!parse_grouping(value, o.grouping)) return refuse("unknown grouping: " + value);
      } else if (name == "--output" || name == "--log") {
        // An empty name is refused because an empty field already has a meaning later: standard
        // output for the list, no file for the log.
        if (value.empty()) return refuse(std::string(name) + " needs a file name");
        (name == "--output" ? o.output : o.log) = value;
      } else {
        o.list_name = value;
      }
      continue;
    }
    // Comes before the name is looked up, so an unknown option written with "=" gets this message
    // too.
    if (has_value) return refuse(std::string(name) + " takes no value");
    bool on = true;
    if (const SwitchOption* s = switch_option(name, on)) {
      o.switches.emplace_back(s->attribute, on ? "-1" : "0");
    } else if (name == "--pretty") {
      o.pretty = true;
    } else if (name == "--progress") {
      o.progress = ProgressMode::kOn;
    } else if (name == "--no-progress") {
      o.progress = ProgressMode::kOff;
    } else if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else {
      return refuse("unknown option: " + std::string(name));
    }
  }
  // Help and version are answered without a build, so they alone may come without a source.
  if (!have_source && !o.help && !o.version) return refuse("no source folder or file given");
  outcome.ok = true;
  return outcome;
}

// Builds the configuration by adding the command line's settings to the --config document, or to
// an empty one. With no --config, "--include *.tif --no-folders" gives a root OxItems holding
// IncludeFiles with the text "*.tif" and InfoFlags with Folders="0". Errors are thrown, and build
// calls this inside its try block, so they take the same path as a failed build.
std::string configuration_text(const CliOptions& options) {
  XmlDocumentPtr document;
  if (options.has_config) document = OpenXml(options.config);
  // A blank --config configures nothing in the component either; the command
  // then uses the defaults.
  if (!document) document = CreateXml(kNewConfigurationRoot);
  XmlNodePtr root = document->documentElement();
  // The steps below append to the root, so a document without one has to stop here.
  if (!root) raise_error(err::kObjectNotSet);
  // Appended after the document's own children and in command-line order, so patterns from the
  // file are added to and not replaced.
  for (const auto& [element, text] : options.elements) {
    XmlNodePtr node = document->createElement(element);
    node->setText(text);
    root->appendChild(node);
  }
  // With no switch given the document gets no InfoFlags element, and one it already has keeps its
  // attributes.
  if (!options.switches.empty()) {
    XmlNodePtr flags = first_info_flags(document);
    if (!flags) flags = root->appendChild(document->createElement(kInfoFlags));
    // Applied in command-line order, so the last switch for an attribute wins: "--folders
    // --no-folders" leaves "0". The switches also override what the document said.
    for (const auto& [attribute, value] : options.switches) flags->setAttribute(attribute, value);
  }
  return document->xml();
}

// Ends with its own line break, because run_command prints it last, straight after the message.
const char* usage_line() {
  return "usage: oxitems [OPTIONS] SOURCE   (oxitems --help tells more)\n";
}

// A raw string, printed with fputs, so backslashes and percent signs appear as written. The text
// must not contain a closing parenthesis directly followed by a double quote, which would end the
// literal.
const char* help_text() {
  return R"(usage: oxitems [OPTIONS] SOURCE

Lists the folders, files, pages and image cash letter (X9.37) items under
SOURCE, a folder tree or one file, with what the imaging engine reads from
each, as the XML document "OxImageList" on standard output (or in --output).
With --grouping check the pages are grouped into front/rear checks.

Configuration
  --config FILE|XML    configuration document (a file, or XML text beginning
                       with "<"); the options below are added to it
  --include PATTERN    file names to take ("*.tif"); repeat or join with ";"
  --exclude PATTERN    file names to leave out; repeat or join with ";"
  --pages RANGES       pages to list, such as "1-3;last", "2-", "odd", "even"
  --bpp DEPTHS         bit depths; all are kept unless narrowed by minus
                       forms: "-8;-24" keeps 1-bit pages alone (1/bw, 8/gs,
                       24/color)
  --levels N           folder levels to walk: 1 the source folder alone,
                       0 every level (the default); a whole number
  --front-rear RULE    front/rear naming rule, such as "_front.:_rear."
  --[no-]tiff-info     TIFF information of files and pages (on)
  --[no-]file-info     file times and sizes (on)
  --[no-]folders       folder switch of the configuration (on)
  --[no-]icl-info      X9.37 file information (on)
  --[no-]icl-item-info X9.37 item information (on)
  --[no-]icl-image-info  X9.37 image information (on)
  --[no-]time-info     processing times in "TimeMS" (off)

Build and output
  --grouping G         raw, image (the default), file or check
  --list-name NAME     name handed to the build (kept for hosts that pass one)
  --output FILE        write the list to FILE: written to a temporary file
                       beside it and renamed, so a failed or interrupted run
                       leaves an earlier FILE as it was. The list is a new
                       file with the old file's permissions: other hard links
                       to the old file keep the old list. A character device
                       or named pipe is written as a shell redirection would
                       write it, and /dev/stdout, /dev/stderr, /dev/fd/N and
                       /proc/self/fd/N write to that descriptor itself
  --pretty             indent the list
  --log FILE           write the build's log to FILE, also when it fails
                       (written as --output writes its FILE)
  --progress           show progress on standard error: a live line on a
                       terminal, one line per finished file or folder
                       otherwise; shown on a terminal without asking
  --no-progress        never show progress
  --help, --version

Configuration document (any root element name; each child counts once,
repeated text elements join with ";"):
  <IncludeFiles>, <ExcludeFiles>, <PageFilters>, <BppFilters>,
  <SubDirLevels>, <FrontRearMatch>, <MaxItems>, <ImageInformation>,
  <IclInformation>, <IclMicr>, and an <InfoFlags> element anywhere whose
  attributes TiffInfo, FileInfo, Folders, IclInfo, IclItemInfo, IclImageInfo
  and TimeInfo take True/False or a number. The switch options set these
  attributes on the first <InfoFlags> element, making one when there is none.

Ctrl-C or SIGTERM cancels: the list built so far is written with
status="AbortedByUser" on its root. A second Ctrl-C ends at once, writing
nothing.

Exit status
  0    the list was written
  1    error, reported as "oxitems: error N (SOURCE): DESCRIPTION"
  2    the command line was not understood
  130  cancelled by Ctrl-C (SIGINT); 143 cancelled by SIGTERM: the list
       written says status="AbortedByUser", or none was written (a second
       signal); a signal that comes after the build completed gives 0
)";
}

}  // namespace oxitems::cli
