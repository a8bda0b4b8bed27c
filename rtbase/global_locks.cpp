// The run-time's global locks and the critical-section count (see
// global_locks.h).
#include "rtbase/global_locks.h"

#include <atomic>

#include "platform/thread.h"
#include "rtbase/thread_context.h"

namespace druv::rtcore {
namespace {

// Indexed by the values of GlobalLock, so kFirst must stay 0 and kSecond 1.
LockWord global_words[2];
std::atomic<std::uint32_t> threads_inside{0};

constexpr std::uint32_t kind_of(GlobalLock which) {
  return which == GlobalLock::kFirst ? kLockKindOne : kLockKindTwo;
}

}  // namespace

RtLock& global_lock(GlobalLock which) {
  return ensure_lock(global_words[static_cast<int>(which)], kind_of(which));
}

void global_locks_initialise() {
  (void)global_lock(GlobalLock::kFirst);
  (void)global_lock(GlobalLock::kSecond);
}

void global_locks_finalise() {
  // The kinds repeat the mapping in kind_of; change both together.
  destroy_lock(global_words[0], kLockKindOne | kLockTolerant);
  destroy_lock(global_words[1], kLockKindTwo | kLockTolerant);
}

void wait_until_no_thread_inside() {
  RtLock& lock = global_lock(GlobalLock::kFirst);
  lock.enter_exclusive();
  // The count is tested with the lock held, which the caller then keeps. It is let go around each
  // yield so that a thread needing it can go on and leave its section.
  while (threads_inside.load() != 0) {
    lock.leave_exclusive();
    platform::sleep_ms(0);
    lock.enter_exclusive();
  }
}

void enter_critical_runtime_section() {
  // Nested entries count separately: a thread that enters twice adds 2 to threads_inside and must
  // leave twice.
  ++thread_context().critical_depth;
  ++threads_inside;
}

void leave_critical_runtime_section() {
  ThreadContext* context = find_thread_context();
  // An unmatched leave is ignored; otherwise the unsigned count could drop from 0 to
  // 4,294,967,295.
  if (context == nullptr || context->critical_depth == 0) return;
  --context->critical_depth;
  --threads_inside;
}

std::uint32_t threads_inside_critical_sections() { return threads_inside.load(); }

}  // namespace druv::rtcore
