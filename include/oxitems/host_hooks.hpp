// host_hooks.hpp
//
// What the component asks of its host's user interface, each with a harmless
// default: the message-loop yield the folder walk calls (default: nothing),
// the modal message box (default: the text on standard error), and the
// screen's mouse-pointer value (process-wide, default 0; 11 is the hourglass).
//
// Thread rules: the yield and message-box hooks belong to the calling thread;
// the mouse-pointer value is one atomic value for the whole process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace oxitems {

inline constexpr int32_t kHourglassPointer = 11;

using YieldHook = std::function<void()>;
using MessageBoxHook = std::function<void(const std::string& text)>;

// set_yield_hook / set_message_box_hook replace this thread's hook; an empty
// function restores the default.
void set_yield_hook(YieldHook hook);
void set_message_box_hook(MessageBoxHook hook);

// host_yield gives the host's message loop a turn (the walk calls it).
void host_yield();
// show_message_box shows `text` modally through this thread's hook.
void show_message_box(const std::string& text);

int32_t mouse_pointer();
void set_mouse_pointer(int32_t value);

}  // namespace oxitems
