/*
 * Keeps owner, depth and reader counts under a short-held mutex and waits on one condition
 * variable for them to change. A thread with only a shared hold must use upgrade(), since lock()
 * would wait for its own reader count.
 */
#include "rtcore/callname_lock.h"

namespace druv::rtcore {

void CallNameLock::lock_shared() {
  const platform::ThreadId me = platform::current_thread_id();
  platform::MutexLock guard(mutex_);
  if (owner_ == me) {
    ++depth_;  // the owner's shared entry counts as another exclusive one
    return;
  }
  while (owner_ != 0) changed_.wait(mutex_);
  ++readers_;
}

void CallNameLock::unlock_shared() {
  const platform::ThreadId me = platform::current_thread_id();
  platform::MutexLock guard(mutex_);
  if (owner_ == me) {
    if (--depth_ == 0) {
      owner_ = 0;
      changed_.broadcast();
    }
    return;
  }
  if (--readers_ == 0) changed_.broadcast();
}

void CallNameLock::lock() {
  const platform::ThreadId me = platform::current_thread_id();
  platform::MutexLock guard(mutex_);
  if (owner_ == me) {
    ++depth_;
    return;
  }
  while (owner_ != 0 || readers_ != 0) changed_.wait(mutex_);
  owner_ = me;
  depth_ = 1;
  ++generation_;
}

void CallNameLock::unlock() {
  platform::MutexLock guard(mutex_);
  if (--depth_ == 0) {
    owner_ = 0;
    changed_.broadcast();
  }
}

bool CallNameLock::upgrade() {
  const platform::ThreadId me = platform::current_thread_id();
  platform::MutexLock guard(mutex_);
  if (owner_ == me) return false;
  // The shared hold is given up while waiting, so earlier reads may be stale. From 4, an
  // unhindered upgrade gives 5 and returns false; one other writer in between makes it 6 and
  // returns true.
  const std::uint32_t seen = generation_;
  --readers_;
  while (owner_ != 0 || readers_ != 0) changed_.wait(mutex_);
  owner_ = me;
  depth_ = 1;
  ++generation_;
  return generation_ != seen + 1;
}

}  // namespace druv::rtcore
