// page_list_helpers.hpp
//
// Small stateless operations on ordered lists and on path and status text:
// collapsing doubled "/" in tree paths, clearing a list, finding an item by
// exact value, testing a key, cutting text at its first NUL, and the status
// sink of failed files.
//
// Paths use "/" where the original used "\"; a leading "//" is kept like a
// network path's leading "\\".
//
// Lists are used on their owner's thread; nothing here keeps a reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "oxitems/error.hpp"
#include "oxitems/variant.hpp"
#include "util/ordered_list.hpp"

namespace oxitems {

// ReplaceSlashes returns text of at most 3 characters unchanged; otherwise it
// keeps the first two characters and, in the rest, replaces each "//" by "/",
// left to right without overlap (a run of three becomes two).
std::string ReplaceSlashes(std::string_view path);

// EmptyCollection clears the list in one step. A null list fails with 91.
template <class T>
void EmptyCollection(OrderedList<T>& list) {
  list.clear();
}
template <class T>
void EmptyCollection(OrderedList<T>* list) {
  if (!list) raise_error(err::kObjectNotSet);
  list->clear();
}

// values_equal is the comparison of FindInCollection: text equals text only
// when every byte is the same (case included), numbers (Booleans, integers,
// doubles, dates) equal numbers by value, a number never equals a text; Empty
// equals Empty, an object only the same object; Null equals nothing.
bool values_equal(const Variant& a, const Variant& b);

// FindInCollection returns the position (from 1) of the first item equal to
// `value`, or 0. A null list fails with 91.
int32_t FindInCollection(const OrderedList<Variant>& list, const Variant& value);
template <class T>
int32_t FindInCollection(const OrderedList<T>& list, const T& value) {
  int32_t position = 0;
  for (const T& item : list) {
    ++position;
    if (item == value) return position;
  }
  return 0;
}
template <class T, class V>
int32_t FindInCollection(const OrderedList<T>* list, const V& value) {
  if (!list) raise_error(err::kObjectNotSet);
  return FindInCollection(*list, value);
}

// IsInCollection tells whether the list holds an item under `key` (compared
// as the list compares keys) that is not Empty. It never fails: a null list,
// an empty list and an absent key all give false.
bool IsInCollection(const OrderedList<Variant>& list, std::string_view key);
template <class T>
bool IsInCollection(const OrderedList<T>& list, std::string_view key) {
  return !list.empty() && list.contains_key(key);
}
template <class T>
bool IsInCollection(const OrderedList<T>* list, std::string_view key) {
  return list && IsInCollection(*list, key);
}

// ByteZToStr returns the text before the first NUL; text without a NUL fails with 5.
std::string ByteZToStr(std::string_view text);

// SetStatus accepts a status value and records nothing.
void SetStatus(const Variant& status);

}  // namespace oxitems
