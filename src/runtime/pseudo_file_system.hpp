// pseudo_file_system.hpp
//
// Tells the pseudo file systems (proc, sysfs, devtmpfs, devpts, cgroup,
// debugfs and the like) from the ones that hold users' files. The folder walk
// never enters one, and the output-file writer never creates, renames or
// removes a file in a folder on one.
//
// devtmpfs reports the tmpfs type to statfs; only the mount table tells the
// two apart, so a tmpfs folder costs one read of /proc/self/mountinfo. A tmpfs
// mounted at /dev (a container's device folder) counts as devtmpfs.
//
// Thread rules: no state.
#pragma once

#include <string>

namespace oxitems {

// is_pseudo_file_system tells whether `path` (links followed) lies on a
// pseudo file system; false when it cannot be asked.
bool is_pseudo_file_system(const std::string& path);

// is_pseudo_file_system_fd asks the same of an open descriptor (O_PATH will do).
bool is_pseudo_file_system_fd(int fd);

}  // namespace oxitems
