// Raising the initialisation level, finalisation, and the library's own
// run-time object with its constructor and destructor.
#include "startup/startup.h"

#include <cstdlib>
#include <new>

#include "rtbase/dll_info.h"
#include "startup/startup_hooks.h"

namespace druv::rtcore {

// Brings the run-time up and down through one Startup object. Loading the library raises level bit
// 0, which turns the section's records into two null-terminated arrays and calls the
// initialisation functions; ensure_runtime_started adds bit 1. Unloading and stop_run_unit go
// through finalise, which drops the level to 0 and calls the exit functions. A recursive mutex
// serialises both directions, and busy_thread_ lets the working thread call back in without
// starting the work again.
Startup::Startup(std::span<const unsigned char> section, ListWords words, StartupHooks hooks)
    : section_(section), words_(words), hooks_(hooks) {}

bool Startup::busy_on_this_thread() const {
  return busy_thread_.load(std::memory_order_acquire) == platform::current_thread_id();
}

int Startup::raise_level(unsigned bits) {
  const platform::ThreadId self = platform::current_thread_id();
  // The mutex is recursive, so without this test an initialisation function that raises the level
  // would get in and, with the level not yet updated, run the whole list again.
  if (busy_thread_.load(std::memory_order_acquire) == self) return 0;
  platform::MutexLock hold(mutex_);
  // With level 1 and bits 3, missing is 2: full mode is requested, but the initialisation
  // functions do not run again.
  const unsigned missing = bits & ~level_.load(std::memory_order_relaxed);
  if (missing == 0) return 0;
  busy_thread_.store(self, std::memory_order_release);
  if ((missing & kLevelInitialised) != 0) {
    build_lists();
    run_init_functions();
  }
  if ((missing & kLevelFullRequested) != 0 && hooks_.request_full_mode != nullptr)
    hooks_.request_full_mode();
  level_.fetch_or(bits, std::memory_order_acq_rel);
  busy_thread_.store(0, std::memory_order_release);
  return 1;
}

void Startup::build_lists() {
  if (lists_built_) return;
  lists_ = scan_init_records(section_);
  // One slot more than there are functions: make_unique zeroes the array, so the last slot is the
  // terminator the loops stop at. Two functions give three slots, none gives one.
  init_array_ = std::make_unique<InitFunction[]>(lists_.init.size() + 1);
  exit_array_ = std::make_unique<ExitFunction[]>(lists_.exit.size() + 1);
  for (std::size_t i = 0; i < lists_.init.size(); ++i)
    init_array_[i] = lists_.init[i].function.init;
  for (std::size_t i = 0; i < lists_.exit.size(); ++i)
    exit_array_[i] = lists_.exit[i].function.exit;
  if (words_.init != nullptr) *words_.init = static_cast<void*>(init_array_.get());
  if (words_.exit != nullptr) *words_.exit = static_cast<void*>(exit_array_.get());
  lists_built_ = true;
}

void Startup::run_init_functions() {
  for (InitFunction* fn = init_array_.get(); *fn != nullptr; ++fn) (*fn)();
}

namespace {

struct ExitCall {
  ExitFunction fn;
  ThreadContext* context;
};

void call_exit_function(void* arg) {
  auto* call = static_cast<ExitCall*>(arg);
  call->fn(call->context);
}

}  // namespace

// An exit function that ends in a run-unit stop or a fatal error is
// abandoned; the next one is called.
void Startup::run_exit_functions(ThreadContext* context) {
  for (ExitFunction* fn = exit_array_.get(); fn != nullptr && *fn != nullptr; ++fn) {
    ExitCall call{*fn, context};
    (void)call_guarded(GuardKind::kFinalisation, call_exit_function, &call);
  }
}

int Startup::finalise(ThreadContext* context) {
  const platform::ThreadId self = platform::current_thread_id();
  const platform::ThreadId busy = busy_thread_.load(std::memory_order_acquire);
  if (level() == 0 && busy != self) return 0;
  // The guarded call ends here by a jump, so this must come before the global lock and the mutex
  // are taken.
  if (inside_guarded_call()) end_guarded_call();
  if (hooks_.quiesce != nullptr) hooks_.quiesce();
  platform::MutexLock hold(mutex_);
  if (level_.load(std::memory_order_relaxed) != 0) {
    // Dropped before the exit functions run, so a nested finalise does not run them again; the
    // busy mark keeps services they call from initialising anew.
    level_.store(0, std::memory_order_release);
    busy_thread_.store(self, std::memory_order_release);
    if (hooks_.release_quiesce != nullptr) hooks_.release_quiesce(true);
    run_exit_functions(context);
  } else if (hooks_.release_quiesce != nullptr) {
    hooks_.release_quiesce(false);
  }
  // A finalisation started from inside initialisation hands the thread back.
  busy_thread_.store(busy == self ? self : 0, std::memory_order_release);
  return 1;
}

// ---------------------------------------------------------------------------
// The library's run-time.

namespace {

std::atomic<bool> g_process_set_up{false};
std::atomic<bool> g_process_set_up_done{false};
std::atomic<bool> g_attached{false};

// The one-time process set-up: the first caller runs it, others wait for it.
void one_time_process_set_up() {
  // The exchange lets one caller in. Waiters need the second flag, because this one is already
  // true while the set-up is still running.
  if (!g_process_set_up.exchange(true, std::memory_order_acq_rel)) {
    process_set_up();
    g_process_set_up_done.store(true, std::memory_order_release);
    return;
  }
  while (!g_process_set_up_done.load(std::memory_order_acquire)) platform::yield_now();
}

// While exit functions run the level is already 0; the busy test makes a stop inside one still
// reach finalise, which ends that guarded call.
bool nothing_to_finalise(const Startup& startup) {
  return startup.level() == 0 && !startup.busy_on_this_thread() && !inside_guarded_call();
}

// Placed in static storage with no destructor registered, so the library's detach can still use
// the object at process exit.
Startup* make_runtime_startup() {
  alignas(Startup) static unsigned char storage[sizeof(Startup)];
  StartupHooks hooks;
  hooks.request_full_mode = request_full_switch_mode;
  hooks.quiesce = quiesce_runtime;
  hooks.release_quiesce = release_quiesced_runtime;
  return new (storage)
      Startup(library_init_section(), ListWords{&g_qv_init_list, &g_qv_exit_list}, hooks);
}

}  // namespace

Startup& runtime_startup() {
  static Startup* startup = make_runtime_startup();
  return *startup;
}

void process_attach() {
  one_time_process_set_up();
  Startup& startup = runtime_startup();
  if ((startup.level() & kLevelInitialised) == 0) startup.raise_level(kLevelInitialised);
  start_library_switch_mode();
  g_attached.store(true, std::memory_order_release);
}

// The context is looked up only when there is something to finalise: after
// a run-unit stop the level is 0 and the per-thread keys may be gone.
void process_detach() {
  Startup& startup = runtime_startup();
  if (nothing_to_finalise(startup)) return;
  startup.finalise(finalising_thread_context());
}

void ensure_runtime_started() {
  Startup& startup = runtime_startup();
  // g_attached is still false while the initialisation functions first run, so without this test a
  // service called from one would re-enter process_attach and start library mode early.
  if (startup.busy_on_this_thread()) return;
  if (!g_attached.load(std::memory_order_acquire)) process_attach();
  if (startup.level() != kLevelComplete) startup.raise_level(kLevelComplete);
}

void stop_run_unit(int exit_code) {
  // Recorded first, because inside a guarded call finalise does not return.
  record_exit_code(exit_code);
  Startup& startup = runtime_startup();
  if (!nothing_to_finalise(startup)) startup.finalise(finalising_thread_context());
  std::exit(exit_code);
}

namespace {

__attribute__((constructor)) void druv_library_attach() { process_attach(); }
__attribute__((destructor)) void druv_library_detach() { process_detach(); }

}  // namespace

}  // namespace druv::rtcore
