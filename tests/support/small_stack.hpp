// small_stack.hpp
//
// Runs a piece of work on a thread with a stack of a given size, as a host
// may make one, so a test shows that a walk keeps the input's depth off the
// call stack: a walk that recurses overflows that stack and crashes the test.
// Header-only; no state.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace oxitems::support {

// run_with_stack runs `work` on a new thread of `stack_bytes` of stack and
// waits for it; false when such a thread could not be made. `work` must not
// let an exception out.
inline bool run_with_stack(size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  const bool made =
      sized && pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (made) pthread_join(thread, nullptr);
  return made;
}

}  // namespace oxitems::support
