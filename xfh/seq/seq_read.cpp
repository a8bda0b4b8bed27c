// READ of line and record sequential files: read next with its status
// sequence ("10", then "46"), reversed reading of fixed files,
// record-address reads, positioned reads with their own cursor and the
// current record address.
//
// Records are found by kind:
//   line files      read_line from the record's start (line_codec.h)
//   fixed files     max_record_length bytes at data start + k * max; a last
//                   record cut short by the end of the file is delivered
//                   with the bytes it has
//   variable files  the first user record at or after the offset
//                   (variable_records.h)
// Positioned PREVIOUS and LAST of line and variable files search forward
// from the data start for the last record that begins before the cursor
// (their records carry no length behind them).
#include <algorithm>

#include "druv/filecontrol.h"
#include "xfh/core_state.h"
#include "xfh/seq/outside_routines.h"
#include "xfh/seq/seq_locks.h"
#include "xfh/seq/seq_ops.h"
#include "xfh/seq/variable_records.h"

namespace druv::xfh::seq {
namespace {

// Delivers records to the caller's record area for READ NEXT, reads by record address and
// positioned reads. The read entry points check the open mode, clear the current record and hand
// locked_read two callbacks: one finds and reads the record, the other commits the new position.
// locked_read begins the lock operation, reads, translates, stores the record address and asks for
// the lock, reading again while told to retry. Cursors change only in the commit, so a retry or a
// failed read starts from the same place. READ NEXT and positioned reads keep separate cursors in
// SeqOpen.
constexpr std::array<std::uint8_t, 2> kDoubleByteSpace = {0x81, 0x40};

bool open_for_reading(const Call& call) {
  const std::uint8_t mode = call.open->open_mode;
  return mode == DRUV_OPEN_INPUT || mode == DRUV_OPEN_IO;
}

// The cursor stays at the start of the record just read, and next_offset adds record_size to step
// past it: offset 240 with size 80 makes the next forward read start at 320.
void move_to(SeqOpen& st, const Found& f) {
  st.cursor = f.offset;
  st.record_size = f.size;
  st.terminator_length = f.terminator_length;
}

void make_current(SeqOpen& st, const Found& f) {
  st.current.valid = true;
  st.current.offset = f.offset;
  st.current.size = f.size;
  st.current.text_length = f.text_length;
  st.current.text_offset = f.text_offset;
  st.current.stored_length = f.stored_length;
}

// Splits the consumed bytes into skipped bytes, text and terminator. At offset 100 with 12
// consumed, 1 skipped and a 2-byte terminator, the text is 9 bytes at 101 and the next line starts
// at 112.
Found line_found(std::uint64_t offset, const LineReadResult& r) {
  Found f;
  f.offset = offset;
  f.size = r.consumed;
  f.text_offset = offset + r.skipped;
  f.text_length = static_cast<std::uint32_t>(r.consumed - r.skipped - r.terminator_length);
  f.terminator_length = r.terminator_length;
  return f;
}

// Fixed records on a device: a byte at a time until the device ends.
bool read_device_record(Call& call, SeqIo& io, std::span<std::uint8_t> area, bool& end) {
  // A device that ends part way through a record still delivers the n bytes it gave; only n == 0
  // counts as the end. The caller's Found is not filled in, so its offset and size stay zero.
  std::size_t n = 0;
  while (n < area.size()) {
    std::span<const std::uint8_t> b = io.bytes_from(n);
    if (b.empty()) break;
    area[n++] = b[0];
  }
  if (!call.ok()) return false;
  end = n == 0;
  call.fields.record_length = static_cast<std::uint16_t>(n);
  return true;
}

bool read_fixed(Call& call, SeqIo& io, std::uint64_t offset, std::span<std::uint8_t> area, Found& f,
                bool& end) {
  if (io.seq().device) return read_device_record(call, io, area, end);
  if (offset >= io.end()) {
    end = true;
    return true;
  }
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(area.size(), io.end() - offset));
  if (!io.read_at(offset, area.first(n))) return false;
  call.fields.record_length = static_cast<std::uint16_t>(n);
  f.offset = offset;
  // The size is the full slot even when the last record is short. With 80-byte records and the end
  // at 200, the read at 160 delivers 40 bytes, and the next one starts at 240 and meets the end.
  f.size = area.size();
  return true;
}

bool read_variable(Call& call, SeqIo& io, std::uint64_t offset, std::span<std::uint8_t> area,
                   bool exact, Found& f, bool& end) {
  StoredRecord r;
  const Scan s = exact ? slot_at(io, offset, r) : next_user_record(io, offset, r);
  if (s == Scan::kFailed) return false;
  if (s == Scan::kEnd) {
    end = true;
    return true;
  }
  // Only an exact read can land on a slot that is not a user record. Deleted and system slots give
  // "23", while other types mean the address does not point at a usable record header.
  if (exact && !record::is_user_record(r.type)) {
    if (r.type == record::RecordType::kDeleted || r.type == record::RecordType::kSystem) {
      return call.fail(status::kNotFound);
    }
    return call.fail(status::kWrongRecordHeader);
  }
  f.offset = r.offset;
  f.size = r.size;
  f.stored_length = r.stored_length;
  return deliver(call, io, r, area);
}

// Depends on record_length already being set by the read, since only the delivered bytes are
// translated. A lock retry reads the area afresh first, so nothing is translated twice.
void translate_read(Call& call, std::span<std::uint8_t> area) {
  if (options_of(call).translate) {
    (void)codeset_translate(kToAscii, area.first(call.fields.record_length));
  }
}

// The offset the next READ NEXT starts at; false at the start of a
// reversed file.
bool next_offset(const Call& call, const SeqOpen& st, std::uint64_t& offset) {
  if (!st.reversed) {
    offset = st.cursor + st.record_size;
    return true;
  }
  // Reversed reading steps back one slot from the cursor, ignoring record_size. With data start 0
  // and 80-byte records, cursor 80 gives offset 0, and cursor 0 has nothing before it. The test
  // comes before the subtraction because the offsets are unsigned.
  const std::uint64_t max = call.file->max_record_length;
  if (st.cursor < call.file->data_start + max) return false;
  offset = st.cursor - max;
  return true;
}

// Finds the record at or after `offset` without delivering it (line
// records are read into `scratch`).
bool locate(Call& call, SeqIo& io, std::uint64_t offset, std::span<std::uint8_t> scratch, Found& f,
            bool& end) {
  const SeqFile& seq = io.seq();
  if (seq.lines) {
    // A line's length is known only after reading it, so this overwrites scratch; the variable and
    // fixed branches leave scratch alone.
    const LineReadResult r = read_line(io, offset, scratch, line_read_options(call, seq));
    if (!call.ok()) return false;
    end = r.end_of_file;
    if (!end) f = line_found(offset, r);
    return true;
  }
  if (seq.variable()) {
    StoredRecord r;
    const Scan s = next_user_record(io, offset, r);
    if (s == Scan::kFailed) return false;
    end = s == Scan::kEnd;
    f.offset = r.offset;
    f.size = r.size;
    return true;
  }
  end = offset >= io.end();
  f.offset = offset;
  f.size = call.file->max_record_length;
  return true;
}

// The last record that begins before `limit` (searching from the start).
bool last_before(Call& call, SeqIo& io, std::uint64_t limit, Found& last, bool& none) {
  // The shared work buffer keeps the caller's record area untouched during the search;
  // positioned_read reads the chosen record into that area afterwards.
  std::span<std::byte> work = core().general_buffer.get(call.file->max_record_length);
  if (work.size() < call.file->max_record_length) return call.fail(status::kNoMemory);
  const std::span<std::uint8_t> scratch(reinterpret_cast<std::uint8_t*>(work.data()),
                                        call.file->max_record_length);
  none = true;
  std::uint64_t offset = call.file->data_start;
  for (;;) {
    Found f;
    bool end = false;
    if (!locate(call, io, offset, scratch, f, end)) return false;
    // A record starting exactly at limit is not before it, so PREVIOUS never returns the record it
    // stands on. The zero size test stops a search that could not advance.
    if (end || f.offset >= limit || f.size == 0) return true;
    last = f;
    none = false;
    offset = f.offset + f.size;
  }
}

// A read of one record at a known place, with the read lock; `commit`
// runs when the record is delivered (or skipped as locked).
template <typename Place, typename Commit>
void locked_read(Call& call, Place&& place, Commit&& commit) {
  SeqIo io(call);
  io.begin_operation();
  begin(call, LockedOperation::kRead);
  if (!call.ok()) return;
  const std::span<std::uint8_t> area = record_area(call);
  ReadLocking lock(call);
  for (;;) {
    Found f;
    bool end = false;
    if (!place(io, area, f, end)) {
      lock.read_failed();
      return;
    }
    // The place callback has already set the status for a missing record, so there is nothing to
    // lock or commit.
    if (end) return;
    translate_read(call, area);
    set_record_address(call, f.offset);
    // A place callback may return true with a failing status set. The position then moves past the
    // record, but no lock is asked for and it does not become current.
    if (!call.ok()) {
      commit(f, false);  // delivered with 9/018
      return;
    }
    switch (lock.at(f.offset)) {
      case ReadLockStep::kRetry:
        // The place callback works out its offset again from cursors that have not moved, so it
        // repeats the same read.
        continue;
      case ReadLockStep::kStop:
        return;
      case ReadLockStep::kConflict:
        // Committing with false moves the position past the locked record without making it
        // current. Otherwise the next read meets the same record again.
        if (skips_locked(call)) commit(f, false);
        return;
      case ReadLockStep::kRead:
        commit(f, true);
        return;
    }
  }
}

void read_at_record_address(Call& call, bool move_cursor) {
  SeqOpen& st = state_of(call);
  // Copied before the read because locked_read stores the found offset in the same field.
  const std::uint64_t at = call.fields.record_address;
  if (at == kNoRecordAddress || !call.file->physical_present) {
    (void)call.fail(status::kNotFound);
    return;
  }
  locked_read(
      call,
      [&](SeqIo& io, std::span<std::uint8_t> area, Found& f, bool& end) {
        // An exact read refuses to slide forward to a later variable record. An address at or past
        // the end becomes "23" here, not "10".
        if (!read_record(call, io, at, area, true, f, end)) return false;
        if (end) (void)call.fail(status::kNotFound);
        return true;
      },
      [&](const Found& f, bool ok) {
        if (move_cursor) {
          move_to(st, f);
          // Moving the cursor also ends the at-end state, so READ NEXT can go on from this record
          // after a "10".
          st.state = ReadState::kReady;
        }
        if (ok) make_current(st, f);
      });
}

}  // namespace

