// byte_source.cpp
//
// pread- and memory-backed byte sources.
#include "engine/byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxitems::engine {

size_t MemorySource::read_at(uint64_t offset, void* buffer, size_t length) const {
  if (offset >= size_) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
  std::memcpy(buffer, data_ + offset, n);
  return n;
}

FileSource::FileSource(const std::string& path) {
  // Without blocking: the path may have become a named pipe or a device since
  // it was stat-ed, and such an open must fail below, not wait (the flag
  // changes nothing for the pread of a regular file).
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    open_error_ = errno;
    return;
  }
  const bool stated = fstat(fd_, &status_) == 0;
  if (!stated || !S_ISREG(status_.st_mode)) {
    open_error_ = stated ? 0 : errno;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_ = static_cast<uint64_t>(status_.st_size);
}

FileSource::FileSource(int borrowed_fd, uint64_t size) : fd_(borrowed_fd), owned_(false), size_(size) {}

FileSource::~FileSource() {
  if (fd_ >= 0 && owned_) ::close(fd_);
}

size_t FileSource::read_at(uint64_t offset, void* buffer, size_t length) const {
  if (fd_ < 0 || offset >= size_) return 0;
  length = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
  if (offset < kHeadBytes) {
    if (!head_) {
      head_ = std::make_unique<uint8_t[]>(kHeadBytes);
      head_size_ = pread_fully(0, head_.get(), static_cast<size_t>(std::min<uint64_t>(kHeadBytes, size_)));
    }
    if (offset + length <= head_size_) {
      std::memcpy(buffer, head_.get() + offset, length);
      return length;
    }
  }
  return pread_fully(offset, buffer, length);
}

size_t FileSource::pread_fully(uint64_t offset, void* buffer, size_t length) const {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, length - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace oxitems::engine
