// slice_source.hpp
//
// A window of another byte source: the bytes of an image embedded in an X9.37
// file, read in place through the file's own source. Reads never leave the
// window, whatever the offsets asked for.
//
// Ownership: views `base`, which must outlive it. Thread rules: as `base`.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/byte_source.hpp"

namespace oxitems::engine {

class SliceSource : public ByteSource {
 public:
  // The window is clipped to the end of `base`.
  SliceSource(const ByteSource& base, uint64_t offset, uint64_t length)
      : base_(base),
        offset_(std::min(offset, base.size())),
        size_(std::min(length, base.size() - std::min(offset, base.size()))) {}

  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override {
    if (offset >= size_) return 0;
    return base_.read_at(offset_ + offset, buffer, static_cast<size_t>(std::min<uint64_t>(length, size_ - offset)));
  }

 private:
  const ByteSource& base_;
  uint64_t offset_;
  uint64_t size_;
};

}  // namespace oxitems::engine
