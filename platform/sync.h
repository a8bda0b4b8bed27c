// Mutual exclusion and waiting: the critical sections of the run-time and the
// wait primitive under its readers-writer lock.  Thin RAII wrappers over
// pthreads, so that nothing above this layer touches pthread directly.
#pragma once

#include <pthread.h>

namespace druv::platform {

class Mutex {
 public:
  enum class Kind { kPlain, kRecursive };
  explicit Mutex(Kind kind = Kind::kPlain);
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();
  bool try_lock();

 private:
  friend class CondVar;
  pthread_mutex_t mutex_;
};

class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

class CondVar {
 public:
  CondVar();
  ~CondVar();
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // The mutex must be held (once, if recursive).
  void wait(Mutex& mutex);
  // Waits at most `ms` milliseconds; false when the time ran out.
  bool wait_for(Mutex& mutex, unsigned ms);
  void signal();
  void broadcast();

 private:
  pthread_cond_t cond_;
};

}  // namespace druv::platform
