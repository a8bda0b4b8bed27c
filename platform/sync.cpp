/*
 * Implements the mutex and condition variable directly on pthreads. A wait releases the mutex
 * while it blocks and holds it again on return, so callers lock first and recheck their condition
 * afterwards.
 */
#include "platform/sync.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>

namespace druv::platform {

Mutex::Mutex(Kind kind) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  if (kind == Kind::kRecursive) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (pthread_mutex_init(&mutex_, &attr) != 0) std::abort();
  pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

void Mutex::lock() { pthread_mutex_lock(&mutex_); }

void Mutex::unlock() { pthread_mutex_unlock(&mutex_); }

bool Mutex::try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

CondVar::CondVar() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Must be the clock that wait_for reads for its deadline. Being monotonic, it keeps a change of
  // the system time from altering the wait.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (pthread_cond_init(&cond_, &attr) != 0) std::abort();
  pthread_condattr_destroy(&attr);
}

CondVar::~CondVar() { pthread_cond_destroy(&cond_); }

void CondVar::wait(Mutex& mutex) { pthread_cond_wait(&cond_, &mutex.mutex_); }

bool CondVar::wait_for(Mutex& mutex, unsigned ms) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // Only a time-out gives false. A spurious wake-up gives true, so true does not prove that the
  // condition holds.
  return pthread_cond_timedwait(&cond_, &mutex.mutex_, &deadline) != ETIMEDOUT;
}

void CondVar::signal() { pthread_cond_signal(&cond_); }

void CondVar::broadcast() { pthread_cond_broadcast(&cond_); }

}  // namespace druv::platform
