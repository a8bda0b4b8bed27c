// The operations of the relative organisation on an open file, and what
// they share: the view of one call on a relative file (RelativeCall), the
// slot searches and the delivery of a record to the caller.
//
// After every successful operation that concerns a record, relative_key
// holds its number and record_address the offset of its slot.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <span>

#include "xfh/call.h"
#include "xfh/rel/relative_state.h"
#include "xfh/rel/slot_store.h"

namespace druv::xfh::rel {

struct RelativeCall {
  Call& call;
  FileContext& file;
  OpenContext& open;
  RelativeFile& rel;
  RelativeOpen& state;
  SlotStore store;

  explicit RelativeCall(Call& c)
      : call(c),
        file(*c.file),
        open(*c.open),
        rel(relative_file(*c.file)),
        state(relative_open(*c.open)),
        store(*c.file) {}

  const SlotGeometry& geometry() const { return rel.geometry; }
  bool sequential_access() const { return (open.access_mode & 0x7F) < 2; }
  // config_flags_5d bit 0x40 with a record address given.
  bool by_record_address() const;
  bool readable() const;  // open input or input-output
  bool writable() const;  // open output, extend or input-output
  // Sets relative_key and record_address to the slot at `offset`.
  void report(std::uint64_t offset);
  // The number is above max_relative_key (when one is set).
  bool above_maximum(std::uint64_t number) const {
    return state.max_relative_key != 0 && number > state.max_relative_key;
  }
};

// The result of a slot search.
struct Found {
  FileStatus status;  // a read failure (9/018 for a slot cut short), else kOk
  bool found = false;
  std::uint64_t offset = 0;
  // The image of the slot found; valid until the next access to the file.
  std::span<const std::uint8_t> slot;
};

// The first slot holding a record from the slot at `from` forwards (to the
// end of the file) or backwards (to slot 1).  A backward search from beyond
// the end starts at the last slot of the file.
[[nodiscard]] Found search_forward(RelativeCall& rc, std::uint64_t from);
[[nodiscard]] Found search_backward(RelativeCall& rc, std::uint64_t from);

// The record in the slot image `slot` is delivered to the record area
// (record_length set).  Answers "00", "04" for a record shorter than the
// minimum, "23" for an empty slot, 9/018 for a damaged slot or a failed
// expansion, 9/077 for a slot whose header is not a user record's; the
// call's status is left to the caller.
FileStatus deliver_record(RelativeCall& rc, std::span<const std::uint8_t> slot);

// The slot at `offset` must hold a record: "23" when it is empty or beyond
// the end, 9/018 when the end of the file cuts it short.
[[nodiscard]] Found record_at(RelativeCall& rc, std::uint64_t offset,
                              ProbeNeed need = ProbeNeed::kImage);

// The START search of `relation` (0 and 1 equal, 2 greater, 3 not less,
// 4 less, 5 not greater) or of a legacy first / last positioning, for the
// record number `key`.  Not found: "23" ("10" for first and last).
[[nodiscard]] Found start_search(RelativeCall& rc, std::uint8_t relation, LegacyPosition position,
                                 std::uint64_t key);

// For the change log: the image of the slot at `offset` before a change
// (in the handler's work area, valid until the slot is written); empty
// with the call's status set when it cannot be read, empty and "00" for a
// slot beyond the end.
[[nodiscard]] std::span<const std::uint8_t> slot_before_change(RelativeCall& rc,
                                                               std::uint64_t offset);

// The operations.
void read_sequential(RelativeCall& rc, bool forward);
void read_random(RelativeCall& rc);
void read_by_address(RelativeCall& rc);
// Classes 18 to 21; `after_positioned` tells that the previous operation
// was a positioned read.
void read_positioned(RelativeCall& rc, FunctionClass which, bool after_positioned);
void get_record_address(RelativeCall& rc, bool after_positioned);
void write_record(RelativeCall& rc);
void rewrite_record(RelativeCall& rc);
void delete_record(RelativeCall& rc);
void start_file(RelativeCall& rc);

}  // namespace druv::xfh::rel
