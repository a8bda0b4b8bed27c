// UnmarkedView: an IndexStorage that shows the index's node 0 with its
// update marker as zero, so that the recognition at open accepts a file a
// writer left marked; the checker and the rebuild read such files through
// it.  It may also show other header bytes changed (the rebuild shows the
// ends as the files' physical ends).  Writes go through when the view is
// writable, else answer 9/041.
//
// Threads: as the storage it wraps.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "xfh/idx/index_storage.h"

namespace druv::xfh::idx {

class UnmarkedView final : public IndexStorage {
 public:
  UnmarkedView(IndexStorage& inner, const std::vector<std::uint64_t>& marker_bytes, bool writable)
      : inner_(inner), writable_(writable) {
    for (std::uint64_t at : marker_bytes) patches_.emplace_back(at, 0);
  }
  // Shows `value` (big-endian, `width` bytes) at `offset` of the index.
  void show(std::uint64_t offset, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i)
      patches_.emplace_back(offset + i, static_cast<std::uint8_t>(value >> (8 * (width - 1 - i))));
  }
  FileStatus read(FileRole role, std::uint64_t offset, std::span<std::uint8_t> out) override {
    const FileStatus s = inner_.read(role, offset, out);
    if (!s.successful() || role != FileRole::kIndex) return s;
    for (const auto& [at, value] : patches_) {
      if (at >= offset && at - offset < out.size()) out[at - offset] = value;
    }
    return s;
  }
  FileStatus write(FileRole role, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    return writable_ ? inner_.write(role, offset, bytes) : status::kCorruptIndex;
  }
  FileStatus size(FileRole role, std::uint64_t& bytes) override { return inner_.size(role, bytes); }

 private:
  IndexStorage& inner_;
  std::vector<std::pair<std::uint64_t, std::uint8_t>> patches_;
  bool writable_;
};

// The offsets of the update marker in a raw 208-byte node 0 (0x0C in the
// fixed-slot header, 06-07 in the others), and its value.
struct MarkerPlace {
  std::vector<std::uint64_t> bytes;
  std::uint16_t value = 0;
  std::uint16_t collation_id = 0;
};
MarkerPlace marker_place(std::span<const std::uint8_t> node0);

}  // namespace druv::xfh::idx
