// progress.cpp
//
// The progress object and the yield hook of the oxitems command (see progress.hpp).
#include "cli/progress.hpp"

#include <time.h>

#include "cli/signals.hpp"
#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "runtime/inert_hooks.hpp"
#include "runtime/text.hpp"
#include "runtime/thread_state.hpp"
#include "util/xml_document.hpp"

namespace oxitems::cli {

namespace {

constexpr const char* kCallbackMember = "ItemListCallback";
constexpr double kRedrawSeconds = 0.1;
constexpr size_t kFolderWidth = 48;

double seconds_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// folder_of_item returns the folder part of an element's path; an image path
// ends in "?image=" n, which the folder part never reaches.
std::string folder_of_item(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// shortened keeps the end of a long folder path, where the names that change are.
std::string shortened(const std::string& path) {
  if (path.size() <= kFolderWidth) return path;
  size_t from = path.size() - (kFolderWidth - 3);
  while (from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80) ++from;
  return "..." + path.substr(from);
}

}  // namespace

ProgressReporter::ProgressReporter(std::FILE* out, bool live_line)
    : out_(out), live_line_(live_line), started_(seconds_now()) {}

Variant ProgressReporter::Invoke(std::string_view name, std::vector<Variant>& arguments) {
  if (!text::equals_no_case(name, kCallbackMember)) raise_error(err::kNoSuchMember);
  // The answer is taken before the element is shown, so a signal that comes
  // after a progress line was written takes effect at a later step.
  const bool cancel = cancel_requested();
  if (out_ && !arguments.empty()) {
    if (auto node = arguments[0].object_as<XmlNode>()) count(node->nodeName(), arguments[0]);
  }
  return Variant(cancel);
}

void ProgressReporter::count(const std::string& element_name, const Variant& element) {
  bool step = false;
  if (element_name == "image") {
    ++counts_.pages;
  } else if (element_name == "file") {
    ++counts_.files;
    step = true;
    auto node = element.object_as<XmlNode>();
    if (auto path = node->getAttribute("path")) current_folder_ = folder_of_item(*path);
  } else if (element_name == "folder") {
    ++counts_.folders;
    step = true;
  } else if (element_name == "check") {
    ++counts_.checks;
    step = true;
  }
  if (live_line_ || step) show(false);
}

void ProgressReporter::show(bool force) {
  const double now = seconds_now();
  if (live_line_ && !force && last_shown_ >= 0 && now - last_shown_ < kRedrawSeconds) return;
  last_shown_ = now;
  const double elapsed = now - started_;
  const double rate = elapsed > 0 ? static_cast<double>(counts_.pages) / elapsed : 0;
  std::string line = summary_line(counts_) + ", " + std::to_string(static_cast<int64_t>(rate)) + " pages/s";
  if (!current_folder_.empty()) line += "  " + shortened(current_folder_);
  if (live_line_) {
    std::fprintf(out_, "\r\033[K%s", line.c_str());
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  std::fflush(out_);
}

void ProgressReporter::finish() {
  if (!out_ || !live_line_) return;
  show(true);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void install_yield_cancel() {
  set_inert_yield_hook([] {
    if (cancel_requested()) current_thread_state().gAborted = -1;
  });
}

std::string summary_line(const ProgressCounts& counts) {
  return std::to_string(counts.folders) + " folders, " + std::to_string(counts.files) + " files, " +
         std::to_string(counts.pages) + " pages, " + std::to_string(counts.checks) + " checks";
}

}  // namespace oxitems::cli
