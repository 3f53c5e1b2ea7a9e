// build_fixture.hpp
//
// Helpers of the end-to-end tests of the walk and the build driver: a test
// environment that pins regional settings and the monotonic clock and binds
// a scripted engine, answers for the files of a small tree, a recording
// progress object, and the normalising of a returned list for comparison.
//
// Paths in expected lists are written with "$R" for the scratch folder.
//
// Thread rules: one test thread. Ownership: the environment restores the
// engine factory, the clock and this thread's hooks when it goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oxitems/object.hpp"
#include "oxitems/variant.hpp"
#include "support/scratch_folder.hpp"
#include "support/scripted_engine.hpp"

namespace oxitems::support {

// The monotonic clock of the tests: it stands still, so every TimeMS reads ".".
int64_t frozen_clock();

// A test's surroundings: United States settings, a frozen monotonic clock,
// a scripted engine bound for the thread, and a scratch folder.
class BuildEnvironment {
 public:
  BuildEnvironment();
  ~BuildEnvironment();
  BuildEnvironment(const BuildEnvironment&) = delete;
  BuildEnvironment& operator=(const BuildEnvironment&) = delete;

  ScriptedInfo& engine() { return *engine_; }
  const std::string& root() const { return scratch_.path(); }
  std::string path(const std::string& relative) const { return scratch_.file(relative); }

  // make_folder makes a folder (and its parents) under the scratch folder.
  void make_folder(const std::string& relative) const;
  // make_file writes a small file (its text is its name) under the scratch
  // folder, making its folder when missing; returns its full path.
  std::string make_file(const std::string& relative) const;
  // image_file makes a file and scripts the engine to report `pages` pages of
  // `bits` bits each for it (file answer and one answer per page).
  std::string image_file(const std::string& relative, int32_t pages, int32_t bits = 1);
  // icl_file makes a file that the engine reports as an ICL file of `pages`
  // pages and `items` items; item i has the front 2i-1 and the rear 2i.
  std::string icl_file(const std::string& relative, int32_t pages, int32_t items);

  // expand replaces every "$R" of `text` by the scratch folder's path.
  std::string expand(std::string_view text) const;

 private:
  std::shared_ptr<ScriptedInfo> engine_;
  std::unique_ptr<ScopedScriptedEngine> scope_;
  ScratchFolder scratch_;
};

// without_time returns the list with the value of the root's "time"
// attribute replaced by "T", so lists of different moments compare.
std::string without_time(const std::string& xml);

// A progress object that records each reported element as "name:path" and
// answers through `decide` (false when unset). `decide` may throw.
class RecordingCallback : public Dispatch {
 public:
  std::function<Variant(const std::string& entry)> decide;
  std::vector<std::string> entries;

  Variant Invoke(std::string_view name, std::vector<Variant>& arguments) override;
};

// relative_entries returns `entries` with the scratch folder's path replaced by "$R".
std::vector<std::string> relative_entries(const std::vector<std::string>& entries, const std::string& root);

}  // namespace oxitems::support
