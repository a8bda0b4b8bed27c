// REWRITE and DELETE of sequential files.
//
// Both need the file open input-output ("49") and a record to act on:
//   - record-address mode (config_flags_5d 0x40 and an address): the record
//     at record_address;
//   - otherwise the record of the last successful read ("43" without one);
//   - with record-number positioning (flags_5c 0x04) no read need precede:
//     a fixed file's REWRITE replaces record number relative_key, other
//     REWRITEs the record at record_address; a DELETE removes the record
//     that starts at the data start + (relative_key - 1) x the slot size.
// Line files: the new text (prepared as for WRITE, without delimiter) may
// not be longer than the old line's text ("44"); it is written over it and
// the rest of the old text becomes spaces, so the line keeps its length and
// terminator.  Fixed files: the record is written over the old one.
// Variable files: the new stored length must equal the old one ("44"; 9/126
// for a compressing file of fixed recording mode).  DELETE is for variable
// files only (9/161 otherwise): the slot becomes a deleted record.
#include <algorithm>
#include <cstring>

#include "druv/filecontrol.h"
#include "xfh/changelog/change_log.h"
#include "xfh/core_state.h"
#include "xfh/seq/outside_routines.h"
#include "xfh/seq/seq_locks.h"
#include "xfh/seq/seq_ops.h"
#include "xfh/seq/variable_records.h"

namespace druv::xfh::seq {
namespace {

// Writes bytes into a fixed span (the prepared text of a line).
class SpanSink final : public ByteSink {
 public:
  explicit SpanSink(std::span<std::uint8_t> out) : out_(out) {}
  void put(std::span<const std::uint8_t> b) override {
    const std::size_t n = std::min(b.size(), out_.size() - used_);
    std::memcpy(out_.data() + used_, b.data(), n);
    used_ += n;
  }
  std::size_t used() const { return used_; }

