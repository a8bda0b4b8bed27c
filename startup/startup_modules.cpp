// Puts the run-time's modules on the start-up: the hooks of the attach and
// of finalisation, and the initialisation and exit records of the modules
// that set themselves up on first use and carry no records of their own
// (thread support, memory, global locks, configuration).
//
// Start-up order of these modules (the full order: docs/ARCHITECTURE.md):
//   attach   thread support (slot table, calling thread's identity); the
//            configuration's lazy set-up is handed to the start-up
//   0        registry import and environment snapshot
//   5        thread services; the memory manager
//   15       the two global locks
//   198      per-thread data keys (thread record, ThreadContext)
//   215      the open-file limit raised to max_file_handles
//   230      signal_regime set to 2, the value of COBSW queued
//   100000   the shared-memory allocator's segment size
//   attach   the switch machinery started in library mode
// Shut-down (descending): 199 per-thread data keys released; 5 every
// process-wide memory block freed, the shared segment detached.
#include <atomic>

#include "config/setup.h"
#include "config/switches.h"
#include "config/tunables.h"
#include "platform/host_module.h"
#include "platform/thread.h"
#include "rtbase/global_locks.h"
#include "rtbase/memory.h"
#include "rtbase/shared_segment.h"
#include "startup/startup_hooks.h"
#include "rtbase/thread_context.h"

namespace druv::rtcore {

void process_set_up() {
  threads_initialise();
  // From here the start-up runs the configuration's steps at their
  // priorities; a module that reads a setting meanwhile must not start the
  // switches ahead of them.
  config::hand_set_up_to_start_up();
}

void start_library_switch_mode() { config::start_switches(config::SwitchMode::kLibrary); }

void request_full_switch_mode() { config::start_switches(config::SwitchMode::kFull); }

// Waits until no other thread is inside a critical run-time section; the
// finalising thread's own sections (a run-unit stop raised inside one) do not
// count, or it would wait for itself.
void quiesce_runtime() {
  RtLock& lock = global_lock(GlobalLock::kFirst);
  lock.enter_exclusive();
  auto own_sections = [] {
    ThreadContext* context = find_thread_context();
    return context != nullptr ? context->critical_depth : 0u;
  };
  while (threads_inside_critical_sections() > own_sections()) {
    lock.leave_exclusive();
    platform::sleep_ms(0);
    lock.enter_exclusive();
  }
}

void release_quiesced_runtime(bool tear_down) {
  global_lock(GlobalLock::kFirst).leave_exclusive();
  if (tear_down) global_locks_finalise();
}

namespace {

// False once the per-thread keys are gone: a context can no longer be made.
std::atomic<bool> g_thread_keys_live{false};

}  // namespace

ThreadContext* finalising_thread_context() {
  if (ThreadContext* context = find_thread_context(); context != nullptr) return context;
  return g_thread_keys_live.load(std::memory_order_acquire) ? &thread_context() : nullptr;
}

namespace {

void environment_at_start_up() { config::environment_initialise(); }
void threads_at_start_up() { threads_initialise(); }
void memory_at_start_up() { memory_initialise(); }
void global_locks_at_start_up() { global_locks_initialise(); }
void thread_keys_at_start_up() {
  thread_keys_initialise();
  g_thread_keys_live.store(true, std::memory_order_release);
}
void open_file_limit_at_start_up() {
  const std::int32_t handles = config::tunables().max_file_handles;
  if (handles > 0) (void)platform::raise_open_file_limit(static_cast<std::uint32_t>(handles));
}
void tunables_at_start_up() { config::tunables_initialise(); }
void shared_memory_at_start_up() {
  shared_memory_initialise(config::tunables().shared_memory_segment_size);
}

void thread_keys_at_shut_down(ThreadContext*) {
  g_thread_keys_live.store(false, std::memory_order_release);
  thread_keys_finalise();
}
void memory_at_shut_down(ThreadContext*) { memory_finalise(); }
void shared_memory_at_shut_down(ThreadContext*) { shared_memory_finalise(); }

}  // namespace

DRUV_INIT_RECORD(environment_at_start_up, 0);
DRUV_INIT_RECORD(threads_at_start_up, 5);
DRUV_INIT_RECORD(memory_at_start_up, 5);
DRUV_INIT_RECORD(global_locks_at_start_up, 15);
DRUV_INIT_RECORD(thread_keys_at_start_up, 198);
DRUV_INIT_RECORD(open_file_limit_at_start_up, 215);
DRUV_INIT_RECORD(tunables_at_start_up, 230);
DRUV_INIT_RECORD(shared_memory_at_start_up, 100000);

DRUV_EXIT_RECORD(thread_keys_at_shut_down, 199);
DRUV_EXIT_RECORD(memory_at_shut_down, 5);
DRUV_EXIT_RECORD(shared_memory_at_shut_down, 5);

}  // namespace druv::rtcore
