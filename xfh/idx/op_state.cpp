// What the indexed record operations share (op_state.h): the per-file and
// per-open state, the header refresh and the marker, and the dispatch of
// the function classes to the operations (op_ops.h).
#include "xfh/idx/op_state.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "druv/filecontrol.h"
#include "xfh/idx/indexed_organisation.h"
#include "xfh/idx/op_ops.h"
#include "xfh/idx/special_ops.h"
#include "xfh/lock/record_locks.h"

namespace druv::xfh::idx {
namespace {

using F = FunctionClass;

// The pointer to the OpenState is the last word of the open's variable
// area (the organisation's key map comes before it).
bool has_state_slot(const OpenContext& open) { return open.variable_size >= sizeof(OpenState*); }

// Needs has_state_slot() to hold, or the subtraction would wrap. With 8-byte pointers and a
// variable_size of 40, the word takes bytes 32 to 39.
std::byte* state_word(OpenContext& open) {
  return open.variable_area().data() + open.variable_size - sizeof(OpenState*);
}
OpenState* load_state(OpenContext& open) {
  OpenState* state = nullptr;
  // Copied bytewise, as the word need not be aligned for a pointer.
  std::memcpy(&state, state_word(open), sizeof state);
  return state;
}
void store_state(OpenContext& open, OpenState* state) {
  std::memcpy(state_word(open), &state, sizeof state);
}

// Makes the state on first use and leaves it in the open until release_indexed_open(). Null means
// no slot or no memory; after a failed allocation the word stays null and the next call tries
// again.
OpenState* open_state(Call& call) {
  if (call.open == nullptr || !has_state_slot(*call.open)) return nullptr;
  OpenState* state = load_state(*call.open);
  if (state == nullptr) {
    state = new (std::nothrow) OpenState;
    store_state(*call.open, state);
  }
  return state;
}

void release_by_position(IndexedCall& ic) { release_one(ic.call, ic.state.record); }

}  // namespace

// An open of any other format still succeeds, and only the operations on it answer kUnsupported;
// recovery reports such a file as corrupt.
bool operations_supported(const IndexedFile& f) {
  return f.format == 3 || f.format == 4 || f.format == 8;
}

OpFile* operations_of(Call& call, IndexedFile& f) {
  // The trees are built once and kept with the file, so the options taken from the first call hold
  // for later ones.
  if (f.operations) return f.operations.get();
  auto ops = std::make_shared<OpFile>(f, call.file->data_handle, call.file->index_handle);
  KeyTreesOptions options;
  if (f.collating_sequence.size() == ops->collating.size()) {
    std::copy(f.collating_sequence.begin(), f.collating_sequence.end(), ops->collating.begin());
    // Points into the OpFile itself, which outlives the options; moving the shared pointer below
    // does not move the object.
    options.collation.collating_sequence = &ops->collating;
  }
  options.collation.collation_id = f.collation_id;
  if ((call.fields.flags_5f & 0x80) != 0) options.collation.character_set = CharacterSet::kEbcdic;
  // The top bit of the access mode is masked off first: 0x81 gives 1 and counts as sequential,
  // 0x82 gives 2 and does not.
  options.sequential_access = (call.fields.access_mode & 0x7F) < 2;
  // A file that is not held exclusively has to be written through, since other processes read the
  // nodes from the file.
  options.write_through =
      !f.exclusive || (call.fields.config_flags_5d & DRUV_CF5D_WRITE_THROUGH) != 0;
  options.index_cache_count = call.fields.index_cache_count;
  if (FileStatus s = ops->trees.open(f.keys, options); s != status::kOk) {
    (void)call.fail(s);
    return nullptr;
  }
  // Stored only after the trees have opened, so a failure leaves nothing half made. A null result
  // means that the call already carries the status.
  f.operations = std::move(ops);
  return f.operations.get();
}

std::size_t IndexedCall::prime() const {
  for (std::size_t k = 0; k < file.keys.size(); ++k)
    if (file.keys[k].is_prime()) return k;
  return 0;
}

bool IndexedCall::readable() const {
  return call.open->open_mode == DRUV_OPEN_INPUT || call.open->open_mode == DRUV_OPEN_IO;
}
bool IndexedCall::writable() const { return call.open->open_mode != DRUV_OPEN_INPUT; }
bool IndexedCall::io() const { return call.open->open_mode == DRUV_OPEN_IO; }

// The result has key_length bytes in every case. A record too short for the furthest key part
// gives all zeros, not a partial key: with a furthest end of 20, a record of 18 bytes yields only
// zeros.
std::vector<std::uint8_t> IndexedCall::key_value(std::size_t key,
                                                 std::span<const std::uint8_t> record) const {
  const KeyFormat& k = format(key);
  std::vector<std::uint8_t> value(k.key_length, 0);
  if (record.size() >= file.keys[key].furthest_end()) k.extract(record, value);
  return value;
}

std::span<const std::uint8_t> IndexedCall::caller_record() const {
  const std::uint32_t length = file.variable ? call.fields.record_length : file.max_record_length;
  // The caller's length is capped, so 120 given for a maximum of 100 yields 100 bytes.
  // Fixed-length files ignore the given length.
  return {call.fields.record_area, std::min<std::uint32_t>(length, file.max_record_length)};
}

FileStatus IndexedCall::key_of_reference(std::size_t& key) const {
  // With a single key the caller's key number is not looked at.
  if (key_count() == 1) {
    key = 0;
    return status::kOk;
  }
  key = file_key_number(*call.open, call.fields.key_of_reference);
  return key < key_count() ? status::kOk : status::kAttributeConflict;
}

FileStatus IndexedCall::refresh() {
  if (!shared()) return status::kOk;
  std::array<std::uint8_t, kIndexHeaderSize> bytes{};
  if (FileStatus s = ops.physical.read(FileRole::kIndex, 0, bytes); s != status::kOk) return s;
  const IndexHeader h = decode_index_header(bytes);
  // The same counter and the same ends mean that no other process has changed the file, so the
  // cached nodes and free lists stay in use.
  if (h.file.update_counter == file.update_counter && h.end_of_data == file.end_of_data &&
      h.end_of_index == file.end_of_index)
    return status::kOk;
  // A marker still set in the stored header tells of a change begun and not completed, so its
  // contents are not taken over.
  if (h.file.update_marker != 0) return status::kCorruptIndex;
  file.update_counter = h.file.update_counter;
  file.user_counter = h.file.user_counter;
  file.record_count = h.file.record_count;
  file.end_of_index = h.end_of_index;
  file.end_of_data = h.end_of_data;
  file.free_data_head = h.free_data;
  file.free_node_head = h.free_nodes;
  // The cached free items belong to the old list heads; using them could hand out space that
  // another process has already taken.
  file.free_data_cache.count = 0;
  file.free_node_cache.count = 0;
  file.free_table_loaded = false;
  return ops.trees.other_process_changed();
}

FileStatus IndexedCall::begin_change() {
  if (FileStatus s = refresh(); s != status::kOk) return s;
  // An exclusive file is marked once, at its first change, and end_change() leaves that marker
  // standing. Shared files are marked per operation by mark() instead.
  if (shared() || file.update_marker != 0) return status::kOk;
  file.update_marker = 1;
  return write_header(file, ops.storage);
}

// Stores what recover_interrupted_update() needs to finish the operation at a later open, so it
// has to reach the file before the change it describes.
FileStatus IndexedCall::mark(std::uint16_t marker, std::uint64_t record, std::uint64_t previous) {
  if (!shared()) return status::kOk;
  file.update_marker = marker;
  file.header.changing_record = record;
  file.header.previous_position = previous;
  return write_header(file, ops.storage);
}

FileStatus IndexedCall::end_change() {
  if (!shared()) return status::kOk;
  // Nodes and free space go out before the marker is cleared. In the other order, an interruption
  // between the two would leave a header that calls the change complete while entries are absent.
  FileStatus s = ops.trees.flush();
  s.keep_first(space.flush());
  file.update_marker = 0;
  file.header.changing_record = 0;
  file.header.previous_position = 0;
  file.header_dirty = false;
  s.keep_first(write_header(file, ops.storage));
  return s;
}

// Offsets past the data, failed reads and undecodable headers all give kInvalid, which callers
// treat as neither a user record nor a deleted slot.
record::RecordType IndexedCall::slot_type(std::uint64_t offset) {
  std::vector<std::uint8_t> bytes(file.slots.header_width);
  if (bytes.empty() || offset >= file.end_of_data ||
      ops.storage.read(FileRole::kData, offset, bytes) != status::kOk)
    return record::RecordType::kInvalid;
  const auto decoded = record::decode_record_header(bytes, bytes.size());
  return decoded ? decoded->type : record::RecordType::kInvalid;
}

void IndexedCall::deliver(const StoredRecord& record) {
  const std::size_t n = std::min<std::size_t>(record.data.size(), file.max_record_length);
  // An empty record is skipped, as its data pointer may be null, which memcpy does not allow even
  // for length 0.
  if (n > 0) std::memcpy(call.fields.record_area, record.data.data(), n);
  call.fields.record_length = static_cast<std::uint16_t>(n);
}

std::uint32_t indexed_open_area_size() { return sizeof(OpenState*); }

void release_indexed_open(OpenContext& open) {
  if (!has_state_slot(open)) return;
  delete load_state(open);
  // Clearing the word makes a second release harmless, since deleting null does nothing.
  store_state(open, nullptr);
}

void after_indexed_open(Call& call, IndexedFile& file) {
  OpenState* state = open_state(call);
  if (state == nullptr) {
    (void)call.fail(status::kNoMemory);
    return;
  }
  if (!operations_supported(file)) return;
  OpFile* ops = operations_of(call, file);
  if (ops == nullptr) return;
  IndexedCall ic(call, file, *ops, *state);
  ic.state.key = ic.prime();
  // A file just created has no entries, so kEmpty lets sequential reads report the end without a
  // search.
  if (call.progress.open_mode == DRUV_OPEN_OUTPUT || call.status() == status::kOptionalCreated) {
    ic.state.state = PositionState::kEmpty;
    return;
  }
  if (call.progress.open_mode == DRUV_OPEN_EXTEND) position_for_extend(ic);
}

FileStatus before_indexed_close(Call& call, IndexedFile& file, bool discard) {
  (void)call;
  // Without operations no tree was ever opened, so there is nothing to write or drop.
  if (!file.operations) return status::kOk;
  if (discard) {
    file.operations->trees.discard();
    return status::kOk;
  }
  return file.operations->trees.flush();
}

void operate_indexed(Call& call, IndexedFile& file) {
  OpenState* state = open_state(call);
  if (state == nullptr) {
    (void)call.fail(status::kNoMemory);
    return;
  }
  if (!operations_supported(file)) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  OpFile* ops = operations_of(call, file);
  if (ops == nullptr) return;
  ops->trees.begin_call();
  IndexedCall ic(call, file, *ops, *state);
  // Both flags speak of the call just before, so they are saved and cleared ahead of the dispatch.
  // Any operation that does not set them again thereby ends the sequence.
  const bool was_next = state->last_was_next;
  const bool was_valid = state->read_valid;
  state->last_was_next = false;
  state->read_valid = false;
  switch (call.op.function) {
    case F::kWrite:
      write_indexed(ic);
      break;
    case F::kRewrite:
      rewrite_indexed(ic, was_valid);
      break;
    case F::kDelete:
      delete_indexed(ic, was_valid);
      break;
    case F::kReadNext:
      read_next_indexed(ic, true, was_next);
      break;
    case F::kReadPrevious:
      read_next_indexed(ic, false, was_next);
      break;
    case F::kReadRandom:
      read_random_indexed(ic);
      break;
    case F::kStart:
      start_indexed(ic);
      break;
    case F::kReadByAddress:
      read_by_address_indexed(ic);
      break;
    case F::kGetRecordAddress:
      get_record_address_indexed(ic);
      // Asking for the address does not break the sequence: READ NEXT, this call and then REWRITE
      // still counts as a rewrite after a valid read.
      state->last_was_next = was_next;
      state->read_valid = was_valid;
      break;
    case F::kUnlockAll:
      (void)release_all(call);
      break;
    case F::kSpecial:
      special_indexed(ic);
      break;
    case F::kLegacyIndexed:
      legacy_indexed(ic);
      break;
    case F::kReleaseCurrentLock:
      release_by_position(ic);
      break;
    default:
      (void)call.fail(status::kUnsupported);
      break;
  }
}

}  // namespace druv::xfh::idx
