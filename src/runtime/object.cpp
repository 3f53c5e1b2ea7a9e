// object.cpp
//
// Out-of-line anchor of the Object base, so its type information lives in one place.
#include "oxitems/object.hpp"

namespace oxitems {

Object::~Object() = default;

}  // namespace oxitems
