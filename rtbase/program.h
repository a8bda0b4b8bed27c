// Programs as the run-time sees them: the ProgramDescriptor (the static
// record of each of the library's programs) and the program frames that make
// up each thread's chain of current programs.
//
// ProgramDescriptor carries what locks and memory need: the program's name,
// its lock word (the lock is created at registration, or on the first
// program lock call) and its memory owner chains: the program's chain, and
// one chain per thread on which the program allocated thread-owned memory.
// Registration, working storage and the list of registered programs are kept
// by the program registry; add fields here as the run-time needs them.
//
// ProgramFrame (on the stack of each executing program):
//   previous  the program that was current before
//   context   the ThreadContext the frame belongs to
//   program   the program's descriptor
//   call_data the program's per-call data
// program_enter links a frame in front of the thread's current program
// (making the ThreadContext on first use); program_leave restores the
// previous one.
//
// Threads: a frame is used only by its own thread.  The chains of a program
// are guarded by the memory manager's section.
#pragma once

#include "rtbase/memory.h"
#include "rtbase/program_registration.h"
#include "rtbase/rt_lock.h"
#include "rtbase/thread_context.h"

namespace druv::rtcore {

struct ProgramDescriptor {
  constexpr ProgramDescriptor() = default;
  constexpr explicit ProgramDescriptor(const char* program_name) : name(program_name) {}
  ProgramDescriptor(const ProgramDescriptor&) = delete;
  ProgramDescriptor& operator=(const ProgramDescriptor&) = delete;

  const char* name = "";
  LockWord lock{nullptr};
  OwnerChain memory;                            // the program's chain
  ProgramThreadChain* thread_chains = nullptr;  // its chains on threads
  // Registration on the first call: rtbase/program_registration.h.
  ProgramRegistration registration;
};

struct ProgramFrame {
  ProgramFrame* previous = nullptr;
  ThreadContext* context = nullptr;
  ProgramDescriptor* program = nullptr;
  void* call_data = nullptr;
};

// The chain of one program on one thread; one node per (program, thread),
// linked into both the program's and the thread's list.
struct ProgramThreadChain {
  ProgramDescriptor* program;
  ThreadRecord* thread;
  OwnerChain chain;
  ProgramThreadChain* next_of_program;
  ProgramThreadChain* previous_of_program;
  ProgramThreadChain* next_of_thread;
  ProgramThreadChain* previous_of_thread;
};

void program_enter(ProgramFrame& frame, ProgramDescriptor& program, void* call_data = nullptr);
void program_leave(ProgramFrame& frame);

// The calling thread's current frame / program; null when none is current
// (no ThreadContext is made for the question).
[[nodiscard]] ProgramFrame* current_frame();
[[nodiscard]] ProgramDescriptor* current_program();

// Enters a program for a scope.
class ProgramScope {
 public:
  explicit ProgramScope(ProgramDescriptor& program, void* call_data = nullptr) {
    program_enter(frame_, program, call_data);
  }
  ~ProgramScope() { program_leave(frame_); }
  ProgramScope(const ProgramScope&) = delete;
  ProgramScope& operator=(const ProgramScope&) = delete;
  ProgramFrame& frame() { return frame_; }

 private:
  ProgramFrame frame_;
};

// The program's lock, created (kind 0) when it does not exist yet.
RtLock& program_lock(ProgramDescriptor& program);

// The program's chain on the calling thread, made on first use; null when no
// memory is left for it.
[[nodiscard]] OwnerChain* program_thread_chain(ProgramDescriptor& program);

// Releases the program's chain and its chains on every thread, destructors
// first (when the program's instance is released).
void release_program_memory(ProgramDescriptor& program);

// Frees the chains of programs on the calling thread's record (thread end).
void release_thread_program_chains(ThreadRecord& record);

}  // namespace druv::rtcore
