// inert_hooks.hpp
//
// Hooks of the component's own programs that read and change no file (the
// oxitems command's yield, which only looks for a cancel signal): set through
// here, calling them is no call into host code and the epoch stays
// (runtime/host_epoch.hpp). A hook set through the public header is host code.
//
// Thread rules: the calling thread's hook, as set_yield_hook.
#pragma once

#include "oxitems/host_hooks.hpp"

namespace oxitems {

// set_inert_yield_hook replaces this thread's yield hook with `hook`, which
// touches nothing outside the program; an empty function restores the default.
void set_inert_yield_hook(YieldHook hook);

}  // namespace oxitems
