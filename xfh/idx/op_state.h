// The record operations of indexed files: what they keep and what they
// share.  OpFile (one per open physical file, held by the IndexedFile) owns
// the storage views, the node store and the key index; OpenState (one per
// open, behind a pointer in the OpenContext's variable area) holds the key
// of reference, the saved position and current key, the position state and
// what sequential WRITE, REWRITE and DELETE check.  IndexedCall is the view
// of one call on an open indexed file.
//
// Position states: kNone just opened; kAtRecord a START positioned the file
// (the next READ NEXT returns the entry at the position); kAfterNext,
// kAfterPrevious, kAfterRandom after the respective reads (a sequential
// WRITE leaves kAfterNext too); kEndReached and kStartReached after "10";
// kEmpty the file was created by this open; kNotPresent an optional file
// that does not exist; kFailedStart after a START or random READ found
// nothing; kFailedRead after any other failed READ or START.
//
// Update marker: in exclusive use the first change sets it to 1 and writes
// the header; it stays 1 until CLOSE.  In shared use every change writes it
// (3 WRITE, 4 REWRITE, 7 DELETE, with the record at header 0xC0 and the
// home slot at 0xC8) before its first change and clears it with the header
// written after the last.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "xfh/call.h"
#include "xfh/idx/data_records.h"
#include "xfh/idx/free_space.h"
#include "xfh/idx/indexed_file.h"
#include "xfh/idx/tree_keys.h"

namespace druv::xfh::idx {

struct OpFile {
  OpFile(IndexedFile& f, StripeHandle data, StripeHandle index)
      : physical(data, index), storage(physical, f.data_buffer), nodes(f, storage), trees(nodes) {}
  PhysicalIndexStorage physical;
  BufferedIndexStorage storage;
  NodeStore nodes;
  KeyTrees trees;
  std::array<std::uint8_t, 256> collating{};
};

enum class PositionState : std::uint8_t {
  kNone,
  kAtRecord,
  kAfterNext,
  kAfterPrevious,
  kAfterRandom,
  kEndReached,
  kStartReached,
  kEmpty,
  kNotPresent,
  kFailedStart,
  kFailedRead,
};

struct OpenState {
  std::size_t key = 0;  // key of reference (file key number)
  PositionState state = PositionState::kNone;
  PathStack path;                  // position in the key of reference
  std::vector<std::uint8_t> current;  // K + C of the current entry, empty when none
  std::uint64_t record = 0;           // the current record's home slot
  bool last_was_next = false;         // the previous operation was a successful READ NEXT
  // Prime key value of the record last written or read (sequential WRITE check).
  std::vector<std::uint8_t> sequence_key;
  // The previous operation ended with a "0x" status in state kAfterNext
  // (sequential REWRITE and DELETE).
  bool read_valid = false;
};

class IndexedCall {
 public:
  IndexedCall(Call& call, IndexedFile& file, OpFile& ops, OpenState& state)
      : call(call), file(file), ops(ops), state(state), space(file, ops.storage),
        records(file, ops.storage, space) {
    records.relax_minimum((call.fields.flags_5f & 0x08) != 0);
  }

  Call& call;
  IndexedFile& file;
  OpFile& ops;
  OpenState& state;
  FreeSpace space;
  DataRecords records;

  KeyTree& tree(std::size_t key) { return ops.trees.tree(key); }
  const KeyFormat& format(std::size_t key) const { return ops.trees.format(key); }
  std::size_t key_count() const { return ops.trees.count(); }
  std::size_t prime() const;
  bool sequential_access() const { return (call.open->access_mode & 0x7F) < 2; }
  bool readable() const;
  bool writable() const;
  bool io() const;
  bool shared() const { return !file.exclusive; }

  // The key value of `key` in `record` (K bytes).
  std::vector<std::uint8_t> key_value(std::size_t key, std::span<const std::uint8_t> record) const;
  // The caller's record area as the record (record_length for variable files).
  std::span<const std::uint8_t> caller_record() const;
  // The caller's key number mapped to the file's; "39" when out of range.
  FileStatus key_of_reference(std::size_t& key) const;

  // Begins a change: the header refreshed (shared use) and, the first
  // time in exclusive use, the marker set to 1 and written.
  FileStatus begin_change();
  // Shared use: the marker with the records at 0xC0 and 0xC8, written.
  FileStatus mark(std::uint16_t marker, std::uint64_t record, std::uint64_t previous = 0);
  // Ends a change: shared use writes the header with the marker cleared.
  FileStatus end_change();
  // Reads the header again when another process may have changed the file.
  FileStatus refresh();

  // The type in the record header of the slot at `offset` (kInvalid when
  // it cannot be read).
  record::RecordType slot_type(std::uint64_t offset);

  // Copies `record` into the record area and sets record_length.
  void deliver(const StoredRecord& record);
};

// The formats whose records the operations serve (3, 4 and 8).
bool operations_supported(const IndexedFile& file);
// The per-file part of `file`, made at the first use; null (status set)
// when the key index cannot be set up.
OpFile* operations_of(Call& call, IndexedFile& file);

// The hooks of the organisation (indexed_organisation.cpp).
// At open, before the open is registered: completes a WRITE, REWRITE or
// DELETE that another process left unfinished (op_recovery.cpp).
FileStatus recover_interrupted_update(Call& call, IndexedFile& file);
void operate_indexed(Call& call, IndexedFile& file);
// After a successful OPEN: the per-open state, OPEN EXTEND positioning.
void after_indexed_open(Call& call, IndexedFile& file);
// Before the CLOSE writes the header: the changed nodes written (or
// dropped when `discard`).
FileStatus before_indexed_close(Call& call, IndexedFile& file, bool discard);
void release_indexed_open(OpenContext& open);
// Bytes the operations keep in an OpenContext's variable area.
std::uint32_t indexed_open_area_size();

}  // namespace druv::xfh::idx
