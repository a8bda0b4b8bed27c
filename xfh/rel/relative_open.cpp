// OPEN of relative files (see relative_organisation.h).
#include <new>

#include "druv/filecontrol.h"
#include "xfh/core_state.h"
#include "xfh/file_header.h"
#include "xfh/open_common.h"
#include "xfh/physical_open.h"
#include "xfh/record/file_header.h"
#include "xfh/rel/relative_organisation.h"
#include "xfh/rel/relative_state.h"
#include "xfh/rel/slot_store.h"

namespace druv::xfh::rel {
namespace {

// The special family is recognised by the operation as originally given, the other refused
// variants by their FA code.
bool open_variant_refused(const Call& call) {
  if (call.op.original.family == DRUV_OP_FAMILY_SPECIAL) return true;
  const std::uint8_t code = call.op.fa_code;
  return code == DRUV_OP_OPEN_INPUT_NO_REWIND || code == DRUV_OP_OPEN_OUTPUT_NO_REWIND ||
         code == DRUV_OP_OPEN_INPUT_REVERSED;
}

// Room for the largest buffer the open may use; the slot size is known
// only once the header has been read.
std::uint32_t buffer_room(const Call& call) {
  // A result of 0 means no buffer. The same figure later sizes the file context and limits the
  // buffer capacity, so both must come from this one call.
  if (!call.progress.sharing.exclusive) return 0;
  return buffer_bytes(call.fields.data_buffer_code);
}

// The result depends on the file's attributes at the time of the call, so for an existing file it
// must run after the header's compression has been taken over.
SlotGeometry geometry_of(const FileContext& file, bool line_feed_only) {
  SlotLayoutInputs in;
  in.variable_length = file.recording_mode == DRUV_RECORDING_VARIABLE;
  in.compression = file.compression;
  in.max_record_length = file.max_record_length;
  in.line_feed_only = line_feed_only;
  return make_slot_geometry(in);
}

// Compression alone is enough: a file in fixed recording mode that compresses its records also has
// the header and the variable layout.
bool variable_layout(const FileContext& file) {
  return file.recording_mode == DRUV_RECORDING_VARIABLE || file.compression != 0;
}

FileStatus write_new_header(Call& call, const FileContext& file) {
  // Only header_size is taken from this geometry; the one the file works with is built later, with
  // the caller's line-feed flag.
  const SlotGeometry g = geometry_of(file, false);
  const record::FileHeaderRecord header =
      record::new_file_header(DRUV_ORG_RELATIVE, file.recording_mode, file.max_record_length,
                              file.min_record_length, file.compression, g.header_size);
  std::array<std::uint8_t, record::kFileHeaderSize> bytes{};
  record::encode_file_header(header, bytes);
  return write_header(call, file.data_handle, bytes);
}

// Reads and checks the header of an existing file; its compression and
// record attributes become the file's.
FileStatus take_existing_header(Call& call, FileContext& file) {
  const std::span<std::uint8_t> bytes = read_header(call, file.data_handle);
  if (bytes.empty()) return call.status();
  const std::span<const std::uint8_t, kHeaderSize> header{bytes.data(), kHeaderSize};
  if (!header_recognised(header)) {
    (void)call.fail(status::kUnsupported);
    return call.status();
  }
  const HeaderAttributes attributes = header_attributes(header);
  if (attributes.organization != DRUV_ORG_RELATIVE) {
    (void)call.fail(status::kAttributeConflict);
    return call.status();
  }
  // The comparison comes before the assignments below, so a refused open leaves the compression
  // and has_header as they were.
  if (!compare_header(call, attributes).successful()) return call.status();
  file.compression = attributes.compression;
  call.fields.compression = attributes.compression;
  file.has_header = true;
  return call.status();
}

// A fixed file whose first bytes are a relative header is in fact of the
// variable layout: its header decides (and the header check refuses a
// conflicting open).
bool looks_like_header(Call& call, const FileContext& file, std::uint64_t size) {
  // A file smaller than a header cannot start with one, and is not read at all.
  if (size < kHeaderSize) return false;
  const std::span<std::uint8_t> bytes = read_header(call, file.data_handle);
  // A failed read also answers false. If it has set the call's status, the check after the
  // branches in set_up_layout ends the open.
  if (bytes.empty()) return false;
  const std::span<const std::uint8_t, kHeaderSize> header{bytes.data(), kHeaderSize};
  return header_recognised(header) && header_attributes(header).organization == DRUV_ORG_RELATIVE;
}

// The layout of the physical file just opened or created.
FileStatus set_up_layout(Call& call, FileContext& file, bool created) {
  // A newly created file skips the seek and keeps size 0.
  std::uint64_t size = 0;
  if (!created) {
    const std::uint32_t result = physical_files().seek_end(file.data_handle, size);
    if (!call.fail(FileStatus::from_result(result))) return call.status();
  }
  const bool writable = call.progress.open_mode != DRUV_OPEN_INPUT;
  // The order of the tests matters: the header is probed only for a non-empty existing file whose
  // attributes do not already imply the variable layout. An existing but empty file falls to the
  // next branch and gets a new header like a created one, unless it is opened for input.
  if (!created && size > 0 && (variable_layout(file) || looks_like_header(call, file, size))) {
    if (!take_existing_header(call, file).successful()) return call.status();
  } else if (variable_layout(file) && writable) {
    if (!write_new_header(call, file).successful()) return call.status();
    file.has_header = true;
    // The header just written now counts as file content, so the end of file lies behind it.
    size = kHeaderSize;
  }
  if (!call.ok()) return call.status();
  // This is tested only after the header step, because an existing header can supply the record
  // lengths.
  if (file.max_record_length == 0) {
    (void)call.fail(status::kAttributeConflict);
    return call.status();
  }
  file.end_of_file = size;
  return call.status();
}

void set_up_relative_file(Call& call, FileContext& file, std::uint32_t room) {
  const bool line_feed_only = (call.fields.status_flags_21 & DRUV_SF21_LF_ONLY) != 0;
  // The state is built in place inside the file context, in the room that open() requested through
  // file_area_size before the context was created.
  RelativeFile& rel = *new (file.variable_area().data()) RelativeFile;
  rel.geometry = geometry_of(file, line_feed_only);
  file.data_start = rel.geometry.data_start;
  file.slot_length = rel.geometry.slot_size;
  // A file without any slots may end before its first slot, for example an empty one opened for
  // input with size 0. Raising the end keeps it from lying in front of data_start.
  if (file.end_of_file < file.data_start) file.end_of_file = file.data_start;
  // Devices, pipes and absent files keep the default buffer capacity.
  if (!file.is_device && !file.is_pipe && file.physical_present) {
    rel.buffer_capacity = buffer_capacity(room, rel.geometry.slot_size);
  }
}

}  // namespace

void RelativeOrganisation::open(Call& call) {
  if (open_variant_refused(call)) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  (void)open_checks_and_preparation(call);
  if (!call.ok()) return;
  const std::uint32_t room = buffer_room(call);
  // Both sizes must be added before the contexts are created, since the relative state is later
  // constructed inside them.
  call.progress.file_context_size += file_area_size(room);
  call.progress.open_context_size += open_area_size();
  (void)join_or_create_file_context(call);
  if (!call.ok()) return;
  FileContext& file = *call.file;
  // When the call joins an existing file context, its RelativeFile is already set up; constructing
  // it again would overwrite state shared with the other opens.
  if (!call.progress.joined) {
    bool created = false;
    (void)open_or_create_data_file(call, true, created);
    // An absent file skips the layout step but still gets its geometry below, from the attributes
    // in the file context.
    if (call.ok() && file.physical_present) (void)set_up_layout(call, file, created);
    if (!call.ok()) return;
    set_up_relative_file(call, file, room);
  }
  (void)register_open(call);
  if (!call.ok()) return;
  // Each open has its own cursor and key limit, even when the file context is shared.
  RelativeOpen& state = *new (call.open->variable_area().data()) RelativeOpen;
  state.max_relative_key = call.fields.max_relative_key;
  state.cursor = file.data_start;
  // With kPositioned the first READ NEXT examines the slot at the cursor itself; kOnRecord would
  // make it start one slot further and miss slot 1.
  state.cursor_state = CursorState::kPositioned;
}

}  // namespace druv::xfh::rel
