// The change log of opens that log their changes for commit and rollback
// (flags_5c bits 0x02 and 0x80 at OPEN): what the organisations tell it
// while they change records, what they ask it before they read or change
// one, and the steps each organisation lends it to commit or roll back an
// entry.
//
// Entries live in the in-process TransactionTable (lock/transaction_table.h)
// at the record's lock position (sequential files: the record's offset;
// relative files: the slot offset):
//   1 written    WRITE; commit keeps it, rollback takes the record away
//                (sequential files: the end of the file goes back to it;
//                relative files: the slot is emptied)
//   2 deleted    DELETE of a relative record; the slot is not changed until
//                commit empties it, rollback keeps it.  Other opens reading
//                it answer 9/068, the deleting open "23"
//   3 rewritten  REWRITE (and a relative WRITE into a slot this open
//                deleted): a copy of the bytes the change wrote over;
//                rollback writes them back, commit drops them
// The copy of a type-3 entry is one CBL_ALLOC_MEM block:
//   OFFSET WIDTH CONTENT
//   0      8     file offset the bytes came from (native)
//   8      n     the bytes (copy_length = n)
//
// Sequential files also keep which open has uncommitted appends to a file:
// a WRITE by any other open answers 9/068 with that open's owner id.
//
// Hooks in the organisations, each one call at the point where the record
// is known:
//   WRITE    write_allowed(call) before the record is written;
//            sequential:
//            logged_write(call, offset) once it is;
//            relative: deleted_by(...) to let a slot this open deleted be
//            written again, logged_relative_write(call, offset, old slot)
//   REWRITE  logged_rewrite(call, position, offset, old bytes) before the
//            bytes are written over
//   DELETE   relative: logged_delete(call, offset) instead of emptying the
//            slot
//   READ     relative: deleted_by(call, offset) once the slot is found
// Indexed files attach the same way: their WRITE, REWRITE and DELETE add
// the entries with logged_write / logged_rewrite / logged_delete and they
// register a LoggedOrganisation for organization 2.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <span>

#include "xfh/call.h"
#include "xfh/lock/transaction_table.h"

namespace druv::xfh {

// True when the call's open logs its changes.
[[nodiscard]] bool logs_changes(const Call& call);

// Whether a logging open deleted the record at `position` and has not yet
// committed or rolled back the deletion.
enum class LoggedDeletion : std::uint8_t { kNone, kByThisOpen, kByAnotherOpen };
// kByAnotherOpen stores the deleting open's owner id in lock_owner_id.
[[nodiscard]] LoggedDeletion deleted_by(Call& call, std::uint64_t position);

// Before a WRITE changes the file: 9/105 when the open logs and the table
// (fixed by 02 02) has no entry left; sequential files also answer 9/068
// (and the holder's owner id in lock_owner_id) while another open has
// uncommitted appends to the file.  Kept in the call.
[[nodiscard]] bool write_allowed(Call& call);

// A WRITE of this open succeeded at `position`: a type-1 entry (none for
// an open that does not log).  9/105 when no entry can be had.
FileStatus logged_write(Call& call, std::uint64_t position);

// A relative WRITE into the slot at `position`: a type-1 entry, or, when
// this open deleted the slot, its type-2 entry becomes type 3 with a copy
// of `old_slot` (the slot before the write).
FileStatus logged_relative_write(Call& call, std::uint64_t position,
                                 std::span<const std::uint8_t> old_slot);

// A REWRITE of the record at `position` is about to write over `old`,
// which lies at `offset` in the file: a type-3 entry with a copy.
FileStatus logged_rewrite(Call& call, std::uint64_t position, std::uint64_t offset,
                          std::span<const std::uint8_t> old);

// A DELETE by a logging open: this open's plain lock on the record goes
// and a type-2 entry is added; the record is left in place.
FileStatus logged_delete(Call& call, std::uint64_t position);

// What commit and rollback ask of an organisation for one entry.  The call
// carries the entry's open and file as current, function class
// kTransaction and the open treated as input-output.
class LoggedOrganisation {
 public:
  virtual ~LoggedOrganisation() = default;
  // Rollback of a WRITE at `position`.
  virtual FileStatus take_back_write(Call& call, std::uint64_t position) = 0;
  // Commit of a DELETE at `position`.
  virtual FileStatus complete_delete(Call& call, std::uint64_t position) = 0;
  // Rollback of a REWRITE: `bytes` written back at `offset`.
  virtual FileStatus write_back(Call& call, std::uint64_t offset,
                                std::span<const std::uint8_t> bytes) = 0;
  // 02 02: the organisation's compression work area is made `size` bytes
  // and never changes from then on; false when it cannot be had.
  virtual bool reserve_compression_area(std::uint32_t size) {
    (void)size;
    return true;
  }
};

// Enters `org` for `organization` (0-3); null takes it out.
void register_logged_organisation(std::uint8_t organization, LoggedOrganisation* org);
[[nodiscard]] LoggedOrganisation* logged_organisation(std::uint8_t organization);

// Internal to the change log: the saved bytes of a type-3 entry, and the
// release of an entry's copy.
struct SavedBytes {
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> bytes;
};
[[nodiscard]] SavedBytes saved_bytes(const TransactionEntry& entry);
void free_saved_bytes(const TransactionEntry& entry);

// Pending appends of sequential files.
void forget_pending_append(const FileContext* file, const OpenContext* open);

}  // namespace druv::xfh
