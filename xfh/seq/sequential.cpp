// The dispatch of operations on open sequential files, START, the special
// 00 xx operations and the registration of the organisations (see
// sequential.h).
//
// Positions of the special operations:
//   00 00  relative_key = the position of the next record to be read (the
//          end of the file when open output or extend): a record number from
//          1 for fixed files, a byte offset for the others
//   00 01  the next read starts at relative_key, in the same form
//   00 11  record_address = the offset of the next record
//   00 12  the next read starts at record_address
#include "xfh/seq/sequential.h"

#include "druv/filecontrol.h"
#include "xfh/lock/record_locks.h"
#include "xfh/seq/outside_routines.h"
#include "xfh/seq/seq_locks.h"
#include "xfh/seq/seq_ops.h"

namespace druv::xfh::seq {
namespace {

using F = FunctionClass;

// A fixed file that is handled as lines does not qualify: its lines have no common length to count
// by, so its positions are byte offsets.
bool fixed_file(const Call& call) {
  const SeqFile& seq = seq_file(*call.file);
  return seq.kind == FileKind::kFixed && !seq.lines;
}

// The offset the next READ NEXT would start at (output and extend: the end).
std::uint64_t next_position(Call& call) {
  const SeqOpen& st = state_of(call);
  const std::uint8_t mode = call.open->open_mode;
  if (mode == DRUV_OPEN_OUTPUT || mode == DRUV_OPEN_EXTEND) return call.file->end_of_file;
  if (st.reversed) {
    // A reversed open keeps the end of the next record in cursor, so its start lies one maximum
    // record length lower. With data_start 128, a length of 80 and cursor 288 the answer is 208; a
    // cursor below 208 gives 128, which also keeps the unsigned subtraction from wrapping.
    const std::uint64_t max = call.file->max_record_length;
    return st.cursor >= call.file->data_start + max ? st.cursor - max : call.file->data_start;
  }
  return st.cursor + st.record_size;
}

// Positions the next READ NEXT at `offset`.
void position_at(Call& call, std::uint64_t offset) {
  SeqOpen& st = state_of(call);
  if (offset < call.file->data_start) offset = call.file->data_start;
  // The reversed form adds the length that next_position takes off again, so both directions
  // report the offset set here. record_size must be zeroed as well, because a forward read starts
  // at cursor + record_size.
  st.cursor = st.reversed ? offset + call.file->max_record_length : offset;
  st.record_size = 0;
  st.terminator_length = 0;
  st.state = ReadState::kReady;
  // REWRITE and DELETE must not act on the record read before the move.
  st.current.valid = false;
}

void next_position_as_key(Call& call) {
  const std::uint64_t next = next_position(call);
  if (fixed_file(call)) {
    const std::uint64_t max = call.file->max_record_length;
    // Rounds up, so a position inside a record gives the number of the record after it. With a
    // length of 80, 160 bytes past the data start gives (160 + 79) / 80 + 1 = 3, and 170 bytes
    // gives 4.
    call.fields.relative_key =
        static_cast<std::uint32_t>((next - call.file->data_start + max - 1) / max + 1);
  } else {
    call.fields.relative_key = static_cast<std::uint32_t>(next);
  }
}

void position_from_key(Call& call) {
  const std::uint32_t key = call.fields.relative_key;
  if (!fixed_file(call)) {
    position_at(call, key);
    return;
  }
  // Keys 0 and 1 both mean the first record; without the test, 0 - 1 would wrap to a huge number.
  // The 64-bit type keeps the product below from overflowing 32 bits.
  const std::uint64_t number = key == 0 ? 0 : key - 1;
  position_at(call, call.file->data_start + number * call.file->max_record_length);
}

std::uint64_t current_offset(Call& call) {
  const SeqOpen& st = state_of(call);
  // REWRITE and DELETE clear current.valid but leave cursor alone, so a release after them falls
  // back on the cursor.
  return st.current.valid ? st.current.offset : st.cursor;
}

void tape_label_operation(Call& call) {
  std::uint8_t code[2] = {call.op.original.family, call.op.original.code};
  // The outside routine gets the operation code as the caller gave it and the caller's FCD bytes.
  // An empty result means unsupported; otherwise its value becomes the file status.
  const std::optional<std::uint32_t> result = tape_label(code, call.fcd.bytes());
  (void)call.fail(result ? FileStatus::from_result(*result) : status::kUnsupported);
}

// Lists the operations that operate refuses when the record area pointer is null. DELETE, START
// and the unlocking operations are accepted without one.
bool needs_record_area(F f) {
  switch (f) {
    case F::kWrite:
    case F::kWriteBeforeAdvancing:
    case F::kWriteAfterAdvancing:
    case F::kWriteCarriageControl:
    case F::kRewrite:
    case F::kReadNext:
    case F::kReadRandom:
    case F::kReadByAddress:
    case F::kPositionalNext:
    case F::kPositionalPrevious:
    case F::kPositionalFirst:
    case F::kPositionalLast:
      return true;
    default:
      return false;
  }
}

}  // namespace

void start(Call& call) {
  if (!record_address_mode(call)) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  const std::uint8_t mode = call.open->open_mode;
  if (mode != DRUV_OPEN_INPUT && mode != DRUV_OPEN_IO) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  begin(call, LockedOperation::kStart);
  // The refusals above and a failure in begin all return without reaching this, so only an
  // accepted START repositions the open.
  if (call.ok()) position_at(call, call.fields.record_address);
}

void special_operation(Call& call) {
  switch (call.op.original.code) {
    case DRUV_SP_NEXT_POSITION:
      next_position_as_key(call);
      return;
    case DRUV_SP_SET_POSITION:
      position_from_key(call);
      return;
    case DRUV_SP_NEXT_OFFSET:
      set_record_address(call, next_position(call));
      return;
    case DRUV_SP_SET_OFFSET:
      // The "no address" value has to be caught here, since position_at would take it for an
      // ordinary offset.
      if (call.fields.record_address == kNoRecordAddress) {
        (void)call.fail(status::kUnsupported);
        return;
      }
      position_at(call, call.fields.record_address);
      return;
    case DRUV_SP_RELEASE_CURRENT_LOCK:
      release_current(call, current_offset(call));
      return;
    case DRUV_SP_TRUNCATE:
      truncate_file(call);
      return;
    default:
      (void)call.fail(status::kUnsupported);
  }
}

void SequentialOrganisation::operate(Call& call) {
  const F f = call.op.function;
  if (needs_record_area(f) && call.fields.record_area == nullptr) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  SeqOpen& st = state_of(call);
  const bool positioned = f == F::kPositionalNext || f == F::kPositionalPrevious ||
                          f == F::kPositionalFirst || f == F::kPositionalLast;
  // Asking for the record address between two positioned reads does not break their sequence;
  // other operations that get this far do, even those answered as unsupported.
  if (!positioned && f != F::kGetRecordAddress) st.positioned_last = false;
  switch (f) {
    case F::kWrite:
    case F::kWriteBeforeAdvancing:
    case F::kWriteAfterAdvancing:
    case F::kWriteCarriageControl:
      write_record(call);
      return;
    case F::kRewrite:
      rewrite_record(call);
      return;
    case F::kReadNext:
      // End of file is answered only when no further unit follows; until then the read is repeated
      // in the next unit, passing over empty ones.
      read_next_across_units(call);
      return;
    case F::kReadRandom:
      read_random(call);
      return;
    case F::kDelete:
      delete_record(call);
      return;
    case F::kStart:
      start(call);
      return;
    case F::kUnlockAll:
      unlock_all(call);
      return;
    case F::kReleaseCurrentLock:
      release_current(call, current_offset(call));
      return;
    case F::kReadByAddress:
      read_by_address(call);
      return;
    case F::kPositionalNext:
    case F::kPositionalPrevious:
    case F::kPositionalFirst:
    case F::kPositionalLast:
      positioned_read(call);
      return;
    case F::kGetRecordAddress:
      get_record_address(call);
      return;
    case F::kTapeLabel:
      tape_label_operation(call);
      return;
    case F::kSpecial:
      special_operation(call);
      return;
    default:
      (void)call.fail(status::kUnsupported);
  }
}

SequentialOrganisation& sequential_organisation() {
  // Created on first call, so the registrations below can use it during static initialisation, and
  // never deleted, so it stays valid through shutdown.
  static SequentialOrganisation* org = new SequentialOrganisation;
  return *org;
}

namespace {

// Both organisations share one object; what differs between files comes from the SeqFile and
// SeqOpen state reached through the call.
const OrganisationRegistration kLineSequential{DRUV_ORG_LINE_SEQUENTIAL, sequential_organisation()};
const OrganisationRegistration kRecordSequential{DRUV_ORG_RECORD_SEQUENTIAL,
                                                 sequential_organisation()};

}  // namespace

}  // namespace druv::xfh::seq
