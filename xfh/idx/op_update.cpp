// REWRITE and DELETE of indexed files.
//
// Both find the record through the prime key in the record area (with
// sequential access: the record last read by READ NEXT, whose prime key a
// REWRITE must keep, "21").  A REWRITE whose key values are unchanged
// stores the new record in place (the data records move it when it no
// longer fits its slot); one that changes keys first checks and inserts the
// entries of the new values, then removes those of the old ones.  A DELETE
// removes every key entry of the record and frees its slot.
#include <algorithm>

#include "druv/filecontrol.h"
#include "xfh/idx/key_compare.h"
#include "xfh/idx/op_ops.h"
#include "xfh/lock/record_locks.h"

namespace druv::xfh::idx {
namespace {

constexpr std::uint16_t kMarkRewrite = 4;
constexpr std::uint16_t kMarkDelete = 7;

// The common preconditions; true when the operation goes on.
bool begin_update(IndexedCall& ic, bool was_valid, LockedOperation operation) {
  Call& call = ic.call;
  if (!ic.io()) {
    (void)call.fail(status::kNotOpenForIo);
    return false;
  }
  if ((ic.sequential_access() || call.op.requires_previous_read) && !was_valid) {
    (void)call.fail(status::kNoCurrentRecord);
    return false;
  }
  begin_operation(call, operation);
  return call.ok() && call.fail(ic.begin_change());
}

// The home slot of the record the operation acts on.
FileStatus target(IndexedCall& ic, std::span<const std::uint8_t> prime_value, std::uint64_t& home) {
  return locate_prime(ic, prime_value, home);
}

std::vector<std::size_t> changed_keys(IndexedCall& ic, std::span<const std::uint8_t> old_record,
                                      std::span<const std::uint8_t> new_record) {
  std::vector<std::size_t> changed;
  for (std::size_t k : insertion_order(ic)) {
    if (ic.key_value(k, old_record) != ic.key_value(k, new_record)) changed.push_back(k);
  }
  return changed;
}

}  // namespace

void rewrite_indexed(IndexedCall& ic, bool was_valid) {
  Call& call = ic.call;
  if (call.fields.record_area == nullptr) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  if (!begin_update(ic, was_valid, LockedOperation::kRewrite)) return;
  const std::span<const std::uint8_t> record = ic.caller_record();
  if (record.size() < ic.file.min_record_length && (call.fields.flags_5f & 0x08) == 0) {
    (void)call.fail(status::kRecordLengthInvalid);
    return;
  }
  const std::size_t p = ic.prime();
  const std::vector<std::uint8_t> prime_value = ic.key_value(p, record);
  if (ic.sequential_access() &&
      compare_keys(ic.format(p), prime_value.data(), ic.state.sequence_key.data(),
                   ic.format(p).key_length) != 0) {
    (void)call.fail(status::kSequenceError);
    return;
  }
  std::uint64_t home = 0;
  if (!call.fail(target(ic, prime_value, home))) return;
  if (!call.fail(update_check(call, UpdateKind::kRewrite, home))) return;
  const StoredRecord old = ic.records.read_record(home);
  if (!call.fail(old.status)) return;
  const std::vector<std::size_t> changed = changed_keys(ic, old.data, record);
  std::vector<std::uint8_t> counters = old.counters;
  if (ic.file.counter_area != 0) counters.resize(ic.file.counter_bytes, 0);
  if (!call.fail(check_unique_keys(ic, changed, record))) return;
  // In shared use the new image is kept in a slot of its own while the
  // keys change, so that a recovery can finish the REWRITE from it.
  std::uint64_t copy = 0;
  // A REWRITE that keeps its keys may still move the record: marked too,
  // naming the home slot alone.
  if (changed.empty() && !call.fail(ic.mark(kMarkRewrite, home, home))) return;
  if (!changed.empty() && ic.shared()) {
    // Marked before the copy's slot is taken: the free lists change.
    if (!call.fail(ic.mark(kMarkRewrite, 0, home))) return;
    const WrittenRecord written = ic.records.write_record(record, counters);
    if (!call.fail(written.status)) {
      (void)ic.end_change();
      return;
    }
    copy = written.offset;
    if (!call.fail(ic.mark(kMarkRewrite, copy, home))) {
      (void)ic.records.delete_record(copy);
      return;
    }
  }
  const KeyInsertion keys = insert_keys(ic, changed, record, home, counters);
  if (!call.fail(keys.status)) {
    if (copy != 0) (void)ic.records.delete_record(copy);
    (void)ic.end_change();
    return;
  }
  for (std::size_t k : changed) (void)erase_key(ic, k, old.data, home);
  FileStatus s = ic.records.rewrite_record(home, record, counters);
  if (copy != 0) s.keep_first(ic.records.delete_record(copy));
  ++ic.file.update_counter;
  ic.file.header_dirty = true;
  s.keep_first(ic.end_change());
  if (!call.fail(s)) return;
  if (keys.had_equal) {
    call.note(status::kDuplicateAlternate);
    call.fields.key_of_reference = static_cast<std::uint16_t>(keys.last_equal_key);
  }
  ic.state.read_valid = was_valid;
  if (ic.sequential_access()) ic.state.last_was_next = false;
}

void delete_indexed(IndexedCall& ic, bool was_valid) {
  Call& call = ic.call;
  if (!begin_update(ic, was_valid, LockedOperation::kDelete)) return;
  const std::size_t p = ic.prime();
  std::vector<std::uint8_t> prime_value;
  if (ic.sequential_access()) {
    prime_value = ic.state.sequence_key;
  } else if (call.fields.record_area != nullptr) {
    prime_value = ic.key_value(p, {call.fields.record_area, ic.file.max_record_length});
  }
  if (prime_value.size() != ic.format(p).key_length) {
    (void)call.fail(status::kNotFound);
    return;
  }
  std::uint64_t home = 0;
  if (!call.fail(target(ic, prime_value, home))) return;
  if (!call.fail(update_check(call, UpdateKind::kDelete, home))) return;
  const StoredRecord old = ic.records.read_record(home);
  if (!call.fail(old.status)) return;
  if (!call.fail(ic.mark(kMarkDelete, home))) return;
  FileStatus s = status::kOk;
  for (std::size_t k = 0; k < ic.key_count(); ++k) {
    const FileStatus erased = erase_key(ic, k, old.data, home);
    if (erased != status::kNotFound) s.keep_first(erased);
  }
  s.keep_first(ic.records.delete_record(home));
  if (ic.file.record_count > 0) --ic.file.record_count;
  ++ic.file.update_counter;
  ic.file.header_dirty = true;
  s.keep_first(ic.end_change());
  (void)call.fail(s);
  ic.state.path.invalidate();
}

}  // namespace druv::xfh::idx