std::span<std::uint8_t> record_area(Call& call) {
  return {call.fields.record_area, call.file->max_record_length};
}

LineReadOptions line_read_options(const Call& call, const SeqFile& seq) {
  const std::uint8_t sf = call.fields.status_flags_21;
  LineReadOptions o;
  o.terminator = seq.delimiter.terminator;
  o.ignored = seq.delimiter.ignored;
  // Tab expansion and space filling are on unless their bits are set, while null insertion is off
  // unless its bit is set.
  o.expand_tabs = (sf & DRUV_SF21_NO_TAB_EXPANSION) == 0;
  o.null_insertion = (sf & DRUV_SF21_NULL_INSERTION) != 0;
  o.space_fill = (sf & DRUV_SF21_NO_SPACE_FILL) == 0;
  // Both the call's bit and the handler-wide option are needed.
  if ((call.fields.flags_23 & 0x01) != 0 && core().options.double_byte) {
    o.double_byte_space = kDoubleByteSpace;
  }
  return o;
}

bool read_record(Call& call, SeqIo& io, std::uint64_t offset, std::span<std::uint8_t> area,
                 bool exact, Found& found, bool& end) {
  // A false return means failure; true with end set means there is no record, and found is then
  // unchanged. `exact` matters only to variable files.
  end = false;
  const SeqFile& seq = io.seq();
  if (seq.lines) {
    const LineReadResult r = read_line(io, offset, area, line_read_options(call, seq));
    if (!call.ok()) return false;
    end = r.end_of_file;
    if (!end) {
      found = line_found(offset, r);
      call.fields.record_length = static_cast<std::uint16_t>(r.stored);
    }
    return true;
  }
  if (seq.variable()) return read_variable(call, io, offset, area, exact, found, end);
  return read_fixed(call, io, offset, area, found, end);
}

