// variant.cpp
//
// Typed access to a Variant and the classic conversions between its types.
#include "oxitems/variant.hpp"

#include <cmath>
#include <limits>

#include "oxitems/error.hpp"
#include "runtime/date_text.hpp"
#include "runtime/number_text.hpp"
#include "runtime/text.hpp"

namespace oxitems {

namespace {

// Matches the stored type exactly and converts nothing: asking a Variant that holds an int16_t for
// its int32_t fails with 13, even though the value would fit. The reference points into the
// variant itself, so it goes stale once that variant is assigned to or destroyed.
template <class T>
const T& get_or_mismatch(const std::variant<Variant::EmptyValue, Variant::NullValue, bool, int16_t, int32_t,
                                            double, std::string, Date, std::shared_ptr<Object>>& value) {
  const T* p = std::get_if<T>(&value);
  if (!p) raise_error(err::kTypeMismatch);
  return *p;
}

// The value as a double for the numeric conversions: Empty 0, Booleans -1/0,
// numbers and dates by value, numeric text by its number (an overflowing text
// fails with 6). Null, objects and other text fail with 13.
double numeric_value(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Empty: return 0;
    case Variant::Type::Boolean: return v.boolean() ? -1 : 0;
    case Variant::Type::Integer: return v.integer();
    case Variant::Type::Long: return v.long_value();
    case Variant::Type::Double: return v.double_value();
    case Variant::Type::Date: return v.date().serial;
    case Variant::Type::Text: {
      auto number = parse_number(v.text());
      if (!number) raise_error(err::kTypeMismatch);
      // The parser reports a number too large for a double as a non-finite value, not as a failed
      // parse, so the two cases raise different errors.
      if (!std::isfinite(*number)) raise_error(err::kOverflow);
      return *number;
    }
    case Variant::Type::Null:
    case Variant::Type::Object: break;
  }
  raise_error(err::kTypeMismatch);
}

// Rounds halves to even and checks the range of the target integer type.
template <class Int>
Int to_integral(const Variant& v) {
  double rounded = round_half_even(numeric_value(v));
  // The range is tested after rounding and before the cast, because casting an out-of-range double
  // is undefined. For int16_t, 32766.5 rounds to 32766 and passes, 32767.5 rounds to 32768 and
  // fails, and -32768.5 rounds to -32768 and passes.
  if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<Int>::max())))
    raise_error(err::kOverflow);  // also NaN
  return static_cast<Int>(rounded);
}

}  // namespace

// Copying an object value copies the shared pointer, so both Variants refer to one object. After a
// move from an object value, the source still holds the object alternative, with a null pointer.
Variant::Variant(const Variant& other) = default;
Variant::Variant(Variant&& other) noexcept = default;
Variant& Variant::operator=(const Variant& other) = default;
Variant& Variant::operator=(Variant&& other) noexcept = default;
Variant::~Variant() = default;

// Booleans count as numbers here; Empty and dates do not, although numeric_value converts both.
bool Variant::is_number() const {
  switch (type()) {
    case Type::Boolean:
    case Type::Integer:
    case Type::Long:
    case Type::Double: return true;
    default: return false;
  }
}

bool Variant::boolean() const { return get_or_mismatch<bool>(value_); }
int16_t Variant::integer() const { return get_or_mismatch<int16_t>(value_); }
int32_t Variant::long_value() const { return get_or_mismatch<int32_t>(value_); }
double Variant::double_value() const { return get_or_mismatch<double>(value_); }
const std::string& Variant::text() const { return get_or_mismatch<std::string>(value_); }
Date Variant::date() const { return get_or_mismatch<Date>(value_); }

// Unlike the accessors above, this raises nothing: null means either another type or an object
// value that holds no object.
std::shared_ptr<Object> Variant::object() const {
  const auto* p = std::get_if<std::shared_ptr<Object>>(&value_);
  return p ? *p : nullptr;
}

bool to_boolean(const Variant& value) {
  if (value.type() == Variant::Type::Boolean) return value.boolean();
  if (value.type() == Variant::Type::Text) {
    const std::string& s = value.text();
    if (text::equals_no_case(s, "true")) return true;
    if (text::equals_no_case(s, "false")) return false;
    auto number = parse_number(s);
    if (!number) raise_error(err::kTypeMismatch);
    // There is no finite check here, so text whose number overflows is true, while to_double fails
    // on it with 6.
    return *number != 0;
  }
  // Nothing is rounded first, so 0.4 is true although to_long makes it 0.
  return numeric_value(value) != 0;
}

int32_t to_long(const Variant& value) { return to_integral<int32_t>(value); }
int16_t to_integer(const Variant& value) { return to_integral<int16_t>(value); }
double to_double(const Variant& value) { return numeric_value(value); }

std::string to_text(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::Empty: return "";
    // Null has its own error here; the numeric conversions report it as a type mismatch.
    case Variant::Type::Null: raise_error(err::kInvalidNull);
    case Variant::Type::Boolean: return value.boolean() ? "True" : "False";
    case Variant::Type::Integer: return std::to_string(value.integer());
    case Variant::Type::Long: return std::to_string(value.long_value());
    case Variant::Type::Double: return double_to_text(value.double_value());
    case Variant::Type::Text: return value.text();
    case Variant::Type::Date: return general_date_text(value.date());
    case Variant::Type::Object: break;
  }
  raise_error(err::kTypeMismatch);
}

bool is_numeric(const Variant& value) {
  if (value.is_number()) return true;
  return value.is_text() && is_numeric_text(value.text());
}

}  // namespace oxitems
