// The run-time lock (see rt_lock.h for the state and the rules).
#include "rtbase/rt_lock.h"


#include "rtbase/fatal.h"
#include "rtbase/memory.h"

namespace druv::rtcore {

// Does the contended work of a readers-writer lock, creates and frees locks in lock words, and
// keeps a process-wide list of them. When a fast entry fails, a slow function takes the internal
// section, counts the caller as waiting, refreshes the slow bit and sleeps in a queue until the
// state word allows the entry. A leave that one atomic step cannot finish rewrites the state word
// under the section and chooses whom to wake. The waiting counts must change before
// refresh_slow_bit, which derives the bit from them.
struct LockList {
  platform::Mutex mutex;
  RtLock* first = nullptr;
  std::uint32_t count = 0;

  // The list is never freed, so a lock destroyed during static destruction can still unlink
  // itself.
  static LockList& instance() {
    static LockList* const list = new LockList();
    return *list;
  }
  void link(RtLock* lock) {
    platform::MutexLock hold(mutex);
    lock->next_listed_ = first;
    if (first != nullptr) first->previous_listed_ = lock;
    first = lock;
    ++count;
  }
  void unlink(RtLock* lock) {
    platform::MutexLock hold(mutex);
    if (lock->previous_listed_ != nullptr)
      lock->previous_listed_->next_listed_ = lock->next_listed_;
    else
      first = lock->next_listed_;
    if (lock->next_listed_ != nullptr)
      lock->next_listed_->previous_listed_ = lock->previous_listed_;
    --count;
  }
};

void RtLock::WaitQueue::append(ThreadWaiter& waiter) {
  waiter.next_waiting = nullptr;
  waiter.woken = false;
  if (last != nullptr)
    last->next_waiting = &waiter;
  else
    first = &waiter;
  last = &waiter;
}

void RtLock::WaitQueue::wake_one() {
  ThreadWaiter* waiter = first;
  if (waiter == nullptr) return;
  // The waiter leaves the queue before it is marked. It cannot return from its wait until the
  // section is released, so it is still valid for the signal.
  first = waiter->next_waiting;
  if (first == nullptr) last = nullptr;
  waiter->next_waiting = nullptr;
  waiter->woken = true;
  waiter->wake.signal();
}

void RtLock::WaitQueue::wake_all() {
  while (first != nullptr) wake_one();
}

// Only bits 0, 1 and 5 of kind are kept. Writer priority is added when bits 0 and 1 are both
// clear: kind 0x20 gives flags 0x22, while kind 1 stays 1.
RtLock::RtLock(std::uint32_t kind) : flags_(kind & 0x23u) {
  if ((kind & 0x3u) == 0) flags_ |= kLockWriterPriority;
  if ((flags_ & kLockUnlisted) == 0) LockList::instance().link(this);
}

RtLock::~RtLock() {
  if ((flags_ & kLockUnlisted) == 0) LockList::instance().unlink(this);
}

void RtLock::set_owner(const ThreadIdentity& me) {
  owner_process_.store(platform::current_process_id(), std::memory_order_relaxed);
  owner_thread_.store(&me, std::memory_order_relaxed);
}

void RtLock::clear_owner() {
  owner_thread_.store(nullptr, std::memory_order_relaxed);
  owner_process_.store(0, std::memory_order_relaxed);
}

// The caller has already counted the hold in the state word, so a failed table entry takes it out
// again before the error is raised.
void RtLock::record_new_hold(ThreadIdentity& me) {
  SharedHold* entry = me.waiter->shared_holds.add(this);
  if (entry == nullptr) {
    state_.fetch_sub(1, std::memory_order_release);
    raise_runtime_error(RuntimeError::kNoMemory, "run-time lock");
  }
  entry->holds = 1;
}

void RtLock::add_own_holds(ThreadIdentity& me, std::uint32_t holds) {
  SharedHold* entry = me.waiter->shared_holds.find(this);
  if (entry == nullptr) entry = me.waiter->shared_holds.add(this);
  if (entry == nullptr) raise_runtime_error(RuntimeError::kNoMemory, "run-time lock");
  entry->holds += holds;
}

void RtLock::refresh_slow_bit() {
  const bool slow = writers_waiting_ > 0 || readers_waiting_ > 0 || upgraders_waiting_ > 0 ||
                    owner_shared_holds_ > 0 || (flags_ & kLockUpgradeRaced) != 0;
  if (slow)
    state_.fetch_or(kSlow);
  else
    state_.fetch_and(~kSlow);
}

void RtLock::wait_in(WaitQueue& queue, ThreadIdentity& me) {
  ThreadWaiter& waiter = *me.waiter;
  queue.append(waiter);
  while (!waiter.woken) waiter.wake.wait(section_);
}

// The caller's shared holds, if any, are all the holds left (shared_holds of
// them); they are kept aside until the exclusive hold ends.
void RtLock::become_owner(ThreadIdentity& me, std::uint32_t shared_holds) {
  // Only the slow bit survives: kSlow | 2, with both holds the caller's own, becomes kSlow |
  // kExclusive, and the 2 moves to owner_shared_holds_.
  std::uint32_t state = state_.load();
  while (!state_.compare_exchange_weak(state, (state & kSlow) | kExclusive)) {
  }
  if (shared_holds > 0) {
    // If the entry stayed in the table, a shared entry by the owner would take enter_shared's
    // first branch and raise the count bits instead of depth_.
    if (SharedHold* mine = me.waiter->shared_holds.find(this)) me.waiter->shared_holds.remove(*mine);
  }
  set_owner(me);
  depth_ = 1;
  owner_shared_holds_ = shared_holds;
  if (upgraders_waiting_ == 0) flags_ &= ~kLockUpgradeRaced;
}

void RtLock::release_exclusive(ThreadIdentity& me) {
  ++exclusive_releases_;
  clear_owner();
  const std::uint32_t holds = owner_shared_holds_;
  if (holds > 0) add_own_holds(me, holds);
  owner_shared_holds_ = 0;
  // Swaps the exclusive bit for the kept shared holds in one step, so no writer gets in between:
  // kExclusive | kSlow with two kept holds becomes kSlow | 2.
  std::uint32_t state = state_.load();
  while (!state_.compare_exchange_weak(state, (state & kSlow) | holds)) {
  }
  if (upgraders_waiting_ > 0) {
    flags_ |= kLockUpgradeRaced;
    writer_queue_.wake_all();
  } else if (readers_waiting_ > 0) {
    reader_queue_.wake_all();
  } else {
    writer_queue_.wake_one();
  }
  refresh_slow_bit();
}

void RtLock::release_exclusive_entry(ThreadIdentity& me) {
  depth_ = 0;
  if (owner_shared_holds_ == 0) {
    // The owner must be cleared before the word is freed; done afterwards, it could wipe out the
    // identity of the next owner.
    clear_owner();
    // Succeeds only when the word is exactly kExclusive. A set slow bit means someone may need
    // waking, so the leave is then done under the section.
    std::uint32_t expected = kExclusive;
    if (state_.compare_exchange_strong(expected, 0, std::memory_order_release,
                                       std::memory_order_relaxed)) {
      return;
    }
  }
  platform::MutexLock hold(section_);
  release_exclusive(me);
}

void RtLock::wake_waiting_for_shared_leave() {
  // An upgrader waits for the count to fall to its own holds, not to zero, so any leave may let it
  // go on.
  if (upgraders_waiting_ > 0)
    writer_queue_.wake_all();
  else if ((state_.load() & (kExclusive | kCountMask)) == 0)
    writer_queue_.wake_one();
}

void RtLock::wake_after_shared_leave() {
  platform::MutexLock hold(section_);
  wake_waiting_for_shared_leave();
}

void RtLock::enter_exclusive_slow(ThreadIdentity& me) {
  platform::MutexLock hold(section_);
  if (SharedHold* mine = me.waiter->shared_holds.find(this)) {
    // Turn this thread's shared holds into the exclusive hold once every
    // other holder has left; they become shared holds again at the end.
    const std::uint32_t holds = mine->holds;
    // With two holds of its own and one of another thread the count is 3, and the wait ends when
    // it drops to 2.
    ++upgraders_waiting_;
    ++writers_waiting_;
    refresh_slow_bit();
    while ((state_.load() & (kExclusive | kCountMask)) != holds) wait_in(writer_queue_, me);
    --upgraders_waiting_;
    --writers_waiting_;
    become_owner(me, holds);
    refresh_slow_bit();
    return;
  }
  ++writers_waiting_;
  refresh_slow_bit();
  // The slow bit turns away fast exclusive entries and first shared entries, so once this test
  // passes nothing can change the word before become_owner.
  while ((state_.load() & (kExclusive | kCountMask)) != 0 || upgraders_waiting_ > 0) {
    wait_in(writer_queue_, me);
  }
  --writers_waiting_;
  become_owner(me, 0);
  refresh_slow_bit();
}

void RtLock::enter_shared_slow(ThreadIdentity& me) {
  platform::MutexLock hold(section_);
  if (is_owner(me)) {
    ++depth_;  // a shared entry of the owner is one more exclusive entry
    return;
  }
  // Counted as waiting (the slow bit set) from here on, so that no fast
  // entry slips in between the test and the entry.
  ++readers_waiting_;
  refresh_slow_bit();
  // Tested once, not in a loop: after its first wake the reader needs only the exclusive bit
  // clear, however many writers still wait. Only release_exclusive wakes this queue.
  const bool writers_first = (flags_ & kLockWriterPriority) != 0 && writers_waiting_ > 0;
  if (writers_first) wait_in(reader_queue_, me);
  while ((state_.load() & kExclusive) != 0) wait_in(reader_queue_, me);
  state_.fetch_add(1, std::memory_order_acquire);
  --readers_waiting_;
  refresh_slow_bit();
  record_new_hold(me);
}

void RtLock::leave_exclusive() {
  if (ThreadIdentity* me = find_thread_identity()) leave_exclusive(*me);
}

void RtLock::leave_shared() {
  if (ThreadIdentity* me = find_thread_identity()) leave_shared(*me);
}

void RtLock::leave_owner_shared() {
  ThreadIdentity* me = find_thread_identity();
  if (me == nullptr) return;
  if (is_owner(*me)) {
    platform::MutexLock hold(section_);
    if (owner_shared_holds_ > 0) {
      // During an exclusive hold these holds are not in the count bits, so lowering the number
      // kept is enough; release_exclusive then gives back one fewer.
      --owner_shared_holds_;
      refresh_slow_bit();
      return;
    }
  }
  leave_shared(*me);
}

int RtLock::upgrade(ThreadIdentity& me) {
  if (is_owner(me)) return 0;
  SharedHold* mine = me.waiter->shared_holds.find(this);
  if (mine == nullptr) {
    enter_exclusive(me);  // no shared hold to turn: a plain exclusive entry
    return 0;
  }
  platform::MutexLock hold(section_);
  // Giving up a hold before waiting lets two upgraders pass each other. With one hold each, A
  // waits at count 1 for 0; B's call brings it to 0, and B becomes owner and returns 0. When B
  // leaves, A can become owner and returns 1.
  const std::uint32_t remaining = --mine->holds;
  if (remaining == 0) me.waiter->shared_holds.remove(*mine);
  state_.fetch_sub(1, std::memory_order_release);
  const std::uint32_t releases = exclusive_releases_;
  ++upgraders_waiting_;
  ++writers_waiting_;
  refresh_slow_bit();
  writer_queue_.wake_all();  // other upgraders may be able to go on now
  while ((state_.load() & (kExclusive | kCountMask)) != remaining) wait_in(writer_queue_, me);
  --upgraders_waiting_;
  --writers_waiting_;
  become_owner(me, remaining);
  refresh_slow_bit();
  return exclusive_releases_ != releases ? 1 : 0;
}

std::uint32_t RtLock::flags() const {
  platform::MutexLock hold(section_);
  return flags_;
}

bool RtLock::held_exclusively_by_caller() const {
  ThreadIdentity* me = find_thread_identity();
  return me != nullptr && is_owner(*me);
}

std::int32_t RtLock::count() const {
  const std::uint32_t state = state_.load();
  if ((state & kExclusive) != 0) return -1;
  return static_cast<std::int32_t>(state & kCountMask);
}

std::uint32_t RtLock::writers_waiting() const {
  platform::MutexLock hold(section_);
  return writers_waiting_;
}

std::uint32_t RtLock::readers_waiting() const {
  platform::MutexLock hold(section_);
  return readers_waiting_;
}

void create_lock(LockWord& word, std::uint32_t kind) {
  const bool tolerant = (kind & kLockTolerant) != 0;
  if (word.load(std::memory_order_acquire) != nullptr) {
    if (!tolerant)
      raise_runtime_error(RuntimeError::kBadLockWord, "lock word already holds a lock");
    return;
  }
  RtLock* lock = create_counted<RtLock>(kind);
  if (lock == nullptr) raise_runtime_error(RuntimeError::kNoMemory, "run-time lock");
  RtLock* expected = nullptr;
  // Two threads may both have seen null. One stores its lock; the other frees its own and, when
  // tolerant, leaves the winner's in place, which ensure_lock then reads from the word.
  if (!word.compare_exchange_strong(expected, lock, std::memory_order_acq_rel)) {
    destroy_counted(lock);
    if (!tolerant)
      raise_runtime_error(RuntimeError::kBadLockWord, "lock word already holds a lock");
  }
}

void destroy_lock(LockWord& word, std::uint32_t kind) {
  RtLock* lock = word.exchange(nullptr, std::memory_order_acq_rel);
  if (lock == nullptr) {
    if ((kind & kLockTolerant) == 0) {
      raise_runtime_error(RuntimeError::kBadLockWord, "lock word holds no lock");
    }
    return;
  }
  destroy_counted(lock);
}

RtLock& ensure_lock(LockWord& word, std::uint32_t kind) {
  if (RtLock* lock = word.load(std::memory_order_acquire)) return *lock;
  create_lock(word, kind | kLockTolerant);
  return *word.load(std::memory_order_acquire);
}

std::uint32_t listed_lock_count() {
  LockList& list = LockList::instance();
  platform::MutexLock hold(list.mutex);
  return list.count;
}

}  // namespace druv::rtcore
