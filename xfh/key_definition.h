// KeyDefinitionBlock: the caller's description of an indexed file's keys.
//
// Block:
//   OFFSET    WIDTH  CONTENT
//   0         2 BE   total length of the block (written when the handler fills it)
//   2         4      not read
//   6         2 BE   number of keys
//   8         6      not read
//   14+16*k   16     key entry k
// Key entry:
//   0  2 BE  number of components
//   2  2 BE  offset of the component list from the start of the block
//   4  1     key flags (0x40, 0x20 duplicates; 0x10 prime key; 0x02 sparse)
//   5  1     compression flags (0x08 trailing nulls, 0x04 trailing spaces,
//            0x02 leading characters, 0x01 duplicates)
//   6  1     sparse character
//   7  1     kept with the key in the file
//   8  8     not read
// Component (10 bytes):
//   0  1     flags (0x40 descending)
//   1  1     type (0 alphanumeric, 0x40 without case, >= 0x80 numeric)
//   2  4 BE  offset in the record
//   6  4 BE  length
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "xfh/file_status.h"

namespace druv::xfh {

inline constexpr std::size_t kKeyBlockHeaderSize = 14;
inline constexpr std::size_t kKeyEntrySize = 16;
inline constexpr std::size_t kKeyComponentSize = 10;
inline constexpr std::uint32_t kMaxKeyLength = 1016;

struct KeyComponent {
  std::uint8_t flags = 0;
  std::uint8_t type = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;

  bool descending() const { return (flags & 0x40) != 0; }
  bool numeric() const { return type >= 0x80; }
  bool ignores_case() const { return type == 0x40; }
};

struct KeyDefinition {
  std::uint8_t key_flags = 0;
  std::uint8_t compression_flags = 0;
  std::uint8_t sparse_character = 0;
  std::uint8_t kept_byte = 0;
  std::vector<KeyComponent> components;

  bool duplicates_allowed() const { return (key_flags & 0x60) != 0; }
  bool is_prime() const { return (key_flags & 0x10) != 0; }
  bool is_sparse() const { return (key_flags & 0x02) != 0; }
  std::uint32_t length() const;
};

struct ParsedKeys {
  FileStatus status;
  std::vector<KeyDefinition> keys;
};

// Parses and checks a block of `block.size()` readable bytes.  A block that
// is cut short, a component of length 0, or a key longer than 1016 bytes
// answers 9/161.
ParsedKeys parse_key_definitions(std::span<const std::uint8_t> block);

// The size of a block whose header claims `total_length`, for callers that
// only hold a pointer: the block is read up to that many bytes.
std::size_t key_block_length(const std::uint8_t* block);

}  // namespace druv::xfh
