// ox_items_dispatch.cpp
//
// OxItems called by member name: the member table and Invoke.
#include "com/ox_items_dispatch.hpp"

#include <array>
#include <string>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/oxitems.hpp"
#include "oxitems/variant.hpp"
#include "runtime/text.hpp"
#include "util/xml_document.hpp"

namespace oxitems {

namespace {

// Resolves a member name and argument count to a slot number in a constant table, then runs that
// slot through the switch in Invoke, which unpacks the Variant arguments and wraps the result in a
// Variant. The slot number is the only link between a row here and its case there, so the two must
// change together. Getter and setter rows share a name and are told apart by their argument
// counts, which therefore must not overlap.
constexpr std::array<MemberSlot, 9> kMembers{{
    {1, "docRaw", MemberKind::kPropertyGet, 0, 0},
    {2, "docRaw", MemberKind::kPropertySet, 1, 1},
    {3, "docGroup", MemberKind::kPropertyGet, 0, 0},
    {4, "docGroup", MemberKind::kPropertySet, 1, 1},
    {5, "ConfigureFromXml", MemberKind::kMethod, 1, 1},
    {6, "BuildList", MemberKind::kMethod, 1, 4},
    {7, "Log", MemberKind::kPropertyGet, 0, 0},
    {8, "Callback", MemberKind::kPropertyGet, 0, 0},
    {9, "Callback", MemberKind::kPropertyPut, 1, 1},
}};

[[noreturn]] void wrong_argument_count() {
  throw Error(kWrongArgumentCount, kDefaultSource, kWrongArgumentCountText);
}

// find_member picks the slot of `name` that takes `count` arguments: 0 when
// the name is unknown, -1 when it is known but takes another count.
int32_t find_member(std::string_view name, size_t count) {
  bool known = false;
  for (const MemberSlot& m : kMembers) {
    if (!text::equals_no_case(name, m.name)) continue;
    known = true;
    // A count that does not fit moves on to the next row, since the name may occur again: "docRaw"
    // with one argument fails row 1 (0 to 0) and matches row 2, giving slot 2. With two arguments
    // it fits neither row and ends as -1.
    if (static_cast<int32_t>(count) >= m.min_arguments && static_cast<int32_t>(count) <= m.max_arguments) {
      return m.slot;
    }
  }
  return known ? -1 : 0;
}

// object_argument reads an object reference (a null one included); 13 for
// any other value.
std::shared_ptr<Object> object_argument(const Variant& value) {
  if (!value.is_object()) raise_error(err::kTypeMismatch);
  return value.object();
}

std::shared_ptr<XmlDocument> document_argument(const Variant& value) {
  std::shared_ptr<Object> object = object_argument(value);
  // A null reference passes through as a null document, while an object of another class is a type
  // mismatch, just like a value that is no object.
  if (!object) return nullptr;
  auto document = std::dynamic_pointer_cast<XmlDocument>(object);
  if (!document) raise_error(err::kTypeMismatch);
  return document;
}

Variant object_result(std::shared_ptr<Object> object) { return Variant(std::move(object)); }

// An optional argument counts as given unless it is Empty.
bool given(const std::vector<Variant>& arguments, size_t index) {
  // The size test must come first, as the index may lie past the arguments passed.
  return index < arguments.size() && !arguments[index].is_empty();
}

}  // namespace

std::span<const MemberSlot> ox_items_members() { return kMembers; }

std::shared_ptr<Object> create_ox_items_object() { return std::make_shared<OxItems>(); }

Variant OxItems::Invoke(std::string_view name, std::vector<Variant>& arguments) {
  const int32_t slot = find_member(name, arguments.size());
  if (slot == 0) raise_error(err::kNoSuchMember);
  if (slot < 0) wrong_argument_count();
  // find_member has already checked the count, so the cases that read arguments[0] can rely on it
  // being there.
  switch (slot) {
    case 1: return object_result(docRaw());
    case 2: set_docRaw(document_argument(arguments[0])); return Variant();
    case 3: return object_result(docGroup());
    case 4: set_docGroup(document_argument(arguments[0])); return Variant();
    case 5: return Variant(ConfigureFromXml(to_text(arguments[0])));
    case 6: {
      const std::string source = to_text(arguments[0]);
      // Each optional argument falls back on its own, so a caller can pass Empty for the grouping
      // and still give flags. With the source alone, the call uses Image, 0 and an empty list
      // name.
      const int32_t grouping = given(arguments, 1) ? to_long(arguments[1]) : static_cast<int32_t>(EGrouping::Image);
      const int32_t flags = given(arguments, 2) ? to_long(arguments[2]) : 0;
      const std::string list_name = given(arguments, 3) ? to_text(arguments[3]) : std::string();
      return Variant(BuildList(source, static_cast<EGrouping>(grouping), static_cast<EBuildFlags>(flags), list_name));
    }
    case 7: return Variant(Log());
    case 8: return object_result(Callback());
    case 9: set_Callback(object_argument(arguments[0])); return Variant();
    // Reached only if a table row has a slot without a case above.
    default: raise_error(err::kNoSuchMember);
  }
}

}  // namespace oxitems
