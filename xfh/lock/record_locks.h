// The record-locking interface of the file organisations (sequential,
// relative, indexed).  Every function works on the call's current open and
// file (call.open, call.file) and the sharing decision made at OPEN
// (OpenContext::sharing, FileContext::lock_scheme), and reports through the
// call's status (Call::fail keeps the first failure).
//
// Lock positions.  A record lock is named by a 64-bit position: the
// record's byte offset in the data file (sequential files: the record's
// offset; relative files: the slot offset; indexed files: the data record's
// offset), or, for indexed files whose records live in the index leaves
// (format 9), format9_lock_position() of the prime key value.  The length
// of the lock is the file's (0, or 1 with the one-byte placements); the
// lock handle is the lock file's when one is in use, else the data file's.
//
// Where each organisation calls what:
//
//   READ (next, previous, random, by address, positional, legacy reads):
//       begin_operation(call, LockedOperation::kRead);
//       ReadLock lock(call);
//       for (;;) {
//         find the record (its position);               (nothing found: done)
//         switch (lock.lock(position)) {
//           case ReadLockOutcome::kRetry:    go back to the position held
//                                            before this read; continue;
//           case ReadLockOutcome::kFailed:   stop (status set);
//           case ReadLockOutcome::kConflict: 9/068 set: still read the
//                                            record into the record area;
//                                            sequential reads ask
//                                            skip_locked_record(call);
//           case ReadLockOutcome::kGranted:  read the record;
//         }
//         if the record could not be read: lock.read_failed();
//         break;
//       }
//   START:   begin_operation(call, LockedOperation::kStart);
//   WRITE:   begin_operation(call, LockedOperation::kWrite); once the new
//            record's position is known update_check(call, UpdateKind::kWrite,
//            position); a failure leaves the file unchanged.
//   REWRITE: begin_operation(call, kRewrite); update_check(kRewrite, position)
//            before anything is changed.
//   DELETE:  begin_operation(call, kDelete); update_check(kDelete, position).
//   UNLOCK (FA 0E) and the indexed 01 81, 01 82: release_all(call).
//   FA 0F, 00 0F: release_one(call, position of the current record)
//            (answers "00" always).
//   Other operations that change the file (00 02 truncation, CLOSE REEL of
//   an output unit, ...): take_file_semaphore(call, kSemaphoreUpdate).
//   Indexed reads that always take the read semaphore:
//            take_file_semaphore(call, kSemaphoreRead).
//
// The semaphore taken by any of these is released at the end of the call by
// the core handler; organisations never release it themselves.
//
// Skipping (READ NEXT / READ PREVIOUS): after a kConflict, when
// skip_locked_record(call) is true the read position moves onto the locked
// record (relative files also set relative_key to its number), so that the
// next sequential read continues after it; otherwise the position stays
// before the record and the next read meets it again.  The status stays
// 9/068 either way.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "xfh/call.h"
#include "xfh/locking.h"
#include "xfh/retry_budget.h"

