// log.cpp
//
// The per-thread build log.
#include "util/log.hpp"

#include "runtime/thread_state.hpp"

namespace oxitems {

void InitLog() { current_thread_state().gLogText.clear(); }

void AddLogLine(std::string_view line) {
  std::string& log = current_thread_state().gLogText;
  log.append(line);
  log.append("\r\n");
}

std::string GetLog() { return current_thread_state().gLogText; }

}  // namespace oxitems
