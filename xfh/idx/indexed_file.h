// IndexedFile: what the handler keeps about one open indexed file beyond
// the common FileContext: the format and geometry, the record attributes,
// the keys, the stored collating sequence, the header fields it keeps in
// memory between header writes (ends, list heads, counters, marker) and the
// free-space caches.  Built by create (layout_create.h) or by the
// recognition at open (layout_open.h); the organisation keeps it for the
// life of the FileContext.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/idx/index_header.h"
#include "xfh/idx/index_storage.h"
#include "xfh/idx/key_description.h"
#include "xfh/record/record_header.h"

namespace druv::xfh::idx {

inline constexpr std::size_t kFreeCacheItems = 12;

struct OpFile;  // the record operations' per-file state (op_state.h)

// Up to 12 free items kept in memory in front of a FreeListNode list.
struct FreeCache {
  std::array<std::uint64_t, kFreeCacheItems> items{};
  std::size_t count = 0;
};

struct IndexedFile {
  std::uint8_t format = 3;
  IndexGeometry geometry;
  record::SlotGeometry slots;  // H, A, W, extra-count width of data slots
  bool variable = false;
  std::uint8_t compression = 0;
  std::uint32_t max_record_length = 0;
  std::uint32_t min_record_length = 0;  // raised to the furthest key end
  std::uint16_t collation_id = 0;
  bool exclusive = false;  // opened exclusively for update: table kept in memory

  std::vector<KeyDescription> keys;
  std::vector<std::uint16_t> key_map;  // caller's key number -> file key number
  std::vector<std::uint8_t> collating_sequence;  // 256 bytes, or none

  // Duplicate counters: c = counter bytes of all keys with duplicates; D =
  // the area after each user record (0 when records carry none).
  std::uint32_t counter_bytes = 0;
  std::uint32_t counter_area = 0;

  // The stored header as read or created; the fields below are written into
  // it whenever the header is written.
  IndexHeader header;
  FixedSlotIndexHeader fixed_header;
  std::uint16_t update_marker = 0;
  std::uint64_t end_of_index = 0;
  std::uint64_t end_of_data = 0;
  std::uint64_t free_data_head = 0;  // fixed records: list head; variable: the table record
  std::uint64_t free_node_head = 0;
  std::uint64_t record_count = 0;
  std::uint32_t update_counter = 0;
  std::uint32_t user_counter = 0;
  std::uint64_t largest_data_offset = 0;
  std::uint64_t largest_index_offset = 0;

  FreeCache free_data_cache;
  FreeCache free_node_cache;
  // The free-space table of variable files, when kept in memory (chain heads
  // by body size: index (b - M) / A).
  std::vector<std::uint64_t> free_table;
  bool free_table_loaded = false;
  // The data buffer window (two-file formats, not shared).
  DataBuffer data_buffer;
  // Ends, list heads or counters changed since the header was last written.
  bool header_dirty = false;

  bool fixed_slots() const { return format == 1 || format == 2; }
  bool records_in_leaves() const { return format == 9; }
  FileRole data_role() const { return FileRole::kData; }
  // Where data slots start: after the header in formats 3 and 4.
  std::uint64_t data_start() const { return (format == 3 || format == 4) ? 128 : 0; }
  // Body size of a slot for n stored bytes (formats 1 and 2: the maximum).
  std::uint64_t body_size(std::uint64_t stored) const {
    return fixed_slots() ? max_record_length : slots.body_size(stored);
  }
  // Bytes a slot of body b occupies: H + b + D, or max + N in formats 1, 2.
  std::uint64_t slot_bytes(std::uint64_t body) const {
    if (fixed_slots()) return max_record_length + geometry.newline_length;
    return slots.header_width + body + counter_area;
  }
  // The body of every slot of a fixed-length file.
  std::uint64_t fixed_body() const { return body_size(record::sizing_length(max_record_length, compression != 0)); }
  bool long_node_headers() const { return geometry.single_file() && geometry.node_header_width == 4; }

  // The record operations' storage views and key index, made at the first
  // record operation (op_state.h).
  std::shared_ptr<OpFile> operations;
};

// The 208 header bytes of `file` with its in-memory fields.
void encode_header(const IndexedFile& file, std::span<std::uint8_t, kIndexHeaderSize> out);
// Writes the header (208 bytes at offset 0 of the index).  The second date
// stamp is renewed when the file is not marked as being updated.
FileStatus write_header(IndexedFile& file, IndexStorage& storage);

}  // namespace druv::xfh::idx
