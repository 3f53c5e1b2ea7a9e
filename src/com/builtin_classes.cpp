// builtin_classes.cpp
//
// The component's creatable classes by name. Each entry names a factory of
// the module that owns the class; the component's classes never link to one
// another's factories by name, only through the registry.
#include "com/builtin_classes.hpp"

#include "oxitems/class_registry.hpp"

namespace oxitems {

void register_builtin_classes(ClassRegistry& registry) {
  (void)registry;
}

}  // namespace oxitems
