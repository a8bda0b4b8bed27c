// Record locking call points of the sequential organisations (see
// seq_locks.h).
#include "xfh/seq/seq_locks.h"

namespace druv::xfh::seq {

// Forwards the sequential organisations' lock points to the shared record lock functions, turning
// read lock outcomes into the step a READ takes next and update checks into a plain yes or no.
void begin(Call& call, LockedOperation operation) { begin_operation(call, operation); }

ReadLockStep ReadLocking::at(std::uint64_t position) {
  switch (lock_.lock(position)) {
    case ReadLockOutcome::kGranted:
      return ReadLockStep::kRead;
    case ReadLockOutcome::kConflict:
      return ReadLockStep::kConflict;
    case ReadLockOutcome::kRetry:
      return ReadLockStep::kRetry;
    case ReadLockOutcome::kFailed:
      break;
  }
  // kFailed ends here, and the READ returns without moving its cursor.
  return ReadLockStep::kStop;
}

bool skips_locked(const Call& call) { return skip_locked_record(call); }

bool update_allowed(Call& call, UpdateKind kind, std::uint64_t position) {
  return update_check(call, kind, position).successful();
}

// A failed release becomes the call's status.
void unlock_all(Call& call) { (void)call.fail(release_all(call)); }

void release_current(Call& call, std::uint64_t offset) { release_one(call, offset); }

}  // namespace druv::xfh::seq
