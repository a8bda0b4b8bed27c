// The run-time lock: a re-entrant readers-writer lock with upgrade, used by
// every service of the run-time.  A lock is created on demand in a
// caller-owned LockWord, which holds null while no lock exists.
//
// State (guarded by the lock's internal section):
//   owner                 process id and identity of the exclusive owner, or
//                         the no-owner pair {0, null}
//   count                 -1 while held exclusively, else the shared holds
//   readers               the shared holders and how often each holds it
//   writers waiting       threads waiting for exclusive access (upgraders too)
//   readers waiting       threads waiting for shared access
//   upgraders waiting     threads turning a shared hold into an exclusive one
//   exclusive depth       entries of the owner (its shared entries count too)
//   owner's shared holds  shared holds the owner had when it became owner;
//                         they are shared holds again when the depth drops
//                         to 0
//   flags                 from the creation kind (bits 0, 1, 5); bit 1: a
//                         reader's first attempt waits behind waiting writers;
//                         bit 29: an exclusive hold ended while an upgrader
//                         waited
//   two wait queues       readers and writers, in arrival order
//
// Rules:
//  - The exclusive owner may enter again, exclusively or shared; each entry
//    needs its leave.  A thread that holds the lock shared may take it shared
//    again at once, even while writers wait.
//  - A new reader enters when the lock is not held exclusively; on its first
//    attempt, with flag bit 1, also only when no writer waits.
//  - A writer enters when nobody holds the lock and no upgrader waits.  A
//    thread that holds shared holds and enters exclusively waits, as an
//    upgrader, until the other holders have left.
//  - Leaving the last exclusive entry wakes every writer-queue waiter when
//    upgraders wait, else every reader when readers wait, else one writer.
//    Leaving a shared hold wakes every writer-queue waiter when upgraders
//    wait, else one writer when the lock became free.
//  - upgrade() gives up one shared hold, waits until no other thread holds
//    the lock and returns 1 when another thread held it exclusively while it
//    waited (the caller must look again at what it read), else 0.
//  - Two threads that both hold the lock shared and both enter exclusively
//    (without upgrade) wait for each other: callers use upgrade() instead.
//
// Waiting: a waiting thread puts its waiter in the queue and sleeps on it
// with the internal section released; a waker takes the first waiter (or
// all), marks it woken and wakes its thread.  The mark is set and tested
// under the section, so no wake-up is lost.
//
// Fast paths: the exclusive bit and the count of shared holds live in one
// atomic state word together with a "slow" bit, set while any thread waits,
// the owner keeps shared holds or an upgrade raced.  While the slow bit is
// clear, an uncontended shared entry or leave is one atomic operation on
// that word, and so are the first exclusive entry and the last exclusive
// leave; everything else takes the internal section.  A thread's shared
// holds are counted in its own table (ThreadWaiter::shared_holds), which
// only it touches.  A thread that sets the slow bit tests the word again
// afterwards, and a leave that finds the bit set wakes under the section,
// so no wake-up is lost on the fast paths either.
//
// Threads: any.  A leave by a thread that does not hold the lock changes
// nothing; an upgrade by a thread without a shared hold is a plain exclusive
// entry.  A thread must give up its holds before it ends.  Every operation
// has a form taking the caller's identity, for callers that have already
// looked it up (current_thread_identity()).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync.h"
#include "platform/thread.h"
#include "rtbase/thread_identity.h"

namespace druv::rtcore {

// Creation kinds (bits 0, 1 and 5 become the lock's flags).
inline constexpr std::uint32_t kLockKindDefault = 0;  // flag bit 1 is set
inline constexpr std::uint32_t kLockKindOne = 1;
inline constexpr std::uint32_t kLockKindTwo = 2;
inline constexpr std::uint32_t kLockTolerant = 0x10;  // no error 108 on create/destroy
inline constexpr std::uint32_t kLockUnlisted = 0x20;  // not in the process-wide list

inline constexpr std::uint32_t kLockWriterPriority = 1u << 1;
inline constexpr std::uint32_t kLockUpgradeRaced = 1u << 29;

class RtLock {
 public:
  explicit RtLock(std::uint32_t kind);
  ~RtLock();
  RtLock(const RtLock&) = delete;
  RtLock& operator=(const RtLock&) = delete;

  void enter_exclusive() { enter_exclusive(current_thread_identity()); }
  void leave_exclusive();
  void enter_shared() { enter_shared(current_thread_identity()); }
  void leave_shared();
  [[nodiscard]] int upgrade() { return upgrade(current_thread_identity()); }
  // Gives up one of the shared holds the exclusive owner had before it became
  // owner (a leave_shared for any other thread).
  void leave_owner_shared();

