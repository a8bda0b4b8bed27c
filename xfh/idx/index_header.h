// The headers at the start of node 0 of an indexed file's index (the single
// file in formats 8 and 9): the 208-byte IndexHeader of formats 3 and up,
// the FixedSlotIndexHeader of formats 1 and 2 and the single-key header of
// format 0 (read only).  All numbers big-endian.
//
// IndexHeader: bytes 00-7F are a FileHeaderRecord (xfh/record/file_header.h)
// whose record header is replaced: two-file formats and one-file formats
// with 2-byte record headers keep the node-size field as a 16-bit number
// with 0x30 added to its first byte, then 00 00; one-file formats with
// 4-byte record headers keep it as a 32-bit number with 0x30 added to its
// first byte.  Further fields:
//   OFFSET WIDTH CONTENT
//   78     8     end of the index (next node appended here)
//   80     8     end of the data (formats 8, 9: the same as 78)
//   88     1     node body offset L: 2, or 2 + H in formats 8 and 9
//   89     1     2 (node trailer length)
//   8A     1     4
//   8B     1     4
//   8C     2     number of keys
//   8E     1     1 when records carry duplicate counters
//   8F     1     duplicate counter width, 2 or 4
//   90     8     offset of the first KeyInfoNode
//   98     8     free data list head (fixed records) or free-space table
//   A0     8     free node list head
//   A8     4     zero
//   AC     4     node-size field
//   B0     8     zero
//   B8     8     offset of the collating sequence record, 0 for none
//   C0     8     offset of the record the marked operation changes
//   C8     8     REWRITE: the record's previous position
//
// FixedSlotIndexHeader (formats 1 and 2):
//   00     4     FE 53 02 02
//   04     2     04 04
//   06     2     node size minus the newline length (odd: format 1)
//   08     2     number of keys
//   0A     1     zero
//   0B     1     duplicate counter width, 2
//   0C     1     update marker: 1 while marked
//   0D     2     maximum record length
//   0F     4     block number of the first KeyInfoNode
//   13     2     collation id
//   15     4     zero
//   19     4     free data list head (block number)
//   1D     4     free node list head (block number)
//   21     4     number of data slots
//   25     4     number of nodes
//   29     4     format 1: update counter
//   2D     4     zero
//   31     4     user counter
//   35     6     format 2: creation date YYMMDD
//   3B     8     format 2: creation time HHMMSScc
//   43     4     format 2: update counter
//   47     4     format 2: handler version stamp at creation
//   4B     4     format 2: handler version stamp when a marker is cleared
//
// Format 0 header (recognised by 00 00 at 00 and 02 02 at 04):
//   02     1     node body offset      03  1  trailer length
//   06     2     node size             08  2  key length
//   0A     2     key offset            0B  1  duplicate counter width
//   0D     2     maximum record length 0F  4  key-information block
//   43     4     update counter
// (0A-0B and 0B overlap as stored; the key offset is read from 0A-0B.)
//
// Threads: pure functions and values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "xfh/record/file_header.h"

