// WRITE, REWRITE and DELETE of relative files.
//
// A slot is always written in one piece (header, data area, trailer).  A
// WRITE beyond the end of the file first fills the slots between the old
// end and the new record with empty slots.  DELETE overwrites the trailer
// with the empty mark and leaves the data in place.
#include <span>

#include "druv/filecontrol.h"
#include "xfh/changelog/change_log.h"
#include "xfh/lock/record_locks.h"
#include "xfh/rel/relative_compression.h"
#include "xfh/rel/relative_ops.h"
#include "xfh/rel/slot_image.h"

namespace druv::xfh::rel {
namespace {

// The bytes that go into a slot's data area.
struct StoredForm {
  FileStatus status;
  std::span<const std::uint8_t> data;
  std::uint32_t stored_length = 0;
};

// The length check of WRITE and REWRITE: the record length of a variable
// file lies between the minimum and the maximum ("44" otherwise).
FileStatus check_length(const RelativeCall& rc) {
  const FileContext& file = rc.file;
  if (file.recording_mode != DRUV_RECORDING_VARIABLE) return status::kOk;
  const std::uint32_t length = rc.call.fields.record_length;
  if (length > file.max_record_length) return status::kRecordLengthInvalid;
  if (length < file.min_record_length && !file.relaxed_min_check) {
    return status::kRecordLengthInvalid;
  }
  return status::kOk;
}

StoredForm stored_form(RelativeCall& rc) {
  StoredForm s;
  const FileContext& file = rc.file;
  const bool variable = file.recording_mode == DRUV_RECORDING_VARIABLE;
  const std::uint32_t length = variable ? rc.call.fields.record_length : file.max_record_length;
  const std::span<const std::uint8_t> record{rc.call.fields.record_area, file.max_record_length};
  const std::uint8_t number = rc.geometry().compression;
  if (number == 0) {
    // The whole data area comes from the record area; the header tells
    // how much of it counts.
    s.data = record;
    s.stored_length = length;
    return s;
  }
  compress::CompressionDispatcher& d = relative_compression();
  switch (d.compress_for_storing(number, record.first(length), 0, file.max_record_length)) {
    case compress::StoreOutcome::kStored:
      s.data = d.stored_with_header_room().first(d.stored_length());
      s.stored_length = d.stored_length();
      if (s.stored_length > rc.geometry().data_size) s.status = status::kRecordLengthInvalid;
      return s;
    case compress::StoreOutcome::kTooLong:
      s.status = status::kRecordLengthInvalid;
      return s;
    case compress::StoreOutcome::kRoutineMissing:
      s.status = status::kCompressionMissing;
      return s;
    case compress::StoreOutcome::kNoMemory:
      s.status = status::kNoMemory;
      return s;
  }
  return s;
}

// Writes the slot at `offset` with the caller's record.
FileStatus write_slot(RelativeCall& rc, std::uint64_t offset) {
  const StoredForm form = stored_form(rc);
  if (form.status != status::kOk) return form.status;
  const std::span<std::uint8_t> image = rc.store.work_area(rc.geometry().slot_size);
  if (image.empty()) return status::kNoMemory;
  if (!build_record_slot(rc.geometry(), form.data, form.stored_length, image)) {
    return status::kRecordLengthInvalid;
  }
  return rc.store.write(offset, image.first(rc.geometry().slot_size));
}

void note_written(RelativeCall& rc, std::uint64_t offset) {
  rc.state.has_current = true;
  rc.state.current = offset;
  rc.report(offset);
}

// The slot REWRITE and DELETE act on; it must hold a record.
Found existing_target(RelativeCall& rc) {
  Found t;
  const SlotGeometry& g = rc.geometry();
  const CallFields& f = rc.call.fields;
  if (rc.call.op.requires_previous_read && !rc.state.read_valid) {
    t.status = status::kNoCurrentRecord;
    return t;
  }
  if (rc.by_record_address()) {
    if (!g.is_slot_start(f.record_address)) {
      t.status = status::kNotFound;
      return t;
    }
    t.offset = f.record_address;
  } else if (rc.sequential_access() && !rc.file.position_by_number) {
    if (!rc.state.read_valid) {
      t.status = status::kNoCurrentRecord;
      return t;
    }
    t.offset = rc.state.read_slot;
  } else if (f.relative_key == 0) {
    t.status = status::kNotFound;
    return t;
  } else if (rc.above_maximum(f.relative_key)) {
    t.status = status::kRelativeKeyTooLarge;
    return t;
  } else {
    t.offset = g.slot_offset(f.relative_key);
  }
  t = record_at(rc, t.offset, ProbeNeed::kKindOnly);
  // A record this open deleted (not yet committed) is gone for it.
  if (t.found && deleted_by(rc.call, t.offset) == LoggedDeletion::kByThisOpen) {
    t.found = false;
    t.status = status::kNotFound;
  }
  return t;
}

// The slot a WRITE goes into, "22" when it holds a record already.
Found new_target(RelativeCall& rc) {
  Found t;
  const SlotGeometry& g = rc.geometry();
  if (rc.sequential_access()) {
    const std::uint64_t number = g.whole_slots(rc.store.end_of_file()) + 1;
    if (rc.above_maximum(number) || number > 0xFFFFFFFFu) {
      t.status = status::kBoundaryViolation;
      return t;
    }
    t.offset = g.slot_offset(number);
    t.found = true;
    return t;
  }
  const std::uint32_t key = rc.call.fields.relative_key;
  if (key == 0) {
    t.status = status::kNotFound;
    return t;
  }
  if (rc.above_maximum(key)) {
    t.status = status::kRelativeKeyTooLarge;
    return t;
  }
  t.offset = g.slot_offset(key);
  const ProbeResult p = rc.store.probe(t.offset);
  t.status = p.status;
  if (t.status == status::kOk && p.probe == SlotProbe::kRecord &&
      deleted_by(rc.call, t.offset) != LoggedDeletion::kByThisOpen) {
    t.status = status::kDuplicateKey;
  }
  t.found = t.status == status::kOk;
  return t;
}

// Fills the gap between the end of the file and the slot at `offset` with
// empty slots (a slot cut short by the end of the file is rewritten whole).
FileStatus fill_gap(RelativeCall& rc, std::uint64_t offset) {
  const SlotGeometry& g = rc.geometry();
  const std::uint64_t whole = g.whole_slots(rc.store.end_of_file());
  const std::uint64_t first_gap = g.slot_offset(whole + 1);
  if (offset <= first_gap) return status::kOk;
  return rc.store.write_empty_slots(first_gap, (offset - first_gap) / g.slot_size);
}

bool begin_change(RelativeCall& rc, LockedOperation operation) {
  begin_operation(rc.call, operation);
  return rc.call.ok() && rc.call.fail(rc.store.refresh_end());
}

}  // namespace

void write_record(RelativeCall& rc) {
  Call& call = rc.call;
  if (call.op.requires_previous_read && !rc.state.read_valid) {
    (void)call.fail(status::kNoCurrentRecord);
    return;
  }
  rc.state.read_valid = false;
  if (!rc.writable()) {
    (void)call.fail(status::kNotOpenForOutput);
    return;
  }
  if (call.fields.record_area == nullptr) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  if (!call.fail(check_length(rc)) || !begin_change(rc, LockedOperation::kWrite)) return;
  const Found t = new_target(rc);
  if (!call.fail(t.status)) return;
  if (!call.fail(update_check(call, UpdateKind::kWrite, t.offset)) || !write_allowed(call)) {
    return;
  }
  // A slot this open deleted is written again: its old image is kept
  // before it is overwritten.
  const bool over_deleted =
      logs_changes(call) && deleted_by(call, t.offset) == LoggedDeletion::kByThisOpen;
  if (over_deleted) {
    const std::span<const std::uint8_t> old = slot_before_change(rc, t.offset);
    if (!call.ok() || !call.fail(logged_relative_write(call, t.offset, old))) return;
  }
  // A WRITE that fails leaves the file as it was: no empty slots of its
  // gap, no part of its slot.
  const std::uint64_t old_end = rc.store.end_of_file();
  if (!call.fail(fill_gap(rc, t.offset)) || !call.fail(write_slot(rc, t.offset))) {
    rc.store.cut_back(old_end);
    return;
  }
  note_written(rc, t.offset);
  if (!over_deleted) (void)call.fail(logged_write(call, t.offset));
}

void rewrite_record(RelativeCall& rc) {
  Call& call = rc.call;
  if (rc.open.open_mode != DRUV_OPEN_IO) {
    (void)call.fail(status::kNotOpenForIo);
    return;
  }
  if (call.fields.record_area == nullptr) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  if (!call.fail(check_length(rc)) || !begin_change(rc, LockedOperation::kRewrite)) return;
  const Found t = existing_target(rc);
  if (!call.fail(t.status)) return;
  if (!call.fail(update_check(call, UpdateKind::kRewrite, t.offset))) return;
  if (logs_changes(call)) {
    const std::span<const std::uint8_t> old = slot_before_change(rc, t.offset);
    if (!call.ok() || !call.fail(logged_rewrite(call, t.offset, t.offset, old))) return;
  }
  if (!call.fail(write_slot(rc, t.offset))) return;
  note_written(rc, t.offset);
}

void delete_record(RelativeCall& rc) {
  Call& call = rc.call;
  if (rc.open.open_mode != DRUV_OPEN_IO) {
    (void)call.fail(status::kNotOpenForIo);
    return;
  }
  if (!begin_change(rc, LockedOperation::kDelete)) return;
  const Found t = existing_target(rc);
  rc.state.read_valid = false;
  if (!call.fail(t.status)) return;
  if (!call.fail(update_check(call, UpdateKind::kDelete, t.offset))) return;
  if (logs_changes(call)) {
    // The slot stays as it is until the deletion is committed.
    if (call.fail(logged_delete(call, t.offset))) rc.report(t.offset);
    return;
  }
  const Trailer empty = rc.geometry().empty_trailer();
  if (!call.fail(rc.store.write(t.offset + rc.geometry().trailer_offset(), empty.view()))) return;
  rc.report(t.offset);
}

}  // namespace druv::xfh::rel
