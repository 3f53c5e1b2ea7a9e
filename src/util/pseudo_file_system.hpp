// pseudo_file_system.hpp
//
// Telling whether a path lies on a pseudo file system: one that holds the
// kernel's own tables rather than user files (proc, sysfs, devtmpfs, devpts,
// cgroup, debugfs and the like). The folder walk never enters one, and a
// routine that makes or replaces files keeps out of them.
//
// Thread rules: no shared state.
#pragma once

#include <string>

namespace oxitems {

// is_pseudo_file_system tells whether `path` (links followed) lies on a
// pseudo file system; false when it cannot be stat-ed.
bool is_pseudo_file_system(const std::string& path);

}  // namespace oxitems
