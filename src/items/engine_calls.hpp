// engine_calls.hpp
//
// Calls on the thread's engine objects (engine, information and settings
// object). Our own engine is the component's own code; any other engine was
// made by a factory the host registered, so a call on it is a call into host
// code and moves the epoch (runtime/host_epoch.hpp).
//
// Thread rules: the calling thread's epoch.
#pragma once

#include <utility>

#include "engine/orvex_engine.hpp"
#include "oxitems/object.hpp"
#include "runtime/host_epoch.hpp"

namespace oxitems {

// call_engine runs `call`, a call on `engine`, as a host call unless `engine`
// is our own engine's object, and returns what it returns.
template <class Call>
decltype(auto) call_engine(const Object& engine, Call&& call) {
  if (engine::is_own_engine_object(engine)) return std::forward<Call>(call)();
  return call_host(std::forward<Call>(call));
}

}  // namespace oxitems
