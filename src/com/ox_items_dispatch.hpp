// ox_items_dispatch.hpp
//
// The late-bound surface of OxItems: its member table in slot order, the
// call of a member by name (OxItems::Invoke), and the class registry's
// factory of the class name "OxItems".
//
// Slots: 1 docRaw get, 2 docRaw set, 3 docGroup get, 4 docGroup set,
// 5 ConfigureFromXml, 6 BuildList, 7 Log, 8 Callback get, 9 Callback put.
// Names are matched without regard to letter case; a property is read with
// no argument and set with one. Arguments are by reference and none is
// written back.
//
// Not for the C surface. Thread rules: those of the OxItems called.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "oxitems/object.hpp"

namespace oxitems {

// The number and description of a call with a wrong number of arguments.
inline constexpr int32_t kWrongArgumentCount = 450;
inline constexpr const char* kWrongArgumentCountText = "Wrong number of arguments or invalid property assignment";

enum class MemberKind { kPropertyGet, kPropertySet, kPropertyPut, kMethod };

struct MemberSlot {
  int32_t slot;            // position in the interface, from 1
  const char* name;
  MemberKind kind;
  int32_t min_arguments;
  int32_t max_arguments;
};

// ox_items_members returns the member table, in slot order.
std::span<const MemberSlot> ox_items_members();

// create_ox_items_object is the class registry's factory of "OxItems".
std::shared_ptr<Object> create_ox_items_object();

}  // namespace oxitems
