// hourglass.hpp
//
// CHourGlass shows the hourglass mouse pointer for as long as the object
// lives: creation saves the screen's pointer value and sets the hourglass (11),
// destruction puts the saved value back. Objects are not counted: each one
// restores what it found, so they should end in the reverse order of creation.
//
// Not copyable or movable (a copy would restore twice). The pointer value is
// process-wide (oxitems/host_hooks.hpp); the object belongs to its thread.
#pragma once

#include <cstdint>

namespace oxitems {

class CHourGlass {
 public:
  CHourGlass();
  ~CHourGlass();
  CHourGlass(const CHourGlass&) = delete;
  CHourGlass& operator=(const CHourGlass&) = delete;

  // DoStart does nothing; the hourglass shows from creation.
  void DoStart() {}

 private:
  int32_t saved_pointer_;  // the pointer value found at creation, restored as it was
};

}  // namespace oxitems
