// unique_fd.hpp
//
// UniqueFd owns one open file descriptor and closes it when it goes, so no
// early return or exception leaves a descriptor open.
//
// Thread rules: an object belongs to one thread at a time.
#pragma once

#include <unistd.h>

namespace oxitems {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  // reset closes the descriptor held and takes `fd` in its place.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // release gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // close closes it now; false (errno set) when the close reports an error.
  bool close() { return ::close(release()) == 0; }

 private:
  int fd_;
};

}  // namespace oxitems
