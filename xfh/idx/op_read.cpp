// READ NEXT, READ PREVIOUS, READ (random), READ by record address and the
// current record address of indexed files.
//
// A read works on a copy of the saved position and commits it only when it
// delivers a record, so that a lock retry starts again from where the read
// began and a record locked by another (without skipping) leaves the
// position before it.  "02" tells that the next entry in the direction of
// reading has the same key value.
#include <cstring>

#include "druv/filecontrol.h"
#include "xfh/idx/key_compare.h"
#include "xfh/idx/op_ops.h"
#include "xfh/lock/record_locks.h"

namespace druv::xfh::idx {
namespace {

// Chooses the status of a read repeated past the end: kNoNextRecord when the flag is set, else
// kEndOfFile.
bool ansi85(const IndexedCall& ic) {
  return (ic.call.fields.status_flags_21 & DRUV_SF21_NEW_STATUS_FORM) != 0;
}

// Whether the entry beside `path` (forward or back) has the same key value.
FileStatus duplicate_follows(IndexedCall& ic, std::size_t key, const PathStack& path,
                             bool forward, bool& follows) {
  follows = false;
  const KeyFormat& format = ic.format(key);
  if (!format.duplicates) return status::kOk;
  // Steps on a copy, since `path` has to keep naming the entry being delivered.
  PathStack beside = path;
  bool found = false;
  const FileStatus s = forward ? ic.tree(key).next(beside, found) : ic.tree(key).previous(beside, found);
  if (s != status::kOk) return s;
  // Only key_length bytes are compared, because the duplicate counter stored behind the key
  // differs between entries of equal key value.
  follows = found && compare_keys(format, beside.value.data(), path.value.data(),
                                  format.key_length) == 0;
  return status::kOk;
}

// Key-only reads (flags_59 0x20): the key's components from the entry.
void deliver_key_only(IndexedCall& ic, std::size_t key, const PathStack& path) {
  for (const KeyPart& part : ic.format(key).parts) {
    // A part that would reach past the longest record is left out, so nothing is written beyond
    // the record area. With a maximum of 80, a part at 76 of length 4 is copied, one at 78 of
    // length 4 is not.
    if (part.record_offset + part.length > ic.file.max_record_length) continue;
    std::memcpy(ic.call.fields.record_area + part.record_offset, path.value.data() + part.key_offset,
                part.length);
  }
}

// Reads, locks and delivers the record of the entry at `path`; on success
// (or a lock conflict the caller keeps) the position is committed.
enum class Delivery : std::uint8_t { kDone, kRetry, kFailed };

Delivery deliver_at(IndexedCall& ic, std::size_t key, const PathStack& path, ReadLock& lock,
                    PositionState after, bool sequential) {
  Call& call = ic.call;
  const std::uint64_t home = path.pointer;
  const ReadLockOutcome outcome = lock.lock(home);
  // Nothing in ic.state has changed yet, so the caller can repeat its whole search from the same
  // position.
  if (outcome == ReadLockOutcome::kRetry) return Delivery::kRetry;
  if (outcome == ReadLockOutcome::kFailed) return Delivery::kFailed;
  if ((call.fields.flags_59 & 0x20) != 0) {
    deliver_key_only(ic, key, path);
  } else {
    const StoredRecord stored = ic.records.read_record(home);
    if (!stored.status.successful()) {
      lock.read_failed();
      // A slot freed since its index entry was found answers kNotFound; every other unreadable
      // slot keeps the status of the read.
      const bool deleted = ic.slot_type(home) == record::RecordType::kDeleted;
      (void)call.fail(deleted ? status::kNotFound : stored.status);
      return Delivery::kFailed;
    }
    ic.deliver(stored);
    call.note(stored.status);
    // sequence_key follows the position: it is left alone in the one case where the test below
    // returns without committing.
    if (outcome == ReadLockOutcome::kGranted || !sequential || skip_locked_record(call)) {
      ic.state.sequence_key = ic.key_value(ic.prime(), stored.data);
    }
  }
  if (outcome == ReadLockOutcome::kConflict && sequential && !skip_locked_record(call)) {
    return Delivery::kDone;  // the position stays before the locked record
  }
  // From here on the position is committed, also for a lock conflict in a random read or one that
  // skips locked records.
  OpenState& st = ic.state;
  st.key = key;
  st.path = path;
  st.current = path.value;
  st.record = home;
  st.state = after;
  if (outcome != ReadLockOutcome::kGranted) return Delivery::kDone;
  bool follows = false;
  // Looks back only after READ PREVIOUS; kAfterNext and kAfterRandom both look forward. A failure
  // here comes after the commit, and failed_read() then adjusts the state.
  if (!call.fail(duplicate_follows(ic, key, path, after != PositionState::kAfterPrevious, follows)))
    return Delivery::kFailed;
  if (follows) call.note(status::kDuplicateAlternate);
  return Delivery::kDone;
}

// The entry the next sequential read delivers; `found` false past the end.
FileStatus find_sequential(IndexedCall& ic, bool forward, bool was_next, PathStack& path,
                           bool& found) {
  OpenState& st = ic.state;
  KeyTree& tree = ic.tree(st.key);
  const KeyFormat& format = ic.format(st.key);
  found = false;
  if (forward) {
    if (st.state == PositionState::kNone || st.state == PositionState::kStartReached ||
        st.current.empty()) {
      return tree.first(path, found);
    }
    // When the call just before was a successful READ NEXT, its saved path is stepped on directly,
    // without a search from the root.
    if (was_next && st.path.valid) {
      path = st.path;
      return tree.next(path, found);
    }
    SearchResult result = SearchResult::kEnd;
    // START leaves kAtRecord with its entry not yet delivered, so that entry itself is wanted;
    // after a read it must be passed over. With entries 10, 20, 30 and current 20, START then READ
    // NEXT gives 20, but a second READ NEXT gives 30.
    const SearchMode mode =
        st.state == PositionState::kAtRecord ? SearchMode::kNotLower : SearchMode::kAfterEqual;
    if (FileStatus s = tree.search(st.current.data(), format.compare_width(), mode, path, result);
        s != status::kOk) {
      return s;
    }
    if (result != SearchResult::kEnd) {
      found = true;
    } else if (mode == SearchMode::kAfterEqual) {
      return tree.next(path, found);  // from the end of a leaf into the next one
    }
    return status::kOk;
  }
  // After READ NEXT has met the end, READ PREVIOUS delivers the last entry, not the one before it.
  if (st.state == PositionState::kEndReached) return tree.last(path, found);
  if (st.current.empty()) return status::kOk;
  SearchResult result = SearchResult::kEnd;
  // Finds the first entry not lower than the current one and steps back from it. With 10, 20, 30
  // and current 20 this gives 10; if 20 has been deleted meanwhile, the search lands on 30 and the
  // step back still gives 10.
  if (FileStatus s = tree.search(st.current.data(), format.compare_width(), SearchMode::kNotLower,
                                 path, result);
      s != status::kOk) {
    return s;
  }
  if (st.state == PositionState::kAtRecord && result == SearchResult::kEqual) {
    found = true;
    return status::kOk;
  }
  return tree.previous(path, found);
}

// The state checks that come before a sequential read; true when the read
// goes on.
bool sequential_allowed(IndexedCall& ic, bool forward) {
  OpenState& st = ic.state;
  Call& call = ic.call;
  switch (st.state) {
    case PositionState::kEmpty:
    case PositionState::kNotPresent:
      (void)call.fail(status::kEndOfFile);
      // An empty or absent file reports its end once through this case; a repeat in the same
      // direction then falls under the reached-end case below.
      st.state = forward ? PositionState::kEndReached : PositionState::kStartReached;
      return false;
    case PositionState::kFailedRead:
    // The state is kept, so further sequential reads are refused too until an operation such as a
    // successful START or random read sets a new position.
    case PositionState::kFailedStart:
      (void)call.fail(status::kNoNextRecord);
      return false;
    case PositionState::kEndReached:
    case PositionState::kStartReached:
      // True when reading on past the end already reached: forward at kEndReached or backward at
      // kStartReached. Turning round is allowed, and find_sequential() then starts from the last
      // or first entry.
      if (forward == (st.state == PositionState::kEndReached)) {
        (void)call.fail(ansi85(ic) ? status::kNoNextRecord : status::kEndOfFile);
        return false;
      }
      return true;
    case PositionState::kNone:
      if (!forward) {
        (void)call.fail(status::kEndOfFile);
        st.state = PositionState::kStartReached;
        return false;
      }
      return true;
    default:
      return true;
  }
}

void failed_read(IndexedCall& ic) {
  const FileStatus s = ic.call.status();
  // At end of file the caller has already set the state, and a locked record must leave the
  // position usable for another attempt.
  if (s == status::kEndOfFile || s == status::kRecordLocked) return;
  // Both states refuse sequential reads, but differ for get_record_address_indexed(): kFailedStart
  // answers kNotFound, while kFailedRead still gives the last committed record.
  ic.state.state = s == status::kNotFound ? PositionState::kFailedStart : PositionState::kFailedRead;
  ic.state.path.invalidate();
}

bool begin_read(IndexedCall& ic) {
  if (!ic.readable()) {
    (void)ic.call.fail(status::kNotOpenForInput);
    return false;
  }
  begin_operation(ic.call, LockedOperation::kRead);
  // call.fail() yields true when the status passed in is no failure, so this is true only when the
  // header is current and the read may go on.
  return ic.call.ok() && ic.call.fail(ic.refresh());
}

}  // namespace

void read_next_indexed(IndexedCall& ic, bool forward, bool was_next) {
  Call& call = ic.call;
  if (!begin_read(ic) || !sequential_allowed(ic, forward)) return;
  ReadLock lock(call);
  // Each retry searches again from ic.state, because other processes may have changed the index
  // while the lock was awaited. The lock object lives outside the loop and serves all attempts.
  for (;;) {
    PathStack path;
    bool found = false;
    if (!call.fail(find_sequential(ic, forward, was_next, path, found))) break;
    if (!found) {
      (void)call.fail(status::kEndOfFile);
      ic.state.state = forward ? PositionState::kEndReached : PositionState::kStartReached;
      ic.state.path.invalidate();
      return;
    }
    const PositionState after = forward ? PositionState::kAfterNext : PositionState::kAfterPrevious;
    if (deliver_at(ic, ic.state.key, path, lock, after, true) != Delivery::kRetry) break;
  }
  if (!call.ok()) {
    failed_read(ic);
    return;
  }
  // Only a successful READ NEXT sets these; operate_indexed() cleared both before the call. They
  // allow the next READ NEXT its shortcut and tell REWRITE and DELETE that a valid read came
  // before.
  ic.state.last_was_next = forward;
  ic.state.read_valid = forward;
}

void read_random_indexed(IndexedCall& ic) {
  Call& call = ic.call;
  if (!ic.readable()) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  // Tested after the open mode, so that a file open in the wrong mode reports that first. The
  // saved state stays kNotPresent.
  if (ic.state.state == PositionState::kNotPresent) {
    (void)call.fail(status::kNotFound);
    return;
  }
  std::size_t key = 0;
  // A bad key number or a failed start of the operation returns without failed_read(), so the
  // earlier position survives.
  if (!call.fail(ic.key_of_reference(key)) || !begin_read(ic)) return;
  // Taken once before the loop, since deliver_at() writes the record into the same area that holds
  // the caller's key.
  const std::vector<std::uint8_t> value = ic.key_value(key, {call.fields.record_area, ic.file.max_record_length});
  ReadLock lock(call);
  for (;;) {
    PathStack path;
    SearchResult result = SearchResult::kEnd;
    if (!call.fail(ic.tree(key).search(value.data(), ic.format(key).key_length, SearchMode::kEqual,
                                       path, result)))
      break;
    if (result != SearchResult::kEqual) {
      (void)call.fail(status::kNotFound);
      break;
    }
    if (deliver_at(ic, key, path, lock, PositionState::kAfterRandom, false) != Delivery::kRetry) break;
  }
  if (!call.ok()) failed_read(ic);
}

}  // namespace druv::xfh::idx

