// OPEN of line and record sequential files: the file kind, the record
// delimiter, the file header of variable files, the 0x1A end of line
// files, the write method and the buffer.
//
// File kinds:
//   line sequential       organization 0
//   line advancing        organization 1 and lock_flags_19 0x01; a new file
//                         starts with one CR
//   variable              organization 1 and recording mode 1 or a
//                         compression: a 128-byte header, stored records
//   fixed                 organization 1 otherwise (and a compressing
//                         fixed-mode file without a valid header)
// Multiple unit files (lock_flags_19 0x02; fixed and variable kinds only,
// 9/161 for the line kinds) carry a unit header in place of the file header
// (units/unit_files.h).
// On devices (device codes other than 0, 9, 10) there is no buffer and no
// variable format; record sequential files on device codes 2, 3 and 4 are
// written as lines.
//
// Delimiter (status_flags_21): CR LF, or LF alone with bit 0x08 (not for
// line advancing files).  Reads end at LF and drop CR; with bit 0x01 they
// end at the first delimiter byte and drop the second (LF alone: end at LF
// and drop LF).  A line sequential file with LF alone opened under
// `ReadBothLineEnds` drops CR on read instead (text_line_ends.h).
#include <algorithm>
#include <array>
#include <new>

#include "druv/filecontrol.h"
#include "xfh/close_common.h"
#include "xfh/core_state.h"
#include "xfh/file_header.h"
#include "xfh/open_common.h"
#include "xfh/physical_open.h"
#include "xfh/record/file_header.h"
#include "xfh/seq/seq_ops.h"
#include "xfh/seq/sequential.h"
#include "xfh/seq/text_line_ends.h"

