// error.hpp
//
// The one error type of the component. Every failure reaches the host as an
// oxitems::Error carrying a number, a source and a description, the form an
// automation error had on the original platform. standard runtime numbers and
// their descriptions live in one table (standard_description).
//
// Thread safety: values only; safe to copy between threads.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace oxitems {

// standard error numbers, each with when it is raised.
namespace err {
inline constexpr int32_t kInvalidArgument = 5;    // invalid argument, absent key of a list
inline constexpr int32_t kOverflow = 6;           // a number outside the target type's range
inline constexpr int32_t kOutOfMemory = 7;        // an allocation inside the component failed
inline constexpr int32_t kSubscript = 9;          // a list position outside 1..count
inline constexpr int32_t kDivisionByZero = 11;    // floating-point division by zero
inline constexpr int32_t kTypeMismatch = 13;      // a value that cannot be read as the type asked for
inline constexpr int32_t kObjectNotSet = 91;      // a required object reference is null
inline constexpr int32_t kFileNotFound = 53;      // a file that the path does not name
inline constexpr int32_t kFileAlreadyExists = 58; // creating what already exists
inline constexpr int32_t kTooManyFiles = 67;      // the process or system ran out of file descriptors
inline constexpr int32_t kPermissionDenied = 70;  // the system refused the access
inline constexpr int32_t kPathFileAccess = 75;    // a path that cannot be used as asked
inline constexpr int32_t kPathNotFound = 76;      // a folder that the path does not name
inline constexpr int32_t kInvalidNull = 94;       // Null where a value is needed
inline constexpr int32_t kCannotCreate = 429;     // no class registered under the name asked for
inline constexpr int32_t kNoSuchMember = 438;     // an object lacks the member called by name
inline constexpr int32_t kDuplicateKey = 457;     // a key already present in a list
}  // namespace err

// The source of runtime errors raised by the component.
inline constexpr const char* kDefaultSource = "OxItemsList";

// standard_description returns the runtime's description for a standard number,
// or "Application-defined or object-defined error" for any other number.
const char* standard_description(int32_t number);

class Error : public std::runtime_error {
 public:
  Error(int32_t number, std::string source, std::string description);

  // standard builds the error of a standard number with its table description.
  static Error standard(int32_t number, std::string source = kDefaultSource);

  int32_t number() const noexcept { return number_; }
  const std::string& source() const noexcept { return source_; }
  const std::string& description() const noexcept { return description_; }

 private:
  int32_t number_;
  std::string source_;
  std::string description_;
};

// ResourceError is a failure of the machine's resources met inside the
// component (memory, file descriptors), numbered 7 or 67. It fails the whole
// build: it passes through every path that ignores a failing file or folder or
// drops it from the list, so a resource failure never looks like an
// unreadable or damaged file. An Error of the same number raised by a host's
// callback or engine is a plain Error and keeps the ordinary rules.
class ResourceError : public Error {
 public:
  using Error::Error;
  static ResourceError out_of_memory(std::string source = kDefaultSource);
  static ResourceError too_many_files(std::string source = kDefaultSource);
};

// raise_error throws the standard error of `number` with the default source.
[[noreturn]] void raise_error(int32_t number);

}  // namespace oxitems
