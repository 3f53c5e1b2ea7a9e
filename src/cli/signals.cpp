// signals.cpp
//
// The signal handlers of the oxitems command (see signals.hpp).
#include "cli/signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace oxitems::cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;
std::atomic<const char*> g_abandon_file{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

constexpr char kNotice[] = "\noxitems: cancelling; press Ctrl-C again to stop at once\n";

void on_signal(int number) {
  if (g_signal != 0) {
    if (const char* path = g_abandon_file.load()) unlink(path);
    _exit(128 + number);
  }
  g_signal = number;
  const int saved_errno = errno;
  if (write(STDERR_FILENO, kNotice, sizeof kNotice - 1) < 0) {
    // Nothing to do: standard error is gone, the cancel goes on regardless.
  }
  errno = saved_errno;
}

}  // namespace

void install_cancel_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int cancel_signal() { return g_signal; }

void set_abandon_file(const char* path) { g_abandon_file.store(path); }

}  // namespace oxitems::cli
