// host_hooks.cpp
//
// Per-thread yield and message-box hooks with harmless defaults, and the
// process-wide mouse-pointer value. A hook is host code: calling it moves the
// epoch (runtime/host_epoch.hpp), unless it was set as inert; the defaults
// are our own and move nothing.
#include "oxitems/host_hooks.hpp"

#include <atomic>
#include <cstdio>

#include "runtime/host_epoch.hpp"
#include "runtime/inert_hooks.hpp"

namespace oxitems {

namespace {
thread_local YieldHook g_yield;
thread_local bool g_yield_inert = false;  // set through set_inert_yield_hook
thread_local MessageBoxHook g_message_box;
std::atomic<int32_t> g_mouse_pointer{0};
}  // namespace

void set_yield_hook(YieldHook hook) {
  g_yield = std::move(hook);
  g_yield_inert = false;
}

void set_inert_yield_hook(YieldHook hook) {
  g_yield = std::move(hook);
  g_yield_inert = true;
}
void set_message_box_hook(MessageBoxHook hook) { g_message_box = std::move(hook); }

void host_yield() {
  if (!g_yield) return;
  if (g_yield_inert) {
    g_yield();
    return;
  }
  call_host([] { g_yield(); });
}

void show_message_box(const std::string& text) {
  if (g_message_box) {
    call_host([&] { g_message_box(text); });
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

int32_t mouse_pointer() { return g_mouse_pointer.load(); }
void set_mouse_pointer(int32_t value) { g_mouse_pointer.store(value); }

}  // namespace oxitems
