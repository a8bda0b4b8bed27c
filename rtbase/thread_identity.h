// Thread identities: every thread that touches the run-time gets one
// ThreadIdentity on first contact, kept in the reserved per-thread slot and
// released when the thread ends.  Locks record their owner by identity and
// suspend and resume waiting threads through the identity's waiter.
//
// ThreadIdentity (24 bytes, C heap):
//   OFFSET WIDTH CONTENT
//   0      4     magic 0x10BABE01
//   4      4     the thread's id (the kernel's thread id)
//   8      4     the thread's waiter: what a lock suspends and resumes it by
//   12     12    three words, zero
//
// Threads: a thread creates and reads only its own identity; other threads
// read an identity only through a lock that records it, while the owning
// thread is alive.
#pragma once

#include <cstdint>

#include "platform/sync.h"

namespace druv::rtcore {

inline constexpr std::uint32_t kThreadIdentityMagic = 0x10BABE01u;

// One shared hold entry: a lock and how often this thread holds it shared.
struct SharedHold {
  const void* lock = nullptr;  // null: a free entry
  std::uint32_t holds = 0;
};

// The shared holds a thread has on run-time locks.  Only the thread itself
// reads or changes its table, so it needs no lock of its own.  A few entries
// live inline; a thread holding more locks at once spills into the heap.
class SharedHoldTable {
 public:
  SharedHoldTable() = default;
  ~SharedHoldTable();
  SharedHoldTable(const SharedHoldTable&) = delete;
  SharedHoldTable& operator=(const SharedHoldTable&) = delete;

  [[nodiscard]] SharedHold* find(const void* lock) {
    for (SharedHold& entry : inline_) {
      if (entry.lock == lock) return &entry;
    }
    return spilled_ == 0 ? nullptr : find_spilled(lock);
  }
  // A new entry with no holds yet; null when no memory is left for it.
  [[nodiscard]] SharedHold* add(const void* lock);
  void remove(SharedHold& entry) { entry = SharedHold{}; }

 private:
  static constexpr std::uint32_t kInline = 6;
  SharedHold* find_spilled(const void* lock);

  SharedHold inline_[kInline];
  SharedHold* spill_ = nullptr;
  std::uint32_t spill_capacity_ = 0;
  std::uint32_t spilled_ = 0;  // spill entries ever used (a high-water mark)
};

// What the run-time locks keep of one thread: its suspend-and-resume
// primitive, its place in a lock's wait queue (a thread waits in at most one
// queue at a time) and its shared holds.  The thread sleeps on `wake` with
// the section of the lock it waits for; the links and the woken mark are
// guarded by that section.
struct ThreadWaiter {
  platform::CondVar wake;
  ThreadWaiter* next_waiting = nullptr;
  bool woken = false;
  SharedHoldTable shared_holds;
};

struct ThreadIdentity {
  std::uint32_t magic;
  std::uint32_t thread_id;
  ThreadWaiter* waiter;
  std::uint32_t reserved[3];
};
static_assert(sizeof(ThreadIdentity) == 24, "identity record of a 32-bit build");

// The calling thread's identity, created on first use (run-time error 105
// when no memory is left for it).
ThreadIdentity& current_thread_identity();

// The calling thread's identity, or null when it has none yet.
[[nodiscard]] ThreadIdentity* find_thread_identity();

// Frees the calling thread's identity and clears its slot (thread end).
void release_thread_identity();

}  // namespace druv::rtcore
