// dictionary.cpp
//
// clsDictionary over two ordered lists: the key list carries each key both as
// its item and as its list key, so the list's hash index answers FindIndex.
#include "util/dictionary.hpp"

#include <limits>
#include <utility>

#include "oxitems/error.hpp"

namespace oxitems {

namespace {

std::shared_ptr<const int> new_identity() { return std::make_shared<const int>(0); }

}  // namespace

clsDictionary::clsDictionary(KeyMode mode) : mode_(mode), identity_(new_identity()) {}

clsDictionary::clsDictionary(const clsDictionary& other)
    : mode_(other.mode_),
      cKeys(other.cKeys), cValues(other.cValues), identity_(new_identity()) {}

clsDictionary& clsDictionary::operator=(const clsDictionary& other) {
  if (this != &other) {
    mode_ = other.mode_;
    cKeys = other.cKeys;
    cValues = other.cValues;
    identity_ = new_identity();
    revision_ = 0;
  }
  return *this;
}

// A moved store and the one it came from both get new identities: both changed.
clsDictionary::clsDictionary(clsDictionary&& other) noexcept
    : mode_(other.mode_),
      cKeys(std::move(other.cKeys)), cValues(std::move(other.cValues)), identity_(new_identity()) {
  other.cKeys.clear();
  other.cValues.clear();
  other.identity_ = new_identity();
  other.revision_ = 0;
}

clsDictionary& clsDictionary::operator=(clsDictionary&& other) noexcept {
  if (this != &other) {
    mode_ = other.mode_;
    cKeys = std::move(other.cKeys);
    cValues = std::move(other.cValues);
    identity_ = new_identity();
    revision_ = 0;
    other.cKeys.clear();
    other.cValues.clear();
    other.identity_ = new_identity();
    other.revision_ = 0;
  }
  return *this;
}

clsDictionary::~clsDictionary() = default;

std::string clsDictionary::stored_key(std::string_view key) const {
  return mode_ == KeyMode::kNoCase ? text::lower_case(key) : std::string(key);
}

int32_t clsDictionary::FindIndex(std::string_view key) const {
  const int32_t position = cKeys.position_of_key(stored_key(key));
  return position > 0 ? position : -1;
}

bool clsDictionary::IsPresent(std::string_view key) const { return FindIndex(key) > 0; }

void clsDictionary::Delete(std::string_view key) {
  const int32_t position = FindIndex(key);
  if (position < 1) return;
  cKeys.remove(position);
  cValues.remove(position);
  ++revision_;
}

std::string clsDictionary::ToString() const {
  std::string out = "[options.ini]\r\n";
  for (int32_t i = 1; i <= cKeys.count(); ++i) {
    out += cKeys.item(i);
    out += '=';
    out += to_text(cValues.item(i));
    out += "\r\n";
  }
  return out;
}

void clsDictionary::Clear() {
  cKeys.clear();
  cValues.clear();
  ++revision_;
}

void clsDictionary::Add(std::string_view key, Variant val) {
  std::string stored = stored_key(key);
  const int32_t present = cKeys.position_of_key(stored);
  if (present < 1 && cKeys.count() == std::numeric_limits<int32_t>::max()) {
    raise_error(err::kOverflow);
  }
  if (present > 0) {
    cKeys.remove(present);
    cValues.remove(present);
    ++revision_;
  }
  // The key list keys each item by itself; the value list holds no keys.
  cKeys.add(stored, stored);
  try {
    cValues.add(std::move(val));
  } catch (...) {
    cKeys.remove(cKeys.count());  // keep both lists the same length
    ++revision_;
    throw;
  }
  ++revision_;
}

Variant clsDictionary::Find(std::string_view key) const {
  const int32_t position = FindIndex(key);
  if (position < 1) return Variant();
  return cValues.item(position);
}

}  // namespace oxitems
