/*
 * Builds the 208-byte index header by laying the in-memory fields of an IndexedFile over a copy of
 * its stored header, in the layout its format uses, and writes it at the start of the index.
 */
#include "xfh/idx/indexed_file.h"

#include <algorithm>

#include "xfh/idx/index_format.h"

namespace druv::xfh::idx {

namespace {

std::uint32_t block_count(std::uint64_t end, std::uint64_t size) {
  return size == 0 ? 0 : static_cast<std::uint32_t>(end / size);
}

// Block numbers start at 1 so that 0 can mean none: with 512-byte nodes, offset 512 gives 2.
std::uint32_t block_pointer(std::uint64_t offset, std::uint64_t size) {
  return offset == 0 ? 0 : static_cast<std::uint32_t>(offset / size + 1);
}

}  // namespace

void encode_header(const IndexedFile& file, std::span<std::uint8_t, kIndexHeaderSize> out) {
  if (file.fixed_slots()) {
    FixedSlotIndexHeader h = file.fixed_header;
    h.update_marker = file.update_marker != 0;
    h.free_data_block = block_pointer(file.free_data_head, file.geometry.node_size);
    h.free_node_block = block_pointer(file.free_node_head, file.geometry.node_size);
    // This header keeps counts of slots and nodes instead of end offsets, so the ends are divided
    // by the unit sizes; slot_bytes ignores its argument in these formats.
    h.data_slots = block_count(file.end_of_data, file.slot_bytes(0));
    h.nodes = block_count(file.end_of_index, file.geometry.node_size);
    h.update_counter = file.update_counter;
    h.user_counter = file.user_counter;
    encode_fixed_slot_header(h, out);
    return;
  }
  IndexHeader h = file.header;
  h.file.update_marker = file.update_marker;
  h.file.record_count = file.record_count;
  h.file.update_counter = file.update_counter;
  h.file.user_counter = file.user_counter;
  h.end_of_index = file.end_of_index;
  h.end_of_data = file.end_of_data;
  h.free_data = file.free_data_head;
  h.free_nodes = file.free_node_head;
  encode_index_header(h, file.long_node_headers(), out);
}

// Clearing header_dirty is left to the caller.
FileStatus write_header(IndexedFile& file, IndexStorage& storage) {
  if (file.update_marker == 0 && !file.fixed_slots()) file.header.file.stamp = record::current_stamp();
  std::array<std::uint8_t, kIndexHeaderSize> bytes{};
  encode_header(file, bytes);
  return storage.write(FileRole::kIndex, 0, bytes);
}

}  // namespace druv::xfh::idx
