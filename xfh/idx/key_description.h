// KeyDescription and IndexGeometry: how an indexed file stores one key and
// the shape of the file's index, as typed values.  Both are decoded from
// what the file stores (its header and KeyInfoEntry chain, stored_keys.h)
// or, at create, from the caller's KeyDefinitionBlock (xfh/key_definition.h).
// The key index, the data records and the free lists read them; nothing
// here touches a file.
//
// Key flags (byte kept with every key):
//   0x40 or 0x20  duplicates allowed
//   0x10          prime key
//   0x02          sparse key (no entry for a key of only the sparse character)
// Compression flags:
//   0x08  trailing compression, character NUL
//   0x04  trailing compression, character space (when 0x08 is clear)
//   0x02  leading compression
//   0x01  duplicate compression (off for a key without duplicates, except in
//         format 1)
// Component flags: 0x40 descending.  Component type: 0 alphanumeric, 0x40
// without case, 0x80 and above numeric forms.
//
// Geometry of the formats (S node size, W pointer width, L node body
// offset, E first entry of a linked node, T trailer offset, N newline
// length, H record-header length of nodes in the one-file formats):
//   FORMAT  W      L      E          T          BYTES AFTER T
//   0       2      hdr    L + W      S - 2      none
//   1, 2    4      2      6          S - N - 2  N newline bytes
//   3, 4    4      2      2 + W      S - 4      2 zero bytes
//   8, 9    6, 8   2 + H  2 + H + W  S - 2      none
// Formats 0 to 2 store block numbers in pointers: offset = (n - 1) * size,
// 0 meaning none.
//
// Threads: values only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "xfh/key_definition.h"

namespace druv::xfh::idx {

namespace key_flag {
inline constexpr std::uint8_t kDuplicates = 0x40;
inline constexpr std::uint8_t kDuplicatesAlternative = 0x20;
inline constexpr std::uint8_t kPrime = 0x10;
inline constexpr std::uint8_t kSparse = 0x02;
}  // namespace key_flag

namespace key_compression {
inline constexpr std::uint8_t kTrailingNul = 0x08;
inline constexpr std::uint8_t kTrailingSpace = 0x04;
inline constexpr std::uint8_t kLeading = 0x02;
inline constexpr std::uint8_t kDuplicates = 0x01;
}  // namespace key_compression

inline constexpr std::uint8_t kComponentDescending = 0x40;
inline constexpr std::uint8_t kComponentTypeCaseless = 0x40;

// The longest key a file may have, in bytes.
inline constexpr std::uint32_t kLongestKey = 1016;

struct KeyComponentDescription {
  std::uint32_t offset = 0;  // in the record
  std::uint32_t length = 0;
  std::uint8_t flags = 0;  // 0x40 descending
  std::uint8_t type = 0;

  bool descending() const { return (flags & kComponentDescending) != 0; }
  friend bool operator==(const KeyComponentDescription&, const KeyComponentDescription&) = default;
};

struct KeyDescription {
  std::uint64_t root = 0;  // byte offset of the root node (block numbers converted)
  std::uint8_t key_flags = 0;
  std::uint8_t compression_flags = 0;  // as stored; see effective_compression
  std::uint8_t sparse_character = 0;
  std::uint8_t kept_byte = 0;  // the byte stored after the sparse character
  std::vector<KeyComponentDescription> components;

  bool duplicates_allowed() const {
    return (key_flags & (key_flag::kDuplicates | key_flag::kDuplicatesAlternative)) != 0;
  }
  bool is_prime() const { return (key_flags & key_flag::kPrime) != 0; }
  bool is_sparse() const { return (key_flags & key_flag::kSparse) != 0; }

  // K: the sum of the component lengths.
  std::uint32_t length() const {
    std::uint32_t total = 0;
    for (const KeyComponentDescription& c : components) total += c.length;
    return total;
  }
  // The length a full-key comparison covers (the key length).
  std::uint32_t compare_length() const { return length(); }
  // The end (offset plus length) of the key's furthest component.
  std::uint32_t furthest_end() const {
    std::uint32_t end = 0;
    for (const KeyComponentDescription& c : components)
      if (c.offset + c.length > end) end = c.offset + c.length;
    return end;
  }

  // The compression flags in force in a file of `format`: duplicate
  // compression is dropped for a key without duplicates except in format 1.
  std::uint8_t effective_compression(std::uint8_t format) const {
    std::uint8_t flags = compression_flags;
    if (!duplicates_allowed() && format != 1)
      flags = static_cast<std::uint8_t>(flags & ~key_compression::kDuplicates);
    return flags;
  }
  static bool leading(std::uint8_t flags) { return (flags & key_compression::kLeading) != 0; }
  static bool trailing(std::uint8_t flags) {
    return (flags & (key_compression::kTrailingNul | key_compression::kTrailingSpace)) != 0;
  }
  static bool duplicates(std::uint8_t flags) {
    return (flags & key_compression::kDuplicates) != 0;
  }
  // The character trailing compression removes: NUL when 0x08 is set, else space.
  static std::uint8_t trailing_character(std::uint8_t flags) {
    return (flags & key_compression::kTrailingNul) != 0 ? 0x00 : 0x20;
  }
  // Count bytes in front of a compressed entry: one each for trailing and leading.
  static std::uint32_t count_bytes(std::uint8_t flags) {
    return (trailing(flags) ? 1u : 0u) + (leading(flags) ? 1u : 0u);
  }

  // Same components (offset, length, type, descending flag) in the same order.
  bool same_components(const KeyDescription& other) const;
};

// The key as the caller's KeyDefinitionBlock gives it (root 0).
KeyDescription describe_key(const KeyDefinition& definition);

// The longest key among `keys` (0 for none).
std::uint32_t longest_key(const std::vector<KeyDescription>& keys);

struct IndexGeometry {
  std::uint8_t format = 3;              // 0, 1, 2, 3, 4, 8 or 9
  std::uint32_t node_size = 512;        // S
  std::uint8_t pointer_width = 4;       // W: 2, 4, 6 or 8
  std::uint8_t node_body_offset = 2;    // L
  std::uint8_t newline_length = 0;      // N: 1 in format 1, 2 in format 2
  std::uint8_t node_header_width = 0;   // H of the record header in front of nodes (8, 9)
  std::uint8_t counter_width = 2;       // C: duplicate counter width, 2 or 4 (0 in format 0)

  bool single_file() const { return format == 8 || format == 9; }
  bool block_numbers() const { return format <= 2; }
  // E: first entry of a node with a link pointer (key information, free lists).
  std::uint32_t linked_entries_offset() const { return node_body_offset + pointer_width; }
  // T: the owner byte; the level (or marker) byte follows it.
  std::uint32_t trailer_offset() const {
    if (single_file() || format == 0) return node_size - 2;
    if (format == 1 || format == 2) return node_size - newline_length - 2;
    return node_size - 4;
  }
  // The used-length word lies at L - 2.
  std::uint32_t used_length_offset() const { return node_body_offset - 2u; }

  // A node pointer as stored to a byte offset, and back.
  std::uint64_t node_offset(std::uint64_t pointer) const {
    if (!block_numbers()) return pointer;
    return pointer == 0 ? 0 : (pointer - 1) * node_size;
  }
  std::uint64_t node_pointer(std::uint64_t offset) const {
    return block_numbers() ? offset / node_size + 1 : offset;
  }
};

}  // namespace druv::xfh::idx
