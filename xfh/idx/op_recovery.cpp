// Recovery at open of a WRITE, REWRITE or DELETE that a process sharing the
// file left unfinished (update marker 3, 4 or 7, header offsets 0xC0 and
// 0xC8).  Every step is safe to repeat, so a recovery that is itself
// interrupted is done again at the next open.
//
//   marker  0xC0 holds         then
//   3       a user record      every key entry of the record is made again
//                              (those there are kept); record count + 1
//           a deleted slot     nothing was written (or the WRITE was undone)
//   4       the new image      (0xC8: the home slot) the entries of changed
//                              keys are made and the old ones removed, the
//                              home slot takes the image, the copy is freed
//           a deleted slot     the REWRITE had completed or never began
//   7       a user record      its entries and its slot are deleted again
//           a deleted slot     the slot was freed; the count was not yet kept
//   (7 in both cases: record count - 1)
// An offset at 0xC0 of 0 (marked before the slot was taken), or at or past
// the end of the data: nothing was written.  A REWRITE whose 0xC0 and 0xC8
// name the same slot kept its keys: nothing to redo.  The ends are taken
// from the file sizes when these are larger (appended nodes and slots),
// and the free lists of fixed-length records and of nodes are dropped: an
// interrupted change may have taken items from them that the stored heads
// still name (their space is not reused; nothing else is lost).
// Anything else, or a failure on the way, answers 9/041.
#include <algorithm>

#include "platform/endian.h"
#include "xfh/idx/op_ops.h"

