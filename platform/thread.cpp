/*
 * Wraps the Linux and pthread calls for identity, waiting and thread-local slots, caching both ids
 * so that repeated queries cost no system call.
 */
#include "platform/thread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace druv::platform {

ThreadId current_thread_id() {
  thread_local ThreadId id = static_cast<ThreadId>(::syscall(SYS_gettid));
  return id;
}

namespace {

// The process id is asked for on every run-time lock operation; it is kept
// here and taken again in the child after a fork.
std::atomic<ProcessId> g_process_id{0};

void refresh_process_id() {
  g_process_id.store(static_cast<ProcessId>(::getpid()), std::memory_order_relaxed);
}

}  // namespace

ProcessId current_process_id() {
  ProcessId id = g_process_id.load(std::memory_order_relaxed);
  if (id == 0) {
    // An id of 0 means not asked yet. The static makes the fork handler register once, even when
    // several threads get here together.
    static const bool registered = ::pthread_atfork(nullptr, nullptr, &refresh_process_id) == 0;
    (void)registered;
    refresh_process_id();
    id = g_process_id.load(std::memory_order_relaxed);
  }
  return id;
}

void sleep_ms(unsigned ms) {
  if (ms == 0) {
    yield_now();
    return;
  }
  // 2500 ms becomes 2 s and 500,000,000 ns; nanosleep rejects a nanosecond part of a full second
  // or more.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep stores the time left in ts, so a sleep broken by a signal resumes with the
  // remainder.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void yield_now() { ::sched_yield(); }

TlsKey::TlsKey(Destructor destructor) {
  if (::pthread_key_create(&key_, destructor) != 0) std::abort();
}

TlsKey::~TlsKey() { release(); }

void TlsKey::release() {
  if (released_) return;
  // Keeps the destructor from deleting the key again after an explicit release(), when its number
  // may belong to another key.
  released_ = true;
  ::pthread_key_delete(key_);
}

void* TlsKey::get() const { return released_ ? nullptr : ::pthread_getspecific(key_); }

void TlsKey::set(void* value) const {
  if (!released_) ::pthread_setspecific(key_, value);
}

}  // namespace druv::platform
