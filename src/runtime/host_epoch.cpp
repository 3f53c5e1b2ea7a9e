// host_epoch.cpp
//
// The per-thread epoch and the host-code flag.
#include "runtime/host_epoch.hpp"

namespace oxitems {

namespace {
thread_local uint64_t g_epoch = 1;
thread_local bool g_host_running = true;  // a thread starts in its host's code
}  // namespace

uint64_t current_epoch() { return g_epoch; }

bool host_code_running() { return g_host_running; }

EpochEdge::EpochEdge(bool host_runs) : outer_host_(g_host_running) {
  ++g_epoch;
  g_host_running = host_runs;
}

EpochEdge::~EpochEdge() {
  ++g_epoch;
  g_host_running = outer_host_;
}

}  // namespace oxitems
