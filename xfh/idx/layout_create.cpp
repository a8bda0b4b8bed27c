/*
 * Lays out an empty indexed file in two stages: a planning stage that checks the request and
 * derives format, slot sizes, node geometry and offset limits in memory, and a writing stage that
 * puts nodes and system records into storage. The two ends, end_of_index and end_of_data, are the
 * allocators: space is taken by moving them forward, and in single-file formats they move
 * together. Roots and list heads are known only after that, so the header is written a second time
 * at the end.
 */
#include "xfh/idx/layout_create.h"

#include <algorithm>

#include "xfh/idx/index_format.h"
#include "xfh/idx/stored_keys.h"
#include "xfh/idx/system_nodes.h"
#include "xfh/record/file_header.h"

namespace druv::xfh::idx {
namespace {

constexpr FileStatus kRefused = status::kAttributeConflict;

// The first failing test decides the status, so a request with several faults reports the earliest
// one. The key tests run before the format tests.
FileStatus check_request(const CreateRequest& r, std::uint8_t format) {
  if (r.max_record_length == 0) return kRefused;
  if (r.keys.empty()) return status::kUnsupported;
  for (const KeyDescription& key : r.keys) {
    if (key.components.empty() || key.length() > kLongestKey) return status::kUnsupported;
    for (const KeyComponentDescription& c : key.components)
      if (c.length == 0) return status::kUnsupported;
    if (std::uint64_t{key.furthest_end()} > r.max_record_length) return kRefused;
  }
  // The writing loop narrows the key number to one byte for frame_node, and the open refuses a
  // stored key count above 255.
  if (r.keys.size() > 255) return status::kUnsupported;
  if (format <= 2) {
    if (r.variable) return kRefused;
    if (!r.collating_sequence.empty()) return status::kModeNotAllowed;
    if (format == 1 && r.max_record_length > 32767) return FileStatus::nine(126);
    // The fixed-slot header takes the maximum through a 16-bit cast, where 65536 would become 0.
    if (r.max_record_length > 0xFFFF) return FileStatus::nine(126);
  }
  if (!r.collating_sequence.empty() && r.collating_sequence.size() != 256) return kRefused;
  return status::kOk;
}

std::uint32_t counter_bytes_of(const std::vector<KeyDescription>& keys, std::uint8_t width) {
  std::uint32_t total = 0;
  for (const KeyDescription& k : keys)
    if (k.duplicates_allowed()) total += width;
  return total;
}

std::uint32_t furthest_key_end(const std::vector<KeyDescription>& keys) {
  std::uint32_t end = 0;
  for (const KeyDescription& k : keys) end = std::max(end, k.furthest_end());
  return end;
}

// Reads format, geometry and slot header width from `f`, so the plan has to set those first. It
// serves both the separate data file header and the file part of the index header.
record::FileHeaderRecord base_header(const CreateRequest& r, const IndexedFile& f,
                                     std::uint8_t recording_mode) {
  record::FileHeaderRecord h = record::new_file_header(
      2, recording_mode, r.max_record_length, r.min_record_length, r.compression,
      f.slots.header_width);
  h.index_in_data = f.geometry.single_file();
  h.format_code = f.format;
  h.collation_id = r.collation_id;
  h.pointer_width = f.geometry.pointer_width;
  h.write_mode = r.exclusive ? record::kWriteModeExclusive : 0;
  h.character_set = r.ebcdic ? record::kCharacterSetEbcdic : record::kCharacterSetAscii;
  return h;
}

}  // namespace

// A failed plan returns with `file` partly filled; callers have to look at the status first.
CreatedFile plan_indexed_file(const CreateRequest& r) {
  CreatedFile out;
  IndexedFile& f = out.file;
  f.format = create_format(r.requested_format);
  out.status = check_request(r, f.format);
  if (!out.status.successful()) return out;
  f.variable = r.variable;
  f.compression = f.fixed_slots() ? 0 : r.compression;
  f.max_record_length = r.max_record_length;
  // The minimum is raised until the shortest record still holds every key: a variable file with
  // minimum 10 and a key at offset 20 of length 8 gets 28. For fixed records the maximum wins, as
  // check_request has already kept the keys within it.
  f.min_record_length = std::max(r.variable ? r.min_record_length : r.max_record_length,
                                 furthest_key_end(r.keys));
  f.collation_id = r.collation_id;
  f.exclusive = r.exclusive;
  f.keys = r.keys;
  f.collating_sequence.assign(r.collating_sequence.begin(), r.collating_sequence.end());

  const std::uint8_t w = pointer_width_for(f.format, r.wide_pointers);
  const std::uint8_t c = counter_width_for(f.format);
  const std::uint8_t h =
      f.fixed_slots() ? 0
                      : static_cast<std::uint8_t>(record::record_header_width(
                            r.max_record_length, f.compression != 0));
  f.slots.header_width = h;
  f.slots.alignment = alignment_for(f.format);
  f.slots.pointer_width = w;
  f.slots.extra_count_width = f.format >= 8 ? 4 : 2;

  // counter_bytes is the sum over keys with duplicates whatever the format, for example three such
  // keys with 4-byte counters give 12. The separate counter area is sized from it for formats 4
  // and 8; format 9 stays at 0 because its counters go into the record area used for sizing below.
  const bool counters = (f.format == 4 || f.format == 8 || f.format == 9) &&
                        counter_bytes_of(f.keys, c) > 0;
  f.counter_bytes = counter_bytes_of(f.keys, c);
  f.counter_area = counters && f.format != 9
                       ? static_cast<std::uint32_t>(f.slots.slot_size(f.counter_bytes))
                       : 0;

  // Format 9 sizes its nodes by the whole record area, the other formats by the longest key.
  const std::uint32_t sizing =
      f.format == 9 ? record_area_for_nodes(r.max_record_length, f.counter_bytes, r.variable)
                    : longest_key(f.keys);
  const NodeSizeChoice size = choose_node_size(sizing, r.node_size_code, f.format);
  if (!size.status.successful()) {
    out.status = size.status;
    return out;
  }
  f.geometry = make_geometry(f.format, size.node_size, w, h == 0 ? 2 : h);
  // Formats 1 and 2 have nodes without a header, so the width handed to make_geometry is reset
  // here, as the open does too.
  if (f.format <= 2) f.geometry.node_header_width = 0;

  // One key with duplicate compression is enough to affect the limit, since bit 7 of the first
  // pointer byte is then a flag throughout the file. Index and data share the limit.
  const bool duplicate_compression = std::any_of(f.keys.begin(), f.keys.end(), [&](const KeyDescription& k) {
    return KeyDescription::duplicates(k.effective_compression(f.format));
  });
  f.largest_index_offset = largest_offset(w, duplicate_compression, false);
  f.largest_data_offset = f.largest_index_offset;

  if (f.fixed_slots()) {
    FixedSlotIndexHeader& fh = f.fixed_header;
    fh.node_size_field = static_cast<std::uint16_t>(node_size_field(f.geometry));
    fh.key_count = static_cast<std::uint16_t>(f.keys.size());
    fh.counter_width = 2;
    fh.max_record_length = static_cast<std::uint16_t>(r.max_record_length);
    fh.key_info_block = 2;
    fh.collation_id = r.collation_id;
    fh.created = record::current_stamp();
  } else {
    IndexHeader& ih = f.header;
    ih.file = base_header(r, f, r.variable ? 1 : 0);
    ih.file.record_count_valid = true;
    ih.node_body_offset = f.geometry.node_body_offset;
    ih.key_count = static_cast<std::uint16_t>(f.keys.size());
    ih.counters_in_records = counters;
    ih.counter_width = c;
    // A byte offset, that of the node right after node 0; the fixed-slot header above gives a
    // block number instead.
    ih.key_info = f.geometry.node_size;
    ih.node_size_field = node_size_field(f.geometry);
  }
  f.update_marker = r.marked ? 1 : 0;
  return out;
}

namespace {

// The record header states the length of `body_data`, while the slot covers `body` bytes with
// zeros behind the data. `body` must be at least as large as the data, or the copy would run past
// the slot.
FileStatus write_system_record(IndexedFile& f, IndexStorage& storage, std::uint64_t offset,
                               std::span<const std::uint8_t> body_data, std::uint64_t body) {
  std::vector<std::uint8_t> slot(f.slots.header_width + body, 0);
  if (!record::encode_record_header({record::RecordType::kSystem, static_cast<std::uint32_t>(body_data.size())},
                                    f.slots.header_width, slot))
    return status::kAttributeConflict;
  std::copy(body_data.begin(), body_data.end(), slot.begin() + f.slots.header_width);
  return storage.write(f.data_role(), offset, slot);
}

// Appends a system record at the end of the data (the single file's end in
// formats 8 and 9); its offset.
std::uint64_t append_system_slot(IndexedFile& f, std::uint64_t body) {
  // Only the ends in memory move here; the caller writes the slot. Both ends must stay equal in a
  // single file, because the open takes a difference for damage.
  const std::uint64_t at = f.end_of_data;
  f.end_of_data += f.slots.header_width + body;
  if (f.geometry.single_file()) f.end_of_index = f.end_of_data;
  return at;
}

}  // namespace

// A failed write returns at once and leaves in storage what was written before it.
CreatedFile create_indexed_file(const CreateRequest& r, IndexStorage& storage) {
  CreatedFile out = plan_indexed_file(r);
  if (!out.status.successful()) return out;
  IndexedFile& f = out.file;
  const IndexGeometry& g = f.geometry;
  FileStatus& s = out.status;

  if (f.format == 3 || f.format == 4) {
    record::FileHeaderRecord data_header = base_header(r, f, 1);
    std::array<std::uint8_t, record::kFileHeaderSize> bytes{};
    record::encode_file_header(data_header, bytes);
    s = storage.write(FileRole::kData, 0, bytes);
    if (!s.successful()) return out;
  }
  f.end_of_data = f.data_start();
  // Node 0 is the header and node 1 the first key information node, so with 1024-byte nodes the
  // first root lands at 2048.
  f.end_of_index = 2 * std::uint64_t{g.node_size};
  if (g.single_file()) f.end_of_data = f.end_of_index;

  std::vector<std::uint8_t> node(g.node_size, 0);
  if (g.single_file()) frame_node(g, 0, 0, node);
  std::fill(node.begin() + (g.single_file() ? g.node_header_width : 0), node.end(), std::uint8_t{0});
  std::array<std::uint8_t, kIndexHeaderSize> header{};
  encode_header(f, header);
  std::copy(header.begin(), header.end(), node.begin());
  s = storage.write(FileRole::kIndex, 0, node);
  if (!s.successful()) return out;

  // Reserves a node and returns its offset without writing it. The key chain builder gets the same
  // function, so extra chain nodes can fall between the roots.
  const auto append_node = [&f, &g]() {
    const std::uint64_t at = f.end_of_index;
    f.end_of_index += g.node_size;
    if (g.single_file()) f.end_of_data = f.end_of_index;
    return at;
  };
  KeyChainBuilder chain(g, g.node_size);
  for (std::size_t k = 0; k < f.keys.size(); ++k) {
    KeyDescription& key = f.keys[k];
    // The root has to be set before chain.add, which receives the key description for the stored
    // chain.
    key.root = append_node();
    frame_node(g, static_cast<std::uint8_t>(k), 0, node);
    s = storage.write(FileRole::kIndex, key.root, node);
    if (!s.successful()) return out;
    chain.add(key, append_node);
  }
  // Chain nodes are written after the loop, when the last key has been added to them.
  for (const KeyChainNode& n : chain.nodes()) {
    s = storage.write(FileRole::kIndex, n.offset, n.image);
    if (!s.successful()) return out;
  }

  // The table takes a system record as large as the biggest record's body, all zero, meaning that
  // every chain is empty. The chain count covers body sizes from the minimum up in alignment
  // steps: body 108, minimum 12 and alignment 8 give 96 / 8 + 1 = 13.
  if (f.variable && f.format != 9 && !f.fixed_slots()) {
    const std::uint64_t body = f.body_size(record::sizing_length(f.max_record_length, f.compression != 0));
    const std::uint64_t at = append_system_slot(f, body);
    std::vector<std::uint8_t> zeros(body, 0);
    s = write_system_record(f, storage, at, zeros, body);
    if (!s.successful()) return out;
    f.free_data_head = at;
    f.free_table.assign(static_cast<std::size_t>((body - f.slots.minimum_body()) / f.slots.alignment + 1), 0);
    f.free_table_loaded = true;
  }
  if (!f.collating_sequence.empty()) {
    const std::uint64_t body = f.slots.body_size(256);
    const std::uint64_t at = append_system_slot(f, body);
    s = write_system_record(f, storage, at, f.collating_sequence, body);
    if (!s.successful()) return out;
    f.header.collating_sequence = at;
  }
  // Replaces the header written first, which had neither the final ends nor the offsets of the
  // free table and the collating sequence.
  s = write_header(f, storage);
  return out;
}

}  // namespace druv::xfh::idx
