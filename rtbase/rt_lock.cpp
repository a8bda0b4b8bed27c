// The run-time lock (see rt_lock.h for the state and the rules).
#include "rtbase/rt_lock.h"

#include <algorithm>
#include <new>

#include "rtbase/fatal.h"
#include "rtbase/memory.h"

namespace druv::rtcore {

struct LockList {
  platform::Mutex mutex;
  RtLock* first = nullptr;
  std::uint32_t count = 0;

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
  first = waiter->next_waiting;
  if (first == nullptr) last = nullptr;
  waiter->next_waiting = nullptr;
  waiter->woken = true;
  waiter->wake.signal();
}

void RtLock::WaitQueue::wake_all() {
  while (first != nullptr) wake_one();
}

RtLock::RtLock(std::uint32_t kind) : flags_(kind & 0x23u) {
  if ((kind & 0x3u) == 0) flags_ |= kLockWriterPriority;
  if ((flags_ & kLockUnlisted) == 0) LockList::instance().link(this);
}

RtLock::~RtLock() {
  if ((flags_ & kLockUnlisted) == 0) LockList::instance().unlink(this);
}

bool RtLock::is_owner(const ThreadIdentity& me) const {
  return owner_.thread == &me && owner_.process == platform::current_process_id();
}

RtLock::Reader* RtLock::find_reader(const ThreadIdentity& me) {
  for (Reader& reader : readers_) {
    if (reader.thread == &me) return &reader;
  }
  return nullptr;
}

void RtLock::add_shared_holds(const ThreadIdentity& me, std::uint32_t holds) {
  if (Reader* reader = find_reader(me)) {
    reader->holds += holds;
    return;
  }
  try {
    readers_.push_back(Reader{&me, holds});
  } catch (const std::bad_alloc&) {
    raise_runtime_error(RuntimeError::kNoMemory, "run-time lock");
  }
}

void RtLock::drop_shared_hold(Reader& reader) {
  --count_;
  if (--reader.holds > 0) return;
  readers_.erase(readers_.begin() + (&reader - readers_.data()));
}

void RtLock::wait_in(WaitQueue& queue, ThreadIdentity& me) {
  ThreadWaiter& waiter = *me.waiter;
  queue.append(waiter);
  while (!waiter.woken) waiter.wake.wait(section_);
}

void RtLock::become_owner(const ThreadIdentity& me, std::uint32_t shared_holds) {
  owner_ = Owner{platform::current_process_id(), &me};
  count_ = -1;
  depth_ = 1;
  owner_shared_holds_ = shared_holds;
  if (upgraders_waiting_ == 0) flags_ &= ~kLockUpgradeRaced;
}

void RtLock::release_exclusive(const ThreadIdentity& me) {
  ++exclusive_releases_;
  owner_ = Owner{};
  count_ = 0;
  if (owner_shared_holds_ > 0) {
    count_ = static_cast<std::int32_t>(owner_shared_holds_);
    add_shared_holds(me, owner_shared_holds_);
    owner_shared_holds_ = 0;
  }
  if (upgraders_waiting_ > 0) {
    flags_ |= kLockUpgradeRaced;
    writer_queue_.wake_all();
  } else if (readers_waiting_ > 0) {
    reader_queue_.wake_all();
  } else {
    writer_queue_.wake_one();
  }
}

void RtLock::leave_exclusive_entry(const ThreadIdentity& me) {
  if (--depth_ == 0) release_exclusive(me);
}

void RtLock::wake_after_shared_leave() {
  if (upgraders_waiting_ > 0)
    writer_queue_.wake_all();
  else if (count_ == 0)
    writer_queue_.wake_one();
}

void RtLock::enter_exclusive() {
  ThreadIdentity& me = current_thread_identity();
  platform::MutexLock hold(section_);
  if (is_owner(me)) {
    ++depth_;
    return;
  }
  if (Reader* mine = find_reader(me)) {
    // Turn this thread's shared holds into the exclusive hold once every
    // other holder has left; they become shared holds again at the end.
    const std::uint32_t holds = mine->holds;
    ++upgraders_waiting_;
    ++writers_waiting_;
    while (count_ != static_cast<std::int32_t>(holds)) wait_in(writer_queue_, me);
    --upgraders_waiting_;
    --writers_waiting_;
    readers_.erase(readers_.begin() + (find_reader(me) - readers_.data()));
    become_owner(me, holds);
    return;
  }
  ++writers_waiting_;
  while (count_ != 0 || upgraders_waiting_ > 0) wait_in(writer_queue_, me);
  --writers_waiting_;
  become_owner(me, 0);
}

void RtLock::leave_exclusive() {
  ThreadIdentity* me = find_thread_identity();
  if (me == nullptr) return;
  platform::MutexLock hold(section_);
  if (is_owner(*me)) leave_exclusive_entry(*me);
}

void RtLock::enter_shared() {
  ThreadIdentity& me = current_thread_identity();
  platform::MutexLock hold(section_);
  if (is_owner(me)) {
    ++depth_;  // a shared entry of the owner is one more exclusive entry
    return;
  }
  if (Reader* mine = find_reader(me)) {
    ++mine->holds;
    ++count_;
    return;
  }
  const bool writers_first = (flags_ & kLockWriterPriority) != 0 && writers_waiting_ > 0;
  if (count_ == -1 || writers_first) {
    ++readers_waiting_;
    do {
      wait_in(reader_queue_, me);
    } while (count_ == -1);
    --readers_waiting_;
  }
  add_shared_holds(me, 1);
  ++count_;
}

void RtLock::leave_shared() {
  ThreadIdentity* me = find_thread_identity();
  if (me == nullptr) return;
  platform::MutexLock hold(section_);
  if (is_owner(*me)) {
    leave_exclusive_entry(*me);
    return;
  }
  Reader* mine = find_reader(*me);
  if (mine == nullptr) return;
  drop_shared_hold(*mine);
  wake_after_shared_leave();
}

void RtLock::leave_owner_shared() {
  ThreadIdentity* me = find_thread_identity();
  if (me == nullptr) return;
  {
    platform::MutexLock hold(section_);
    if (is_owner(*me) && owner_shared_holds_ > 0) {
      --owner_shared_holds_;
      return;
    }
  }
  leave_shared();
}

int RtLock::upgrade() {
  ThreadIdentity& me = current_thread_identity();
  {
    platform::MutexLock hold(section_);
    if (is_owner(me)) return 0;
    if (Reader* mine = find_reader(me)) {
      drop_shared_hold(*mine);
      const std::uint32_t releases = exclusive_releases_;
      ++upgraders_waiting_;
      ++writers_waiting_;
      writer_queue_.wake_all();  // other upgraders may be able to go on now
      Reader* left = find_reader(me);
      const std::uint32_t remaining = left != nullptr ? left->holds : 0;
      while (count_ != static_cast<std::int32_t>(remaining)) wait_in(writer_queue_, me);
      --upgraders_waiting_;
      --writers_waiting_;
      if (remaining > 0) readers_.erase(readers_.begin() + (find_reader(me) - readers_.data()));
      become_owner(me, remaining);
      return exclusive_releases_ != releases ? 1 : 0;
    }
  }
  enter_exclusive();  // no shared hold to turn: a plain exclusive entry
  return 0;
}

std::uint32_t RtLock::flags() const {
  platform::MutexLock hold(section_);
  return flags_;
}

bool RtLock::held_exclusively_by_caller() const {
  ThreadIdentity* me = find_thread_identity();
  if (me == nullptr) return false;
  platform::MutexLock hold(section_);
  return is_owner(*me);
}

std::int32_t RtLock::count() const {
  platform::MutexLock hold(section_);
  return count_;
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
