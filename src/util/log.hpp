// log.hpp
//
// The build log: one text per thread (ThreadState::gLogText), restarted by
// each build and read through the Log property. Lines end in CR LF. No size
// limit, no file output.
//
// Thread rules: each function works on the calling thread's log only.
#pragma once

#include <string>
#include <string_view>

namespace oxitems {

// InitLog empties this thread's log.
void InitLog();
// AddLogLine appends `line` and CR LF.
void AddLogLine(std::string_view line);
// GetLog returns this thread's log text; reading leaves it as it is.
std::string GetLog();

}  // namespace oxitems
