// command.cpp
//
// The oxitems command (see command.hpp).
#include "cli/command.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "cli/options.hpp"
#include "cli/output_file.hpp"
#include "cli/pretty_xml.hpp"
#include "cli/progress.hpp"
#include "cli/signals.hpp"
#include "oxitems/error.hpp"
#include "oxitems/oxitems.hpp"
#include "runtime/file_replace.hpp"
#include "util/xml_document.hpp"

#ifndef OXITEMS_VERSION
#define OXITEMS_VERSION "unknown"
#endif

namespace oxitems::cli {

namespace {

constexpr const char* kSource = "oxitems";
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

int report(const Error& e) {
  std::fprintf(stderr, "oxitems: error %d (%s): %s\n", static_cast<int>(e.number()), e.source().c_str(),
               e.description().c_str());
  return kExitError;
}

// Raised through the list's writer when a write fails, to stop it.
struct WriteFailed {};

// stream_list writes the list to `fd` as the component hands it out in
// pieces, indented on the way for --pretty, so the whole text is never held;
// `closing_break` adds a line break unless the list ends with one. Answers
// false, errno set, when a write fails.
bool stream_list(const OxItems& items, bool pretty, bool closing_break, int fd) {
  int error = 0;
  char last = 0;
  auto emit = [&](std::string_view bytes) {
    if (bytes.empty()) return;
    if (!write_all(fd, bytes)) {
      error = errno;
      throw WriteFailed{};
    }
    last = bytes.back();
  };
  try {
    if (pretty) {
      XmlIndenter indenter;
      std::string indented;
      items.WriteList([&](std::string_view piece) {
        indented.clear();
        indenter.feed(piece, indented);
        emit(indented);
      });
      indented.clear();
      indenter.finish(indented);
      emit(indented);
    } else {
      items.WriteList(emit);
    }
    if (closing_break && last != '\n') emit("\n");
  } catch (const WriteFailed&) {
    errno = error;
    return false;
  }
  return true;
}

int64_t count_of(const std::shared_ptr<XmlDocument>& document, const char* xpath) {
  return document ? static_cast<int64_t>(document->selectNodes(xpath).size()) : 0;
}

// list_counts counts the list's items in the documents, so the summary is
// right also where no callback ran (the single-file retry of the check grouping).
ProgressCounts list_counts(const OxItems& items) {
  ProgressCounts c;
  const auto raw = items.docRaw();
  c.folders = count_of(raw, "//folder");
  c.files = count_of(raw, "//file");
  c.pages = count_of(raw, "//image");
  c.checks = count_of(items.docGroup(), "//check");
  return c;
}

// is_aborted tells whether the list says "AbortedByUser" on its root (the
// grouped document is the one whose text BuildList returned).
bool is_aborted(const OxItems& items) {
  const auto document = items.docGroup();
  const auto root = document ? document->documentElement() : nullptr;
  return root && root->getAttribute("status").value_or("") == "AbortedByUser";
}

// build runs the build, writing the log (when asked) whether or not it
// succeeds. The list stays in `items`, not made into text.
void build(OxItems& items, const CliOptions& o, const std::shared_ptr<ProgressReporter>& reporter) {
  try {
    items.ConfigureFromXml(configuration_text(o));
    items.set_Callback(reporter);
    items.MakeList(o.source, static_cast<EGrouping>(o.grouping), EBuildFlags{0}, o.list_name);
    items.set_Callback(nullptr);
  } catch (...) {
    items.set_Callback(nullptr);
    reporter->finish();
    if (!o.log.empty()) {
      try {
        write_output_file(o.log, items.Log());
      } catch (const Error&) {
        // The build's own error is the one to report.
      }
    }
    throw;
  }
  reporter->finish();
  if (!o.log.empty()) write_output_file(o.log, items.Log());
}

int build_and_write(const CliOptions& o) {
  const bool terminal = isatty(STDERR_FILENO) == 1;
  const bool show = o.progress == ProgressMode::kOn || (o.progress == ProgressMode::kAuto && terminal);
  auto reporter = std::make_shared<ProgressReporter>(show ? stderr : nullptr, terminal);
  install_cancel_signals();
  install_yield_cancel();

  auto items = std::make_shared<OxItems>();
  const auto started = std::chrono::steady_clock::now();
  build(*items, o, reporter);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  if (o.output.empty()) {
    // Standard output gets a closing line break; --output's file the list alone.
    if (!stream_list(*items, o.pretty, true, STDOUT_FILENO)) {
      throw Error(err::kPathFileAccess, kSource, "cannot write the list to standard output");
    }
  } else {
    write_output_file(o.output, [&](int fd) { return stream_list(*items, o.pretty, false, fd); });
  }
  if (show) {
    std::fprintf(stderr, "oxitems: %s in %.2f s\n", summary_line(list_counts(*items)).c_str(), took.count());
  }
  // A signal that came after the build completed changed nothing: the list
  // is whole and the run succeeded.
  const int signal_number = cancel_signal();
  return signal_number != 0 && is_aborted(*items) ? 128 + signal_number : 0;
}

}  // namespace

int run_command(int argc, const char* const* argv) {
  const ParseOutcome parsed = parse_options(argc, argv);
  if (!parsed.ok) {
    std::fprintf(stderr, "oxitems: %s\n%s", parsed.message.c_str(), usage_line());
    return kExitUsage;
  }
  const CliOptions& o = parsed.options;
  if (o.help) {
    std::fputs(help_text(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("oxitems %s\n", OXITEMS_VERSION);
    return 0;
  }
  try {
    return build_and_write(o);
  } catch (const Error& e) {
    return report(e);
  } catch (const std::bad_alloc&) {
    return report(Error(7, kSource, "Out of memory"));
  } catch (const std::exception& e) {
    return report(Error(51, kSource, e.what()));
  }
}

}  // namespace oxitems::cli
