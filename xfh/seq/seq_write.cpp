// WRITE of line and record sequential files: plain writes, writes with
// advancing and carriage control (advancing.h), and the mainframe print
// layouts (print_layout.h).
//
// The data of a write are the first max_record_length bytes of the record
// area, or record_length bytes for a variable-length file (never more than
// the maximum).  Line files write the line's text with its framing; fixed
// files the record, with the advance bytes around it when advancing is
// asked; variable files a stored record (their records are never framed).
// The offset where the write began is returned in record_address.
//
// A WRITE that fails gives back what it appended (SeqIo::cut_back).  With
// write-through (config_flags_5d bit 0x80) every WRITE that succeeds has
// written its bytes out of the buffer before it answers.
#include <algorithm>
#include <array>
#include <cstring>

#include "druv/filecontrol.h"
#include "xfh/changelog/change_log.h"
#include "xfh/core_state.h"
#include "xfh/seq/advancing.h"
#include "xfh/seq/outside_routines.h"
#include "xfh/seq/print_layout.h"
#include "xfh/seq/seq_locks.h"
#include "xfh/seq/seq_ops.h"
#include "xfh/seq/variable_records.h"

namespace druv::xfh::seq {
namespace {

constexpr std::uint8_t kN_MinusOne = 0x40;  // flags_59

bool open_for_writing(const Call& call) {
  const std::uint8_t mode = call.open->open_mode;
  if (mode == DRUV_OPEN_OUTPUT || mode == DRUV_OPEN_EXTEND) return true;
  return mode == DRUV_OPEN_IO && call.file->is_device;
}

bool variable_length(const Call& call, const SeqFile& seq) {
  return call.file->recording_mode == DRUV_RECORDING_VARIABLE || seq.variable();
}

void put_advance(ByteSink& sink, const Advance& a) {
  static constexpr std::array<std::uint8_t, 64> kLineFeeds = [] {
    std::array<std::uint8_t, 64> a{};
    a.fill(kLineFeed);
    return a;
  }();
  if (a.form_feed) sink.put_byte(kFormFeed);
  for (std::uint32_t left = a.lines; left > 0;) {
    const std::uint32_t n = std::min<std::uint32_t>(left, kLineFeeds.size());
    sink.put(std::span(kLineFeeds).first(n));
    left -= n;
  }
}

// A copy of `data` translated to EBCDIC when the open translates.
std::span<const std::uint8_t> translated(Call& call, std::span<const std::uint8_t> data) {
  if (!options_of(call).translate || data.empty()) return data;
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

LineWriteOptions line_write_options(const Call& call) {
  const std::uint8_t sf = call.fields.status_flags_21;
  LineWriteOptions o;
  o.keep_trailing_spaces = (sf & DRUV_SF21_KEEP_TRAILING_SPACES) != 0;
  o.tab_insertion = (sf & DRUV_SF21_TAB_INSERTION) != 0;
  o.null_insertion =
      (sf & DRUV_SF21_NULL_INSERTION) != 0 && call.file->organization == DRUV_ORG_LINE_SEQUENTIAL;
  return o;
}

PlainWrite plain_write_of(const SeqFile& seq) {
  if (seq.kind == FileKind::kLineAdvancing) return PlainWrite::kAfterOne;
  if (seq.lines) return PlainWrite::kBeforeOne;
  return PlainWrite::kNone;
}

bool write_framed(Call& call, SeqIo& io, std::span<const std::uint8_t> data,
                  const AdvanceRequest& request) {
  const SeqFile& seq = io.seq();
  const LineFraming framing = line_framing(request, seq.delimiter.crlf(), plain_write_of(seq));
  AppendSink sink(io);
  put_advance(sink, framing.before);
  if (seq.lines) {
    encode_line_text(data, call.file->max_record_length, line_write_options(call), sink);
  } else {
    sink.put(data);
  }
  if (framing.carriage_return) sink.put_byte(kCarriageReturn);
  put_advance(sink, framing.after);
  return sink.finish();
}

// One physical record of a print file: fixed files write it as it is,
// variable files as a stored record.
bool put_print_record(Call& call, SeqIo& io, std::span<const std::uint8_t> bytes) {
  if (!io.seq().variable()) return io.append(bytes);
  std::span<const std::uint8_t> stored;
  if (!stored_form(call, io.seq(), bytes, stored)) return false;
  std::uint64_t at = 0;
  return append_record(io, stored, at);
}

class PrintWriter {
 public:
  PrintWriter(Call& call, SeqIo& io, std::span<const std::uint8_t> data)
      : call_(call), io_(io), layout_(io.seq().print), data_(data) {}

  bool run(const PrintPlan& plan) {
    // The record and each blank record: the control byte and `length`
    // further bytes.
    const std::size_t length =
        layout_.control_in_front || data_.empty() ? data_.size() : data_.size() - 1;
    line_ = scratch(Scratch::kPrintLine, length + 1);
    if (line_.empty()) return call_.fail(status::kNoMemory);
    line_ = line_.first(length + 1);
    for (std::uint32_t i = 0; i < plan.leading_blanks; ++i) {
      if (!blank(plan.leading_code)) return false;
    }
    if (plan.leading_last && !blank(*plan.leading_last)) return false;
    line_[0] = plan.record_code;
    std::memcpy(line_.data() + 1, data_.data() + (data_.size() - length), length);
    if (!put_print_record(call_, io_, line_)) return false;
    for (std::uint32_t i = 0; i < plan.trailing_blanks; ++i) {
      if (!blank(plan.trailing_code)) return false;
    }
    return !plan.trailing_last || blank(*plan.trailing_last);
  }

 private:
  bool blank(std::uint8_t code) {
    line_[0] = code;
    std::fill(line_.begin() + 1, line_.end(), layout_.blank_filler());
    return put_print_record(call_, io_, line_);
  }

  Call& call_;
  SeqIo& io_;
  PrintLayout layout_;
  std::span<const std::uint8_t> data_;
  std::span<std::uint8_t> line_;
};

bool write_variable(Call& call, SeqIo& io, std::span<const std::uint8_t> data) {
  std::span<const std::uint8_t> stored;
  if (!stored_form(call, io.seq(), data, stored)) return false;
  std::uint64_t at = 0;
  return append_record(io, stored, at);
}

// The record's data, with the length rules of variable files ("44").
bool write_data(Call& call, const SeqFile& seq, std::span<const std::uint8_t>& data) {
  const std::span<std::uint8_t> area = record_area(call);
  if (!variable_length(call, seq)) {
    data = area;
    return true;
  }
  const std::uint32_t length = call.fields.record_length;
  if (seq.variable()) {
    const bool short_record =
        length < call.file->min_record_length && !call.file->relaxed_min_check;
    if (length > area.size() || short_record) return call.fail(status::kRecordLengthInvalid);
    // A compressing file of fixed recording mode stores the whole record.
    data = call.file->recording_mode == DRUV_RECORDING_FIXED ? area : area.first(length);
    return true;
  }
  data = area.first(std::min<std::size_t>(length, area.size()));
  return true;
}

AdvanceRequest request_of(Call& call, std::span<const std::uint8_t> data) {
  const OpenOptions& o = options_of(call);
  const std::uint8_t first = data.empty() ? 0 : data[0];
  const AdvanceRequest r =
      advance_request(call.op.fa_code, call.fields.line_count, o.asa_control, first);
  const bool suppress =
      o.suppress_advancing && call.file->organization == DRUV_ORG_RECORD_SEQUENTIAL;
  return adjust_request(r, (call.fields.flags_59 & kN_MinusOne) != 0, suppress);
}

bool write_print(Call& call, SeqIo& io, std::span<const std::uint8_t> data,
                 const AdvanceRequest& request) {
  const FunctionClass f = call.op.function;
  if (f == FunctionClass::kWriteCarriageControl) return put_print_record(call, io, data);
  const std::optional<PrintPlan> plan = print_plan(io.seq().print, request);
  if (!plan) return call.fail(status::kInvalidInState);
  PrintWriter writer(call, io, data);
  return writer.run(*plan);
}

}  // namespace

void write_record(Call& call) {
  SeqOpen& st = state_of(call);
  st.current.valid = false;
  if (!open_for_writing(call)) {
    (void)call.fail(status::kNotOpenForOutput);
    return;
  }
  SeqIo io(call);
  const SeqFile& seq = io.seq();
  io.begin_operation();
  begin(call, LockedOperation::kWrite);
  std::span<const std::uint8_t> data;
  if (!call.ok() || !write_data(call, seq, data)) return;
  AdvanceRequest request = request_of(call, data);
  if (request.form == AdvanceForm::kAsa && !seq.has_print_layout && !data.empty()) {
    data = data.subspan(1);  // the ASA character is not written
  }
  data = translated(call, data);
  if (!call.ok()) return;
  const std::uint64_t at = io.end();
  if (!write_allowed(call) || !update_allowed(call, UpdateKind::kWrite, at)) return;
  if (seq.has_print_layout) {
    (void)write_print(call, io, data, request);
  } else if (seq.variable()) {
    (void)write_variable(call, io, data);
  } else {
    (void)write_framed(call, io, data, request);
  }
  // Write-through: a record that WRITE answers is with the operating system.
  if (call.ok() && call.file->write_through) (void)call.fail(io.flush());
  if (call.ok()) {
    set_record_address(call, at);
    (void)call.fail(logged_write(call, at));
  } else {
    io.cut_back(at);
  }
  if (call.file->qvio) qvio_write(call.file->data_handle, call.status().value());
}

}  // namespace druv::xfh::seq