namespace druv::xfh::seq {
namespace {

constexpr std::uint32_t kReadWindow = 4096;
constexpr std::uint64_t kHeaderEnd = record::kFileHeaderSize;

bool is_line_device(std::uint8_t device) { return device >= 2 && device <= 4; }

std::uint32_t buffer_room(const CallFields& f) {
  const std::uint8_t code = f.data_buffer_code;
  if (code == 0) return kReadWindow;
  return std::uint32_t{1} << std::clamp<std::uint8_t>(code, 12, 16);
}

FileKind kind_of(const CallFields& f) {
  if (f.organization == DRUV_ORG_LINE_SEQUENTIAL) return FileKind::kLineSequential;
  if ((f.lock_flags_19 & DRUV_LF19_LINE_ADVANCING) != 0) return FileKind::kLineAdvancing;
  if (f.recording_mode == DRUV_RECORDING_VARIABLE || f.compression != 0) {
    return FileKind::kVariable;
  }
  return FileKind::kFixed;
}

Delimiter delimiter_of(std::uint8_t status_flags_21, FileKind kind) {
  Delimiter d;
  const bool lf_only =
      (status_flags_21 & DRUV_SF21_LF_ONLY) != 0 && kind != FileKind::kLineAdvancing;
  if (lf_only) {
    d.bytes[0] = 0x0A;
    d.length = 1;
    d.ignored = kind == FileKind::kLineSequential && read_both_line_ends() ? 0x0D : 0x0A;
  }
  if ((status_flags_21 & DRUV_SF21_LF_ONLY_MARKER) != 0) {
    d.terminator = d.bytes[0];
    d.ignored = d.length == 2 ? d.bytes[1] : 0x0A;
  }
  return d;
}

FileStatus write_new_header(Call& call, FileContext& file, SeqFile& seq) {
  record::FileHeaderRecord h = record::new_file_header(
      DRUV_ORG_RECORD_SEQUENTIAL, file.recording_mode, file.max_record_length,
      file.min_record_length, seq.compression, seq.geometry.header_width);
  if ((call.fields.flags_5f & 0x80) != 0) h.character_set = record::kCharacterSetEbcdic;
  std::array<std::uint8_t, record::kFileHeaderSize> bytes{};
  record::encode_file_header(h, bytes);
  SeqIo io(call);
  if (!io.write_at(0, bytes)) return call.status();
  file.has_header = true;
  file.end_of_file = kHeaderEnd;
  return call.status();
}

enum class HeaderFound : std::uint8_t { kValid, kAbsent, kFailed };

// Reads the header of an existing variable file; a valid one gives the
// file its attributes, compression and record header width.
HeaderFound take_header(Call& call, FileContext& file, SeqFile& seq) {
  const std::span<std::uint8_t> bytes = read_header(call, file.data_handle);
  if (bytes.empty()) return HeaderFound::kFailed;
  const std::span<const std::uint8_t, kHeaderSize> header{bytes.data(), kHeaderSize};
  if (!header_recognised(header)) return HeaderFound::kAbsent;
  const HeaderAttributes a = header_attributes(header);
  if (a.organization != DRUV_ORG_RECORD_SEQUENTIAL) {
    (void)call.fail(status::kAttributeConflict);
    return HeaderFound::kFailed;
  }
  if (!compare_header(call, a).successful()) return HeaderFound::kFailed;
  seq.compression = a.compression;
  seq.compressed = a.compression != 0;
  file.compression = a.compression;
  call.fields.compression = a.compression;
  seq.geometry.header_width = header[1] == 0x7E ? 2 : 4;
  file.has_header = true;
  return HeaderFound::kValid;
}

FileStatus set_up_variable(Call& call, FileContext& file, SeqFile& seq, bool created,
                           std::uint64_t size) {
  seq.compression = call.fields.compression;
  seq.compressed = seq.compression != 0;
  seq.geometry = record::aligned4_geometry(file.max_record_length, seq.compressed);
  file.data_start = kHeaderEnd;
  // The units of a multiple unit file carry the unit header in its place.
  if (file.multiple_unit) return call.status();
  const bool input = call.progress.open_mode == DRUV_OPEN_INPUT;
  if (created || (size == 0 && !input)) return write_new_header(call, file, seq);
  if (size == 0) {
    file.end_of_file = kHeaderEnd;
    return call.status();
  }
  const HeaderFound found =
      size >= kHeaderEnd ? take_header(call, file, seq) : HeaderFound::kAbsent;
  if (found == HeaderFound::kFailed) return call.status();
  if (found == HeaderFound::kAbsent) {
    if (file.recording_mode != DRUV_RECORDING_FIXED) {
      (void)call.fail(status::kAttributeConflict);
      return call.status();
    }
    // Compression asked of a fixed file that has no header: a plain fixed
    // record sequential file.
    seq.kind = FileKind::kFixed;
    seq.compression = 0;
    seq.compressed = false;
    file.compression = 0;
    call.fields.compression = 0;
    file.data_start = 0;
    file.end_of_file = size;
    return call.status();
  }
  file.end_of_file = std::max(size, kHeaderEnd);
  return call.status();
}

FileStatus set_up_lines(Call& call, FileContext& file, SeqFile& seq, bool created,
                        std::uint64_t size) {
  file.data_start = 0;
  file.end_of_file = size;
  SeqIo io(call);
  if (size > 0 && !io.refresh_end()) return call.status();
  if (created && seq.kind == FileKind::kLineAdvancing) {
    static constexpr std::uint8_t kCr = kCarriageReturn;
    if (!io.append({&kCr, 1})) return call.status();
  }
  return call.status();
}

void choose_write_method(const Call& call, FileContext& file, SeqFile& seq) {
  const bool no_locking = file.lock_scheme == LockScheme::kNone;
  if (seq.has_print_layout) {
    seq.write_method = WriteMethod::kPrint;
  } else if (seq.kind == FileKind::kLineSequential && !seq.device && no_locking) {
    seq.write_method = WriteMethod::kBufferedLines;
  } else if (seq.kind == FileKind::kFixed && no_locking && call.fields.data_buffer_code != 0) {
    seq.write_method = WriteMethod::kDirectSlots;
  } else {
    seq.write_method = WriteMethod::kGeneral;
  }
  seq.buffered_writes =
      !seq.device && no_locking && seq.buffer_capacity > 0 &&
      (seq.write_method != WriteMethod::kGeneral || call.fields.data_buffer_code != 0);
  seq.shared = file.lock_scheme == LockScheme::kOperatingSystem;
}

// The format of the physical file just opened or created (first open).
FileStatus set_up_format(Call& call, FileContext& file, SeqFile& seq, bool created) {
  const CallFields& f = call.fields;
  seq.kind = kind_of(f);
  seq.device = file.is_device || file.is_pipe;
  if (seq.device) seq.buffer_capacity = 0;
  if (file.is_device && seq.kind == FileKind::kVariable) seq.kind = FileKind::kFixed;
  seq.lines = seq.kind == FileKind::kLineSequential || seq.kind == FileKind::kLineAdvancing ||
              (file.is_device && is_line_device(file.device));
  seq.delimiter = delimiter_of(f.status_flags_21, seq.kind);
  const bool takes_header_lengths = (f.lock_flags_19 & DRUV_LF19_ACCEPT_ATTRIBUTES) != 0 &&
                                    !created && seq.kind == FileKind::kVariable;
  if (file.max_record_length == 0 && !takes_header_lengths) {
    (void)call.fail(status::kAttributeConflict);
    return call.status();
  }
  std::uint64_t size = 0;
  if (!created && file.physical_present && !seq.device) {
    const std::uint32_t r = physical_files().seek_end(file.data_handle, size);
    if (!call.fail(FileStatus::from_result(r))) return call.status();
  }
  if (file.physical_present) {
    if (seq.kind == FileKind::kVariable) {
      if (!set_up_variable(call, file, seq, created, size).successful()) return call.status();
    } else if (seq.lines) {
      if (!set_up_lines(call, file, seq, created, size).successful()) return call.status();
    } else {
      file.data_start = 0;
      file.end_of_file = size;
    }
  } else {
    file.data_start = seq.kind == FileKind::kVariable ? kHeaderEnd : 0;
    file.end_of_file = file.data_start;
  }
  if (file.max_record_length == 0) {
    (void)call.fail(status::kAttributeConflict);
    return call.status();
  }
  if (!seq.lines) {
    if (auto layout = print_layout(f.file_format, f.flags_5f)) {
      seq.has_print_layout = true;
      seq.print = *layout;
    }
  }
  file.slot_length = seq.kind == FileKind::kVariable
                         ? static_cast<std::uint32_t>(seq.geometry.slot_size(
                               record::sizing_length(file.max_record_length, seq.compressed)))
                         : file.max_record_length;
  choose_write_method(call, file, seq);
  return call.status();
}

void start_open_state(Call& call, const FileContext& file, const SeqFile& seq, bool reversed) {
  SeqOpen& st = *new (call.open->variable_area().data()) SeqOpen;
  const CallFields& f = call.fields;
  st.options.suppress_advancing = (f.open_flags_16 & DRUV_OF16_SUPPRESS_ADVANCING) != 0;
  st.options.asa_control = (f.open_flags_16 & DRUV_OF16_EXPAND_POSITIONING) != 0;
  st.options.translate = (f.flags_5f & 0x82) == 0x82;
  st.reversed = reversed;
  st.cursor = file.data_start;
  const std::uint8_t mode = call.open->open_mode;
  if (mode == DRUV_OPEN_EXTEND || mode == DRUV_OPEN_OUTPUT) st.cursor = file.end_of_file;
  if (reversed && seq.kind == FileKind::kFixed) {
    const std::uint64_t records = (file.end_of_file - file.data_start) / file.max_record_length;
    st.cursor = file.data_start + records * file.max_record_length;
  }
}

// FA 04, FA 05 and FA 08 act as the plain opens.
bool map_open_variant(Call& call) {
  switch (call.op.fa_code) {
    case DRUV_OP_OPEN_INPUT_NO_REWIND:
      call.op.fa_code = DRUV_OP_OPEN_INPUT;
      return false;
    case DRUV_OP_OPEN_OUTPUT_NO_REWIND:
      call.op.fa_code = DRUV_OP_OPEN_OUTPUT;
      return false;
    case DRUV_OP_OPEN_INPUT_REVERSED:
      call.op.fa_code = DRUV_OP_OPEN_INPUT;
      return true;
    default:
      return false;
  }
}

}  // namespace

void SequentialOrganisation::open(Call& call) {
  if (call.op.original.family == DRUV_OP_FAMILY_SPECIAL) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  const bool reversed = map_open_variant(call);
  if (!open_checks_and_preparation(call).successful()) return;
  const std::uint32_t room = buffer_room(call.fields);
  call.progress.file_context_size += kSeqFileSize + room;
  call.progress.open_context_size += kSeqOpenSize;
  const bool multiple_unit = (call.fields.lock_flags_19 & DRUV_LF19_MULTIPLE_UNIT) != 0;
  if (multiple_unit) {
    // Record sequential files without line advancing.
    const FileKind kind = kind_of(call.fields);
    if (kind != FileKind::kFixed && kind != FileKind::kVariable) {
      (void)call.fail(status::kUnsupported);
      return;
    }
    if (!call.fail(units::ask_for_first_unit(call))) return;
  }
  if (!join_or_create_file_context(call).successful()) return;
  FileContext& file = *call.file;
  units::UnitState unit_state;
  if (!call.progress.joined) {
    SeqFile& seq = *new (file.variable_area().data()) SeqFile;
    seq.buffer_capacity = room;
    bool created = false;
    if (!open_or_create_data_file(call, true, created).successful()) return;
    if (!set_up_format(call, file, seq, created).successful()) return;
    if (multiple_unit && !call.fail(units::set_up_unit(call, unit_state, 1))) return;
  }
  SeqFile& seq = seq_file(file);
  if (reversed && (seq.kind != FileKind::kFixed || seq.has_print_layout)) {
    (void)call.fail(status::kModeNotAllowed);
    return;
  }
  if (!register_open(call).successful()) return;
  start_open_state(call, file, seq, reversed);
  state_of(call).units = unit_state;
}

void SequentialOrganisation::close(Call& call) {
  if (call.op.function == FunctionClass::kCloseReel) {
    if (!call.is_open()) {
      (void)call.fail(status::kNotOpen);
    } else if (!call.file->multiple_unit) {
      call.note(status::kNotReelUnit);
    } else {
      close_reel(call);
    }
    return;
  }
  (void)close_common(call);
}

FileStatus SequentialOrganisation::write_data_buffer(Call& call) {
  if (call.file == nullptr || !call.file->physical_present) return status::kOk;
  SeqIo io(call);
  return io.flush();
}

}  // namespace druv::xfh::seq
