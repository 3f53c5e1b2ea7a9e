// blocking_open.hpp
//
// Tells whether a call that is handed a named pipe (with no writer) returns
// instead of blocking in open(2) for ever. A reader that opens a pipe without
// O_NONBLOCK waits for a writer; nothing in the component may do that. When
// the call has not returned after a grace period, the pipe is opened for
// writing once, which lets the blocked open go on, so the test fails instead
// of hanging. Header-only; one call at a time per pipe.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace oxitems::support {

// returns_without_a_writer runs `call` on a thread of its own and tells
// whether it returned while no process held `fifo` open for writing.
template <class F>
bool returns_without_a_writer(const std::string& fifo, F&& call) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread runner([&] {
    call();
    done.set_value();
  });
  const bool in_time = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!in_time) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  runner.join();
  return in_time;
}

}  // namespace oxitems::support
