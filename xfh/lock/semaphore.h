// The file semaphore: held by the process on at most one handle at a time,
// for the duration of one call, so that an operation on a shared file sees
// and leaves it consistent.
//
// Taking: operating-system locking only (scheme 1), never for devices, not
// for kind 0, and not again on the handle that already holds it; a
// semaphore still held on another handle is released first, so that it is
// never lost.  STRIPE_SETSEMA waits until the semaphore is granted.
//
// Releasing: STRIPE_RELSEMA, repeated while it fails (yielding in between),
// at most kSemaphoreReleaseAttempts times; a handle that is no longer open
// (9/002) has nothing left to release and ends the repetition at once.
//
// Threads: process-wide state; the core handler is not entered on two
// threads at once.
#pragma once

#include <cstdint>

#include "xfh/contexts.h"

namespace druv::xfh {

inline constexpr unsigned kSemaphoreReleaseAttempts = 100;

struct HeldSemaphore {
  StripeHandle handle = kNoStripeHandle;  // kNoStripeHandle: none held
  std::uint8_t kind = 0;
};

// The semaphore the process holds.
HeldSemaphore held_semaphore();

// Takes the semaphore of `file` with `kind` (kSemaphoreRead, kSemaphoreUpdate);
// 0 when it is held (or none is needed, or the handle is not one of the
// stripe layer's: 9/002), else STRIPE_SETSEMA's failure: the operation must
// not go on without it.
[[nodiscard]] std::uint32_t take_semaphore_of(const FileContext& file, std::uint8_t kind);

// Releases the semaphore the process holds, if any.
void release_held_semaphore();

}  // namespace druv::xfh
