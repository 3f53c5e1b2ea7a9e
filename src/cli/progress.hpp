// progress.hpp
//
// The progress object the oxitems command gives the component. Every finished
// element of the build passes through it: it answers "cancel" once Ctrl-C or
// SIGTERM was received, and, when progress is shown, keeps standard error up
// to date with the folders, files, pages and checks done, the current folder
// and the rate. On a terminal that is one live line, redrawn at most ten times
// a second; elsewhere one line per finished file, folder and check, so a log
// or a watching program sees every step.
//
// The cancel also reaches builds that run without callbacks (the single-file
// retry of the check grouping): install_yield_cancel makes the message-loop
// yield of the walk set the build's cancel flag once a signal was received.
//
// Ownership: the command holds the object through a shared_ptr and hands it
// to OxItems::set_Callback. Thread rules: the command's main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "oxitems/object.hpp"
#include "oxitems/variant.hpp"
#include "runtime/host_epoch.hpp"

namespace oxitems::cli {

struct ProgressCounts {
  int64_t folders = 0, files = 0, pages = 0, checks = 0;
};

class ProgressReporter final : public Dispatch, public InertProgressObject {
 public:
  // `out` null: nothing is shown or counted, the object only answers the cancel.
  ProgressReporter(std::FILE* out, bool live_line);

  // inert: an object that only answers the cancel runs nothing the build
  // need look out for (runtime/host_epoch.hpp); one that shows progress counts
  // as host code.
  bool inert() const override { return out_ == nullptr; }

  // Invoke answers "ItemListCallback"; any other member fails with 438.
  Variant Invoke(std::string_view name, std::vector<Variant>& arguments) override;

  // finish ends the live line (a final redraw and a line break).
  void finish();

 private:
  void count(const std::string& element_name, const Variant& element);
  void show(bool force);

  std::FILE* out_;
  bool live_line_;
  ProgressCounts counts_;
  std::string current_folder_;
  double started_ = 0;
  double last_shown_ = -1;
};

// install_yield_cancel sets this thread's message-loop yield hook to one that
// cancels the running build once a signal was received; it touches no file,
// so it is set as an inert hook (runtime/inert_hooks.hpp).
void install_yield_cancel();

// summary_line returns "F folders, N files, P pages, C checks".
std::string summary_line(const ProgressCounts& counts);

}  // namespace oxitems::cli
