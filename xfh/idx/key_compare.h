// Comparison of key values over a compare length.
//
// A key value is K key bytes, and in entries of keys with duplicates the C
// counter bytes after them; values compare by the key bytes and then the
// counter.  Keys without component-wise comparison compare as unsigned bytes
// from the first.  Otherwise each component in turn is compared over its
// length (cut to the compare length left) by its type, the first inequality
// decides, and a descending component (flags 0x40) reverses its result;
// counter bytes always compare as unsigned bytes.
//
//   type  comparison
//   0x00  bytes; through the stored collating sequence, or the locale
//         collation of NUL-terminated copies when the collation id is set
//   0x40  case-insensitive through the ASCII or EBCDIC folding table
//   0xA3  unsigned binary, native order (from the last byte)
//   0xE0  signed big-endian binary
//   0xE1  signed packed decimal (negative when the last nibble is 0xD)
//   0xE3  signed binary, native order
//   0xC0  display, sign over the last digit; 0xC2 over the first
//   0xC1  display, separate trailing sign; 0xC3 leading
//   0xE4  floating point of 4 or 8 bytes, native order
//   other bytes
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>

#include "xfh/idx/key_format.h"

namespace druv::xfh::idx {

// < 0, 0 or > 0 as `entry` is lower than, equal to or higher than `search`
// over the first `length` bytes (at most K + C).
int compare_keys(const KeyFormat& key, const std::uint8_t* entry, const std::uint8_t* search,
                 std::uint32_t length);

// The case-folding table of a character set.
const std::uint8_t* folding_table(CharacterSet set);

}  // namespace druv::xfh::idx
