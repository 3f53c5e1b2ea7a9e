// thread_state.cpp
//
// The per-thread state shared by the OxItems objects of a thread.
#include "runtime/thread_state.hpp"

namespace oxitems {

namespace {
thread_local ThreadState g_state;
}  // namespace

ThreadState& CurrentThreadState() { return g_state; }

void ResetThreadStateForTesting() { g_state = ThreadState{}; }

}  // namespace oxitems
