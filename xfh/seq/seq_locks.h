// The points at which the sequential organisations take part in record
// locking, gathered here so that the file code calls one small set:
//
//   every READ, WRITE, REWRITE, DELETE, START  begin(call, operation)
//   a READ once its record is found            ReadLocking::at(position)
//   WRITE once the new record's offset is known,
//   REWRITE and DELETE before the change        update_allowed(...)
//   UNLOCK (FA 0E)                             unlock_all(call)
//   FA 0F and 00 0F                            release_current(call, offset)
//
// Lock positions are record offsets in the file.  Files without locking
// (the common case) pass through every point without any action.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <memory>

#include "xfh/call.h"
#include "xfh/lock/record_locks.h"

namespace druv::xfh::seq {

void begin(Call& call, LockedOperation operation);

// What a READ does after asking for its record's lock.
enum class ReadLockStep : std::uint8_t {
  kRead,      // read (or keep) the record and go on
  kConflict,  // 9/068 is set: the record is delivered all the same
  kRetry,     // repeat the whole read from the position it began at
  kStop,      // another failure is the call's status
};

class ReadLocking {
 public:
  explicit ReadLocking(Call& call) : lock_(call) {}
  [[nodiscard]] ReadLockStep at(std::uint64_t position);
  void read_failed() { lock_.read_failed(); }

 private:
  ReadLock lock_;
};

// After a conflict of READ NEXT (or a positioned read): true when the
// cursor moves onto the locked record.
[[nodiscard]] bool skips_locked(const Call& call);

// false (9/068 set) when another holds the record.
[[nodiscard]] bool update_allowed(Call& call, UpdateKind kind, std::uint64_t position);

void unlock_all(Call& call);
void release_current(Call& call, std::uint64_t offset);

}  // namespace druv::xfh::seq
