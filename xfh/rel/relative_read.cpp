// READ NEXT, READ PREVIOUS, READ random, READ by record address, the
// positioned reads and the current record address of relative files.
//
// Every read that finds a record locks or tests it (lock/record_locks.h)
// before delivering it; a lock held by another still delivers the record
// and answers 9/068.  A retry allowed by the retry budget repeats the search
// from where the read began.
#include "druv/filecontrol.h"
#include "xfh/changelog/change_log.h"
#include "xfh/lock/record_locks.h"
#include "xfh/rel/relative_ops.h"

namespace druv::xfh::rel {
namespace {

enum class ReadKind : std::uint8_t { kSequential, kDirect, kPositioned };

// Where the next sequential read looks.
Found find_sequential(RelativeCall& rc, bool forward) {
  const RelativeOpen& st = rc.state;
  const SlotGeometry& g = rc.geometry();
  if (st.cursor_state == CursorState::kPositioned) {
    return forward ? search_forward(rc, st.cursor) : search_backward(rc, st.cursor);
  }
  if (forward) return search_forward(rc, st.cursor + g.slot_size);
  if (st.cursor <= g.data_start) return Found{};
  return search_backward(rc, st.cursor - g.slot_size);
}

// The record a positioned read (classes 18 to 21) looks for.
Found find_positioned(RelativeCall& rc, FunctionClass which, bool after_positioned) {
  const RelativeOpen& st = rc.state;
  const SlotGeometry& g = rc.geometry();
  const bool at_cursor = !after_positioned && st.cursor_state == CursorState::kPositioned;
  const std::uint64_t base = after_positioned ? st.positioned : st.cursor;
  switch (which) {
    case FunctionClass::kPositionalFirst:
      return search_forward(rc, g.data_start);
    case FunctionClass::kPositionalLast:
      return search_backward(rc, ~std::uint64_t{0});
    case FunctionClass::kPositionalNext:
      return search_forward(rc, at_cursor ? base : base + g.slot_size);
    default:
      if (at_cursor) return search_backward(rc, base);
      if (base <= g.data_start) return Found{};
      return search_backward(rc, base - g.slot_size);
  }
}

// A record was found at `offset` and delivered: it becomes the one the
// read moved to.
void note_record_read(RelativeCall& rc, ReadKind kind, std::uint64_t offset) {
  RelativeOpen& st = rc.state;
  if (kind == ReadKind::kPositioned) {
    st.positioned = offset;
    st.last_was_positioned = true;
  } else {
    st.cursor = offset;
    st.cursor_state = CursorState::kOnRecord;
  }
  st.read_valid = true;
  st.read_slot = offset;
  st.has_current = true;
  st.current = offset;
  rc.report(offset);
}

// A READ NEXT or PREVIOUS met a record locked by another; the skip
// decision moves the position onto it.
void skip_if_asked(RelativeCall& rc, ReadKind kind, std::uint64_t offset) {
  if (kind == ReadKind::kDirect || !skip_locked_record(rc.call)) return;
  RelativeOpen& st = rc.state;
  if (kind == ReadKind::kPositioned) {
    st.positioned = offset;
    st.last_was_positioned = true;
  } else {
    st.cursor = offset;
    st.cursor_state = CursorState::kOnRecord;
  }
  rc.call.fields.relative_key = static_cast<std::uint32_t>(rc.geometry().record_number(offset));
}

// A READ NEXT or PREVIOUS found a record it could not deliver (a damaged
// slot): the position still moves onto it, so that the next read goes on
// past it instead of meeting the same slot again.
void move_onto_damaged(RelativeCall& rc, ReadKind kind, std::uint64_t offset) {
  if (kind == ReadKind::kDirect) return;
  RelativeOpen& st = rc.state;
  if (kind == ReadKind::kPositioned) {
    st.positioned = offset;
    st.last_was_positioned = true;
  } else {
    st.cursor = offset;
    st.cursor_state = CursorState::kOnRecord;
  }
  rc.call.fields.relative_key = static_cast<std::uint32_t>(rc.geometry().record_number(offset));
}

// Locks and delivers the record at `offset`.  False when the read has to
// be repeated (the retry budget allowed another attempt).
bool lock_and_deliver(RelativeCall& rc, ReadLock& lock, ReadKind kind, const Found& found) {
  Call& call = rc.call;
  const std::uint64_t offset = found.offset;
  switch (deleted_by(call, offset)) {
    case LoggedDeletion::kByThisOpen:
      // Gone for this open until it rolls the deletion back.
      (void)call.fail(status::kNotFound);
      move_onto_damaged(rc, kind, offset);
      return true;
    case LoggedDeletion::kByAnotherOpen:
      (void)call.fail(status::kRecordLocked);
      (void)deliver_record(rc, found.slot);
      skip_if_asked(rc, kind, offset);
      return true;
    case LoggedDeletion::kNone:
      break;
  }
  switch (lock.lock(offset)) {
    case ReadLockOutcome::kRetry:
      return false;
    case ReadLockOutcome::kFailed:
      return true;
    case ReadLockOutcome::kConflict:
      // 9/068 stays the status; the caller still receives the record.
      (void)deliver_record(rc, found.slot);
      skip_if_asked(rc, kind, offset);
      return true;
    case ReadLockOutcome::kGranted:
      break;
  }
  const FileStatus s = deliver_record(rc, found.slot);
  if (!s.successful()) {
    lock.read_failed();
    (void)call.fail(s);
    move_onto_damaged(rc, kind, offset);
    return true;
  }
  call.note(s);
  note_record_read(rc, kind, offset);
  return true;
}

bool begin_read(RelativeCall& rc) {
  begin_operation(rc.call, LockedOperation::kRead);
  return rc.call.ok() && rc.call.fail(rc.store.refresh_end());
}

// The slot a direct read names, or the status that refuses it.
Found direct_target(RelativeCall& rc, bool by_address) {
  Found t;
  const SlotGeometry& g = rc.geometry();
  if (by_address) {
    const std::uint64_t address = rc.call.fields.record_address;
    t.status =
        address != kNoRecordAddress && g.is_slot_start(address) ? status::kOk : status::kNotFound;
    t.offset = address;
  } else {
    const std::uint32_t key = rc.call.fields.relative_key;
    if (key == 0) {
      t.status = status::kNotFound;
    } else if (rc.above_maximum(key)) {
      t.status = status::kRelativeKeyTooLarge;
    } else {
      t.offset = g.slot_offset(key);
    }
  }
  t.found = t.status == status::kOk;
  return t;
}

// A legacy random read positioned at the first or last record, or by a
// key relation other than equal.
bool legacy_positioning(const Call& call) {
  return call.op.legacy_position != LegacyPosition::kNone || call.op.relation >= 2;
}

// The direct reads: by relative_key, by record address, or a legacy
// positioning.
void read_direct(RelativeCall& rc, bool by_address) {
  Call& call = rc.call;
  RelativeOpen& st = rc.state;
  st.read_valid = false;
  if (!rc.readable()) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  if (!rc.file.physical_present) {
    st.cursor_state = CursorState::kLost;
    (void)call.fail(status::kNotFound);
    return;
  }
  if (!begin_read(rc)) return;
  ReadLock lock(call);
  for (;;) {
    Found t = legacy_positioning(call) ? start_search(rc, call.op.relation, call.op.legacy_position,
                                                      call.fields.relative_key)
                                       : direct_target(rc, by_address);
    if (t.found) t = record_at(rc, t.offset);
    if (!call.fail(t.status)) {
      st.cursor_state = CursorState::kLost;
      return;
    }
    if (lock_and_deliver(rc, lock, ReadKind::kDirect, t)) return;
    if (!call.fail(rc.store.refresh_end())) return;
  }
}

}  // namespace

void read_sequential(RelativeCall& rc, bool forward) {
  Call& call = rc.call;
  RelativeOpen& st = rc.state;
  st.read_valid = false;
  if (!rc.readable()) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  if (st.cursor_state == CursorState::kAtEnd || st.cursor_state == CursorState::kLost) {
    (void)call.fail(status::kNoNextRecord);
    return;
  }
  if (!rc.file.physical_present) {
    st.cursor_state = CursorState::kAtEnd;
    (void)call.fail(status::kEndOfFile);
    return;
  }
  if (!begin_read(rc)) return;
  ReadLock lock(call);
  for (;;) {
    const Found f = find_sequential(rc, forward);
    if (!call.fail(f.status)) {
      st.cursor_state = CursorState::kAtEnd;
      return;
    }
    if (!f.found) {
      st.cursor_state = CursorState::kAtEnd;
      (void)call.fail(status::kEndOfFile);
      return;
    }
    if (rc.above_maximum(rc.geometry().record_number(f.offset))) {
      st.cursor_state = CursorState::kAtEnd;
      (void)call.fail(status::kRelativeKeyTooLarge);
      return;
    }
    if (lock_and_deliver(rc, lock, ReadKind::kSequential, f)) return;
    if (!call.fail(rc.store.refresh_end())) return;
  }
}

void read_random(RelativeCall& rc) { read_direct(rc, rc.by_record_address()); }

void read_by_address(RelativeCall& rc) { read_direct(rc, true); }

void read_positioned(RelativeCall& rc, FunctionClass which, bool after_positioned) {
  Call& call = rc.call;
  rc.state.read_valid = false;
  if (!rc.readable()) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  if (!rc.file.physical_present) {
    (void)call.fail(status::kEndOfFile);
    return;
  }
  if (!begin_read(rc)) return;
  ReadLock lock(call);
  for (;;) {
    const Found f = find_positioned(rc, which, after_positioned);
    if (!call.fail(f.status)) return;
    if (!f.found) {
      (void)call.fail(status::kEndOfFile);
      return;
    }
    if (lock_and_deliver(rc, lock, ReadKind::kPositioned, f)) return;
    if (!call.fail(rc.store.refresh_end())) return;
  }
}

void get_record_address(RelativeCall& rc, bool after_positioned) {
  const std::uint64_t offset = after_positioned ? rc.state.positioned : rc.state.cursor;
  rc.report(offset);
}

}  // namespace druv::xfh::rel
