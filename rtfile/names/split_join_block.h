// SplitJoinBlock: the 24-byte parameter block of CBL_SPLIT_FILENAME and
// CBL_JOIN_FILENAME.  Every 2-byte field is unsigned big-endian; offsets are
// 1-based positions in the name (0 is taken as 1).
//
//   OFFSET WIDTH CONTENT
//   0      2     parameter length (not read)
//   2      1     flags in: 1 upper-case the result; 2 names are NUL-terminated
//                texts instead of COBOL items
//   3      1     flags out: 1 the base name or extension holds "?" or "*";
//                2 the path holds "?" or "*"; 4 the name was quoted
//   4      2     path offset
//   6      2     path length
//   8      2     base name offset
//   10     2     base name length
//   12     2     extension offset
//   14     2     extension length
//   16     2     total length of the name (out)
//   18     2     length of the name item to split
//   20     2     length of the buffer for the joined name
//   22     2     length of the first path component, with its separator (out)
//
// Threads: a view over the caller's block; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/endian.h"

namespace druv::rtfile {

inline constexpr std::size_t kSplitJoinBlockSize = 24;

inline constexpr std::uint8_t kSplitUpperCase = 1;  // flags in
inline constexpr std::uint8_t kSplitTexts = 2;      // flags in
inline constexpr std::uint8_t kSplitWildBase = 1;   // flags out
inline constexpr std::uint8_t kSplitWildPath = 2;   // flags out
inline constexpr std::uint8_t kSplitQuoted = 4;     // flags out

class SplitJoinBlockView {
 public:
  explicit SplitJoinBlockView(void* block) : bytes_(static_cast<std::uint8_t*>(block)) {}

  std::uint8_t flags_in() const { return bytes_[2]; }
  std::uint8_t flags_out() const { return bytes_[3]; }
  void set_flags_out(std::uint8_t flags) { bytes_[3] = flags; }

  std::uint16_t path_offset() const { return get(4); }
  std::uint16_t path_length() const { return get(6); }
  std::uint16_t base_offset() const { return get(8); }
  std::uint16_t base_length() const { return get(10); }
  std::uint16_t extension_offset() const { return get(12); }
  std::uint16_t extension_length() const { return get(14); }
  std::uint16_t total_length() const { return get(16); }
  std::uint16_t item_length() const { return get(18); }
  std::uint16_t join_buffer_length() const { return get(20); }
  std::uint16_t first_component_length() const { return get(22); }

  void set_path(std::uint16_t offset, std::uint16_t length) { put(4, offset), put(6, length); }
  void set_base(std::uint16_t offset, std::uint16_t length) { put(8, offset), put(10, length); }
  void set_extension(std::uint16_t offset, std::uint16_t length) {
    put(12, offset), put(14, length);
  }
  void set_total_length(std::uint16_t length) { put(16, length); }
  void set_first_component_length(std::uint16_t length) { put(22, length); }

 private:
  std::uint16_t get(std::size_t at) const { return platform::load_be16(bytes_ + at); }
  void put(std::size_t at, std::uint16_t value) { platform::store_be16(bytes_ + at, value); }

  std::uint8_t* bytes_;
};

}  // namespace druv::rtfile
