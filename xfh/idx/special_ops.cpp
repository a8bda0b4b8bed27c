/*
 * Reports facts about an open indexed file and converts between a record and its relative place in
 * key order. The two entry points at the end choose a routine by operation code; answers go into
 * the call's fields or the caller's block at key_definitions. The percentage routines both descend
 * from the root of the key of reference, one node per level through node_entries, and reverse each
 * other apart from rounding. Estimating leaves the OpenState alone, while positioning replaces its
 * current key, record and state. None of the routines begins a change or marks the file.
 */
#include "xfh/idx/special_ops.h"

#include "druv/filecontrol.h"
#include "xfh/idx/key_compare.h"
#include "xfh/idx/key_entry.h"
#include "platform/endian.h"

namespace druv::xfh::idx {
namespace {

constexpr std::uint8_t kEstimatePosition = 0x13;
constexpr std::uint8_t kPositionAtPercentage = 0x14;
// Percentages are worked in hundredths of a percent, so that integer division keeps some precision
// on the lower levels.
constexpr std::uint32_t kScale = 10000;
constexpr std::uint8_t kLegacyFileInformation = 0x30;
constexpr std::uint8_t kLegacyKeyDescription = 0x31;
constexpr std::uint16_t kVariableRecordsFlag = 0x8000;

// Bytes are stored one by one, so the block needs no alignment; bits above the low 16 are dropped.
void put_le16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_le32(std::uint8_t* at, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Free slots of a fixed-length file: the items of the free data list's
// nodes and those cached in front of it.
FileStatus listed_free_slots(IndexedCall& ic, std::uint64_t& count) {
  const IndexGeometry& g = ic.file.geometry;
  // Cached slots are not in the list's nodes, so the count starts with them.
  count = ic.file.free_data_cache.count;
  std::vector<std::uint8_t> node(g.node_size);
  std::uint64_t offset = ic.file.free_data_head;
  for (std::uint64_t guard = 0; offset != 0; ++guard) {
    // A list without a loop cannot have more nodes than fit below end_of_index, so passing that
    // number proves damage and ends the walk.
    if (guard > ic.file.end_of_index / g.node_size) return status::kCorruptIndex;  // a loop
    if (FileStatus s = ic.ops.storage.read(FileRole::kIndex, offset, node); !s.successful())
      return s;
    const std::uint32_t used = platform::load_be16(node.data() + g.used_length_offset()) & 0x7FFFu;
    const std::uint32_t first = g.linked_entries_offset();
    // Checked before the subtraction below, which would wrap if `used` were less than `first`.
    if (used < first || used > g.trailer_offset()) return status::kCorruptIndex;
    // With 4-byte pointers, entries starting at 12 and 52 bytes used, the node adds (52 - 12) / 4
    // = 10 slots.
    count += (used - first) / g.pointer_width;
    offset = g.node_offset(platform::load_be(node.data() + g.node_body_offset, g.pointer_width));
  }
  return status::kOk;
}

// 01 30: keys, record length, node-size field and the data's extent.
void legacy_file_information(IndexedCall& ic) {
  Call& call = ic.call;
  std::uint8_t* block = call.fields.key_definitions;
  if (block == nullptr) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  const IndexedFile& f = ic.file;
  std::uint32_t keys = static_cast<std::uint32_t>(f.keys.size());
  // Two keys in a variable-length file of format 3 are reported as 0x8002.
  if (f.format >= 3 && f.variable) keys |= kVariableRecordsFlag;
  std::uint64_t extent = f.end_of_data;
  if (!f.variable) {
    std::uint64_t free_slots = 0;
    if (FileStatus s = listed_free_slots(ic, free_slots); !s.successful()) {
      (void)call.fail(s);
      return;
    }
    // One-file formats place slots between nodes: the live slots are the
    // records counted.
    const std::uint64_t slots = f.geometry.single_file()
                                    ? f.record_count + free_slots
                                    : (f.end_of_data - f.data_start()) / f.slot_bytes(f.fixed_body());
    // Live slots for a fixed-length file: 120 slots with 20 free give 100. The comparison keeps
    // the unsigned difference from wrapping when the counts disagree.
    extent = slots > free_slots ? slots - free_slots : 0;
  }
  put_le16(block, keys);
  put_le16(block + 2, f.max_record_length);
  put_le16(block + 4, f.fixed_slots() ? f.fixed_header.node_size_field : f.header.node_size_field);
  put_le32(block + 6, extent);
}

// 01 31: the key numbered in key_of_reference, in the legacy layout.
void legacy_key_description(IndexedCall& ic) {
  Call& call = ic.call;
  std::uint8_t* block = call.fields.key_definitions;
  if (block == nullptr) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  std::size_t k = 0;
  // In a file with one key only number 0 is accepted, even if the mapping itself succeeds.
  if (ic.key_of_reference(k) != status::kOk ||
      (ic.key_count() == 1 && call.fields.key_of_reference != 0)) {
    (void)call.fail(status::kAttributeConflict);
    return;
  }
  const KeyDescription& key = ic.file.keys[k];
  // Compression flags of 3 on a key with duplicates give 3 x 2 + 1 = 7.
  block[0] = static_cast<std::uint8_t>((key.compression_flags << 1) | (key.duplicates_allowed() ? 1 : 0));
  block[1] = 0;
  put_le16(block + 2, static_cast<std::uint32_t>(key.components.size()));
  for (std::size_t i = 0; i < key.components.size(); ++i) {
    // Component 0 starts at byte 4, component 1 at byte 10.
    std::uint8_t* c = block + 4 + 6 * i;
    put_le16(c, key.components[i].offset);
    put_le16(c + 2, key.components[i].length);
    c[4] = key.components[i].type;
    c[5] = 0;
  }
}

// The entries of the node at `offset`, and its level.
FileStatus node_entries(IndexedCall& ic, const KeyFormat& key, std::uint64_t offset,
                        EntryList& list, std::uint8_t& level) {
  const CacheSlot* slot = nullptr;
  if (FileStatus s = ic.ops.trees.cache().get(offset, 1, slot); !s.successful()) return s;
  level = slot->header.level;
  list.clear();
  return decode_entries(key, slot->node, ic.ops.trees.cache().geometry().node_body_offset,
                        slot->header.used, list);
}

void estimate_position(IndexedCall& ic) {
  Call& call = ic.call;
  const StoredRecord stored = ic.records.read_record(call.fields.record_address);
  // A short record is still usable as long as it covers the whole key, which the furthest_end test
  // below decides.
  if (!stored.status.successful() && stored.status != status::kShortRecord) {
    (void)call.fail(stored.status);
    return;
  }
  const std::size_t k = ic.state.key;
  const KeyFormat& key = ic.format(k);
  if (stored.data.size() < ic.file.keys[k].furthest_end()) {
    (void)call.fail(status::kNotFound);
    return;
  }
  const std::vector<std::uint8_t> value = ic.key_value(k, stored.data);
  std::uint64_t sum = 0;
  std::uint64_t scale = kScale;
  std::uint64_t node = key.root;
  EntryList list(key.compare_width());
  // The depth limit ends the descent even if damaged pointers lead round in a circle.
  for (std::uint32_t depth = 0; depth < kMaxLevels; ++depth) {
    std::uint8_t level = 0;
    if (FileStatus s = node_entries(ic, key, node, list, level); !s.successful()) {
      (void)call.fail(s);
      return;
    }
    const std::size_t n = list.size();
    if (n == 0) break;
    // Falls back to the last entry when the value is higher than all in the node or the leaf lacks
    // the record.
    std::size_t f = n - 1;
    for (std::size_t i = 0; i < n; ++i) {
      if (compare_keys(key, list.value(i), value.data(), key.key_length) < 0) continue;
      // Equal values are told apart by the pointer. It is compared with the home slot, since that
      // is what entries hold, not with the address the caller gave.
      if (level == 0 && list.pointer(i) != stored.home) continue;
      f = i;
      break;
    }
    // `scale` is the share of the whole that this node covers. Entry 1 of 4 at the root adds 2500
    // and leaves 2500; entry 3 of 10 in the leaf adds 750. The sum 3250 is reported as 33.
    sum += f * scale / n;
    scale /= n;
    if (level == 0) break;
    node = ic.ops.trees.cache().geometry().node_offset(list.pointer(f));
  }
  call.fields.percentage = static_cast<std::uint8_t>((sum + 50) / 100);
}

// Undoes the estimate level by level. For 33, p is 3300: among 4 root entries i = 1 and w = 2500,
// so p becomes 800 x 10000 / 2500 = 3200, and among 10 leaf entries i = 3.
void position_at_percentage(IndexedCall& ic) {
  Call& call = ic.call;
  OpenState& st = ic.state;
  const KeyFormat& key = ic.format(st.key);
  std::uint64_t p = std::uint64_t{call.fields.percentage} * 100;
  std::uint64_t node = key.root;
  EntryList list(key.compare_width());
  for (std::uint32_t depth = 0; depth < kMaxLevels; ++depth) {
    std::uint8_t level = 0;
    if (FileStatus s = node_entries(ic, key, node, list, level); !s.successful()) {
      (void)call.fail(s);
      return;
    }
    const std::uint64_t n = list.size();
    if (n == 0) break;
    std::uint64_t i = n * p / kScale;
    // At 100 percent i equals n, and rounding of w can lift p just above 10000 (3 entries: 3334 x
    // 10000 / 3333 = 10003). The clamp then keeps to the last entry on each level.
    if (i >= n) i = n - 1;
    const std::uint64_t w = kScale / n;
    // p is spread over the full range again for the child; w is 0 only for nodes of more than
    // 10000 entries.
    p = w == 0 ? 0 : (p > w * i ? (p - w * i) : 0) * kScale / w;
    if (level == 0) {
      st.current.assign(list.value(i), list.value(i) + key.compare_width());
      st.record = list.pointer(i);
      // The descent records no path, so the old one must not be taken for this position; the saved
      // key and record stand for it.
      st.path.invalidate();
      st.state = PositionState::kAtRecord;
      return;
    }
    node = ic.ops.trees.cache().geometry().node_offset(list.pointer(i));
  }
  // Reached on an empty node or when no leaf turns up within the depth limit; the old position is
  // given up, as after a failed START.
  st.current.clear();
  st.state = PositionState::kFailedStart;
  (void)call.fail(status::kNotFound);
}

}  // namespace

// Only the code is compared, so the caller must already have told the 01 operations from the 00
// ones.
void legacy_indexed(IndexedCall& ic) {
  switch (ic.call.op.original.code) {
    case kLegacyFileInformation:
      legacy_file_information(ic);
      return;
    case kLegacyKeyDescription:
      legacy_key_description(ic);
      return;
    default:
      (void)ic.call.fail(status::kUnsupported);
  }
}

void special_indexed(IndexedCall& ic) {
  switch (ic.call.op.original.code) {
    case kEstimatePosition:
      estimate_position(ic);
      return;
    case kPositionAtPercentage:
      position_at_percentage(ic);
      return;
    default:
      (void)ic.call.fail(status::kUnsupported);
  }
}

}  // namespace druv::xfh::idx
