// byte_source.hpp
//
// Random access to the bytes of one file or one memory block, for the engine's
// readers. read_at never reads past size(); a short count means the end was
// reached or the read failed. Readers bound every length by size() first.
//
// FileSource reads one open file with pread: a descriptor it opened itself
// (read-only, close-on-exec, keeping the fstat of the opened file) or one it
// borrows (the folder walk's, closed by its owner). The first 4 KB are read
// once, at the first read that falls in them, and every later read that falls
// in them is served from that copy: recognition and the first directory of
// a small file cost one read. MemorySource views bytes it does not own (the
// caller keeps them alive). Neither is thread-safe.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace oxitems::engine {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // read_at copies up to `length` bytes at `offset` into `buffer` and returns the count.
  virtual size_t read_at(uint64_t offset, void* buffer, size_t length) const = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override;
  const uint8_t* data() const { return data_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

class FileSource : public ByteSource {
 public:
  // FileSource opens `path`; ok() tells whether that worked.
  explicit FileSource(const std::string& path);
  // FileSource reads the open regular file `borrowed_fd` of `size` bytes,
  // leaving the descriptor open.
  FileSource(int borrowed_fd, uint64_t size);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool ok() const { return fd_ >= 0; }
  // open_error is the errno of the failed open or fstat (0 when ok(), or when
  // the path named no regular file).
  int open_error() const { return open_error_; }
  int fd() const { return fd_; }
  // status is what fstat said of the open file when it was opened.
  const struct stat& status() const { return status_; }
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override;

  static constexpr size_t kHeadBytes = 4096;

 private:
  size_t pread_fully(uint64_t offset, void* buffer, size_t length) const;

  int fd_ = -1;
  bool owned_ = true;
  int open_error_ = 0;
  uint64_t size_ = 0;
  struct stat status_{};
  mutable std::unique_ptr<uint8_t[]> head_;  // the first bytes, once read
  mutable size_t head_size_ = 0;
};

}  // namespace oxitems::engine
