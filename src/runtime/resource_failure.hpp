// resource_failure.hpp
//
// Telling a resource failure (out of memory, out of file descriptors) from an
// ordinary one. The walk, the file and page steps and the engine requests
// ignore or drop what fails; a resource failure must instead end the build,
// so every such path asks these helpers first.
//
// Thread safety: stateless.
#pragma once

#include "oxitems/error.hpp"

namespace oxitems {

// raise_if_resource_errno throws the ResourceError of a system error number
// that means the machine ran out of a resource: EMFILE and ENFILE give 67,
// ENOMEM gives 7. Any other number returns, so the caller applies its own rule
// ("cannot be read", "not found", ...).
void raise_if_resource_errno(int error_number, const char* source = kDefaultSource);

// rethrow_if_resource_failure, called inside a catch block, rethrows the
// exception in flight when it is a resource failure: a ResourceError as it is,
// std::bad_alloc as the ResourceError of error 7. Anything else returns, so
// the catch block goes on with its own rule.
void rethrow_if_resource_failure();

}  // namespace oxitems
