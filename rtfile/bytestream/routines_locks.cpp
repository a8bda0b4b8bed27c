// Byte-range locks and the file semaphore through handles.
#include "platform/thread.h"
#include "rtfile/bytestream/handles.h"
#include "rtfile/bytestream/routines.h"

namespace druv::rtfile {
namespace {

// Attempts that only yield the processor before a wait starts sleeping.
constexpr unsigned kYieldingAttempts = 64;

RunTimeStatus no_handle() { return RunTimeStatus::error(bserr::kNoSuchHandle); }

// Gives up the handle lock for a moment so that other threads can run
// byte-stream routines (and free the lock waited for).  A thread that holds
// the handle lock more than once cannot give it up and only yields.
void pause_outside_handle_lock(unsigned attempt) {
  rtcore::RtLock& lock = handle_lock();
  // One level is given up before the test. If this thread still holds the lock after that, an
  // outer caller has it too and no other thread can get in.
  lock.leave_exclusive();
  bool still_held = lock.held_exclusively_by_caller();
  // Short waits cost only a yield: attempts 0 to 63 yield, and from attempt 64 on each pause
  // sleeps 1 ms. Under an outer hold it goes on yielding.
  if (attempt < kYieldingAttempts || still_held) {
    platform::yield_now();
  } else {
    platform::sleep_ms(1);
  }
  // Restores the level given up above, so that the caller's guard still matches its release.
  lock.enter_exclusive();
}

// A closed handle is kept apart from the outcome because it must answer 0x3902, while kFailed
// alone becomes 0x39C7.
struct LockCall {
  LockOutcome outcome = LockOutcome::kFailed;
  bool handle_gone = false;
};

// The lock slot, repeated while the range is held by another handle and the
// wait flag is set.  Runs with the handle lock held.
LockCall lock_through(FileHandle handle, std::uint64_t offset, std::uint64_t length,
                      std::uint16_t flags) {
  const bool wait = (flags & lock_flag::kWait) != 0;
  // The wait flag is removed so that the object makes a single attempt. The waiting is done in
  // this loop, where the handle lock can be given up between attempts.
  const auto once = static_cast<std::uint16_t>(flags & ~lock_flag::kWait);
  for (unsigned attempt = 0;; ++attempt) {
    // Looked up again on each round, since another thread may have closed the handle during the
    // pause; a record pointer kept from the round before could be stale.
    HandleRecord* record = usable_handle_record(handle);
    if (record == nullptr) return {LockOutcome::kFailed, true};
    FileObject* object = record->object;
    LockOutcome outcome = object->ops->lock(object, offset, length, once);
    // Only a range held elsewhere is waited for. An overlap with the handle's own locks returns at
    // once even with the wait flag, as this thread would be waiting for itself.
    if (!wait || outcome != LockOutcome::kHeldElsewhere) return {outcome, false};
    pause_outside_handle_lock(attempt);
  }
}

RunTimeStatus get_lock_result(LockOutcome outcome) {
  switch (outcome) {
    case LockOutcome::kGranted:
      return RunTimeStatus::success();
    case LockOutcome::kHeldElsewhere:
    case LockOutcome::kOverlapsOwn:
      return RunTimeStatus::error(bserr::kRecordLocked);
    case LockOutcome::kHeldHere:
      // A plain 1 is not a success to ok(), and error_number() gives 0 for it, so callers have to
      // compare the value itself.
      return RunTimeStatus::plain(1);
    case LockOutcome::kFailed:
      break;
  }
  return RunTimeStatus::error(bserr::kOther);
}

RunTimeStatus unlock_result(LockOutcome outcome) {
  switch (outcome) {
    case LockOutcome::kGranted:
      return RunTimeStatus::success();
    case LockOutcome::kHeldElsewhere:
    case LockOutcome::kOverlapsOwn:
      return RunTimeStatus::plain(1);
    default:
      return RunTimeStatus::plain(2);
  }
}

std::uint16_t semaphore_flags(std::uint8_t number) {
  return static_cast<std::uint16_t>(number | lock_flag::kSemaphore);
}

}  // namespace

RunTimeStatus get_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                       std::uint16_t flags) {
  HandleLockGuard guard;
  LockCall call = lock_through(handle, offset, length, flags);
  if (call.handle_gone) return no_handle();
  return get_lock_result(call.outcome);
}

RunTimeStatus test_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                        std::uint16_t flags) {
  HandleLockGuard guard;
  LockCall call = lock_through(handle, offset, length, flags);
  if (call.handle_gone) return no_handle();
  if (call.outcome == LockOutcome::kGranted) {
    // The lookup needs no null test: lock_through found this record after its last pause, and the
    // handle lock has been held since.
    FileObject* object = usable_handle_record(handle)->object;
    (void)object->ops->unlock(object, offset, length,
                              static_cast<std::uint16_t>(flags & ~lock_flag::kWait), false);
  }
  return get_lock_result(call.outcome);
}

RunTimeStatus free_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                        std::uint16_t flags) {
  HandleLockGuard guard;
  HandleRecord* record = usable_handle_record(handle);
  if (record == nullptr) return no_handle();
  FileObject* object = record->object;
  return unlock_result(object->ops->unlock(object, offset, length, flags, false));
}

RunTimeStatus unlock_all(FileHandle handle) {
  HandleLockGuard guard;
  HandleRecord* record = usable_handle_record(handle);
  if (record == nullptr) return no_handle();
  // The final true of the call below asks for everything held through the handle, so offset,
  // length and flags are passed as 0; the other unlock calls pass false.
  FileObject* object = record->object;
  (void)object->ops->unlock(object, 0, 0, 0, true);
  return RunTimeStatus::success();
}

RunTimeStatus set_semaphore(FileHandle handle, std::uint8_t number) {
  HandleLockGuard guard;
  auto flags = static_cast<std::uint16_t>(semaphore_flags(number) | lock_flag::kWait);
  // The semaphore is named by its number inside the flags, not by a range, hence the zero offset
  // and length.
  LockCall call = lock_through(handle, 0, 0, flags);
  if (call.handle_gone) return no_handle();
  return RunTimeStatus::success();
}

RunTimeStatus free_semaphore(FileHandle handle, std::uint8_t number) {
  HandleLockGuard guard;
  HandleRecord* record = usable_handle_record(handle);
  if (record == nullptr) return no_handle();
  FileObject* object = record->object;
  (void)object->ops->unlock(object, 0, 0, semaphore_flags(number), false);
  return RunTimeStatus::success();
}

}  // namespace druv::rtfile