 private:
  std::span<std::uint8_t> out_;
  std::size_t used_ = 0;
};

// The record at `offset`, found without delivering it (line records are
// read into a work area).
bool record_at(Call& call, SeqIo& io, std::uint64_t offset, Found& f) {
  const SeqFile& seq = io.seq();
  bool end = false;
  if (seq.variable()) {
    StoredRecord r;
    const Scan s = slot_at(io, offset, r);
    if (s == Scan::kFailed) return false;
    if (s == Scan::kEnd || !record::is_user_record(r.type)) return call.fail(status::kNotFound);
    f.offset = r.offset;
    f.size = r.size;
    f.stored_length = r.stored_length;
    return true;
  }
  if (seq.lines) {
    std::span<std::byte> work = core().general_buffer.get(call.file->max_record_length);
    if (work.size() < call.file->max_record_length) return call.fail(status::kNoMemory);
    const std::span<std::uint8_t> area(reinterpret_cast<std::uint8_t*>(work.data()),
                                       call.file->max_record_length);
    const std::uint16_t length = call.fields.record_length;
    if (!read_record(call, io, offset, area, true, f, end)) return false;
    call.fields.record_length = length;
    return end ? call.fail(status::kNotFound) : true;
  }
  if (offset >= io.end()) return call.fail(status::kNotFound);
  f.offset = offset;
  f.size = call.file->max_record_length;
  return true;
}

enum class Change : std::uint8_t { kRewrite, kDelete };

// The record a REWRITE or DELETE acts on.
bool target_of(Call& call, SeqIo& io, Change change, Found& f) {
  const SeqOpen& st = state_of(call);
  const FileContext& file = *call.file;
  if (record_address_mode(call)) return record_at(call, io, call.fields.record_address, f);
  if (st.current.valid) {
    f.offset = st.current.offset;
    f.size = st.current.size;
    f.text_offset = st.current.text_offset;
    f.text_length = st.current.text_length;
    f.stored_length = st.current.stored_length;
    return true;
  }
  if (!file.position_by_number) return call.fail(status::kNoCurrentRecord);
  const std::uint32_t number = call.fields.relative_key;
  const bool by_number = change == Change::kDelete || !io.seq().variable();
  if (by_number && !io.seq().lines) {
    if (number == 0) return call.fail(status::kNotFound);
    return record_at(call, io, file.data_start + std::uint64_t{number - 1} * file.slot_length, f);
  }
  if (call.fields.record_address == kNoRecordAddress) {
    return call.fail(status::kNoCurrentRecord);
  }
  return record_at(call, io, call.fields.record_address, f);
}

bool rewrite_line(Call& call, SeqIo& io, const Found& f, std::span<const std::uint8_t> data) {
  LineWriteOptions o;
  const std::uint8_t sf = call.fields.status_flags_21;
  o.keep_trailing_spaces = (sf & DRUV_SF21_KEEP_TRAILING_SPACES) != 0;
  o.tab_insertion = (sf & DRUV_SF21_TAB_INSERTION) != 0;
  o.null_insertion =
      (sf & DRUV_SF21_NULL_INSERTION) != 0 && call.file->organization == DRUV_ORG_LINE_SEQUENTIAL;
  CountingSink count;
  encode_line_text(data, call.file->max_record_length, o, count);
  if (count.count() > f.text_length) return call.fail(status::kRecordLengthInvalid);
  std::span<std::byte> work = core().header_buffer.get(f.text_length);
  if (work.size() < f.text_length) return call.fail(status::kNoMemory);
  const std::span<std::uint8_t> text(reinterpret_cast<std::uint8_t*>(work.data()), f.text_length);
  SpanSink sink(text);
  encode_line_text(data, call.file->max_record_length, o, sink);
  std::fill(text.begin() + sink.used(), text.end(), kSpace);
  return io.write_at(f.text_offset, text);
}

bool rewrite_variable(Call& call, SeqIo& io, const Found& f, std::span<const std::uint8_t> data) {
  std::span<const std::uint8_t> stored;
  if (!stored_form(call, io.seq(), data, stored)) return false;
  if (stored.size() != f.stored_length) {
    const bool fixed_compressed =
        io.seq().compressed && call.file->recording_mode == DRUV_RECORDING_FIXED;
    return call.fail(fixed_compressed ? status::kRecordLengthUnsupported
                                      : status::kRecordLengthInvalid);
  }
  return io.write_at(f.offset + io.seq().geometry.header_width, stored);
}

// The new data of a REWRITE ("44" outside the limits of a variable file).
bool rewrite_data(Call& call, const SeqFile& seq, std::span<const std::uint8_t>& data) {
  const std::span<std::uint8_t> area = record_area(call);
  const bool variable_length =
      call.file->recording_mode == DRUV_RECORDING_VARIABLE || seq.variable();
  if (!variable_length) {
    data = area;
    return true;
  }
  const std::uint32_t length = call.fields.record_length;
  if (seq.variable()) {
    const bool too_short = length < call.file->min_record_length && !call.file->relaxed_min_check;
    if (length > area.size() || too_short) return call.fail(status::kRecordLengthInvalid);
    data = call.file->recording_mode == DRUV_RECORDING_FIXED ? area : area.first(length);
    return true;
  }
  data = area.first(std::min<std::size_t>(length, area.size()));
  return true;
}

std::span<const std::uint8_t> translated_copy(Call& call, std::span<const std::uint8_t> data) {
  if (!state_of(call).options.translate || data.empty()) return data;
  std::span<std::uint8_t> copy = scratch(Scratch::kTranslate, data.size());
  if (copy.empty()) {
    (void)call.fail(status::kNoMemory);
    return {};
  }
  copy = copy.first(data.size());
  std::memcpy(copy.data(), data.data(), data.size());
  (void)codeset_translate(kToEbcdic, copy);
  return copy;
}

// A logging open keeps the bytes the REWRITE writes over (line files: the
// old text; variable files: the stored record; fixed files: the record).
bool log_old_bytes(Call& call, SeqIo& io, const Found& f) {
  if (!logs_changes(call)) return true;
  const SeqFile& seq = io.seq();
  std::uint64_t from = f.offset;
  std::uint64_t length = f.size;
  if (seq.lines) {
    from = f.text_offset;
    length = f.text_length;
  } else if (seq.variable()) {
    from = f.offset + seq.geometry.header_width;
    length = f.stored_length;
  }
  length = std::min<std::uint64_t>(length, io.end() > from ? io.end() - from : 0);
  std::span<std::byte> work = core().general_buffer.get(static_cast<std::size_t>(length));
  if (work.size() < length) return call.fail(status::kNoMemory);
  const std::span<std::uint8_t> old(reinterpret_cast<std::uint8_t*>(work.data()),
                                    static_cast<std::size_t>(length));
  return io.read_at(from, old) && call.fail(logged_rewrite(call, f.offset, from, old));
}

}  // namespace

void rewrite_record(Call& call) {
  SeqOpen& st = state_of(call);
  if (call.open->open_mode != DRUV_OPEN_IO) {
    (void)call.fail(status::kNotOpenForIo);
    return;
  }
  SeqIo io(call);
  const SeqFile& seq = io.seq();
  io.begin_operation();
  begin(call, LockedOperation::kRewrite);
  Found f;
  std::span<const std::uint8_t> data;
  if (!call.ok() || !target_of(call, io, Change::kRewrite, f)) return;
  if (!rewrite_data(call, seq, data)) return;
  data = translated_copy(call, data);
  if (!call.ok() || !update_allowed(call, UpdateKind::kRewrite, f.offset)) return;
  if (!log_old_bytes(call, io, f)) return;
  if (seq.lines) {
    (void)rewrite_line(call, io, f, data);
  } else if (seq.variable()) {
    (void)rewrite_variable(call, io, f, data);
  } else {
    const auto n = std::min<std::uint64_t>(data.size(), io.end() - f.offset);
    (void)io.write_at(f.offset, data.first(static_cast<std::size_t>(n)));
  }
  st.current.valid = false;
  if (call.ok()) set_record_address(call, f.offset);
}

void delete_record(Call& call) {
  SeqOpen& st = state_of(call);
  SeqIo io(call);
  if (!io.seq().variable()) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  if (call.open->open_mode != DRUV_OPEN_IO) {
    (void)call.fail(status::kNotOpenForIo);
    return;
  }
  io.begin_operation();
  begin(call, LockedOperation::kDelete);
  Found f;
  if (!call.ok() || !target_of(call, io, Change::kDelete, f)) return;
  if (!update_allowed(call, UpdateKind::kDelete, f.offset)) return;
  StoredRecord r;
  r.offset = f.offset;
  r.size = f.size;
  (void)mark_deleted(io, r);
  st.current.valid = false;
  if (call.ok()) set_record_address(call, f.offset);
}

}  // namespace druv::xfh::seq
