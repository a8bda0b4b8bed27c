// Guarded calls: a run-unit stop inside a guarded function jumps back to the
// guard, which puts the thread's chain of current programs back and lets the
// guard's caller carry on.  Guards nest; each thread keeps a stack of them
// through the frames of call_guarded().
//
// Threads: every guard belongs to the thread that armed it.
#include <csetjmp>

#include "rtbase/program_chain_access.h"
#include "startup/startup.h"
#include "startup/startup_hooks.h"
#include "rtbase/thread_context.h"

namespace druv::rtcore {
namespace {

struct Guard {
  std::jmp_buf buffer;
  GuardKind kind;
  Guard* outer;
  void* saved_program_chain;
};

thread_local Guard* t_innermost_guard = nullptr;
thread_local int t_exit_code = -1;

}  // namespace

bool call_guarded(GuardKind kind, void (*fn)(void*), void* arg) {
  Guard guard;
  guard.kind = kind;
  guard.outer = t_innermost_guard;
  guard.saved_program_chain = current_program_chain();
  t_innermost_guard = &guard;
  if (setjmp(guard.buffer) != 0) {
    // Back from end_guarded_call(): t_innermost_guard is &guard again.
    t_innermost_guard = guard.outer;
    restore_program_chain(guard.saved_program_chain);
    return false;
  }
  fn(arg);
  t_innermost_guard = guard.outer;
  return true;
}

bool inside_guarded_call() { return t_innermost_guard != nullptr; }

GuardKind innermost_guard_kind() { return t_innermost_guard->kind; }

void end_guarded_call() {
  Guard* guard = t_innermost_guard;
  std::longjmp(guard->buffer, 1);
}

// Kept in the thread's context when it has one (its stop flags), and in a
// thread-local word that survives the release of the context.
void record_exit_code(int exit_code) {
  t_exit_code = exit_code;
  if (ThreadContext* context = find_thread_context(); context != nullptr) {
    context->run_unit_stop = true;
    context->exit_code = exit_code;
  }
}

int recorded_exit_code() { return t_exit_code; }

}  // namespace druv::rtcore
