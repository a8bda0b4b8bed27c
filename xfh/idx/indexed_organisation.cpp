/*
 * Opens, closes and serves files of the indexed organisation. The first open of a file creates or
 * recognises the physical files and stores a pointer to a new IndexedFile in the FileContext's
 * variable area; later opens share that object, while each registered open holds its own key map.
 * Requests go through operate to operate_indexed, and the last close writes free items, data
 * buffer and header back while the handles are still open. Failures are gathered in the call
 * through fail, whose result tells a step whether to go on.
 */
#include "xfh/idx/indexed_organisation.h"

#include <algorithm>
#include <array>
#include <new>

#include "druv/filecontrol.h"
#include "xfh/close_common.h"
#include "xfh/file_header.h"
#include "xfh/idx/caller_keys.h"
#include "xfh/idx/free_space.h"
#include "xfh/idx/index_format.h"
#include "xfh/idx/layout_create.h"
#include "xfh/idx/layout_open.h"
#include "xfh/idx/op_state.h"
#include "xfh/open_common.h"
#include "xfh/physical_open.h"

namespace druv::xfh::idx {
namespace {

const FileStatus kIndexMissing = FileStatus::nine(43);

// The open's variable area: 16-bit words, the number of mapped keys, then
// the file key of each caller key.
constexpr std::uint32_t key_map_size(std::size_t keys) {
  // No keys still reserve one entry, so the area is at least 4 bytes; 3 keys take 2 * (1 + 3) = 8.
  return static_cast<std::uint32_t>(sizeof(std::uint16_t) * (1 + (keys == 0 ? 1 : keys)));
}

// Returns a reference so that callers can set the pointer in place. The area must be large enough
// for a pointer: open reserves the room, and indexed_file checks the size before coming here.
IndexedFile*& slot_of(FileContext& file) {
  return *std::launder(reinterpret_cast<IndexedFile**>(file.variable_area().data()));
}

bool read_only(const Call& call) { return call.progress.sharing.access == kAccessRead; }

CreateRequest create_request(const Call& call, std::vector<KeyDescription> keys) {
  const CallFields& f = call.fields;
  CreateRequest r;
  r.requested_format = f.file_format;
  r.max_record_length = f.max_record_length;
  r.min_record_length = f.min_record_length;
  r.variable = f.recording_mode == DRUV_RECORDING_VARIABLE;
  r.compression = f.compression;
  r.collation_id = f.collation_id;
  // Format 2 takes node size code 1 whatever the caller gave.
  r.node_size_code = f.file_format == 2 ? 1 : f.node_size_code;
  r.wide_pointers = (f.other_flags_17 & DRUV_OF17_8_BYTE_POINTERS) != 0;
  r.exclusive = call.progress.sharing.exclusive;
  // Asks for the update marker from the start when the file is held alone and may be written;
  // write_back clears it at the last close.
  r.marked = call.progress.sharing.exclusive && !read_only(call);
  r.ebcdic = (f.flags_5f & 0x80) != 0;
  r.keys = std::move(keys);
  if (f.collating_table != nullptr) r.collating_sequence = {f.collating_table, 256};
  return r;
}

FileStatus create_files(Call& call, FileContext& file, std::vector<KeyDescription> keys) {
  const CreateRequest request = create_request(call, std::move(keys));
  // Planning comes first because its geometry tells whether an index file is needed, and a request
  // that cannot be planned ends here, before an index file is made.
  const CreatedFile plan = plan_indexed_file(request);
  if (!call.fail(plan.status)) return call.status();
  if (!plan.file.geometry.single_file()) {
    if (call.progress.index_file_name().empty()) {
      (void)call.fail(kIndexMissing);
      return call.status();
    }
    StripeHandle index = kNoStripeHandle;
    (void)create_physical_file(call, call.progress.index_file_name(), index);
    if (!call.ok()) return call.status();
    file.index_handle = index;
  }
  PhysicalIndexStorage storage(file.data_handle, file.index_handle);
  CreatedFile created = create_indexed_file(request, storage);
  if (!call.fail(created.status)) return call.status();
  slot_of(file) = new (std::nothrow) IndexedFile(std::move(created.file));
  if (slot_of(file) == nullptr) (void)call.fail(FileStatus::nine(105));
  return call.status();
}

// Whether the data file begins with a header that says index and data
// share the file; formats 1 and 2 (no header) and empty files keep them apart.
bool shares_one_file(Call& call, FileContext& file) {
  // A file shorter than a header, or one whose header is not recognised, counts as two-file.
  // Failing to read the header gives the same answer, so the caller tests call.ok() before it
  // looks for an index file.
  std::uint64_t size = 0;
  if (physical_files().seek_end(file.data_handle, size) != 0 || size < kHeaderSize) return false;
  const std::span<std::uint8_t> bytes = read_header(call, file.data_handle);
  if (bytes.empty()) return false;
  const std::span<const std::uint8_t, kHeaderSize> header{bytes.data(), kHeaderSize};
  return header_recognised(header) && header_attributes(header).index_in_data;
}

FileStatus open_index_file(Call& call, FileContext& file) {
  if (shares_one_file(call, file)) return call.status();
  if (!call.ok()) return call.status();
  if (call.progress.index_file_name().empty()) {
    (void)call.fail(kIndexMissing);
    return call.status();
  }
  StripeHandle index = kNoStripeHandle;
  const FileStatus s = open_physical_file(call, call.progress.index_file_name(), index);
  // The status is replaced directly: a missing index is 9/043 here, not the plain missing-file
  // status.
  if (s == status::kFileMissing) call.fields.status = kIndexMissing;
  if (!call.ok()) return call.status();
  file.index_handle = index;
  return call.status();
}

FileStatus check_attributes(Call& call, const IndexedFile& f) {
  // Formats 0 to 2 hold no FileHeaderRecord that could be compared with the caller's attributes.
  if (f.fixed_slots() || f.format == 0) return call.status();
  HeaderAttributes a;
  a.organization = DRUV_ORG_INDEXED;
  a.compression = f.compression;
  a.index_in_data = f.geometry.single_file();
  a.file_format = f.format;
  a.recording_mode = f.variable ? DRUV_RECORDING_VARIABLE : DRUV_RECORDING_FIXED;
  a.max_record_length = f.max_record_length;
  // The stored value is compared, since f.min_record_length may have been raised to the furthest
  // key end.
  a.min_record_length = f.header.file.min_record_length;
  return compare_header(call, a);
}

FileStatus open_existing(Call& call, FileContext& file, const CallerKeys* caller) {
  if (!open_index_file(call, file).successful()) return call.status();
  PhysicalIndexStorage storage(file.data_handle, file.index_handle);
  OpenRequest request;
  request.collation_id = call.fields.collation_id;
  request.take_file_attributes = (call.fields.lock_flags_19 & DRUV_LF19_ACCEPT_ATTRIBUTES) != 0;
  request.max_record_length = call.fields.max_record_length;
  request.variable = call.fields.recording_mode == DRUV_RECORDING_VARIABLE;
  request.exclusive = call.progress.sharing.exclusive;
  request.recover_interrupted = true;
  RecognisedFile found = recognise_indexed_file(request, storage);
  if (!call.fail(found.status)) return call.status();
  // Attributes and keys are checked on the local result, so the context receives an IndexedFile
  // only after both agree. A null caller means no key definitions were given, and the keys are
  // then not compared.
  if (!check_attributes(call, found.file).successful()) return call.status();
  if (caller != nullptr) {
    const bool key_checking = (call.fields.flags_5f & 0x04) == 0;
    if (!call.fail(match_caller_keys(found.file, caller->keys, key_checking)))
      return call.status();
  }
  slot_of(file) = new (std::nothrow) IndexedFile(std::move(found.file));
  if (slot_of(file) == nullptr) (void)call.fail(FileStatus::nine(105));
  return call.status();
}

// Whether the index file of a two-file set is there (opened and closed again).
bool index_file_exists(const Call& call) {
  if (call.progress.index_file_name().empty()) return false;
  PhysicalOpen request;
  request.name = call.progress.index_file_name();
  request.access = kAccessRead;
  request.deny = kDenyNone;
  StripeHandle handle = kNoStripeHandle;
  // Any failure to open counts as absent, not just a missing file.
  if (physical_files().open_file(request, handle) != 0) return false;
  (void)physical_files().close_file(handle);
  return true;
}

// A data file that is missing while its index is there: 9/043, and a data
// file this open created in its place is removed again, so that the index
// is never replaced.
bool data_missing_beside_index(Call& call, bool created) {
  const bool two_file = create_format(call.fields.file_format) < 8;
  // One-file formats have no separate index to protect, and an open for OUTPUT is left alone.
  if (call.progress.open_mode == DRUV_OPEN_OUTPUT || !two_file) return false;
  const bool missing = created || call.status() == status::kFileMissing;
  if (!missing || !index_file_exists(call)) return false;
  call.fields.status = kIndexMissing;
  // The file is closed before it is deleted, and physical_present is cleared so that later steps
  // see a context without a file.
  if (created) {
    (void)close_physical_files(*call.file);
    call.file->physical_present = false;
    (void)physical_files().delete_file(call.progress.file_name());
  }
  return true;
}

void report(Call& call, FileContext& file, const IndexedFile& f) {
  file.file_format = reported_format(f.format);
  file.recording_mode = f.variable ? DRUV_RECORDING_VARIABLE : DRUV_RECORDING_FIXED;
  file.max_record_length = f.max_record_length;
  file.min_record_length = f.min_record_length;
  file.compression = f.compression;
  // Goes together with data_start() = 128; the other formats report no header and a data start of
  // 0, formats 8 and 9 because their header lies in an index node.
  file.has_header = f.format == 3 || f.format == 4;
  file.data_start = f.data_start();
  file.end_of_file = f.end_of_data;
  call.fields.file_format = file.file_format;
  call.fields.recording_mode = file.recording_mode;
  call.fields.max_record_length = static_cast<std::uint16_t>(f.max_record_length);
  call.fields.min_record_length = static_cast<std::uint16_t>(f.min_record_length);
  call.fields.compression = f.compression;
  // The caller gets the low 32 bits of the record count in this field.
  call.fields.relative_key = static_cast<std::uint32_t>(f.record_count);
}

// The data buffer for an open that holds the file alone.
void set_up_data_buffer(const Call& call, IndexedFile& f) {
  if (f.geometry.single_file() || !call.progress.sharing.exclusive || call.file->is_device) return;
  // Variable files pass 0, so no window is refused as too small for them. A fixed file whose slot
  // exceeds the window gets no buffer, and its accesses go straight to the physical file.
  const std::uint64_t slot = f.variable ? 0 : f.slot_bytes(f.fixed_body());
  const std::uint32_t size = data_buffer_size(call.fields.data_buffer_code, slot);
  if (size == 0) return;
  f.data_buffer.bytes.assign(size, 0);
  f.data_buffer.write_through = (call.fields.config_flags_5d & DRUV_CF5D_WRITE_THROUGH) != 0;
}

// Shared files whose record locks are bytes beyond the data (none of the
// lock-type bits 0x80, 0x20, 0x0C of config_flags_5b) keep their data below 2^30.
void limit_shared_data(const Call& call, IndexedFile& f) {
  // Exclusive opens and pointer widths other than 4 keep their limit. For the rest the smaller
  // limit wins, so the largest data offset is at most 2^30 - 1 = 1073741823.
  if (call.progress.sharing.exclusive || f.geometry.pointer_width != 4) return;
  if ((call.fields.config_flags_5b & 0xAC) != 0) return;
  f.largest_data_offset = std::min<std::uint64_t>(f.largest_data_offset, (std::uint64_t{1} << 30) - 1);
}

// Writes back the cached free items, the data buffer and, when marked or
// changed, the header with the marker cleared.
FileStatus write_back(FileContext& file, IndexedFile& f) {
  PhysicalIndexStorage physical(file.data_handle, file.index_handle);
  BufferedIndexStorage storage(physical, f.data_buffer);
  FreeSpace space(f, storage);
  // The order matters: flushing the free items may write through the data buffer and change list
  // heads, so the buffer follows and the header, which stores those heads, comes last. The later
  // steps run even when an earlier one fails.
  FileStatus s = space.flush();
  s.keep_first(storage.flush());
  if (f.update_marker != 0 || space.header_changed()) {
    f.update_marker = 0;
    f.header_dirty = false;
    s.keep_first(write_header(f, storage));
  }
  return s;
}

const OrganisationRegistration registration(DRUV_ORG_INDEXED, indexed_organisation());

}  // namespace

// Made on first use, so the registration object above can call it during static initialisation
// whatever the order. The object is not deleted, so it stays usable during static destruction.
IndexedOrganisation& indexed_organisation() {
  static IndexedOrganisation* org = new IndexedOrganisation;
  return *org;
}

IndexedFile* indexed_file(FileContext& file) {
  // Another organisation's variable area need not hold this pointer, so both tests come before the
  // area is read. The result is also null for an absent OPTIONAL file, which has no IndexedFile.
  if (file.organization != DRUV_ORG_INDEXED || file.variable_size < sizeof(IndexedFile*))
    return nullptr;
  return slot_of(file);
}

void IndexedOrganisation::open(Call& call) {
  // Of the special family only the exclusive open is served.
  if (call.op.original.family == DRUV_OP_FAMILY_SPECIAL &&
      call.op.original.code != DRUV_SP_OPEN_EXCLUSIVE) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  CallerKeys caller;
  const bool have_keys = call.fields.key_definitions != nullptr;
  if (have_keys) {
    caller = read_caller_keys(call.fields.key_definitions);
    if (!call.fail(caller.status)) return;
  }
  // Format 14 is treated as 4 from here on, so the checks below already see 4.
  if (call.fields.file_format == 14) call.fields.file_format = 4;
  (void)open_checks_and_preparation(call);
  if (!call.ok()) return;
  // The sizes must be complete before the contexts are made, because the pointer and the key map
  // are later written into this room.
  call.progress.file_context_size += sizeof(IndexedFile*);
  call.progress.open_context_size += key_map_size(caller.keys.size());
  call.progress.open_context_size += indexed_open_area_size();  // last in the area
  (void)join_or_create_file_context(call);
  if (!call.ok()) return;
  FileContext& file = *call.file;
  if (!call.progress.joined) {
    // Cleared before a later step can fail, so that release_file finds null and not leftover bytes
    // after an open that stops early.
    slot_of(file) = nullptr;
    bool created = false;
    (void)open_or_create_data_file(call, have_keys && !caller.keys.empty(), created);
    // Runs before the call.ok() test because it looks for the missing-file status and may replace
    // it.
    if (data_missing_beside_index(call, created)) return;
    if (!call.ok()) return;
    if (!file.physical_present) {
      // An OPTIONAL file that is not there, opened for input ("05"): the
      // open stands, and its reads find nothing (answer_absent_file).
      (void)register_open(call);
      return;
    }
    if (created) {
      (void)create_files(call, file, caller.keys);
    } else {
      (void)open_existing(call, file, have_keys ? &caller : nullptr);
    }
    if (!call.ok()) return;
  }
  IndexedFile* f = indexed_file(file);
  if (f == nullptr) return;
  // Buffer and limit belong to the shared IndexedFile, so the first open sets them; an open that
  // joins has just its keys matched against the file.
  if (!call.progress.joined) {
    set_up_data_buffer(call, *f);
    limit_shared_data(call, *f);
  } else if (have_keys) {
    const bool key_checking = (call.fields.flags_5f & 0x04) == 0;
    if (!call.fail(match_caller_keys(*f, caller.keys, key_checking))) return;
  }
  // Recovery comes before report, so the caller is given the counts and ends as recovery leaves
  // them.
  if (!call.progress.joined && !call.fail(recover_interrupted_update(call, *f))) return;
  report(call, file, *f);
  if (!register_open(call).successful() || call.open == nullptr) return;
  // Each open gets a copy because f->key_map belongs to the shared file and a later open may bring
  // other keys. A key_map of {0, 2} is stored as the words 2, 0, 2. It must not have more entries
  // than the caller's keys, from which the area was sized.
  std::uint16_t* map = reinterpret_cast<std::uint16_t*>(call.open->variable_area().data());
  map[0] = have_keys ? static_cast<std::uint16_t>(f->key_map.size()) : 0;
  for (std::size_t k = 0; k < map[0]; ++k) map[1 + k] = f->key_map[k];
  after_indexed_open(call, *f);
}

// Without a map the number passes unchanged. With the words 2, 0, 2, key 1 becomes 2, and key 2,
// past the end of the map, gives 0xFFFF.
std::uint16_t file_key_number(OpenContext& open, std::uint16_t key) {
  if (open.variable_size < key_map_size(0)) return key;
  const std::uint16_t* map = reinterpret_cast<const std::uint16_t*>(open.variable_area().data());
  if (map[0] == 0) return key;
  return key < map[0] ? map[1 + key] : 0xFFFF;
}

void IndexedOrganisation::close(Call& call) {
  if (call.op.function == FunctionClass::kCloseReel) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  // Write-back belongs to the last open and needs the handles, so it runs before close_common,
  // while open_count is still 1. Its failure is kept in first and given to the call afterwards, so
  // the close is carried out either way.
  FileStatus first = status::kOk;
  if (call.file != nullptr && call.file->open_count == 1 && call.file->physical_present) {
    if (IndexedFile* f = indexed_file(*call.file)) {
      first = before_indexed_close(call, *f, call.op.function == FunctionClass::kCloseOther);
      first.keep_first(write_back(*call.file, *f));
    }
  }
  (void)close_common(call);
  (void)call.fail(first);
}

// Writes just the changed part of the window; cached free items and the header wait for
// write_back. Without a file or an IndexedFile there is nothing to write, which counts as success.
FileStatus IndexedOrganisation::write_data_buffer(Call& call) {
  if (call.file == nullptr || !call.file->physical_present) return status::kOk;
  IndexedFile* f = indexed_file(*call.file);
  if (f == nullptr) return status::kOk;
  PhysicalIndexStorage physical(call.file->data_handle, call.file->index_handle);
  return BufferedIndexStorage(physical, f->data_buffer).flush();
}

namespace {

// The requests on an OPTIONAL input file that is not there: reads in order
// are at the end, reads by key and START find no record.
void answer_absent_file(Call& call) {
  switch (call.op.function) {
    case FunctionClass::kReadNext:
    case FunctionClass::kReadPrevious:
    case FunctionClass::kPositionalNext:
    case FunctionClass::kPositionalPrevious:
    case FunctionClass::kPositionalFirst:
    case FunctionClass::kPositionalLast:
      (void)call.fail(status::kEndOfFile);
      return;
    // The answer depends on the form of START: end of file when the call carries a legacy
    // position, not found otherwise.
    case FunctionClass::kStart:
      (void)call.fail(call.op.legacy_position != LegacyPosition::kNone ? status::kEndOfFile
                                                                       : status::kNotFound);
      return;
    case FunctionClass::kReadRandom:
    case FunctionClass::kReadByAddress:
      (void)call.fail(status::kNotFound);
      return;
    // With no file there is nothing to unlock, so these return without setting a status.
    case FunctionClass::kUnlockAll:
    case FunctionClass::kReleaseCurrentLock:
      return;
    default:
      (void)call.fail(status::kUnsupported);
      return;
  }
}

}  // namespace

void IndexedOrganisation::operate(Call& call) {
  IndexedFile* f = call.file != nullptr ? indexed_file(*call.file) : nullptr;
  // A null f has two meanings: an absent OPTIONAL file, answered here, or a context that holds no
  // IndexedFile for another reason, refused below.
  if (f == nullptr && call.file != nullptr && !call.file->physical_present) {
    answer_absent_file(call);
    return;
  }
  if (f == nullptr) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  operate_indexed(call, *f);
}

void IndexedOrganisation::release_open(OpenContext& open) { release_indexed_open(open); }

void IndexedOrganisation::release_file(FileContext& file) {
  // Clearing the slot after the delete makes a second call harmless, and a file whose open never
  // built an IndexedFile is skipped.
  if (IndexedFile* f = indexed_file(file)) {
    delete f;
    slot_of(file) = nullptr;
  }
}

}  // namespace druv::xfh::idx
