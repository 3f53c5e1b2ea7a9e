// ordered_list.hpp
//
// The ordered list of the component: items in the order added, positions from
// 1, optional text keys. Keys are compared without regard to case by default
// (KeyMode::kNoCase, the stored key lower-cased); lists of names that come from
// the file system use KeyMode::kExact, since two Linux files may differ only in
// letter case. Keys sit in a hash index, so a key lookup never scans.
//
// Errors (oxitems::Error with the default source): 457 when a key is already
// present (the list is unchanged), 5 for an absent key, 9 for a position
// outside 1..count().
//
// Ownership: items are held by value (an object item as a shared_ptr, kept
// alive by the list). Not thread-safe; a list is used on its owner's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "oxitems/error.hpp"
#include "runtime/text.hpp"

namespace oxitems {

enum class KeyMode { kNoCase, kExact };

template <class T>
class OrderedList {
 public:
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  explicit OrderedList(KeyMode mode = KeyMode::kNoCase) : mode_(mode) {}

  KeyMode key_mode() const { return mode_; }
  int32_t count() const { return static_cast<int32_t>(items_.size()); }
  bool empty() const { return items_.empty(); }

  // add appends an item without a key.
  void add(T item) {
    items_.push_back(std::move(item));
    keys_.emplace_back();
    keyed_.push_back(false);
  }

  // add appends an item under `key`; 457 when an equal key is present.
  void add(T item, std::string_view key) {
    std::string stored = stored_key(key);
    auto [it, inserted] = index_.try_emplace(stored, static_cast<int32_t>(items_.size()));
    if (!inserted) raise_error(err::kDuplicateKey);
    items_.push_back(std::move(item));
    keys_.push_back(std::move(stored));
    keyed_.push_back(true);
  }

  T& item(int32_t position) { return items_[checked(position)]; }
  const T& item(int32_t position) const { return items_[checked(position)]; }
  T& item(std::string_view key) { return items_[index_of_key(key)]; }
  const T& item(std::string_view key) const { return items_[index_of_key(key)]; }

  // find returns the item under `key`, or nullptr when no item has it.
  T* find(std::string_view key) {
    auto it = index_.find(stored_key(key));
    return it == index_.end() ? nullptr : &items_[it->second];
  }
  const T* find(std::string_view key) const {
    auto it = index_.find(stored_key(key));
    return it == index_.end() ? nullptr : &items_[it->second];
  }
  bool contains_key(std::string_view key) const { return index_.count(stored_key(key)) != 0; }
  // position_of_key returns the 1-based position of the item under `key`, or 0.
  int32_t position_of_key(std::string_view key) const {
    auto it = index_.find(stored_key(key));
    return it == index_.end() ? 0 : it->second + 1;
  }
  // key_at returns the stored key at a position ("" for an item added without one).
  const std::string& key_at(int32_t position) const { return keys_[checked(position)]; }
  bool has_key_at(int32_t position) const { return keyed_[checked(position)]; }

  // remove takes an item out; the items behind it move up one position.
  // Removing the last item costs O(1).
  void remove(int32_t position) { remove_index(checked(position)); }
  void remove(std::string_view key) { remove_index(index_of_key(key)); }

  // clear empties the list in one step.
  void clear() {
    items_.clear();
    keys_.clear();
    keyed_.clear();
    index_.clear();
  }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  std::string stored_key(std::string_view key) const {
    return mode_ == KeyMode::kNoCase ? text::lower_case(key) : std::string(key);
  }
  size_t checked(int32_t position) const {
    if (position < 1 || position > count()) raise_error(err::kSubscript);
    return static_cast<size_t>(position - 1);
  }
  size_t index_of_key(std::string_view key) const {
    auto it = index_.find(stored_key(key));
    if (it == index_.end()) raise_error(err::kInvalidArgument);
    return static_cast<size_t>(it->second);
  }
  void remove_index(size_t index) {
    if (keyed_[index]) index_.erase(keys_[index]);
    for (size_t i = index + 1; i < items_.size(); ++i) {
      if (keyed_[i]) index_[keys_[i]] = static_cast<int32_t>(i - 1);
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index));
    keyed_.erase(keyed_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  KeyMode mode_;
  std::vector<T> items_;
  std::vector<std::string> keys_;
  std::vector<bool> keyed_;
  std::unordered_map<std::string, int32_t> index_;
};

}  // namespace oxitems