  // The same with the caller's identity.
  void enter_exclusive(ThreadIdentity& me) {
    if (is_owner(me)) {
      ++depth_;
      return;
    }
    std::uint32_t expected = 0;
    if (state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      set_owner(me);
      depth_ = 1;
      return;
    }
    enter_exclusive_slow(me);
  }
  void leave_exclusive(ThreadIdentity& me) {
    if (!is_owner(me)) return;
    if (depth_ > 1) {
      --depth_;
      return;
    }
    release_exclusive_entry(me);
  }
  void enter_shared(ThreadIdentity& me) {
    SharedHold* mine = me.waiter->shared_holds.find(this);
    if (mine != nullptr) {  // a thread holding it shared enters again at once
      ++mine->holds;
      state_.fetch_add(1, std::memory_order_acquire);
      return;
    }
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    while ((state & (kExclusive | kSlow)) == 0) {
      if (state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        record_new_hold(me);
        return;
      }
    }
    enter_shared_slow(me);
  }
  void leave_shared(ThreadIdentity& me) {
    if (is_owner(me)) {
      leave_exclusive(me);
      return;
    }
    SharedHold* mine = me.waiter->shared_holds.find(this);
    if (mine == nullptr) return;
    if (--mine->holds == 0) me.waiter->shared_holds.remove(*mine);
    if ((state_.fetch_sub(1, std::memory_order_release) & kSlow) != 0) wake_after_shared_leave();
  }
  [[nodiscard]] int upgrade(ThreadIdentity& me);

  [[nodiscard]] std::uint32_t flags() const;
  [[nodiscard]] bool held_exclusively_by_caller() const;
  // -1 while held exclusively, else the number of shared holds.
  [[nodiscard]] std::int32_t count() const;
  [[nodiscard]] std::uint32_t writers_waiting() const;
  [[nodiscard]] std::uint32_t readers_waiting() const;

 private:
  friend struct LockList;

  // The state word: the exclusive bit, the slow bit and the shared holds.
  static constexpr std::uint32_t kExclusive = 1u << 31;
  static constexpr std::uint32_t kSlow = 1u << 30;
  static constexpr std::uint32_t kCountMask = kSlow - 1;

  struct WaitQueue {
    ThreadWaiter* first = nullptr;
    ThreadWaiter* last = nullptr;
    void append(ThreadWaiter& waiter);
    void wake_one();
    void wake_all();
  };

  bool is_owner(const ThreadIdentity& me) const {
    return owner_thread_.load(std::memory_order_relaxed) == &me &&
           owner_process_.load(std::memory_order_relaxed) == platform::current_process_id();
  }
  void set_owner(const ThreadIdentity& me);
  void clear_owner();
  void record_new_hold(ThreadIdentity& me);
  void enter_exclusive_slow(ThreadIdentity& me);
  void enter_shared_slow(ThreadIdentity& me);
  void release_exclusive_entry(ThreadIdentity& me);
  void wake_after_shared_leave();  // takes the internal section

  // With the internal section held.
  void refresh_slow_bit();
  void wait_in(WaitQueue& queue, ThreadIdentity& me);
  void become_owner(ThreadIdentity& me, std::uint32_t shared_holds);
  void release_exclusive(ThreadIdentity& me);
  void add_own_holds(ThreadIdentity& me, std::uint32_t holds);
  void wake_waiting_for_shared_leave();

  std::atomic<std::uint32_t> state_{0};
  std::atomic<platform::ProcessId> owner_process_{0};
  std::atomic<const ThreadIdentity*> owner_thread_{nullptr};
  std::uint32_t depth_ = 0;  // the owner's alone

  mutable platform::Mutex section_;
  std::uint32_t writers_waiting_ = 0;
  std::uint32_t readers_waiting_ = 0;
  std::uint32_t upgraders_waiting_ = 0;
  std::uint32_t owner_shared_holds_ = 0;
  std::uint32_t flags_;
  std::uint32_t exclusive_releases_ = 0;
  WaitQueue reader_queue_;
  WaitQueue writer_queue_;
  RtLock* next_listed_ = nullptr;  // process-wide list of locks
  RtLock* previous_listed_ = nullptr;
};

using LockWord = std::atomic<RtLock*>;

// Creates a lock in `word`.  Run-time error 108 when the word already holds
// one, unless kind has kLockTolerant; error 105 when no memory is left.
void create_lock(LockWord& word, std::uint32_t kind);
// Frees the lock and sets the word to null; error 108 when the word is null,
// unless kind has kLockTolerant.  No thread may hold or wait for the lock.
void destroy_lock(LockWord& word, std::uint32_t kind);
// The lock in `word`, created (kind + kLockTolerant) when there is none yet.
RtLock& ensure_lock(LockWord& word, std::uint32_t kind);

// Locks in the process-wide list.
[[nodiscard]] std::uint32_t listed_lock_count();

// Holds a lock exclusively or shared for a scope.
class ExclusiveGuard {
 public:
  explicit ExclusiveGuard(RtLock& lock) : ExclusiveGuard(lock, current_thread_identity()) {}
  ExclusiveGuard(RtLock& lock, ThreadIdentity& me) : lock_(lock), me_(me) {
    lock_.enter_exclusive(me_);
  }
  ~ExclusiveGuard() { lock_.leave_exclusive(me_); }
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;

 private:
  RtLock& lock_;
  ThreadIdentity& me_;
};

class SharedGuard {
 public:
  explicit SharedGuard(RtLock& lock) : SharedGuard(lock, current_thread_identity()) {}
  SharedGuard(RtLock& lock, ThreadIdentity& me) : lock_(lock), me_(me) { lock_.enter_shared(me_); }
  ~SharedGuard() { lock_.leave_shared(me_); }
  SharedGuard(const SharedGuard&) = delete;
  SharedGuard& operator=(const SharedGuard&) = delete;

 private:
  RtLock& lock_;
  ThreadIdentity& me_;
};

}  // namespace druv::rtcore
