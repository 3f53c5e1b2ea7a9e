// dictionary.hpp
//
// clsDictionary: a small ordered key/value store. Entries stay in insertion
// order, keys are unique, and the key list and the value list are handed out
// as they are, so a caller can walk both by position (1-based; position i of
// Keys names the value at position i of Values).
//
// Keys: by default compared without regard to case, each key stored
// lower-cased. A store of names that come from the file system, where two
// files of one Linux folder may differ only in letter case, is made with exact
// keys instead:
//
//   clsDictionary images(oxitems::KeyMode::kExact);   // keys stored as given
//
// Lookups go through the key list's hash index, never a scan; an absent key
// gives -1 from FindIndex and the Empty value from Find.
//
// Not for: anything but the component's per-folder image stores and small
// settings lists; it is no general container.
//
// Ownership: values are held by value; an object value is a shared reference,
// so the object is shared with the caller, not copied. Keys and Values return
// the store's own lists: they stay valid and show every later change for as
// long as the store lives. Copying a store copies its entries; the copy is a
// store of its own.
//
// Thread rules: none; a store is used on its owner's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "oxitems/variant.hpp"
#include "util/ordered_list.hpp"

namespace oxitems {

class CFrontRearName;

class clsDictionary {
 public:
  explicit clsDictionary(KeyMode mode = KeyMode::kNoCase);
  clsDictionary(const clsDictionary& other);
  clsDictionary& operator=(const clsDictionary& other);
  clsDictionary(clsDictionary&& other) noexcept;
  clsDictionary& operator=(clsDictionary&& other) noexcept;
  ~clsDictionary();

  // key_mode tells how keys are compared (kNoCase: lower-cased; kExact: as given).
  KeyMode key_mode() const { return mode_; }

  // FindIndex returns the 1-based position of `key`, or -1 when it is absent.
  int32_t FindIndex(std::string_view key) const;
  // IsPresent tells whether `key` has an entry.
  bool IsPresent(std::string_view key) const;
  // Delete removes the entry of `key`; later entries move up one position. An
  // absent key changes nothing.
  void Delete(std::string_view key);
  // ToString returns "[options.ini]" CR LF, then "key=value" CR LF for each
  // entry in order, the value converted to text; a value without a text form
  // (an object, Null) fails with the conversion's error and nothing is returned.
  std::string ToString() const;
  // Clear removes every entry.
  void Clear();
  // Add removes an entry of an equal key, then appends `key` (lower-cased in
  // the default mode) and `val` at the end. Fails with 6, the store unchanged,
  // when it already holds the most entries a 32-bit position can name.
  void Add(std::string_view key, Variant val);
  // Find returns the value of `key` (an object value as the same reference),
  // or the Empty value when the key is absent.
  Variant Find(std::string_view key) const;

  // Values and Keys return the store's own lists, read-only.
  const OrderedList<Variant>& Values() const { return cValues; }
  const OrderedList<std::string>& Keys() const { return cKeys; }

 private:
  friend class CFrontRearName;

  // identity names this store while it lives: no other store, now or later,
  // has the same identity. revision changes with every change of the keys.
  // Together they let a reader keep data derived from the keys and know when
  // it has gone stale.
  const std::shared_ptr<const int>& identity() const { return identity_; }
  uint64_t revision() const { return revision_; }
  // stored_key is `key` as the store keeps it.
  std::string stored_key(std::string_view key) const;

  KeyMode mode_;
  // The key list compares exactly: keys reach it already folded (lower-cased
  // once, here, rather than again inside the list).
  OrderedList<std::string> cKeys{KeyMode::kExact};
  OrderedList<Variant> cValues;
  std::shared_ptr<const int> identity_;
  uint64_t revision_ = 0;
};

}  // namespace oxitems
