/*
 * Carries an OPEN from its first checks to a registered open, or back to nothing. The checks fix
 * the open mode, sharing decision and names in call.progress; the next step joins a file context
 * already in the core's list or creates one; registration then allocates the open context, gives
 * it a handle and counts it on the file. Each step records in call.progress what it has made, and
 * undo_failed_open reads those marks to take back exactly that much. Joining and registration do
 * nothing if the call has already failed.
 */
#include "xfh/open_common.h"

#include <cstring>

#include "druv/filecontrol.h"
#include "xfh/core_state.h"
#include "xfh/file_names.h"
#include "xfh/locking.h"
#include "xfh/organisation.h"
#include "xfh/physical_open.h"

namespace druv::xfh {
namespace {

constexpr std::uint8_t kWorkFileFormat = 14;
constexpr std::uint8_t kFixedSlotFormat2 = 2;

SharingInputs sharing_inputs(const Call& call) {
  const CallFields& f = call.fields;
  SharingInputs in;
  in.open_mode = call.progress.open_mode;
  in.organization = f.organization;
  in.file_format = f.file_format;
  in.exclusive_io_open = call.progress.exclusive_io_open;
  in.lock_flags_18 = f.lock_flags_18;
  in.lock_flags_19 = f.lock_flags_19;
  in.open_flags_16 = f.open_flags_16;
  in.config_flags_5b = f.config_flags_5b;
  in.flags_5c = f.flags_5c;
  return in;
}

// The in-memory flag is tested first, so it wins over the work file format when both are given.
OpenKind open_kind(const CallFields& f) {
  if ((f.flags_5e & DRUV_F5E_IN_MEMORY) != 0) return OpenKind::kInMemory;
  if (f.file_format == kWorkFileFormat) return OpenKind::kWorkFile;
  return OpenKind::kOrdinary;
}

bool copy_names(Call& call) {
  CallFields& f = call.fields;
  OpenProgress& p = call.progress;
  // Cleared up front because the index name is copied for indexed files alone; other organisations
  // keep an empty one.
  std::memset(p.index_name, 0, sizeof p.index_name);
  auto name = copy_file_name(f.name, f.name_length, p.name);
  if (!name) return false;
  p.name_length = *name;
  if (f.organization == DRUV_ORG_INDEXED) {
    auto index = copy_file_name(f.index_name, f.index_name_length, p.index_name);
    if (!index) return false;
    p.index_name_length = *index;
  }
  return true;
}

// Options taken from FileControl by every open, joined or not.
void set_up_every_open(const Call& call, FileContext& file) {
  // The file context is shared, so when an open joins, its options replace those of the earlier
  // opens for all of them.
  const CallFields& f = call.fields;
  file.position_by_number = (f.flags_5c & DRUV_F5C_POSITION_BY_NUMBER) != 0;
  file.lock_owner_id = f.lock_owner_id;
  file.write_through = (f.config_flags_5d & DRUV_CF5D_WRITE_THROUGH) != 0;
  file.relaxed_min_check = (f.flags_5f & 0x08) != 0;
  file.skip_locked = (f.lock_flags_18 & DRUV_LF18_SKIP_LOCKED) != 0;
  file.read_semaphore = (f.open_flags_16 & DRUV_OF16_READ_SEMAPHORE_OFF) == 0;
  file.node_size_code = f.file_format == kFixedSlotFormat2 ? 1 : f.node_size_code;
}

// Runs for the open that creates the context and not for a joining one, whose attributes are
// compared with these values instead.
void set_up_new_file(const Call& call, FileContext& file) {
  const CallFields& f = call.fields;
  const OpenProgress& p = call.progress;
  file.organization = f.organization;
  file.file_format = f.file_format;
  file.recording_mode = f.recording_mode;
  file.compression = f.compression;
  file.max_record_length = f.max_record_length;
  file.min_record_length = f.min_record_length;
  file.slot_length = f.max_record_length;
  file.collation_id = f.collation_id;
  file.open_kind = open_kind(f);
  file.exclusive = p.sharing.exclusive;
  file.lock_scheme = p.sharing.scheme;
  file.multiple_unit = (f.lock_flags_19 & DRUV_LF19_MULTIPLE_UNIT) != 0;
  file.name_length = p.name_length;
  std::memcpy(file.name, p.name, sizeof file.name);
  file.index_name_length = p.index_name_length;
  std::memcpy(file.index_name, p.index_name, sizeof file.index_name);
}

bool same_name(const FileContext& file, std::string_view name) { return file.file_name() == name; }

FileContext* find_open_file(const Call& call) {
  const std::string_view name = call.progress.file_name();
  const bool want_multiple_unit = (call.fields.lock_flags_19 & DRUV_LF19_MULTIPLE_UNIT) != 0;
  for (FileContext* file = core().files.head(); file != nullptr; file = file->next) {
    if (file->open_count == 0 || file->is_device) continue;
    // Two multiple-unit opens of the same name do not share a context; a multiple-unit open can
    // still join one that is not.
    if (want_multiple_unit && file->multiple_unit) continue;
    if (same_name(*file, name)) return file;
  }
  return nullptr;
}

// Finds an open of this file that takes no part in locking. Such an open would not notice
// another's record locks, so joining_checks refuses any open but INPUT beside it.
bool has_open_without_locks(const FileContext& file) {
  for (const OpenContext* open = core().opens.head(); open != nullptr; open = open->next) {
    if (open->file == &file && open->sharing.lock_type == kLockTypeNone) return true;
  }
  return false;
}

void report_file_attributes(CallFields& f, const FileContext& file) {
  f.max_record_length = static_cast<std::uint16_t>(file.max_record_length);
  f.min_record_length = static_cast<std::uint16_t>(file.min_record_length);
  f.recording_mode = file.recording_mode;
  f.compression = file.compression;
  f.file_format = file.file_format;
}

FileStatus joining_checks(Call& call, FileContext& file) {
  CallFields& f = call.fields;
  const bool input = call.progress.open_mode == DRUV_OPEN_INPUT;
  // Exclusiveness counts from either side: the new open may want the file alone, or the context
  // may already be held that way.
  if (call.progress.sharing.exclusive || file.exclusive ||
      (!input && has_open_without_locks(file))) {
    (void)call.fail(status::kFileLocked);
    return call.status();
  }
  if (f.collation_id != file.collation_id) {
    // The caller receives the file's collation id together with the failure, so it can see which
    // one the file uses.
    f.collation_id = file.collation_id;
    (void)call.fail(status::kCollationMismatch);
    return call.status();
  }
  if ((f.lock_flags_19 & DRUV_LF19_ACCEPT_ATTRIBUTES) == 0) {
    // A file recorded as variable accepts either mode from the caller. The length check runs one
    // way: against a file maximum of 100, a call with 120 passes and one with 80 is refused.
    const bool mode_differs =
        f.recording_mode != file.recording_mode && file.recording_mode != DRUV_RECORDING_VARIABLE;
    if (mode_differs || f.max_record_length < file.max_record_length) {
      (void)call.fail(status::kAttributeConflict);
      return call.status();
    }
  }
  // Done after the checks above, which need the caller's own values; from here on the caller sees
  // the file's.
  report_file_attributes(f, file);
  if (!file.physical_present) {
    const bool optional = (f.lock_flags_19 & DRUV_LF19_OPTIONAL) != 0;
    // The shared context can stand for a file that does not exist on disk. An INPUT open marked
    // optional may join it with a noted status; others fail.
    if (input && optional) {
      call.note(status::kOptionalCreated);
    } else {
      (void)call.fail(status::kFileMissing);
    }
  }
  return call.status();
}

FileStatus create_file_context(Call& call) {
  OpenProgress& p = call.progress;
  // The organisation may have asked for a larger context; what exceeds the fixed part is passed as
  // the variable size, and a smaller request counts as 0 rather than wrapping.
  const std::uint32_t variable =
      p.file_context_size > kFileContextFixedSize ? p.file_context_size - kFileContextFixedSize : 0;
  FileContext* file = allocate_file_context(variable);
  if (file == nullptr) {
    (void)call.fail(status::kNoMemory);
    return call.status();
  }
  set_up_new_file(call, *file);
  set_up_every_open(call, *file);
  core().files.push_front(file);
  // Set as soon as the context is in the list, so that a later failure unlinks and frees it.
  p.created_file_context = true;
  call.file = file;
  return call.status();
}

}  // namespace

FileStatus open_checks_and_preparation(Call& call) {
  CallFields& f = call.fields;
  OpenProgress& p = call.progress;
  // Tested before the fields below are reset, since a second OPEN must not wipe the handle of the
  // open still in use.
  if (call.is_open()) {
    (void)call.fail(status::kAlreadyOpen);
    return call.status();
  }
  f.open_mode = DRUV_OPEN_CLOSED;
  f.file_handle = 0;
  p.legacy = call.op.original.family == DRUV_OP_FAMILY_LEGACY;
  p.open_context_size = kOpenContextFixedSize;
  if (p.legacy || (f.flags_59 & 0x80) != 0) f.lock_flags_19 |= DRUV_LF19_ACCEPT_ATTRIBUTES;

  if (call.op.fa_code > DRUV_OP_OPEN_EXTEND) {
    (void)call.fail(status::kUnsupported);
    return call.status();
  }
  if ((f.flags_5e & DRUV_F5E_CLOSED_WITH_LOCK) != 0) {
    (void)call.fail(status::kClosedWithLock);
    return call.status();
  }
  p.open_mode = call.op.fa_code;
  // Has to follow the assignment of open_mode, which sharing_inputs reads from call.progress.
  p.sharing = decide_sharing(sharing_inputs(call));
  p.kind = open_kind(f);
  if ((f.flags_5c & DRUV_F5C_IN_PROCESS_LOCKING) != 0 &&
      !call.fail(locking().open_in_process_mode(call))) {
    return call.status();
  }
  if (!copy_names(call)) (void)call.fail(status::kBadName);
  return call.status();
}

FileStatus join_or_create_file_context(Call& call) {
  if (!call.ok()) return call.status();
  const CallFields& f = call.fields;
  // Without one of these two flags each OPEN gets its own context, even for a name already open.
  // Device names are never joined.
  const bool joinable =
      ((f.config_flags_5b & 0x10) != 0 || (f.flags_5c & DRUV_F5C_IN_PROCESS_LOCKING) != 0) &&
      !is_device_name(call.progress.file_name());
  FileContext* file = joinable ? find_open_file(call) : nullptr;
  if (file == nullptr) return create_file_context(call);
  // Refused before call.file is set, so the undo step finds no file and leaves the other opens'
  // context alone.
  if (file->organization != f.organization) {
    (void)call.fail(status::kAttributeConflict);
    return call.status();
  }
  call.file = file;
  call.progress.joined = true;
  set_up_every_open(call, *file);
  return joining_checks(call, *file);
}

OpenContext* prepare_open_context(Call& call) {
  OpenProgress& p = call.progress;
  // May be called more than once in an OPEN: the first call allocates and later ones return the
  // same context. Keeping it in call.progress lets the undo step free it if registration is never
  // reached.
  if (p.open_context != nullptr) return p.open_context;
  const std::uint32_t variable =
      p.open_context_size > kOpenContextFixedSize ? p.open_context_size - kOpenContextFixedSize : 0;
  p.open_context = allocate_open_context(variable);
  if (p.open_context == nullptr) (void)call.fail(status::kNoMemory);
  return p.open_context;
}

FileStatus register_open(Call& call) {
  if (!call.ok()) return call.status();
  OpenProgress& p = call.progress;
  CallFields& f = call.fields;
  FileContext& file = *call.file;
  OpenContext* open = prepare_open_context(call);
  if (open == nullptr) return call.status();
  FileHandleBytes handle;
  // The last step that can fail. The list insertion and open_count come after it, so a failure
  // here leaves nothing to reverse but the unregistered context.
  if (!core().table.register_open(open, handle)) {
    (void)call.fail(status::kNoMemory);
    return call.status();
  }
  open->file = &file;
  open->handle = handle;
  open->open_mode = p.open_mode;
  open->access_mode = f.access_mode;
  open->legacy_open = p.legacy;
  open->sharing = p.sharing;
  open->lock_owner_id = f.lock_owner_id;
  // Bit 0x04 overrides bit 0x02: 0x02 alone turns the trace on, 0x06 leaves it off.
  open->trace = (f.flags_59 & 0x02) != 0 && (f.flags_59 & 0x04) == 0;
  open->position = file.data_start;
  open->record_address = kNoRecordAddress;
  core().opens.push_front(open);
  ++file.open_count;
  p.registered = true;

  call.open = open;
  f.file_handle = handle.native();
  f.open_mode = p.open_mode;
  f.organization = file.organization;
  // The caller's lock bits are replaced by those the sharing decision settled on.
  f.lock_flags_18 = p.sharing.lock_switches;
  report_file_attributes(f, file);
  CoreState& c = core();
  c.current_open = open;
  c.current_file = &file;
  c.current_handle = f.file_handle;
  return call.status();
}

void undo_failed_open(Call& call) {
  OpenProgress& p = call.progress;
  // A registered open is complete and in the core's lists, so it is not undone here.
  if (p.registered) return;
  FileContext* file = call.file;
  Organisation& org =
      organisation_for(file != nullptr ? file->organization : call.fields.organization);
  if (p.open_context != nullptr) {
    // The organisation gives up what it keeps for the open while the context still exists; freeing
    // first would leave it a dangling reference.
    org.release_open(*p.open_context);
    free_open_context(p.open_context);
    p.open_context = nullptr;
  }
  // A joined context belongs to other opens too, so it is taken down only by the OPEN that created
  // it.
  if (p.created_file_context && file != nullptr) {
    if (p.physical_opened && file->physical_present) {
      (void)close_physical_files(*file);
      // Needs call.file still in place, which is why the call's pointers are cleared at the very
      // end.
      locking().close_lock_file(call);
    }
    org.release_file(*file);
    // The list link is a member of the context, so it must leave the list before its memory goes.
    core().files.unlink(file);
    free_file_context(file);
    p.created_file_context = false;
  }
  call.file = nullptr;
  call.open = nullptr;
  call.fields.open_mode = DRUV_OPEN_CLOSED;
  call.fields.file_handle = 0;
}

}  // namespace druv::xfh
