// ox_items.hpp
//
// What the component's own code needs of OxItems beyond its public surface
// (oxitems/oxitems.hpp): the binding of the engine for the calling thread and
// the text of a build's log header.
//
// Not for hosts. Thread rules: everything works on the calling thread's state.
#pragma once

#include <string>

#include "oxitems/oxitems.hpp"

namespace oxitems {

// bind_engine_for_thread creates the engine through the class registry and
// keeps its information object in the thread's state, unless the thread has
// one already. Fails with the registry's or the engine's error, or 13 when
// the objects do not offer the engine interfaces; the state is then unchanged.
void bind_engine_for_thread();

// log_header_line returns "================ " followed by the current date
// and time in the general date form of the regional settings.
std::string log_header_line();

}  // namespace oxitems
