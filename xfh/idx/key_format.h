// KeyFormat: everything the key tree needs to know about one key of an open
// indexed file, built at open (or create) from the key's stored description:
// key length K, counter width C, pointer width W, the compression flags as
// they apply, the components with their flags and types, how keys compare,
// the sparse rule and the split count of full nodes.
//
// Compression flags (after the adjustment for keys without duplicates):
//   0x08 trailing compression, character NUL
//   0x04 trailing compression, character space (when 0x08 is clear)
//   0x02 leading compression
//   0x01 duplicate compression
// Pure value; one per key in the open file's key table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "xfh/idx/key_description.h"

namespace druv::xfh::idx {

inline constexpr std::uint8_t kTrailingNulls = key_compression::kTrailingNul;
inline constexpr std::uint8_t kTrailingSpaces = key_compression::kTrailingSpace;
inline constexpr std::uint8_t kLeadingCompression = key_compression::kLeading;
inline constexpr std::uint8_t kDuplicateCompression = key_compression::kDuplicates;

enum class CharacterSet : std::uint8_t { kAscii = 1, kEbcdic = 2 };

// One component of a key: where it lies in the record and in the key.
struct KeyPart {
  std::uint32_t record_offset = 0;
  std::uint32_t key_offset = 0;
  std::uint32_t length = 0;
  std::uint8_t flags = 0;  // 0x40 descending
  std::uint8_t type = 0;
  bool descending() const { return (flags & kComponentDescending) != 0; }
};

// What the whole file contributes to comparisons.
struct CollationRules {
  const std::array<std::uint8_t, 256>* collating_sequence = nullptr;  // stored table, or none
  std::uint16_t collation_id = 0;  // non-zero: locale collation of alphanumeric parts
  CharacterSet character_set = CharacterSet::kAscii;
};

// What the open adds to the stored description of a key.
struct KeyFormatOptions {
  CollationRules collation;
  bool file_masks_pointers = false;  // some key of the file uses duplicate compression
  bool sequential_access = false;    // access_mode of the open is sequential
};

struct KeyFormat {
  std::uint8_t key_number = 0;
  std::uint32_t key_length = 0;     // K
  std::uint32_t counter_width = 0;  // C (0 for keys without duplicates)
  std::uint32_t pointer_width = 4;  // W
  std::uint8_t compression = 0;     // as in force
  bool duplicates = false;
  bool prime = false;  // the prime key: its root gets the highest cache priority
  bool sparse = false;
  std::uint8_t sparse_character = ' ';
  bool masks_pointers = false;  // pointers are read with 0x7F on their first byte
  bool componentwise = false;
  std::vector<KeyPart> parts;
  CollationRules collation;
  std::uint32_t split_count = 0;  // entries the left half of a split keeps
  std::uint64_t root = 0;

  std::uint32_t compare_width() const { return key_length + counter_width; }  // K + C
  std::uint32_t full_entry_size() const { return key_length + counter_width + pointer_width; }
  bool compressed() const { return compression != 0; }
  bool leading() const { return KeyDescription::leading(compression); }
  bool trailing() const { return KeyDescription::trailing(compression); }
  bool duplicate_compressed() const { return KeyDescription::duplicates(compression); }
  std::uint8_t compression_character() const {
    return KeyDescription::trailing_character(compression);
  }
  std::uint32_t count_bytes() const { return KeyDescription::count_bytes(compression); }
  std::uint64_t largest_counter() const {
    return counter_width >= 8 ? ~0ull : (1ull << (8 * counter_width)) - 1;
  }

  // Whether a record with this key gets no entry (sparse key made only of
  // the sparse character).
  bool skips(std::span<const std::uint8_t> key) const;
  // Copies the key's components out of a record (the caller has checked
  // that the record reaches the end of every component).
  void extract(std::span<const std::uint8_t> record, std::span<std::uint8_t> key) const;
};

// Builds the format of key `key_number`.  The split count follows the node
// geometry: with n full-size entries fitting a node, the left half keeps
// 2n/3 + 1 entries for key 0 under sequential access, n/2 + 1 otherwise, and
// n - 1 for uncompressed keys of format 1 files.
KeyFormat make_key_format(std::uint8_t key_number, const KeyDescription& description,
                          const IndexGeometry& geometry, const KeyFormatOptions& options);

}  // namespace druv::xfh::idx