// With the bit set but no address, read_next falls back to reading in sequence, while read_random
// refuses the call.
bool record_address_mode(const Call& call) {
  return (call.fields.config_flags_5d & DRUV_CF5D_POSITION_BY_ADDRESS) != 0 &&
         call.fields.record_address != kNoRecordAddress;
}

void set_record_address(Call& call, std::uint64_t offset) { call.fields.record_address = offset; }

void read_next(Call& call) {
  if (!open_for_reading(call)) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  SeqOpen& st = state_of(call);
  st.current.valid = false;
  if (!call.file->physical_present) {
    (void)call.fail(status::kEndOfFile);
    return;
  }
  if (record_address_mode(call)) {
    // Comes before the state test, so a read by address works even after the end was reached.
    // Without the second bit the READ NEXT cursor stays where it was.
    read_at_record_address(call, (call.fields.config_flags_5d & DRUV_CF5D_READ_BY_ADDRESS) != 0);
    return;
  }
  if (st.state != ReadState::kReady) {
    (void)call.fail(status::kNoNextRecord);
    return;
  }
  locked_read(
      call,
      [&](SeqIo& io, std::span<std::uint8_t> area, Found& f, bool& end) {
        std::uint64_t offset = 0;
        // Running off the front of a reversed file is treated like the end of a forward one.
        end = !next_offset(call, st, offset);
        if (!end && !read_record(call, io, offset, area, false, f, end)) return false;
        if (end) {
          (void)call.fail(status::kEndOfFile);
          // Set only at a real end, so the next READ NEXT gets "46". A failed read leaves the
          // state ready and can be tried again.
          st.state = ReadState::kAtEnd;
        }
        return true;
      },
      [&](const Found& f, bool ok) {
        move_to(st, f);
        if (ok) make_current(st, f);
      });
}

