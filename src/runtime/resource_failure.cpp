// resource_failure.cpp
//
// Classifies system error numbers and exceptions in flight as resource failures.
#include "runtime/resource_failure.hpp"

#include <cerrno>
#include <new>

namespace oxitems {

void raise_if_resource_errno(int error_number, const char* source) {
  if (error_number == EMFILE || error_number == ENFILE) throw ResourceError::too_many_files(source);
  if (error_number == ENOMEM) throw ResourceError::out_of_memory(source);
}

void rethrow_if_resource_failure() {
  try {
    throw;
  } catch (const ResourceError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw ResourceError::out_of_memory();
  } catch (...) {
  }
}

}  // namespace oxitems
