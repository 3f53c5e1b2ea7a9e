// scratch_folder.hpp
//
// A temporary folder for one test's fixtures, made under the system's
// temporary directory and removed with everything in it when the object goes.
// Failing to make it throws std::runtime_error.
#pragma once

#include <string>

namespace oxitems::support {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "oxitems-test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // file returns path() + "/" + name.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace oxitems::support
