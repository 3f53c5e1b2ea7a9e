// variant.hpp
//
// A small value of the loose edges: callback answers, dispatch arguments,
// general "value" parameters and key/value store values. It holds Empty (no
// value at all), Null, a Boolean, a 16- or 32-bit integer, a double, UTF-8
// text, a date, or a shared reference to an Object (a dispatch object or a DOM
// node handle). Everywhere else the component uses plain C++ types.
//
// The conversions follow the classic runtime rules:
//   to_boolean: a Boolean as it is; a number, zero false and any other true;
//     Empty false; text "True"/"False" in any case, or text that reads as a
//     number (by that number); anything else fails with 13.
//   to_long / to_integer: round to the nearest integer, halves to even; 6 outside
//     the 32-bit (16-bit) range; 13 for text that is no number, an object or Null.
//   to_double: numbers and numeric text; 13 otherwise.
//   to_text: Empty gives "", Null fails with 94, Booleans "True"/"False",
//     numbers their shortest round-trip text (at most 15 significant digits,
//     the locale's decimal separator), dates the general date form; objects 13.
// Thread safety: values only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "oxitems/object.hpp"

namespace oxitems {

// A date and time as the automation runtime kept it: days since 1899-12-30,
// the fraction being the time of day.
struct Date {
  double serial = 0;
  // from_parts builds a date from calendar fields (local time, no time zone).
  static Date from_parts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  struct Parts {
    int year, month, day, hour, minute, second;
  };
  // to_parts splits the date into calendar fields, the time rounded to whole seconds.
  Parts to_parts() const;
  bool operator==(const Date&) const = default;
};

class Variant {
 public:
  enum class Type { Empty, Null, Boolean, Integer, Long, Double, Text, Date, Object };
  struct EmptyValue {
    bool operator==(const EmptyValue&) const = default;
  };
  struct NullValue {
    bool operator==(const NullValue&) const = default;
  };

  Variant() = default;
  Variant(bool value) : value_(value) {}
  Variant(int16_t value) : value_(value) {}
  Variant(int32_t value) : value_(value) {}
  Variant(double value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(std::string_view value) : value_(std::string(value)) {}
  Variant(const char* value) : value_(std::string(value)) {}
  Variant(Date value) : value_(value) {}
  Variant(std::shared_ptr<Object> value) : value_(std::move(value)) {}
  template <class T>
    requires(std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>)
  Variant(std::shared_ptr<T> value) : value_(std::shared_ptr<Object>(std::move(value))) {}

  // Copies and moves are out of line: inlined moves of the underlying
  // std::variant draw false "maybe uninitialized" warnings from GCC 12 in
  // callers' code.
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  static Variant null() {
    Variant v;
    v.value_ = NullValue{};
    return v;
  }

  Type type() const { return static_cast<Type>(value_.index()); }
  bool is_empty() const { return type() == Type::Empty; }
  bool is_null() const { return type() == Type::Null; }
  bool is_object() const { return type() == Type::Object; }
  bool is_text() const { return type() == Type::Text; }
  // is_number: Boolean, Integer, Long or Double.
  bool is_number() const;

  // Typed access; each fails with 13 when the value is of another type.
  bool boolean() const;
  int16_t integer() const;
  int32_t long_value() const;
  double double_value() const;
  const std::string& text() const;
  Date date() const;
  // object() returns the reference, or null when the value is not an object.
  std::shared_ptr<Object> object() const;
  // object_as returns the object cast to T, or null when it is none or not a T.
  template <class T>
  std::shared_ptr<T> object_as() const {
    return std::dynamic_pointer_cast<T>(object());
  }

 private:
  std::variant<EmptyValue, NullValue, bool, int16_t, int32_t, double, std::string, Date,
               std::shared_ptr<Object>>
      value_;
};

bool to_boolean(const Variant& value);
int32_t to_long(const Variant& value);
int16_t to_integer(const Variant& value);
double to_double(const Variant& value);
std::string to_text(const Variant& value);
// is_numeric: a number, or text that the locale-aware number test accepts.
bool is_numeric(const Variant& value);

}  // namespace oxitems
