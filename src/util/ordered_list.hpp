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
// outside 1..Count().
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
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool empty() const { return items_.empty(); }

  // Add appends an item without a key.
  void Add(T item) {
    items_.push_back(std::move(item));
    keys_.emplace_back();
    keyed_.push_back(false);
  }

  // Add appends an item under `key`; 457 when an equal key is present.
  void Add(T item, std::string_view key) {
    std::string stored = StoredKey(key);
    auto [it, inserted] = index_.try_emplace(stored, static_cast<int32_t>(items_.size()));
    if (!inserted) Raise(err::kDuplicateKey);
    items_.push_back(std::move(item));
    keys_.push_back(std::move(stored));
    keyed_.push_back(true);
  }

  T& Item(int32_t position) { return items_[Checked(position)]; }
  const T& Item(int32_t position) const { return items_[Checked(position)]; }
  T& Item(std::string_view key) { return items_[IndexOfKey(key)]; }
  const T& Item(std::string_view key) const { return items_[IndexOfKey(key)]; }

  // Find returns the item under `key`, or nullptr when no item has it.
  T* Find(std::string_view key) {
    auto it = index_.find(StoredKey(key));
    return it == index_.end() ? nullptr : &items_[it->second];
  }
  const T* Find(std::string_view key) const {
    auto it = index_.find(StoredKey(key));
    return it == index_.end() ? nullptr : &items_[it->second];
  }
  bool ContainsKey(std::string_view key) const { return index_.count(StoredKey(key)) != 0; }
  // PositionOfKey returns the 1-based position of the item under `key`, or 0.
  int32_t PositionOfKey(std::string_view key) const {
    auto it = index_.find(StoredKey(key));
    return it == index_.end() ? 0 : it->second + 1;
  }
  // KeyAt returns the stored key at a position ("" for an item added without one).
  const std::string& KeyAt(int32_t position) const { return keys_[Checked(position)]; }
  bool HasKeyAt(int32_t position) const { return keyed_[Checked(position)]; }

  // Remove takes an item out; the items behind it move up one position.
  // Removing the last item costs O(1).
  void Remove(int32_t position) { RemoveIndex(Checked(position)); }
  void Remove(std::string_view key) { RemoveIndex(IndexOfKey(key)); }

  // Clear empties the list in one step.
  void Clear() {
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
  std::string StoredKey(std::string_view key) const {
    return mode_ == KeyMode::kNoCase ? text::LowerCase(key) : std::string(key);
  }
  size_t Checked(int32_t position) const {
    if (position < 1 || position > Count()) Raise(err::kSubscript);
    return static_cast<size_t>(position - 1);
  }
  size_t IndexOfKey(std::string_view key) const {
    auto it = index_.find(StoredKey(key));
    if (it == index_.end()) Raise(err::kInvalidArgument);
    return static_cast<size_t>(it->second);
  }
  void RemoveIndex(size_t index) {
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
