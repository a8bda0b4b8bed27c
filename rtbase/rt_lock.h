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
// Threads: any.  A leave by a thread that does not hold the lock changes
// nothing; an upgrade by a thread without a shared hold is a plain exclusive
// entry.  A thread must give up its holds before it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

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

  void enter_exclusive();
  void leave_exclusive();
  void enter_shared();
  void leave_shared();
  [[nodiscard]] int upgrade();
  // Gives up one of the shared holds the exclusive owner had before it became
  // owner (a leave_shared for any other thread).
  void leave_owner_shared();

  [[nodiscard]] std::uint32_t flags() const;
  [[nodiscard]] bool held_exclusively_by_caller() const;
  // -1 while held exclusively, else the number of shared holds.
  [[nodiscard]] std::int32_t count() const;
  [[nodiscard]] std::uint32_t writers_waiting() const;
  [[nodiscard]] std::uint32_t readers_waiting() const;

 private:
  friend struct LockList;

  struct Owner {
    platform::ProcessId process = 0;
    const ThreadIdentity* thread = nullptr;
  };
  struct Reader {
    const ThreadIdentity* thread;
    std::uint32_t holds;
  };
  struct WaitQueue {
    ThreadWaiter* first = nullptr;
    ThreadWaiter* last = nullptr;
    void append(ThreadWaiter& waiter);
    void wake_one();
    void wake_all();
  };

  bool is_owner(const ThreadIdentity& me) const;
  Reader* find_reader(const ThreadIdentity& me);
  void add_shared_holds(const ThreadIdentity& me, std::uint32_t holds);
  void drop_shared_hold(Reader& reader);
  void wait_in(WaitQueue& queue, ThreadIdentity& me);
  void become_owner(const ThreadIdentity& me, std::uint32_t shared_holds);
  void leave_exclusive_entry(const ThreadIdentity& me);
  void release_exclusive(const ThreadIdentity& me);
  void wake_after_shared_leave();

  mutable platform::Mutex section_;
  Owner owner_;
  std::int32_t count_ = 0;
  std::vector<Reader> readers_;
  std::uint32_t writers_waiting_ = 0;
  std::uint32_t readers_waiting_ = 0;
  std::uint32_t upgraders_waiting_ = 0;
  std::uint32_t depth_ = 0;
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
  explicit ExclusiveGuard(RtLock& lock) : lock_(lock) { lock_.enter_exclusive(); }
  ~ExclusiveGuard() { lock_.leave_exclusive(); }
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;

 private:
  RtLock& lock_;
};

class SharedGuard {
 public:
  explicit SharedGuard(RtLock& lock) : lock_(lock) { lock_.enter_shared(); }
  ~SharedGuard() { lock_.leave_shared(); }
  SharedGuard(const SharedGuard&) = delete;
  SharedGuard& operator=(const SharedGuard&) = delete;

 private:
  RtLock& lock_;
};

}  // namespace druv::rtcore