namespace druv::xfh::idx {

void read_by_address_indexed(IndexedCall& ic) {
  Call& call = ic.call;
  OpenState& st = ic.state;
  if (!begin_read(ic)) return;
  const std::uint64_t home = call.fields.record_address;
  // The address comes from the caller, so it must lie within the data, end excluded, and name a
  // slot holding a user record before anything is read from it.
  if (home < ic.file.data_start() || home >= ic.file.end_of_data ||
      !record::is_user_record(ic.slot_type(home))) {
    (void)call.fail(status::kNotFound);
    failed_read(ic);
    return;
  }
  ReadLock lock(call);
  for (;;) {
    // This reading only serves to derive the key value; deliver_at() reads the record again once
    // the lock is settled.
    const StoredRecord stored = ic.records.read_record(home);
    if (!call.fail(stored.status)) break;
    // The key of reference is positioned on this very record.
    const KeyFormat& format = ic.format(st.key);
    const std::vector<std::uint8_t> value = ic.key_value(st.key, stored.data);
    PathStack path;
    SearchResult result = SearchResult::kEnd;
    // Among entries of equal key value, `home` picks the one that points to this record, so
    // sequential reads continue from the right duplicate.
    if (!call.fail(ic.tree(st.key).search(value.data(), format.key_length, SearchMode::kExactRecord,
                                          path, result, home)))
      break;
    if (result != SearchResult::kEqual) {
      (void)call.fail(status::kNotFound);
      break;
    }
    if (deliver_at(ic, st.key, path, lock, PositionState::kAfterRandom, false) != Delivery::kRetry)
      break;
  }
  if (!call.ok()) failed_read(ic);
}

void get_record_address_indexed(IndexedCall& ic) {
  Call& call = ic.call;
  const OpenState& st = ic.state;
  switch (st.state) {
    case PositionState::kNone:
    case PositionState::kStartReached:
    case PositionState::kEmpty:
    case PositionState::kNotPresent:
      (void)call.fail(status::kNoNextRecord);
      return;
    case PositionState::kFailedStart:
      (void)call.fail(status::kNotFound);
      return;
    default:
      break;
  }
  // A START at the first or last entry of an empty index clears the current entry, so there is no
  // address to give even though the state passed the switch.
  if (st.current.empty()) {
    (void)call.fail(status::kNoNextRecord);
    return;
  }
  call.fields.record_address = st.record;
  call.fields.key_of_reference = static_cast<std::uint16_t>(st.key);
}

}  // namespace druv::xfh::idx
