// real_build.hpp
//
// Helpers of the reliability tests, which build through OxItems over files
// read by the real engine: a test environment (this thread's state reset so
// the next OxItems binds the real engine, United States settings, a frozen
// monotonic clock, libtiff quiet, a scratch folder), fixture writers for that
// folder, a progress object that hands each element to a function, and an
// outline of a list for comparison.
//
// Not for: builds with a scripted engine (build_fixture.hpp does those).
//
// Thread rules: an environment belongs to the thread that made it; the
// fixture writers and the outline keep no state and may run on any thread.
// Ownership: the environment restores this thread's clock and hooks and
// resets its state again when it goes, then removes the scratch folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "oxitems/object.hpp"
#include "oxitems/variant.hpp"
#include "support/scratch_folder.hpp"
#include "support/tiff_writer.hpp"
#include "util/xml_document.hpp"

namespace oxitems::support {

// pin_process_for_real_builds sets what is process-wide, before any build
// starts: United States regional settings, libtiff quiet.
void pin_process_for_real_builds();
// pin_thread_for_real_builds readies the calling thread: its state reset (no
// engine bound yet, no callback, empty log) and the frozen monotonic clock.
void pin_thread_for_real_builds();
// release_thread_after_real_builds undoes it: state reset, clock and hooks back.
void release_thread_after_real_builds();

// run_real_builds_with_stack runs `work` on a new thread of `bytes` of stack
// (small_stack.hpp), readied for real builds, and passes on what it throws:
// deep inputs must not depend on how large the stack of the calling thread
// happens to be.
void run_real_builds_with_stack(size_t bytes, const std::function<void()>& work);

class RealBuildEnvironment {
 public:
  explicit RealBuildEnvironment(const std::string& prefix = "oxitems-real");
  ~RealBuildEnvironment();
  RealBuildEnvironment(const RealBuildEnvironment&) = delete;
  RealBuildEnvironment& operator=(const RealBuildEnvironment&) = delete;

  const std::string& root() const { return scratch_.path(); }
  std::string path(const std::string& relative) const { return scratch_.file(relative); }

 private:
  ScratchFolder scratch_;
};

// make_folders makes `path` and its missing parents.
void make_folders(const std::string& path);
// write_pages writes a TIFF of `count` bilevel 8x8 pages (through libtiff) to
// `path`, making its folder; returns `path`.
std::string write_pages(const std::string& path, int32_t count);
// make_deep_tree makes the folders "d/d/.../d" under `root`, as many levels
// as Linux's 4,096-byte path limit leaves room for, `most` at most, with a
// one-page TIFF "x.tif" in the deepest folder or, with `file_per_level`, in
// every folder; returns the list_outline that a walk of `root` gives.
std::vector<std::string> make_deep_tree(const std::string& root, int most, bool file_per_level);
// write_text writes `bytes` to `path`, making its folder; returns `path`.
std::string write_text(const std::string& path, std::string_view bytes);

// A progress object: ItemListCallback hands its argument (the element, by
// reference) to `on_element`, whose answer is the callback's answer. Without
// `on_element` it answers false. Counts its calls.
class ElementCallback : public Dispatch {
 public:
  std::function<Variant(Variant& element)> on_element;
  int64_t calls = 0;

  Variant Invoke(std::string_view name, std::vector<Variant>& arguments) override;
};

// element_entry returns "name:path" of an element passed to a callback.
std::string element_entry(const Variant& element);

// list_outline describes the folders and files of a list document, in
// document order, one line each, with `root` written as "$R":
//   "folder $R/sub"
//   "file $R/sub/a.tif images=3 pages=2"   (the images attribute, "-" when
//                                           absent, and the image elements)
// An ICL file adds " items=N" (its iclItem elements).
std::vector<std::string> list_outline(const XmlDocumentPtr& document, const std::string& root);

// with_root replaces every "$R" of `text` by `root`.
std::string with_root(std::string_view text, const std::string& root);

// peak_memory_kib returns the process's peak resident set size in KiB.
int64_t peak_memory_kib();

}  // namespace oxitems::support