namespace druv::xfh::idx {

inline constexpr std::size_t kIndexHeaderSize = 208;
inline constexpr std::size_t kFixedSlotHeaderSize = 0x4F;

namespace index_offset {
inline constexpr std::size_t kEndOfIndex = 0x78;
inline constexpr std::size_t kEndOfData = 0x80;
inline constexpr std::size_t kNodeBodyOffset = 0x88;
inline constexpr std::size_t kTrailerLength = 0x89;
inline constexpr std::size_t kConstant8A = 0x8A;
inline constexpr std::size_t kConstant8B = 0x8B;
inline constexpr std::size_t kKeyCount = 0x8C;
inline constexpr std::size_t kCountersInRecords = 0x8E;
inline constexpr std::size_t kCounterWidth = 0x8F;
inline constexpr std::size_t kKeyInfo = 0x90;
inline constexpr std::size_t kFreeData = 0x98;
inline constexpr std::size_t kFreeNodes = 0xA0;
inline constexpr std::size_t kNodeSizeField = 0xAC;
inline constexpr std::size_t kCollatingSequence = 0xB8;
inline constexpr std::size_t kChangingRecord = 0xC0;
inline constexpr std::size_t kPreviousPosition = 0xC8;
}  // namespace index_offset

struct IndexHeader {
  record::FileHeaderRecord file;  // bytes 00-7F; its record_header is rebuilt by encode
  std::uint64_t end_of_index = 0;
  std::uint64_t end_of_data = 0;
  std::uint8_t node_body_offset = 2;
  std::uint8_t trailer_length = 2;
  std::uint8_t constant_8a = 4;
  std::uint8_t constant_8b = 4;
  std::uint16_t key_count = 0;
  bool counters_in_records = false;
  std::uint8_t counter_width = 2;
  std::uint64_t key_info = 0;
  std::uint64_t free_data = 0;
  std::uint64_t free_nodes = 0;
  std::uint32_t node_size_field = 0;
  std::uint64_t collating_sequence = 0;
  std::uint64_t changing_record = 0;
  std::uint64_t previous_position = 0;

  friend bool operator==(const IndexHeader&, const IndexHeader&) = default;
};

// The bytes 00-03 of an IndexHeader: the node-size field as a type-3
// record header, 4 bytes wide when `long_record_header` (one-file formats
// with 4-byte record headers).
std::array<std::uint8_t, 4> index_header_prefix(std::uint32_t node_size_field,
                                                bool long_record_header);

IndexHeader decode_index_header(std::span<const std::uint8_t, kIndexHeaderSize> bytes);
// Writes all 208 bytes; `long_record_header` chooses the prefix form.
void encode_index_header(const IndexHeader& header, bool long_record_header,
                         std::span<std::uint8_t, kIndexHeaderSize> out);

struct FixedSlotIndexHeader {
  std::uint16_t node_size_field = 0;
  std::uint16_t key_count = 0;
  std::uint8_t counter_width = 2;
  bool update_marker = false;
  std::uint16_t max_record_length = 0;
  std::uint32_t key_info_block = 0;
  std::uint16_t collation_id = 0;
  std::uint32_t free_data_block = 0;
  std::uint32_t free_node_block = 0;
  std::uint32_t data_slots = 0;
  std::uint32_t nodes = 0;
  std::uint32_t update_counter = 0;  // at 29 (format 1) or 43 (format 2)
  std::uint32_t user_counter = 0;
  record::HeaderStamp created;       // format 2
  std::array<std::uint8_t, 4> creation_version = record::kVersionStamp;  // format 2
  std::array<std::uint8_t, 4> marker_version = record::kVersionStamp;    // format 2

  // 1 when the node-size field is odd, else 2.
  std::uint8_t format() const { return (node_size_field & 1u) != 0 ? 1 : 2; }
  friend bool operator==(const FixedSlotIndexHeader&, const FixedSlotIndexHeader&) = default;
};

FixedSlotIndexHeader decode_fixed_slot_header(std::span<const std::uint8_t, kIndexHeaderSize> bytes);
void encode_fixed_slot_header(const FixedSlotIndexHeader& header,
                              std::span<std::uint8_t, kIndexHeaderSize> out);

struct Format0Header {
  std::uint8_t node_body_offset = 0;
  std::uint8_t trailer_length = 0;
  std::uint16_t node_size = 0;
  std::uint16_t key_length = 0;
  std::uint16_t key_offset = 0;
  std::uint8_t counter_width = 0;
  std::uint16_t max_record_length = 0;
  std::uint32_t key_info_block = 0;
  std::uint32_t update_counter = 0;
};
Format0Header decode_format0_header(std::span<const std::uint8_t, kIndexHeaderSize> bytes);

enum class HeaderKind : std::uint8_t { kFormat0, kFixedSlot, kIndex };
// Which header the first 208 bytes of an index hold.
HeaderKind header_kind(std::span<const std::uint8_t, kIndexHeaderSize> bytes);

}  // namespace druv::xfh::idx
