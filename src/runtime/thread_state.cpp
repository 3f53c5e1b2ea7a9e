// thread_state.cpp
//
// The per-thread state shared by the OxItems objects of a thread.
#include "runtime/thread_state.hpp"

namespace oxitems {

namespace {
thread_local ThreadState g_state;
}  // namespace

ThreadState& current_thread_state() { return g_state; }

void reset_thread_state_for_testing() { g_state = ThreadState{}; }

}  // namespace oxitems
