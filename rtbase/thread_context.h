// The per-thread run-time context and the per-thread record, each behind its
// per-thread data key.
//
// ThreadContext (one per thread): the head of the thread's chain of current
// programs (rtbase/program.h); three guard slots, each with its armed flag
// (a protected call, the exit-procedure guard and a nested guard with its own
// buffer); the foreign-caller mark, set when the context is made and never
// cleared by the library; the stop flags and exit code of a run-unit stop;
// the depth of critical run-time sections the thread is inside.
//
// ThreadRecord (one per thread): the thread-service magic (0x0BAABEE0 while
// the thread is alive, 0x0DAADEE0 once released), the thread's memory owner
// chain and the thread's chains of programs (rtbase/program.h).  Releasing
// the record at thread end frees those chains, destructors first.
//
// Threads: a thread reads and changes only its own context and record; the
// memory chains in the record are guarded by the memory manager's section.
#pragma once

#include <cstdint>

#include "rtbase/memory.h"

namespace druv::rtcore {

struct ProgramFrame;
struct ProgramThreadChain;

struct GuardSlot {
  bool armed = false;
  void* buffer = nullptr;  // the guard's saved state, owned by its user
};

struct ThreadContext {
  ProgramFrame* current_program = nullptr;
  GuardSlot protected_call;
  GuardSlot exit_procedure;
  GuardSlot nested;
  bool foreign_caller = true;
  bool stop_requested = false;  // a stop of this thread was asked for
  bool run_unit_stop = false;   // the stop ends the run unit
  std::int32_t exit_code = 0;
  std::uint32_t critical_depth = 0;
};

inline constexpr std::uint32_t kThreadServiceAlive = 0x0BAABEE0u;
inline constexpr std::uint32_t kThreadServiceReleased = 0x0DAADEE0u;

struct ThreadRecord {
  std::uint32_t service_magic = kThreadServiceAlive;
  OwnerChain memory;
  ProgramThreadChain* program_chains = nullptr;
};

// The calling thread's context / record, made on first use (errors 105, and
// 198 after thread_keys_finalise).
ThreadContext& thread_context();
ThreadRecord& thread_record();
// The same without making them: null when the thread has none.
[[nodiscard]] ThreadContext* find_thread_context();
[[nodiscard]] ThreadRecord* find_thread_record();

// The calling thread's memory owner chain.
OwnerChain& thread_chain();

// Start-up and shut-down of thread support.  threads_initialise (priority 5)
// makes the slot table and the calling thread's identity; thread_keys_
// initialise (198-199) makes the keys of the record and the context;
// thread_keys_finalise (199, 198) destroys them, releasing the calling
// thread's context and record (those of other threads go when they end).
void threads_initialise();
void thread_keys_initialise();
void thread_keys_finalise();

}  // namespace druv::rtcore
