/*
 * Both operations revolve around one process-wide record, held. Taking fills it only once the
 * stripe routine has answered 0, and releasing uses its handle and kind, then empties it. Because
 * there is a single record, a take on another handle must release the old one first, or its handle
 * would be forgotten.
 */
#include "xfh/lock/semaphore.h"

#include "xfh/lock/file_lock_state.h"
#include "xfh/lock/lock_routines.h"

namespace druv::xfh {
namespace {

constexpr std::uint32_t kHandleNotOpen = 0x3902;  // 9/002

constinit HeldSemaphore held{};

}  // namespace

HeldSemaphore held_semaphore() { return held; }

std::uint32_t take_semaphore_of(const FileContext& file, std::uint8_t kind) {
  if (kind == 0 || file.lock_scheme != LockScheme::kOperatingSystem || file.is_device) return 0;
  const StripeHandle handle = semaphore_handle(file);
  // A request on the handle already held answers 0 whatever its kind, so the kind taken first
  // stays in force.
  if (handle == kNoStripeHandle || handle == held.handle) return 0;
  if (held.handle != kNoStripeHandle) release_held_semaphore();
  const std::uint32_t result = lock_routines().set_semaphore(handle, kind);
  if (result == 0) held = HeldSemaphore{handle, kind};
  // A handle the stripe layer does not know (files kept elsewhere) has no
  // semaphore to take.
  if ((result & 0xFFFF) == kHandleNotOpen) return 0;
  return result;
}

void release_held_semaphore() {
  if (held.handle == kNoStripeHandle) return;
  LockRoutines& routines = lock_routines();
  for (unsigned attempt = 1;; ++attempt) {
    const std::uint32_t result = routines.release_semaphore(held.handle, held.kind);
    if (result == 0 || (result & 0xFFFF) == kHandleNotOpen) break;
    if (attempt >= kSemaphoreReleaseAttempts) break;
    routines.yield();
  }
  // Emptied also after the last failed attempt, so the next take starts afresh.
  held = HeldSemaphore{};
}

}  // namespace druv::xfh
