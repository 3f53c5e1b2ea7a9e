// page_list_spec_text.cpp
//
// The settings as one whole text: SpecStr holds lines of the line
// language separated by CR LF, and ParseSpec runs them from the default
// settings, yielding to the host after every line, then logs the phase
// timings of the file processing and its own duration.
#include <memory>
#include <string>

#include "items/page_list_spec.hpp"
#include "oxitems/host_hooks.hpp"
#include "util/log.hpp"
#include "util/timers.hpp"

namespace oxitems {

namespace {

// timer returns `slot`, making the timer on first use.
CPerfTimer& timer(std::shared_ptr<CPerfTimer>& slot) {
  if (!slot) slot = std::make_shared<CPerfTimer>();
  return *slot;
}

// Stops the run's total timer when a line fails, so that the next run starts
// it from zero instead of resuming the failed run's period.
class StopOnFailure {
 public:
  explicit StopOnFailure(CPerfTimer& total) : total_(total) {}
  ~StopOnFailure() {
    if (armed_) total_.DoStop();
  }
  StopOnFailure(const StopOnFailure&) = delete;
  StopOnFailure& operator=(const StopOnFailure&) = delete;
  void disarm() { armed_ = false; }

 private:
  CPerfTimer& total_;
  bool armed_ = true;
};

}  // namespace

void PageListSpec::CreateFromString(const std::string& sStr) { SpecStr = sStr; }

void PageListSpec::CreateFromFile(const std::string& /*sFile*/) {}

void PageListSpec::SaveToFile(const std::string& /*sFile*/) {}

void PageListSpec::ParseSpec(const std::string& sListSpec, std::shared_ptr<PathNode> oNode) {
  // The run holds its own reference to the total timer, so that nothing a
  // callback does to this object during the walk can free it under the run.
  timer(oTotalTimer);
  const std::shared_ptr<CPerfTimer> total = oTotalTimer;
  StopOnFailure stop_on_failure(*total);
  total->DoStart();
  Init();

  // A copy: the lines run against the text as it was when the run began.
  const std::string text = sListSpec.empty() ? SpecStr : sListSpec;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t break_at = text.find("\r\n", pos);
    std::string line;
    if (break_at == std::string::npos) {
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, break_at - pos);
      pos = break_at + 2;
    }
    if (!ParseLine(line, oNode)) break;
    host_yield();
  }

  AddLogLine("Processing Files: " + timer(oFilesTimer).PrintMsSec());
  AddLogLine("Processing Pages: " + timer(oPagesTimer).PrintMsSec());
  AddLogLine("Processing IclItem: " + timer(oIclItemsTimer).PrintMsSec());
  stop_on_failure.disarm();
  total->DoStop();
  AddLogLine("Total ParseSpec: " + total->PrintMsSec());
}

}  // namespace oxitems
