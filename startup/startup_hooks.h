// What the start-up needs from the modules around it: the thread services,
// the switch machinery, the thread's context.  Implemented in
// startup/startup_modules.cpp (the modules) and startup/guards.cpp (guards and
// the recorded exit code); only the start-up's own files include this.
#pragma once

#include "rtbase/init_records.h"

namespace druv::rtcore {

// The one-time process set-up of the attach: thread support and the
// registration of the calling thread.
void process_set_up();
// Starts the switch machinery in library mode (applies the queued COBSW).
void start_library_switch_mode();
// Level bit 1.
void request_full_switch_mode();
// Finalisation: wait until no other thread is inside the run-time, and the
// release that follows once the level has been cleared.
void quiesce_runtime();
void release_quiesced_runtime(bool tear_down);
// The finalising thread's ThreadContext (may be null).
ThreadContext* finalising_thread_context();

// Records the exit code of a run-unit stop for this thread.
void record_exit_code(int exit_code);
// Jumps back to the innermost guard of this thread; only when inside one.
[[noreturn]] void end_guarded_call();

}  // namespace druv::rtcore