namespace druv::xfh {

// The position of a record lock of a format-9 indexed file: a hash of the
// prime key value (h = first byte; h = h * 11 + byte for each further
// byte, 32 bits).  An empty key gives 0.
[[nodiscard]] std::uint64_t format9_lock_position(std::span<const std::uint8_t> prime_key);

// Modes of the current open.
[[nodiscard]] bool multiple_lock_mode(const OpenContext& open);  // lock_flags_18 0x80
[[nodiscard]] bool single_lock_mode(const OpenContext& open);    // its opposite

enum class LockedOperation : std::uint8_t {
  kRead,     // read semaphore setting; single-lock mode releases all
  kStart,    // read semaphore setting; releases only with other_flags_17 0x01
  kWrite,    // semaphore kind 2; single-lock mode releases all
  kRewrite,  // the same
  kDelete,   // the same
};

// The begin-operation step of READ, START, WRITE, REWRITE and DELETE: the
// file semaphore (operating-system locking only, not for devices, not
// again on a handle that already holds it), then, in single-lock mode and
// for lock types 2 and 3, the release of every record lock of this open
// (START only with other_flags_17 bit 0x01).  Nothing for files without
// locking.
void begin_operation(Call& call, LockedOperation operation);

// The file semaphore of the current file with `kind` (kSemaphoreRead,
// kSemaphoreUpdate; 0 takes none; a semaphore that cannot be taken fails the
// call), and its release (also done at the end
// of every call by the core handler).
void take_file_semaphore(Call& call, std::uint8_t kind);
void release_file_semaphore(Call& call);

enum class ReadLockOutcome : std::uint8_t {
  kGranted,   // locked, tested free, already held, or no lock action: read it
  kConflict,  // 9/068 is the call's status: read the record all the same
  kRetry,     // locked elsewhere and the retry budget allows another attempt:
              // the semaphore was released, the processor yielded, and the
              // semaphore taken again; repeat the read from where it began
  kFailed,    // another failure (9/105, a stripe status) is the call's status
};

// State of the current record's lock within one call.
enum class RecordLockState : std::uint8_t {
  kNone = 0,         // no lock taken (tested, or no lock action)
  kTaken = 1,        // taken by this call
  kAlreadyHeld = 2,  // held before this call (through this handle or open)
};

// The lock a READ takes or tests at its record: one object per READ call,
// kept across its retries (it owns the call's retry budget).
class ReadLock {
 public:
  explicit ReadLock(Call& call);
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

  // Takes or tests the lock at `position` (the record has been found).
  // No lock action when the file has no locking, the lock type is 0, the
  // legacy keep mode is asked, config_flags_5d bit 0x01 is set, or the lock
  // type is 3 and the operation asks for no lock.  Tests (lock flag clear,
  // or lock type 1), or gets (otherwise).  A conflict in the in-process
  // table stores the holder's owner id in lock_owner_id.
  [[nodiscard]] ReadLockOutcome lock(std::uint64_t position);

  // The record at the position locked last could not be read: gives back
  // the lock this call took (kTaken), none held before.
  void read_failed();

  RecordLockState state() const { return state_; }
  std::uint64_t position() const { return position_; }

 private:
  bool lock_action_needed() const;
  bool lock_flag() const;
  bool another_attempt();

  Call& call_;
  // lock_retry, in counts or seconds; set up at the first conflict only.
  std::optional<RetryBudget> budget_;
  RecordLockState state_ = RecordLockState::kNone;
  std::uint64_t position_ = 0;
};

enum class UpdateKind : std::uint8_t { kWrite, kRewrite, kDelete };

// The lock check of a changing operation at the record's position:
//   WRITE:   multiple-lock mode with lock_flags_18 0x40: get the lock; else nothing;
//   REWRITE: multiple-lock mode with 0x40: get the lock; else test it;
//   DELETE:  test it.
// 9/068 when another holds the record (the record must not be changed);
// "00" when there is nothing to check.  The status is also kept in the call.
FileStatus update_check(Call& call, UpdateKind kind, std::uint64_t position);

// UNLOCK: for lock types 2 and 3, every record lock of this open
// (operating-system locking: every lock held through the file's lock
// handle; in-process: this open's plain lock entries).
FileStatus release_all(Call& call);

// FA 0F, 00 0F: the lock at `current` (or at the record address of the
// call when the file is positioned by record address, config_flags_5d bit
// 0x40) is freed when this open holds it as a plain lock.  Always "00";
// lock_owner_id is left unchanged.
void release_one(Call& call, std::uint64_t current);

// After a 9/068 of READ NEXT or READ PREVIOUS: true when the locked record
// is to be skipped (flags_5f bit 0x01 clear, and lock_flags_18 bit 0x10 of
// this call or skip-locked of the open).
[[nodiscard]] bool skip_locked_record(const Call& call);

// Single record-lock primitives at `position` through the scheme in force
// (no action and "00" without locking).  They answer the outcome without
// putting it in the call's status (a conflict in the in-process table does
// store the holder's owner id in lock_owner_id).  `already_held` (optional)
// is set when the lock was held through this handle or by this open before.
FileStatus get_record_lock(Call& call, std::uint64_t position, bool* already_held = nullptr);
FileStatus test_record_lock(Call& call, std::uint64_t position, bool* already_held = nullptr);
void free_record_lock(Call& call, std::uint64_t position);

}  // namespace druv::xfh
