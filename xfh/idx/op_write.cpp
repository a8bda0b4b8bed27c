// WRITE of indexed files, and the key-entry steps WRITE and REWRITE share.
//
// A WRITE checks the sequence (sequential access) and every key without
// duplicates before it stores anything, so that "21" and "22" leave the
// file untouched; then it writes the record, marks the file (shared use),
// inserts the key entries (keys without duplicates first) and, in files
// whose records carry counter areas, writes the counters into the record's
// area.  A failure on the way removes the entries made and frees the slot.
#include <algorithm>

#include "platform/endian.h"
#include "xfh/idx/key_compare.h"
#include "xfh/idx/op_ops.h"
#include "xfh/lock/record_locks.h"

namespace druv::xfh::idx {

// Two passes over the key numbers: pass 0 takes the keys without duplicates, pass 1 the others,
// each in ascending order. With key 1 alone allowing duplicates among three, the result is 0, 2,
// 1. Entries that a duplicate value can refuse are thus tried first, which leaves less to undo.
std::vector<std::size_t> insertion_order(const IndexedCall& ic) {
  std::vector<std::size_t> order;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < ic.key_count(); ++k) {
      if (ic.format(k).duplicates == (pass == 1)) order.push_back(k);
    }
  }
  return order;
}

// Counters lie in the record's area in key-number order, not insertion order, and keys without
// duplicates take no room. If keys 1 and 3 allow duplicates with widths 2 and 4, key 1 is at 0 and
// key 3 at 2. The result has meaning only for a key with duplicates.
std::size_t counter_offset(const IndexedCall& ic, std::size_t key) {
  std::size_t offset = 0;
  for (std::size_t k = 0; k < key; ++k) {
    if (ic.format(k).duplicates) offset += ic.format(k).counter_width;
  }
  return offset;
}

// Only searches, so a refusal leaves the trees as they were. REWRITE must pass just its changed
// keys: for an unchanged one the search would find the record's own entry and answer duplicate.
FileStatus check_unique_keys(IndexedCall& ic, const std::vector<std::size_t>& keys,
                             std::span<const std::uint8_t> record) {
  for (std::size_t k : keys) {
    const KeyFormat& format = ic.format(k);
    if (format.duplicates) continue;
    const std::vector<std::uint8_t> value = ic.key_value(k, record);
    // A value the key skips gets no entry, so several records may share it.
    if (format.skips(value)) continue;
    PathStack path;
    SearchResult result = SearchResult::kEnd;
    if (FileStatus s = ic.tree(k).search(value.data(), format.key_length, SearchMode::kEqual, path,
                                         result);
        s != status::kOk) {
      return s;
    }
    if (result == SearchResult::kEqual) return status::kDuplicateKey;
  }
  return status::kOk;
}

// `record` must be the image the entry was built from, since the value is taken from it. A skipped
// value counts as success because no entry was made; a missing entry answers kNotFound, which
// DELETE tolerates.
FileStatus erase_key(IndexedCall& ic, std::size_t key, std::span<const std::uint8_t> record,
                     std::uint64_t home) {
  const KeyFormat& format = ic.format(key);
  const std::vector<std::uint8_t> value = ic.key_value(key, record);
  if (format.skips(value)) return status::kOk;
  PathStack path;
  SearchResult result = SearchResult::kEnd;
  // Records with equal values differ only by the home slot, so the search must match `home` too or
  // another record's entry would go.
  if (FileStatus s = ic.tree(key).search(value.data(), format.key_length, SearchMode::kExactRecord,
                                         path, result, home);
      s != status::kOk) {
    return s;
  }
  if (result != SearchResult::kEqual) return status::kNotFound;
  return ic.tree(key).erase(path);
}

// Inserts in the order given and stops at the first failure. On return either every key has its
// entry or was skipped, or the entries made here have been taken out again. `counters` receives
// the values the trees assigned, for the caller to store in the record.
KeyInsertion insert_keys(IndexedCall& ic, const std::vector<std::size_t>& keys,
                         std::span<const std::uint8_t> record, std::uint64_t home,
                         std::vector<std::uint8_t>& counters) {
  KeyInsertion out;
  for (std::size_t k : keys) {
    const std::vector<std::uint8_t> value = ic.key_value(k, record);
    InsertOutcome outcome;
    out.status = ic.tree(k).insert(value.data(), home, outcome);
    if (out.status != status::kOk) break;
    // Skipped keys stay out of `inserted`, so the list names just the entries that exist.
    if (outcome.skipped) continue;
    out.inserted.push_back(k);
    const KeyFormat& format = ic.format(k);
    if (format.duplicates && outcome.had_equal) {
      out.had_equal = true;
      out.last_equal_key = k;
    }
    const std::size_t at = counter_offset(ic, k);
    // In files without counter areas `counters` is empty, and this bound keeps the store from
    // happening.
    if (format.duplicates && at + format.counter_width <= counters.size()) {
      platform::store_be(counters.data() + at, format.counter_width, outcome.counter);
    }
  }
  if (out.status != status::kOk) {
    for (std::size_t k : out.inserted) (void)erase_key(ic, k, record, home);
    // Cleared so that a caller walking the list does not erase the same entries twice.
    out.inserted.clear();
  }
  return out;
}

