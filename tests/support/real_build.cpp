// real_build.cpp
#include "support/real_build.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/clock.hpp"
#include "runtime/thread_state.hpp"
#include "support/build_fixture.hpp"
#include "support/small_stack.hpp"
#include "util/timers.hpp"

namespace oxitems::support {

// Prepares process and thread state for real builds, writes input files, and turns list documents
// into comparable text. RealBuildEnvironment pins the process and its thread, and releases the
// thread when destroyed. run_real_builds_with_stack pins and releases only its new thread, so the
// process must be pinned beforehand. make_deep_tree predicts the lines that list_outline derives
// from a document, so a change to either format must be made in both.
void pin_process_for_real_builds() {
  set_regional_settings(RegionalSettings::united_states());
  quiet_libtiff();
}

void pin_thread_for_real_builds() {
  reset_thread_state_for_testing();
  set_monotonic_source_for_testing(frozen_clock);
  // Follows the change of clock, here and in the release, so that a calibration made under the
  // previous clock is not kept.
  CHighPerfTimer::reset_calibration_for_testing();
}

void release_thread_after_real_builds() {
  reset_thread_state_for_testing();
  // Pinning sets neither of these two hooks; they are cleared in case the work installed them.
  set_yield_hook(nullptr);
  set_message_box_hook(nullptr);
  set_monotonic_source_for_testing(nullptr);
  CHighPerfTimer::reset_calibration_for_testing();
}

void run_real_builds_with_stack(size_t bytes, const std::function<void()>& work) {
  std::exception_ptr failure;
  const bool ran = run_with_stack(bytes, [&] {
    pin_thread_for_real_builds();
    try {
      work();
    } catch (...) {
      // The exception is held here so that the thread is still released, then rethrown on the
      // calling thread once run_with_stack has returned.
      failure = std::current_exception();
    }
    release_thread_after_real_builds();
  });
  if (!ran) throw std::runtime_error("no thread of that stack size could be made");
  if (failure) std::rethrow_exception(failure);
}

RealBuildEnvironment::RealBuildEnvironment(const std::string& prefix) : scratch_(prefix) {
  pin_process_for_real_builds();
  pin_thread_for_real_builds();
}

RealBuildEnvironment::~RealBuildEnvironment() { release_thread_after_real_builds(); }

void make_folders(const std::string& path) { std::filesystem::create_directories(path); }

std::string write_pages(const std::string& path, int32_t count) {
  make_folders(std::filesystem::path(path).parent_path());
  // count must not be negative, as the cast would turn it into a huge size.
  write_tiff(path, std::vector<PageSpec>(static_cast<size_t>(count), PageSpec{PageKind::kBilevelG4, 8, 8}));
  return path;
}

std::string write_text(const std::string& path, std::string_view bytes) {
  make_folders(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so it is reported here.
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

Variant ElementCallback::Invoke(std::string_view name, std::vector<Variant>& arguments) {
  if (name != "ItemListCallback") raise_error(err::kNoSuchMember);
  ++calls;
  // With on_element set, an empty argument list makes at(0) throw, after the call has been
  // counted.
  return on_element ? on_element(arguments.at(0)) : Variant(false);
}

std::string element_entry(const Variant& element) {
  auto node = element.object_as<XmlNode>();
  // An element without a path gives its name and a bare colon, such as "file:".
  return node ? node->nodeName() + ":" + node->getAttribute("path").value_or("") : "null";
}

std::string with_root(std::string_view text, const std::string& root) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "$" not followed by "R" is copied as it stands, including one at the very end. Inserted
    // root text is not scanned again.
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == 'R') {
      out += root;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

std::string relative(std::string path, const std::string& root) {
  if (path.compare(0, root.size(), root) == 0) path.replace(0, root.size(), "$R");
  return path;
}

}  // namespace

std::vector<std::string> make_deep_tree(const std::string& root, int most, bool file_per_level) {
  constexpr size_t kPathLimit = 4096;  // bytes, the terminating NUL included
  const std::string leaf = "/x.tif";
  // Each level adds the two bytes "/d". A 20-byte root leaves (4095 - 20 - 6) / 2 = 2034 levels,
  // and the longest file path is then 4094 bytes. The root must not exceed 4089 bytes, or the
  // unsigned subtraction wraps.
  const size_t room = (kPathLimit - 1 - root.size() - leaf.size()) / 2;
  const int depth = static_cast<int>(std::min(room, static_cast<size_t>(most)));
  std::vector<std::string> outline;
  std::string at = root;
  std::string relative = "$R";
  for (int level = 0; level <= depth; ++level) {
    if (level > 0) {
      at += "/d";
      relative += "/d";
      // Makes one level at a time and fails if the folder already exists, so start from an
      // existing root that has no "d" in it.
      if (::mkdir(at.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + at);
    }
    outline.push_back("folder " + relative);
    // Files come before the sub-folders of their folder.
    if (file_per_level || level == depth) {
      write_pages(at + leaf, 1);
      outline.push_back("file " + relative + leaf + " images=1 pages=1");
    }
  }
  return outline;
}

std::vector<std::string> list_outline(const XmlDocumentPtr& document, const std::string& root) {
  std::vector<std::string> out;
  if (!document) return out;
  for (const XmlNodePtr& node : document->selectNodes("//folder | //file")) {
    const std::string path = relative(node->getAttribute("path").value_or(""), root);
    if (node->nodeName() == "folder") {
      out.push_back("folder " + path);
      continue;
    }
    std::string line = "file " + path + " images=" + node->getAttribute("images").value_or("-") +
                       " pages=" + std::to_string(node->selectNodes("image").size());
    // The attribute's presence decides, not its value, so an ICL file without items still shows "
    // items=0".
    if (node->getAttribute("icl")) line += " items=" + std::to_string(node->selectNodes("iclItem").size());
    out.push_back(std::move(line));
  }
  return out;
}

int64_t peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports this in KiB already. It is a high-water mark for the whole process, so memory
  // used by earlier work counts too.
  return usage.ru_maxrss;
}

}  // namespace oxitems::support
