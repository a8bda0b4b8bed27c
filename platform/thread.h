// Threads as the run-time sees them: identities, per-thread storage keys,
// sleeping and yielding.  The library starts no threads of its own.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace druv::platform {

using ThreadId = std::uint32_t;
using ProcessId = std::uint32_t;

ThreadId current_thread_id();
ProcessId current_process_id();

// Gives up the processor for `ms` milliseconds (0 yields once).
void sleep_ms(unsigned ms);
void yield_now();

// One operating-system thread-local slot.  The destructor, when given, runs at
// thread exit for threads whose value is not null.
class TlsKey {
 public:
  using Destructor = void (*)(void*);
  explicit TlsKey(Destructor destructor = nullptr);
  ~TlsKey();
  TlsKey(const TlsKey&) = delete;
  TlsKey& operator=(const TlsKey&) = delete;

  void* get() const;
  void set(void* value) const;

  // Deletes the key before the library is unloaded: threads that end later
  // no longer run the destructor, whose code would be gone.  get() answers
  // null and set() does nothing afterwards.
  void release();

 private:
  pthread_key_t key_;
  bool released_ = false;
};

}  // namespace druv::platform
