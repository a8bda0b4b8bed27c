// Start-up and shut-down of the run-time.
//
// There is no initialisation call: the run-time comes up when the library is
// loaded (an ELF constructor runs the process attach) and goes down when it
// is unloaded or the process exits (the destructor finalises).  In between,
// services that can be called before any program has registered first call
// ensure_runtime_started(), which raises the initialisation level to 3.
//
// Initialisation state (one Startup object per record section; the library
// has one, runtime_startup()):
//   level  bit 0: the initialisation functions have run;
//          bit 1: the full-mode switch request has been made.
//   busy   the thread that is running initialisation or finalisation.
// Transitions:
//   0 -> bit 0     raise_level(1): builds the lists (once), runs every
//                  initialisation function in ascending priority.
//   bit 0 -> 3     raise_level(2 or 3): requests full mode (ignored by the
//                  switch machinery once library mode has been entered).
//   any -> 0       finalise(): runs every exit function in descending
//                  priority, each under the finalisation guard.
// A thread that is busy initialising or finalising may call services that
// raise the level again: the call returns 0 at once on that thread.
//
// Guarded calls: call_guarded() runs a function so that a run-unit stop (or
// a fatal run-time error) inside it ends only that function; the thread's
// chain of current programs is put back to where it was when the guard was
// armed, and the guarded call's caller carries on.  The jump is a non-local
// jump: code that may end in a run-unit stop must not hold locks or own
// objects with destructors across the call that stops.
//
// Threads: one critical section serialises raising the level and
// finalisation; other threads that raise the level meanwhile wait on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/sync.h"
#include "platform/thread.h"
#include "startup/init_lists.h"
#include "rtbase/init_records.h"

namespace druv::rtcore {

inline constexpr unsigned kLevelInitialised = 1;    // bit 0
inline constexpr unsigned kLevelFullRequested = 2;  // bit 1
inline constexpr unsigned kLevelComplete = 3;

// What a Startup object does beyond running its lists.  Every hook may be
// null.
struct StartupHooks {
  // Level bit 1: the request for full mode.
  void (*request_full_mode)() = nullptr;
  // Finalisation, before the critical section: wait until no other thread
  // is inside the run-time (takes the global lock exclusively).
  void (*quiesce)() = nullptr;
  // Finalisation, inside the critical section: release the global lock;
  // `tear_down` (the level was not 0) also destroys the global locks.
  void (*release_quiesce)(bool tear_down) = nullptr;
};

// Where the lists are published: each word receives the address of a
// zero-terminated array of function addresses (see _qVdllinfo).
struct ListWords {
  void** init = nullptr;
  void** exit = nullptr;
};

class Startup {
 public:
  Startup(std::span<const unsigned char> section, ListWords words, StartupHooks hooks);
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // Takes the bits missing from the level: 1 if it did work; 0 when the level
  // already held them or the calling thread is the one initialising.
  int raise_level(unsigned bits);

  // Runs the exit functions with `context`: 1 after running, 0 when the
  // run-time was not initialised.  A call made inside a guarded call does not
  // return: it ends that call (see call_guarded).
  int finalise(ThreadContext* context);

  unsigned level() const { return level_.load(std::memory_order_acquire); }
  // True on the thread that is running initialisation or finalisation.
  bool busy_on_this_thread() const;
  // The lists, once built (empty before the first raise of bit 0).
  const InitLists& lists() const { return lists_; }

 private:
  void build_lists();
  void run_init_functions();
  void run_exit_functions(ThreadContext* context);

  std::span<const unsigned char> section_;
  ListWords words_;
  StartupHooks hooks_;
  platform::Mutex mutex_{platform::Mutex::Kind::kRecursive};
  std::atomic<unsigned> level_{0};
  std::atomic<platform::ThreadId> busy_thread_{0};
  bool lists_built_ = false;
  InitLists lists_;
  // Zero-terminated; live as long as the object (the library's is never
  // destroyed, so the words published in _qVdllinfo stay valid).
  std::unique_ptr<InitFunction[]> init_array_;
  std::unique_ptr<ExitFunction[]> exit_array_;
};

// The library's own run-time over its "qV_seg" section.  Never destroyed.
Startup& runtime_startup();

// The process attach: one-time process set-up, level bit 0 (every
// initialisation function), then the switch machinery in library mode.  Run
// by the library's constructor; safe to call again (does nothing).
void process_attach();
// The process detach: finalisation without a particular caller.
void process_detach();

// For the services that can be called before any program has registered:
// attaches if the constructor has not run yet, then raises the level to 3.
void ensure_runtime_started();

// Run-unit stop: records the exit code, finalises and ends the process with
// `exit_code` through the C run-time.  Inside a guarded call it ends only
// that call instead.
[[noreturn]] void stop_run_unit(int exit_code);

// The exit code recorded by the last run-unit stop on this thread, or -1.
int recorded_exit_code();

// The kinds of guard a thread can be inside.
enum class GuardKind { kProtectedCall, kExitProcedure, kFinalisation };

// Runs fn(arg) under a guard of `kind`: true when it returned normally,
// false when a run-unit stop inside it ended it.
[[nodiscard]] bool call_guarded(GuardKind kind, void (*fn)(void*), void* arg);
bool inside_guarded_call();
// The kind of the innermost guard of this thread (only when inside one).
GuardKind innermost_guard_kind();

}  // namespace druv::rtcore
