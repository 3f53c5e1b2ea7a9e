// hourglass.cpp
//
// The busy pointer for the lifetime of a CHourGlass.
#include "util/hourglass.hpp"

#include "oxitems/host_hooks.hpp"

namespace oxitems {

CHourGlass::CHourGlass() : saved_pointer_(mouse_pointer()) {
  set_mouse_pointer(kHourglassPointer);
}

CHourGlass::~CHourGlass() { set_mouse_pointer(saved_pointer_); }

}  // namespace oxitems
