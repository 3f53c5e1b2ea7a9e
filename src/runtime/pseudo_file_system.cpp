// pseudo_file_system.cpp
//
// The pseudo file systems by their statfs type, devtmpfs by the mount table
// (see pseudo_file_system.hpp).
#include "runtime/pseudo_file_system.hpp"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "runtime/resource_failure.hpp"

namespace oxitems {

namespace {

// The file-system types that hold no user files: walking them would only
// wander through the kernel's own tables.
bool is_pseudo_magic(int64_t magic) {
  switch (static_cast<uint32_t>(magic)) {
    case 0x9fa0u:      // proc
    case 0x62656572u:  // sysfs
    case 0x1cd1u:      // devpts
    case 0x27e0ebu:    // cgroup
    case 0x63677270u:  // cgroup2
    case 0x64626720u:  // debugfs
    case 0x74726163u:  // tracefs
    case 0x73636673u:  // securityfs
    case 0x6165676cu:  // pstore
    case 0xcafe4a11u:  // bpf
    case 0x19800202u:  // mqueue
    case 0x62656570u:  // configfs
    case 0x65735543u:  // fusectl
    case 0x42494e4du:  // binfmt_misc
    case 0xde5e81e4u:  // efivarfs
    case 0xf97cff8cu:  // selinuxfs
    case 0x6e736673u:  // nsfs
      return true;
    default:
      return false;
  }
}

constexpr uint32_t kTmpfsMagic = 0x01021994u;

// is_device_mount tells whether the mount table shows the device `device` as
// devtmpfs, or as the tmpfs that a container mounts at /dev in its place.
bool is_device_mount(uint64_t device) {
  std::ifstream table("/proc/self/mountinfo");
  if (!table.is_open()) raise_if_resource_errno(errno);  // else no table: no device mount
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, mount_point;
    fields >> id >> parent >> numbers >> root >> mount_point;
    if (numbers != wanted) continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) return false;
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    rest >> type;
    if (type == "devtmpfs" || mount_point == "/dev") return true;
  }
  return false;
}

// is_pseudo answers for a file system whose statfs type is `type` and whose
// device `stat_device` gives (called only for tmpfs).
template <class StatDevice>
bool is_pseudo(uint32_t type, StatDevice&& stat_device) {
  if (is_pseudo_magic(type)) return true;
  if (type != kTmpfsMagic) return false;
  struct stat st {};
  return stat_device(st) && is_device_mount(static_cast<uint64_t>(st.st_dev));
}

}  // namespace

bool is_pseudo_file_system(const std::string& path) {
  struct statfs fs {};
  if (statfs(path.c_str(), &fs) != 0) return false;
  return is_pseudo(static_cast<uint32_t>(fs.f_type), [&](struct stat& st) { return stat(path.c_str(), &st) == 0; });
}

bool is_pseudo_file_system_fd(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  return is_pseudo(static_cast<uint32_t>(fs.f_type), [&](struct stat& st) { return fstat(fd, &st) == 0; });
}

}  // namespace oxitems