// Sequential files have no key to read by, so a random read is accepted only with a record
// address.
void read_random(Call& call) {
  if (!record_address_mode(call)) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  if (!open_for_reading(call)) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  state_of(call).current.valid = false;
  read_at_record_address(call, (call.fields.config_flags_5d & DRUV_CF5D_READ_BY_ADDRESS) != 0);
}

void read_by_address(Call& call) {
  if (!open_for_reading(call)) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  state_of(call).current.valid = false;
  // Needs no config_flags_5d bit and always asks for the cursor to move.
  read_at_record_address(call, true);
}

void positioned_read(Call& call) {
  if (!open_for_reading(call)) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  SeqOpen& st = state_of(call);
  const bool was_positioned = st.positioned_last;
  st.current.valid = false;
  if (!call.file->physical_present) {
    (void)call.fail(status::kEndOfFile);
    return;
  }
  const FunctionClass which = call.op.function;
  const std::uint64_t max = call.file->max_record_length;
  const std::uint64_t start = call.file->data_start;
  locked_read(
      call,
      [&](SeqIo& io, std::span<std::uint8_t> area, Found& f, bool& end) {
        // Function classes other than next, last and previous keep this value and read the first
        // record.
        std::uint64_t at = start;
        const bool fixed = !io.seq().lines && !io.seq().variable();
        if (which == FunctionClass::kPositionalNext) {
          // Continues after the last positioned record if positioned_last is set, otherwise after
          // the READ NEXT record.
          at = was_positioned ? st.positioned_cursor + st.positioned_size
                              : st.cursor + st.record_size;
        } else if (which == FunctionClass::kPositionalLast ||
                   which == FunctionClass::kPositionalPrevious) {
          const std::uint64_t limit = which == FunctionClass::kPositionalLast
                                          ? io.end()
                                          : (was_positioned ? st.positioned_cursor : st.cursor);
          if (fixed) {
            const std::uint64_t top = std::min(limit, io.end());
            // Rounds up so that a short last record counts. With start 0, 80-byte records and the
            // end at 200, LAST gives 3 records and offset 160; PREVIOUS from cursor 160 gives 2
            // and offset 80.
            const std::uint64_t whole = top > start ? (top - start + max - 1) / max : 0;
            end = whole == 0;
            at = end ? start : start + (whole - 1) * max;
          } else {
            Found last;
            if (!last_before(call, io, limit, last, end)) return false;
            at = last.offset;
          }
        }
        if (!end && !read_record(call, io, at, area, false, f, end)) return false;
        if (end) (void)call.fail(status::kEndOfFile);
        return true;
      },
      [&](const Found& f, bool ok) {
        // Only the positioned cursor moves, so READ NEXT later resumes from its own place. A
        // skipped locked record is stored too, letting the next positioned read go beyond it.
        st.positioned_valid = true;
        st.positioned_cursor = f.offset;
        st.positioned_size = f.size;
        if (ok) make_current(st, f);
      });
  st.positioned_last = true;
}

void get_record_address(Call& call) {
  const SeqOpen& st = state_of(call);
  // Reports the start of the record, not the offset after it, from whichever cursor
  // positioned_last selects.
  set_record_address(call, st.positioned_last ? st.positioned_cursor : st.cursor);
}

}  // namespace druv::xfh::seq
