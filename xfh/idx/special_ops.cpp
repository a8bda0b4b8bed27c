#include "xfh/idx/special_ops.h"

#include "druv/filecontrol.h"
#include "xfh/idx/key_compare.h"
#include "xfh/idx/key_entry.h"

namespace druv::xfh::idx {
namespace {

constexpr std::uint8_t kEstimatePosition = 0x13;
constexpr std::uint8_t kPositionAtPercentage = 0x14;
constexpr std::uint32_t kScale = 10000;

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
  for (std::uint32_t depth = 0; depth < kMaxLevels; ++depth) {
    std::uint8_t level = 0;
    if (FileStatus s = node_entries(ic, key, node, list, level); !s.successful()) {
      (void)call.fail(s);
      return;
    }
    const std::size_t n = list.size();
    if (n == 0) break;
    std::size_t f = n - 1;
    for (std::size_t i = 0; i < n; ++i) {
      if (compare_keys(key, list.value(i), value.data(), key.key_length) < 0) continue;
      if (level == 0 && list.pointer(i) != stored.home) continue;
      f = i;
      break;
    }
    sum += f * scale / n;
    scale /= n;
    if (level == 0) break;
    node = ic.ops.trees.cache().geometry().node_offset(list.pointer(f));
  }
  call.fields.percentage = static_cast<std::uint8_t>((sum + 50) / 100);
}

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
    if (i >= n) i = n - 1;
    const std::uint64_t w = kScale / n;
    p = w == 0 ? 0 : (p > w * i ? (p - w * i) : 0) * kScale / w;
    if (level == 0) {
      st.current.assign(list.value(i), list.value(i) + key.compare_width());
      st.record = list.pointer(i);
      st.path.invalidate();
      st.state = PositionState::kAtRecord;
      return;
    }
    node = ic.ops.trees.cache().geometry().node_offset(list.pointer(i));
  }
  st.current.clear();
  st.state = PositionState::kFailedStart;
  (void)call.fail(status::kNotFound);
}

}  // namespace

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