// `home` is set only on success. An entry's pointer is the record's home slot, the address the
// other steps use to read, erase and rewrite it.
FileStatus locate_prime(IndexedCall& ic, std::span<const std::uint8_t> prime_value,
                        std::uint64_t& home) {
  const std::size_t p = ic.prime();
  PathStack path;
  SearchResult result = SearchResult::kEnd;
  if (FileStatus s = ic.tree(p).search(prime_value.data(), ic.format(p).key_length,
                                       SearchMode::kEqual, path, result);
      s != status::kOk) {
    return s;
  }
  if (result != SearchResult::kEqual) return status::kNotFound;
  home = path.pointer;
  return status::kOk;
}

namespace {

// "21": with sequential access a prime key below that of the record last
// written or read.
bool out_of_sequence(IndexedCall& ic, std::span<const std::uint8_t> record) {
  // An empty sequence_key means nothing has been written or read yet, so any first key will do. An
  // equal key is not below and passes here; it is left to check_unique_keys.
  if (!ic.sequential_access() || ic.state.sequence_key.empty()) return false;
  const std::size_t p = ic.prime();
  const std::vector<std::uint8_t> value = ic.key_value(p, record);
  return compare_keys(ic.format(p), value.data(), ic.state.sequence_key.data(),
                      ic.format(p).key_length) < 0;
}

// Called only after a complete WRITE, so a failed one leaves the sequence check and the position
// where they were.
void after_written(IndexedCall& ic, std::span<const std::uint8_t> record, std::uint64_t home) {
  OpenState& st = ic.state;
  const std::size_t p = ic.prime();
  if (!ic.sequential_access()) return;
  st.sequence_key = ic.key_value(p, record);
  // The new prime value says nothing about a position in another key of reference, so that
  // position is kept.
  if (st.key != p) return;
  st.current = st.sequence_key;
  // `current` holds the key value followed by the counter; the counter part is filled with zeros
  // here.
  st.current.resize(ic.format(p).compare_width(), 0);
  st.record = home;
  // No path to the new entry was recorded, and the insertions may have shifted the nodes an old
  // one names.
  st.path.invalidate();
  st.state = PositionState::kAfterNext;
  st.read_valid = true;
}

}  // namespace

void write_indexed(IndexedCall& ic) {
  Call& call = ic.call;
  if (!ic.writable()) {
    (void)call.fail(status::kNotOpenForOutput);
    return;
  }
  if (call.fields.record_area == nullptr) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  const std::span<const std::uint8_t> record = ic.caller_record();
  begin_operation(call, LockedOperation::kWrite);
  // call.fail returns true when the status lets the call go on, hence the negations throughout.
  if (!call.ok() || !call.fail(ic.begin_change())) return;
  if (record.size() < ic.file.min_record_length && (call.fields.flags_5f & 0x08) == 0) {
    (void)call.fail(status::kRecordLengthInvalid);
    return;
  }
  if (out_of_sequence(ic, record)) {
    (void)call.fail(status::kSequenceError);
    return;
  }
  const std::vector<std::size_t> order = insertion_order(ic);
  // The last test before anything in the file's data or trees is touched; failures after the mark
  // below must be undone.
  if (!call.fail(check_unique_keys(ic, order, record))) return;
  std::vector<std::uint8_t> counters(ic.file.counter_area != 0 ? ic.file.counter_bytes : 0, 0);
  // Marked before the slot is taken (no record named yet): the free lists
  // and ends change from here on.
  if (!call.fail(ic.mark(3, 0))) return;
  // The counters are still zero here: the trees assign them at insertion, and insertion needs the
  // home slot this call yields.
  const WrittenRecord written = ic.records.write_record(record, counters);
  if (!call.fail(written.status)) {
    (void)ic.end_change();
    return;
  }
  const std::uint64_t home = written.offset;
  // The slot must exist before it can be checked against locks or named in the marker, so a
  // refusal has to free it again.
  if (!call.fail(update_check(call, UpdateKind::kWrite, home)) ||
      !call.fail(ic.mark(3, home))) {
    (void)ic.records.delete_record(home);
    (void)ic.end_change();
    return;
  }
  const KeyInsertion keys = insert_keys(ic, order, record, home, counters);
  FileStatus s = keys.status;
  // Stores the counters now known; the area already had its full size, so the record's length is
  // the same.
  if (s == status::kOk && !counters.empty()) s = ic.records.rewrite_record(home, record, counters);
  if (s != status::kOk) {
    // Has work only when the rewrite above failed; after a failed insertion the list is already
    // empty.
    for (std::size_t k : keys.inserted) (void)erase_key(ic, k, record, home);
    (void)ic.records.delete_record(home);
    (void)ic.end_change();
    (void)call.fail(s);
    return;
  }
  // Counted before end_change, which writes the header in shared use and would otherwise store the
  // old totals.
  ++ic.file.record_count;
  ++ic.file.update_counter;
  ic.file.header_dirty = true;
  if (!call.fail(ic.end_change())) return;
  if (keys.had_equal) {
    call.note(status::kDuplicateAlternate);
    call.fields.key_of_reference = static_cast<std::uint16_t>(keys.last_equal_key);
  }
  after_written(ic, record, home);
}

}  // namespace druv::xfh::idx
