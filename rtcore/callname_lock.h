// The readers-writer lock of the call-by-name service: one guards the
// entry-name table, one the searcher list, one the call-name caches of
// callers that run outside any program.  Shared to read, exclusive to
// change; re-entrant for its exclusive owner, which may also take it
// shared; a shared hold may be upgraded.
//
// Threads: any; every operation is guarded by the lock's own critical
// section, held only for bookkeeping, never while the caller works.
#pragma once

#include <cstdint>

#include "platform/sync.h"
#include "platform/thread.h"

namespace druv::rtcore {

class CallNameLock {
 public:
  CallNameLock() = default;
  CallNameLock(const CallNameLock&) = delete;
  CallNameLock& operator=(const CallNameLock&) = delete;

  void lock_shared();
  void unlock_shared();
  void lock();
  void unlock();
  // Turns the caller's shared hold into an exclusive one.  True when another
  // thread held the lock exclusively while the caller waited.
  bool upgrade();

 private:
  platform::Mutex mutex_;
  platform::CondVar changed_;
  platform::ThreadId owner_ = 0;  // exclusive owner, 0 when none
  std::uint32_t depth_ = 0;       // exclusive entries of the owner
  std::uint32_t readers_ = 0;     // shared holders
  std::uint32_t generation_ = 0;  // counts exclusive acquisitions
};

class SharedHold {
 public:
  explicit SharedHold(CallNameLock& lock) : lock_(lock) { lock_.lock_shared(); }
  ~SharedHold() { lock_.unlock_shared(); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;

 private:
  CallNameLock& lock_;
};

class ExclusiveHold {
 public:
  explicit ExclusiveHold(CallNameLock& lock) : lock_(lock) { lock_.lock(); }
  ~ExclusiveHold() { lock_.unlock(); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

 private:
  CallNameLock& lock_;
};

}  // namespace druv::rtcore
