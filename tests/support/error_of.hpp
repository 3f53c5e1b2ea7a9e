// error_of.hpp
//
// Turns a call that may throw oxitems::Error into its error number, so that a
// test can compare numbers in a table. Other exceptions pass through; 0 means
// the call raised nothing. Header-only; no state.
#pragma once

#include <cstdint>
#include <string>

#include "oxitems/error.hpp"

namespace oxitems::support {

// error_of runs `call` and returns the number of the oxitems::Error it throws,
// or 0 when it returns normally. When `description` is given it receives the
// error's description (left untouched when nothing is thrown).
template <class F>
int32_t error_of(F&& call, std::string* description = nullptr) {
  try {
    call();
  } catch (const Error& e) {
    if (description) *description = e.description();
    return e.number();
  }
  return 0;
}

}  // namespace oxitems::support
