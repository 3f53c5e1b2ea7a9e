// host_epoch.hpp
//
// The per-thread epoch: a counter that moves whenever code outside the
// component may have run, so that what the component learnt of the file
// system since the last move can be used again without asking anew. Between
// two moves nothing but the component runs on the thread: a file's identity,
// a folder listing or an open descriptor read in that stretch still describe
// the file system as the component may take it (a change made meanwhile by
// another process is seen after the next move).
//
// The epoch moves at the start of every build (BuildStretch, nested or not)
// and before and after every call into host code (HostCall): the progress
// callback, the yield and message-box hooks, the node callback of the path
// tree, the methods of an engine or file-system object that the host made,
// and the factory of any class the host registered. A progress object or a
// yield hook of the component's own programs that touches nothing (the
// command's cancel check: InertProgressObject, runtime/inert_hooks.hpp) is
// no host code.
//
// Besides the count, the thread knows whether host code is running: from the
// thread's start, and inside every HostCall, until a build starts. A request
// that reaches our engine while host code is running comes from the host
// itself, which may have changed anything since its last call, so the engine
// trusts nothing it learnt before (host_code_running).
//
// Thread rules: every value is the calling thread's own; the count never goes
// back, not even for tests.
#pragma once

#include <cstdint>
#include <utility>

namespace oxitems {

// current_epoch returns this thread's epoch.
uint64_t current_epoch();

// host_code_running tells whether the component was entered from host code
// that has run since the last move (outside builds, or inside a host call).
bool host_code_running();

// The edge of a stretch: the epoch moves as the scope starts and as it ends,
// and in between host code counts as running or not, as `host_runs` says.
class EpochEdge {
 public:
  EpochEdge(const EpochEdge&) = delete;
  EpochEdge& operator=(const EpochEdge&) = delete;

 protected:
  explicit EpochEdge(bool host_runs);
  ~EpochEdge();

 private:
  bool outer_host_;
};

// A call into host code: the thread counts as running host code until it ends.
class HostCall : private EpochEdge {
 public:
  HostCall() : EpochEdge(true) {}
};

// One build of the component: host code counts as not running in between
// (until a HostCall).
class BuildStretch : private EpochEdge {
 public:
  BuildStretch() : EpochEdge(false) {}
};

// A progress object of the component's own programs whose calls read and
// change no file (the command's object when it only answers the cancel):
// calling it is no call into host code, and the epoch stays.
class InertProgressObject {
 public:
  // inert tells whether calls into the object touch nothing outside it.
  virtual bool inert() const = 0;

 protected:
  ~InertProgressObject() = default;
};

// call_host runs `call` as a call into host code and returns what it returns.
template <class Call>
decltype(auto) call_host(Call&& call) {
  HostCall host;
  return std::forward<Call>(call)();
}

}  // namespace oxitems
