// thread_state.hpp
//
// The state that every OxItems object of one thread shares: the engine's
// information object, the host's progress object, the sticky cancel flag and
// the log text. It is thread_local: objects on different threads never share it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "oxitems/engine.hpp"
#include "oxitems/object.hpp"

namespace oxitems {

struct ThreadState {
  std::shared_ptr<OrvexInfo> gEngineInfo;  // bound by the first OxItems of the thread
  std::shared_ptr<Object> gCallback;       // the host's progress object, or null
  int16_t gAborted = 0;                    // 0 false, -1 true
  std::string gLogText;
};

// current_thread_state returns this thread's state.
ThreadState& current_thread_state();

// reset_thread_state_for_testing returns this thread's state to its start: no
// engine, no callback, not aborted, empty log. Tests only: a test process runs
// many tests on one thread.
void reset_thread_state_for_testing();

}  // namespace oxitems
