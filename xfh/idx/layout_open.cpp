/*
 * Reads the header of an existing indexed file, decides which format it has and rebuilds the
 * in-memory description that the creation code produces for a new file. One recogniser per header
 * kind fills the common fields; after that the ends and list heads, the key chain, the key
 * positions and the system records are checked in turn, each step relying on values the previous
 * one has accepted. Attribute mismatches and unusable header layouts mostly give a conflict,
 * impossible offsets or sizes 9/041. A separate step then maps the caller's keys to the file's
 * keys.
 */
#include "xfh/idx/layout_open.h"

#include <algorithm>

#include "xfh/file_header.h"
#include "xfh/idx/index_format.h"
#include "xfh/idx/stored_keys.h"

namespace druv::xfh::idx {
namespace {

const FileStatus kDamaged = FileStatus::nine(41);
constexpr FileStatus kConflict = status::kAttributeConflict;

bool node_size_field_valid(std::uint32_t field) { return field >= 254 && field <= 4096; }

// A node offset that may hold a node of the index.
bool node_in_index(const IndexedFile& f, std::uint64_t offset) {
  // Node 0 is the header and does not count. The test for end_of_index < s comes before the
  // subtraction, which would otherwise wrap. With 1024-byte nodes and an end of 4096, offsets 1024
  // to 3072 pass. Separate index files also need a multiple of the node size; in a single file
  // records lie between nodes, so offsets need not be multiples.
  const std::uint64_t s = f.geometry.node_size;
  if (offset < s || f.end_of_index < s || offset > f.end_of_index - s) return false;
  return f.geometry.single_file() || offset % s == 0;
}

// Either the caller adopts the file's record length, or its own must match exactly and must not
// ask for variable records. A stored maximum of 0 is refused in both cases.
FileStatus check_fixed_attributes(const OpenRequest& r, IndexedFile& f, std::uint32_t stored_max) {
  if (stored_max == 0) return kConflict;
  if (r.take_file_attributes) {
    f.max_record_length = stored_max;
    return status::kOk;
  }
  if (stored_max != r.max_record_length || r.variable) return kConflict;
  f.max_record_length = stored_max;
  return status::kOk;
}

// Fills `f` from a fixed-slot header, which stores block numbers and counts instead of byte
// offsets; they are converted here so that later checks can treat both header kinds alike.
FileStatus recognise_fixed_slot(const OpenRequest& r, std::span<const std::uint8_t, kIndexHeaderSize> bytes,
                                IndexedFile& f, std::uint16_t& marker) {
  f.fixed_header = decode_fixed_slot_header(bytes);
  const FixedSlotIndexHeader& h = f.fixed_header;
  if (h.collation_id != r.collation_id) return FileStatus::nine(45);
  if (!node_size_field_valid(h.node_size_field)) return kConflict;
  f.format = h.format();
  const FileStatus attributes = check_fixed_attributes(r, f, h.max_record_length);
  if (!attributes.successful()) return attributes;
  if (h.counter_width != 2) return kConflict;
  f.variable = false;
  f.min_record_length = f.max_record_length;
  f.collation_id = h.collation_id;
  // The format has to be set before this, since it takes part in both the node size and the
  // geometry.
  f.geometry = make_geometry(f.format, node_size_from_field(f.format, h.node_size_field, 0), 4, 2);
  f.geometry.node_header_width = 0;
  f.slots.header_width = 0;
  f.slots.alignment = 4;
  f.slots.pointer_width = 4;
  // The ends are products of counts and sizes, widened to 64 bits before multiplying: 10 nodes of
  // 512 bytes end at 5120.
  f.end_of_index = std::uint64_t{h.nodes} * f.geometry.node_size;
  f.end_of_data = std::uint64_t{h.data_slots} * f.slot_bytes(0);
  f.free_data_head = f.geometry.node_offset(h.free_data_block);
  f.free_node_head = f.geometry.node_offset(h.free_node_block);
  f.update_counter = h.update_counter;
  f.user_counter = h.user_counter;
  f.largest_index_offset = f.largest_data_offset = largest_offset(4, false, false);
  marker = h.update_marker ? 1 : 0;
  // check_places and the key chain loader read these two fields from the general header, so they
  // are filled for fixed-slot files as well.
  f.header.key_info = f.geometry.node_offset(h.key_info_block);
  f.header.key_count = h.key_count;
  return status::kOk;
}

// Describes a file whose single key stands in the header itself. There is no key chain to load,
// and recognise_indexed_file returns directly after this function.
FileStatus recognise_format0(const OpenRequest& r, std::span<const std::uint8_t, kIndexHeaderSize> bytes,
                             IndexedFile& f) {
  const Format0Header h = decode_format0_header(bytes);
  if (!node_size_field_valid(h.node_size)) return kConflict;
  // The body must start behind the first two bytes and leave more than 4 bytes up to the node's
  // end: for 512-byte nodes an offset of 507 passes and 508 does not.
  if (h.node_body_offset < 2 || h.node_body_offset + 4u >= h.node_size) return kConflict;
  const FileStatus attributes = check_fixed_attributes(r, f, h.max_record_length);
  if (!attributes.successful()) return attributes;
  f.format = 0;
  f.variable = false;
  f.min_record_length = f.max_record_length;
  f.geometry = make_geometry(0, h.node_size, 2, 0);
  // The offset and counter width stored in the header replace the ones make_geometry chose for
  // format 0.
  f.geometry.node_body_offset = h.node_body_offset;
  f.geometry.counter_width = h.counter_width;
  f.slots.header_width = 0;
  f.slots.pointer_width = 2;
  f.update_counter = h.update_counter;
  if (h.key_length == 0 || h.key_length > kLongestKey) return status::kUnsupported;
  KeyDescription key;
  key.components.push_back({h.key_offset, h.key_length, 0, 0});
  f.keys.push_back(key);
  f.header.key_count = 1;
  return status::kOk;
}

// Apart from the collation id nothing is compared with the request here; record lengths and
// recording mode come from the header as they are.
FileStatus recognise_index_header(const OpenRequest& r, std::span<const std::uint8_t, kIndexHeaderSize> bytes,
                                  IndexedFile& f, std::uint16_t& marker) {
  if (!record::is_file_header(record::HeaderView{bytes.data(), record::kFileHeaderSize}) ||
      bytes[record::header_offset::kOrganization] != 2)
    return kConflict;
  f.header = decode_index_header(bytes);
  const IndexHeader& h = f.header;
  if (h.file.collation_id != r.collation_id) return FileStatus::nine(45);
  const std::uint8_t l = h.node_body_offset;
  if ((l != 2 && l != 4 && l != 6) || h.trailer_length != 2 || h.constant_8a != 4 ||
      h.constant_8b != 4 || (h.counter_width != 2 && h.counter_width != 4) ||
      !node_size_field_valid(h.node_size_field))
    return kConflict;
  // A format code of 0 is read as format 3.
  f.format = h.file.format_code == 0 ? 3 : h.file.format_code;
  if (f.format != 3 && f.format != 4 && f.format != 8 && f.format != 9) return kConflict;
  const bool single = f.format >= 8;
  if (h.file.index_in_data != single) return kConflict;
  // A stored width of 0 stands for 4. Single-file formats accept just 6 or 8, so a 0 there ends as
  // a conflict.
  const std::uint8_t w = h.file.pointer_width == 0 ? 4 : h.file.pointer_width;
  if (single ? (w != 6 && w != 8) : w != 4) return kConflict;
  // Separate index files have their node body at offset 2; single files have it at 4 or 6, behind
  // a node header.
  if (single ? l == 2 : l != 2) return kConflict;
  if (h.file.max_record_length == 0) return kConflict;
  if (h.file.max_record_length > kLargestRecordLength) return kDamaged;
  if (h.file.recording_mode > 1) return kDamaged;

  f.variable = h.file.recording_mode == 1;
  f.compression = h.file.compression;
  f.max_record_length = h.file.max_record_length;
  f.min_record_length = h.file.min_record_length;
  f.collation_id = h.file.collation_id;
  // The body offset includes 2 bytes besides the node header, so 4 gives a header of 2 bytes and 6
  // one of 4. In single files the data records use the same header width; otherwise it follows
  // from the maximum record length and compression.
  const std::uint8_t node_h = single ? static_cast<std::uint8_t>(l - 2) : 0;
  const std::uint8_t data_h = single ? node_h
                                     : static_cast<std::uint8_t>(record::record_header_width(
                                           f.max_record_length, f.compression != 0));
  f.geometry = make_geometry(f.format, node_size_from_field(f.format, h.node_size_field, node_h), w,
                             node_h);
  f.geometry.counter_width = h.counter_width;
  f.slots.header_width = data_h;
  f.slots.alignment = alignment_for(f.format);
  f.slots.pointer_width = w;
  f.slots.extra_count_width = single ? 4 : 2;
  f.end_of_index = h.end_of_index;
  f.end_of_data = h.end_of_data;
  f.free_data_head = h.free_data;
  f.free_node_head = h.free_nodes;
  f.record_count = h.file.record_count;
  f.update_counter = h.file.update_counter;
  f.user_counter = h.file.user_counter;
  marker = h.file.update_marker;
  return status::kOk;
}

// Checks the ends before the list heads, because node_in_index measures offsets against
// end_of_index.
FileStatus check_places(IndexedFile& f) {
  const std::uint64_t s = f.geometry.node_size;
  const bool duplicate_compression = std::any_of(f.keys.begin(), f.keys.end(), [&](const KeyDescription& k) {
    return KeyDescription::duplicates(k.effective_compression(f.format));
  });
  f.largest_index_offset = largest_offset(f.geometry.pointer_width, duplicate_compression, false);
  f.largest_data_offset = f.largest_index_offset;
  // Even an empty index has node 0 and the first key information node.
  if (f.end_of_index < 2 * s || f.end_of_index > f.largest_index_offset) return kDamaged;
  if (!f.geometry.single_file() && f.end_of_index % s != 0) return kDamaged;
  if (f.end_of_data < f.data_start() || f.end_of_data > f.largest_data_offset) return kDamaged;
  // A single file has one physical end, and creation keeps both values equal.
  if (f.geometry.single_file() && f.end_of_data != f.end_of_index) return kDamaged;
  if (f.free_node_head != 0 && !node_in_index(f, f.free_node_head)) return kDamaged;
  if (f.header.key_count == 0 || f.header.key_count > 255) return kDamaged;
  if (!node_in_index(f, f.header.key_info)) return kDamaged;
  return status::kOk;
}

// The counter bytes and area of the keys just loaded.
void set_counter_area(IndexedFile& f) {
  // Counted afresh from the loaded keys, with the counter width that the header supplied.
  f.counter_bytes = 0;
  for (const KeyDescription& k : f.keys)
    if (k.duplicates_allowed()) f.counter_bytes += f.geometry.counter_width;
  const bool counters = !f.fixed_slots() && f.format != 0 && f.header.counters_in_records;
  // The area is used when the header says that records carry counters, except in format 9: two
  // keys with duplicates and 2-byte counters give slot_size(4).
  f.counter_area = counters && f.format != 9
                       ? static_cast<std::uint32_t>(f.slots.slot_size(f.counter_bytes))
                       : 0;
}

// A root of 0 passes, any other must be a node of the index. The minimum record length is raised
// to the furthest key end, the same rule as in creation.
FileStatus check_keys(IndexedFile& f) {
  std::uint32_t furthest = 0;
  for (const KeyDescription& k : f.keys) {
    if (k.root != 0 && !node_in_index(f, k.root)) return kDamaged;
    furthest = std::max(furthest, k.furthest_end());
  }
  if (furthest > f.max_record_length) return kDamaged;
  f.min_record_length = std::max(f.min_record_length, furthest);
  return status::kOk;
}

// A system record in the data: its header must be type 3 with `length`
// and the slot must lie below the end of data.
FileStatus read_system_record(IndexedFile& f, IndexStorage& storage, std::uint64_t offset,
                              std::uint32_t length, std::vector<std::uint8_t>* body) {
  const std::uint64_t h = f.slots.header_width;
  const std::uint64_t slot = h + f.slots.body_size(length);
  // The order matters: the offset is known not to exceed the end before it is subtracted, so the
  // unsigned difference cannot wrap. A slot that ends exactly at the end of data is accepted.
  if (offset < f.data_start() || offset > f.end_of_data || slot > f.end_of_data - offset)
    return kDamaged;
  // Reads the header and `length` bytes, not the padding of the slot. A failed read is reported as
  // 9/041, whatever the storage returned.
  std::vector<std::uint8_t> bytes(h + length);
  const FileStatus s = storage.read(FileRole::kData, offset, bytes);
  if (!s.successful()) return kDamaged;
  const auto header = record::decode_record_header(bytes, h);
  if (!header || header->type != record::RecordType::kSystem || header->length != length)
    return kDamaged;
  if (body != nullptr) body->assign(bytes.begin() + static_cast<std::ptrdiff_t>(h), bytes.end());
  return status::kOk;
}

FileStatus check_system_records(IndexedFile& f, IndexStorage& storage) {
  if (f.fixed_slots() || f.format == 0) return status::kOk;
  if (f.header.collating_sequence != 0) {
    const FileStatus s = read_system_record(f, storage, f.header.collating_sequence, 256,
                                            &f.collating_sequence);
    if (!s.successful()) return s;
  }
  // In these files free_data_head is the offset of the free-space table's record. Its expected
  // length is worked out exactly as creation does, so a different maximum length or compression
  // makes the header check fail.
  if (f.variable && f.format != 9) {
    const std::uint64_t body =
        f.slots.body_size(record::sizing_length(f.max_record_length, f.compression != 0));
    // Keeps the narrowing to 32 bits below exact and bounds the buffer allocated for the table.
    if (body > 0x0FFFFFFFu) return kDamaged;
    std::vector<std::uint8_t> table;
    const FileStatus s = read_system_record(f, storage, f.free_data_head,
                                            static_cast<std::uint32_t>(body), &table);
    if (!s.successful()) return s;
    const std::uint64_t m = f.slots.minimum_body();
    const std::size_t chains = static_cast<std::size_t>((body - m) / f.slots.alignment + 1);
    f.free_table.assign(chains, 0);
    for (std::size_t i = 0; i < chains; ++i) {
      // Heads are big-endian and lie one alignment step apart: with alignment 8, chain 3 starts at
      // byte 24. The last one starts no later than body - m, so it fits if the minimum body is at
      // least a pointer wide.
      const std::uint64_t at = i * f.slots.alignment;
      std::uint64_t head = 0;
      for (std::size_t b = 0; b < f.slots.pointer_width; ++b) head = (head << 8) | table[at + b];
      // Zero marks an empty chain; any other head must point into the data.
      if (head != 0 && (head < f.data_start() || head >= f.end_of_data)) return kDamaged;
      f.free_table[i] = head;
    }
    f.free_table_loaded = true;
  } else if (f.free_data_head != 0) {
    // Without a free-space table, a head other than 0 must be the offset of an index node.
    if (!node_in_index(f, f.free_data_head)) return kDamaged;
  }
  return status::kOk;
}

}  // namespace

// On failure `file` holds whatever was filled up to that point, so the status has to be looked at
// first. The marker is passed out even when it is the cause of the failure.
RecognisedFile recognise_indexed_file(const OpenRequest& r, IndexStorage& storage) {
  RecognisedFile out;
  IndexedFile& f = out.file;
  f.exclusive = r.exclusive;
  std::array<std::uint8_t, kIndexHeaderSize> bytes{};
  std::uint64_t index_size = 0;
  out.status = storage.size(FileRole::kIndex, index_size);
  if (!out.status.successful()) return out;
  if (index_size < kIndexHeaderSize) {
    out.status = kDamaged;
    return out;
  }
  out.status = storage.read(FileRole::kIndex, 0, bytes);
  if (!out.status.successful()) return out;
  switch (header_kind(bytes)) {
    case HeaderKind::kFormat0:
      out.status = recognise_format0(r, bytes, f);
      return out;
    case HeaderKind::kFixedSlot:
      out.status = recognise_fixed_slot(r, bytes, f, out.marker);
      break;
    case HeaderKind::kIndex:
      out.status = recognise_index_header(r, bytes, f, out.marker);
      break;
  }
  if (!out.status.successful()) return out;
  f.update_marker = out.marker;
  // A non-zero marker stops the open unless the caller asks for recovery and the marker is 3, 4 or
  // 7; a 1, for instance, fails in either case.
  const bool recoverable = out.marker == 3 || out.marker == 4 || out.marker == 7;
  if (out.marker != 0 && !(r.recover_interrupted && recoverable)) {
    out.status = kDamaged;
    return out;
  }
  // Must precede the key chain, whose start, key count and upper bound are checked here.
  out.status = check_places(f);
  if (!out.status.successful()) return out;
  // Turns any failed node read during the chain walk into 9/041.
  const NodeReader read = [&storage](std::uint64_t offset, std::span<std::uint8_t> image) {
    const FileStatus s = storage.read(FileRole::kIndex, offset, image);
    return s.successful() ? s : kDamaged;
  };
  LoadedKeys loaded =
      load_key_chain(f.geometry, f.header.key_info, f.header.key_count, f.end_of_index, read);
  out.status = loaded.status;
  if (!out.status.successful()) return out;
  f.keys = std::move(loaded.keys);
  // Needs the loaded keys, so it cannot move up to the recognisers.
  set_counter_area(f);
  out.status = check_keys(f);
  if (!out.status.successful()) return out;
  out.status = check_system_records(f, storage);
  return out;
}

// Builds key_map, where entry i is the file key number of the caller's key i. A caller with keys C
// and A on a file with A, B and C gets 2, 0, which needs `key_checking` off because the counts
// differ. On a conflict key_map stays unchanged.
FileStatus match_caller_keys(IndexedFile& file, const std::vector<KeyDescription>& caller,
                             bool key_checking) {
  if (key_checking ? caller.size() != file.keys.size() : caller.size() > file.keys.size())
    return kConflict;
  std::vector<bool> matched(file.keys.size(), false);
  std::vector<std::uint16_t> map;
  for (const KeyDescription& want : caller) {
    bool found = false;
    for (std::size_t k = 0; k < file.keys.size(); ++k) {
      // A file key is used once, so two caller keys with equal components need two such keys in
      // the file.
      if (matched[k]) continue;
      const KeyDescription& have = file.keys[k];
      if (!have.same_components(want)) continue;
      // Goes on searching instead of failing, as a later key may have the same components and the
      // wanted duplicates rule.
      if (key_checking && have.duplicates_allowed() != want.duplicates_allowed()) continue;
      matched[k] = true;
      map.push_back(static_cast<std::uint16_t>(k));
      found = true;
      break;
    }
    if (!found) return kConflict;
  }
  file.key_map = std::move(map);
  return status::kOk;
}

}  // namespace druv::xfh::idx
