// page_list_helpers.cpp
//
// Path, list and status helpers of the page list.
#include "util/page_list_helpers.hpp"

#include "runtime/text.hpp"

namespace oxitems {

std::string ReplaceSlashes(std::string_view path) {
  if (text::char_count(path) <= 3) return std::string(path);
  // Only the part from the third character on is collapsed: "//a//b" splits into "//" and "a//b"
  // and comes back as "//a/b". The split is a byte offset found by counting characters, so a
  // multi-byte character is not cut in half.
  size_t head = text::byte_offset(path, 3);  // the first two characters stay as they are
  std::string out(path.substr(0, head));
  out += text::replace(path.substr(head), "//", "/");
  return out;
}

bool values_equal(const Variant& a, const Variant& b) {
  using Type = Variant::Type;
  auto numeric = [](const Variant& v) { return v.is_number() || v.type() == Type::Date; };
  if (a.is_text() && b.is_text()) return a.text() == b.text();
  // Dates are tested separately and compared as doubles with the numbers. A text against a number
  // passes none of the tests and ends at the final false.
  if (numeric(a) && numeric(b)) return to_double(a) == to_double(b);
  if (a.is_empty() && b.is_empty()) return true;
  if (a.is_object() && b.is_object()) return a.object() == b.object();
  return false;
}

int32_t FindInCollection(const OrderedList<Variant>& list, const Variant& value) {
  const int32_t count = list.count();
  for (int32_t position = 1; position <= count; ++position) {
    if (values_equal(list.item(position), value)) return position;
  }
  return 0;
}

bool IsInCollection(const OrderedList<Variant>& list, std::string_view key) {
  if (list.empty()) return false;
  const Variant* item = list.find(key);
  // A key whose item is Empty counts as absent, so presence in the index is not enough and the
  // item itself is looked at.
  return item && !item->is_empty();
}

std::string ByteZToStr(std::string_view text) {
  size_t nul = text.find('\0');
  // Without this check substr would take npos as "to the end" and return the whole text. A NUL in
  // first place is valid and gives "".
  if (nul == std::string_view::npos) raise_error(err::kInvalidArgument);
  return std::string(text.substr(0, nul));
}

void SetStatus(const Variant& status) { (void)status; }

}  // namespace oxitems
