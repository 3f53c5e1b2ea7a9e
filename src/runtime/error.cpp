// error.cpp
//
// The error type and the table of standard runtime descriptions.
#include "oxitems/error.hpp"

namespace oxitems {

// Pairs error numbers with their fixed texts and builds the exceptions that carry them.
// raise_error goes through Error::standard, which takes its description from this table, as the
// two ResourceError factories do for their own numbers. A number without an entry gets the general
// text, so the result is never null and can always become a string.
const char* standard_description(int32_t number) {
  switch (number) {
    case err::kInvalidArgument: return "Invalid procedure call or argument";
    case err::kOverflow: return "Overflow";
    case err::kOutOfMemory: return "Out of memory";
    case err::kSubscript: return "Subscript out of range";
    case err::kDivisionByZero: return "Division by zero";
    case err::kTypeMismatch: return "Type mismatch";
    case err::kObjectNotSet: return "Object variable or With block variable not set";
    case err::kFileNotFound: return "File not found";
    case err::kFileAlreadyExists: return "File already exists";
    case err::kTooManyFiles: return "Too many files";
    case err::kPermissionDenied: return "Permission denied";
    case err::kPathFileAccess: return "Path/File access error";
    case err::kPathNotFound: return "Path not found";
    case err::kInvalidNull: return "Invalid use of Null";
    case err::kCannotCreate: return "ActiveX component can't create object";
    case err::kNoSuchMember: return "Object doesn't support this property or method";
    case err::kDuplicateKey: return "This key is already associated with an element of this collection";
    default: return "Application-defined or object-defined error";
  }
}

// The base class is initialized before the members, so it copies the description while the
// parameter is still intact; only then is the text moved into description_.
Error::Error(int32_t number, std::string source, std::string description)
    : std::runtime_error(description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

Error Error::standard(int32_t number, std::string source) {
  return Error(number, std::move(source), standard_description(number));
}

// Number and text come from the same constant, so the two cannot disagree; the caller supplies
// only the source.
ResourceError ResourceError::out_of_memory(std::string source) {
  return ResourceError(err::kOutOfMemory, std::move(source), standard_description(err::kOutOfMemory));
}

ResourceError ResourceError::too_many_files(std::string source) {
  return ResourceError(err::kTooManyFiles, std::move(source), standard_description(err::kTooManyFiles));
}

// Does not return: it throws an Error with an empty source, so code after a call may rely on the
// tested condition being false.
void raise_error(int32_t number) { throw Error::standard(number); }

}  // namespace oxitems