namespace druv::xfh::idx {
namespace {

constexpr std::uint16_t kWriteMarker = 3;
constexpr std::uint16_t kRewriteMarker = 4;
constexpr std::uint16_t kDeleteMarker = 7;

// Makes the entry of `key` for `record` at `home` unless it is there;
// `counters` receives its duplicate counter.
FileStatus ensure_entry(IndexedCall& ic, std::size_t key, std::span<const std::uint8_t> record,
                        std::uint64_t home, std::vector<std::uint8_t>& counters) {
  const KeyFormat& format = ic.format(key);
  const std::vector<std::uint8_t> value = ic.key_value(key, record);
  if (format.skips(value)) return status::kOk;
  PathStack path;
  SearchResult result = SearchResult::kEnd;
  if (FileStatus s = ic.tree(key).search(value.data(), format.key_length, SearchMode::kExactRecord,
                                         path, result, home);
      s != status::kOk) {
    return s;
  }
  std::uint64_t counter = 0;
  if (result == SearchResult::kEqual) {
    if (format.counter_width > 0)
      counter = platform::load_be(path.value.data() + format.key_length, format.counter_width);
  } else {
    InsertOutcome outcome;
    if (FileStatus s = ic.tree(key).insert(value.data(), home, outcome); s != status::kOk) return s;
    counter = outcome.counter;
  }
  const std::size_t at = counter_offset(ic, key);
  if (format.duplicates && at + format.counter_width <= counters.size())
    platform::store_be(counters.data() + at, format.counter_width, counter);
  return status::kOk;
}

std::vector<std::uint8_t> counter_bytes(const IndexedCall& ic, const StoredRecord& stored) {
  std::vector<std::uint8_t> counters = stored.counters;
  if (ic.file.counter_area != 0) counters.resize(ic.file.counter_bytes, 0);
  return counters;
}

FileStatus redo_write(IndexedCall& ic, const StoredRecord& stored) {
  std::vector<std::uint8_t> counters = counter_bytes(ic, stored);
  for (std::size_t k : insertion_order(ic)) {
    if (FileStatus s = ensure_entry(ic, k, stored.data, stored.home, counters); s != status::kOk)
      return s;
  }
  if (!counters.empty()) {
    if (FileStatus s = ic.records.rewrite_record(stored.home, stored.data, counters);
        s != status::kOk) {
      return s;
    }
  }
  ++ic.file.record_count;
  return status::kOk;
}

FileStatus redo_rewrite(IndexedCall& ic, const StoredRecord& image, std::uint64_t home) {
  const StoredRecord old = ic.records.read_record(home);
  if (!old.status.successful() && old.status != status::kShortRecord) return old.status;
  std::vector<std::uint8_t> counters = counter_bytes(ic, old);
  for (std::size_t k : insertion_order(ic)) {
    if (ic.key_value(k, old.data) == ic.key_value(k, image.data)) continue;
    if (FileStatus s = ensure_entry(ic, k, image.data, home, counters); s != status::kOk) return s;
    const FileStatus erased = erase_key(ic, k, old.data, home);
    if (erased != status::kOk && erased != status::kNotFound) return erased;
  }
  if (FileStatus s = ic.records.rewrite_record(home, image.data, counters); s != status::kOk) return s;
  return ic.records.delete_record(image.home);
}

FileStatus redo_delete(IndexedCall& ic, const StoredRecord& stored) {
  for (std::size_t k = 0; k < ic.key_count(); ++k) {
    const FileStatus erased = erase_key(ic, k, stored.data, stored.home);
    if (erased != status::kOk && erased != status::kNotFound) return erased;
  }
  return ic.records.delete_record(stored.home);
}

FileStatus take_ends_and_drop_lists(IndexedCall& ic) {
  IndexedFile& f = ic.file;
  std::uint64_t data = 0;
  std::uint64_t index = 0;
  if (FileStatus s = ic.ops.physical.size(FileRole::kData, data); s != status::kOk) return s;
  if (FileStatus s = ic.ops.physical.size(FileRole::kIndex, index); s != status::kOk) return s;
  if (f.geometry.single_file()) {
    f.end_of_data = f.end_of_index = std::max({f.end_of_data, data, index});
  } else {
    f.end_of_data = std::max(f.end_of_data, data);
    f.end_of_index = std::max(f.end_of_index, index);
  }
  if (!f.variable) f.free_data_head = 0;
  f.free_node_head = 0;
  f.free_data_cache.count = 0;
  f.free_node_cache.count = 0;
  return status::kOk;
}

FileStatus replay(IndexedCall& ic, std::uint16_t marker) {
  IndexedFile& f = ic.file;
  const std::uint64_t at = f.header.changing_record;
  if (at == 0 || at >= f.end_of_data) return status::kOk;
  if (marker == kRewriteMarker && at == f.header.previous_position) return status::kOk;
  const StoredRecord stored = ic.records.read_record(at);
  const bool deleted = ic.slot_type(at) == record::RecordType::kDeleted;
  const bool user = record::is_user_record(stored.type) &&
                    (stored.status.successful() || stored.status == status::kShortRecord);
  if (!deleted && !user) return status::kCorruptIndex;
  FileStatus s = status::kOk;
  switch (marker) {
    case kWriteMarker:
      if (user) s = redo_write(ic, stored);
      break;
    case kRewriteMarker:
      if (user) s = redo_rewrite(ic, stored, f.header.previous_position);
      break;
    case kDeleteMarker:
      if (user) s = redo_delete(ic, stored);
      if (s == status::kOk && f.record_count > 0) --f.record_count;
      break;
    default:
      s = status::kCorruptIndex;
      break;
  }
  return s;
}

}  // namespace

FileStatus recover_interrupted_update(Call& call, IndexedFile& file) {
  const std::uint16_t marker = file.update_marker;
  if (marker != kWriteMarker && marker != kRewriteMarker && marker != kDeleteMarker)
    return status::kOk;
  if (!operations_supported(file)) return status::kCorruptIndex;
  OpFile* ops = operations_of(call, file);
  if (ops == nullptr) return call.status();
  OpenState scratch;
  IndexedCall ic(call, file, *ops, scratch);
  FileStatus s = take_ends_and_drop_lists(ic);
  if (s == status::kOk) s = replay(ic, marker);
  if (s == status::kOk) s = ops->trees.flush();
  if (s == status::kOk) s = ic.space.flush();
  if (s != status::kOk) return status::kCorruptIndex;
  file.update_marker = 0;
  file.header.changing_record = 0;
  file.header.previous_position = 0;
  ++file.update_counter;
  file.header_dirty = false;
  if (write_header(file, ops->storage) != status::kOk) return status::kCorruptIndex;
  return status::kOk;
}

}  // namespace druv::xfh::idx
