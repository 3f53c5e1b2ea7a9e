// builtin_classes.hpp
//
// Registers the component's own creatable classes in a class registry. The
// registry calls it once, when it is first used; nothing else should.
#pragma once

namespace oxitems {

class ClassRegistry;

void register_builtin_classes(ClassRegistry& registry);

}  // namespace oxitems
