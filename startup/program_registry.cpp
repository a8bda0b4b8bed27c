// Program registration, the registered-program list and the run-unit end of
// the library's programs.
#include "startup/program_registry.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/sync.h"
#include "rtbase/fatal.h"
#include "rtbase/init_records.h"
#include "rtbase/memory.h"
#include "rtbase/program_chain_access.h"
#include "startup/startup.h"

namespace druv::rtcore {
namespace {

// Registers programs on their first call and resets them when the run unit ends. register_program
// fills a program's instance and working storage under that program's own lock, then links it into
// one list under the program-list lock. At the end two exit records work on snapshots of the list:
// the first tells the unmarked programs, the second tells the marked ones and then resets the
// programs so that their next call registers them afresh. This flag is not part of that reset.
std::atomic<bool> g_entries_registered{false};
LockWord g_program_list_lock{nullptr};
ProgramDescriptor* g_registered_head = nullptr;  // under the program-list lock

// The program-table critical section: serialises the first registration.
platform::Mutex& program_table_section() {
  alignas(platform::Mutex) static unsigned char storage[sizeof(platform::Mutex)];
  static platform::Mutex* mutex = new (storage) platform::Mutex();
  return *mutex;
}

RtLock& program_list_lock() { return ensure_lock(g_program_list_lock, kLockKindDefault); }

// Step 1: the first registration in the process enters the library's entry
// names; the flag is tested before and after taking the section.
// The call-by-name service installs the step at start-up; a registration
// made before that (on the thread running the start-up) leaves the flag
// clear, so the next one enters the names.
std::atomic<void (*)()> g_first_registration_step{nullptr};

void first_registration() {
  if (g_entries_registered.load(std::memory_order_acquire)) return;
  platform::MutexLock hold(program_table_section());
  if (g_entries_registered.load(std::memory_order_acquire)) return;
  // Start-up has to come first, because it is what installs the step read on the next line.
  ensure_runtime_started();
  void (*step)() = g_first_registration_step.load(std::memory_order_acquire);
  if (step == nullptr) return;
  step();
  // Set only after the step has returned: a thread that sees true skips the section and relies on
  // the names being there.
  g_entries_registered.store(true, std::memory_order_release);
}

std::string_view program_name(const ProgramDescriptor& program) {
  return program.name != nullptr ? program.name : "";
}

// Pushes at the front, so registering A and then B gives B, A. The program must not be linked
// already: linking the head twice would make it its own successor and a walk would never end.
void link_registered(ProgramDescriptor& program) {
  RtLock& lock = program_list_lock();
  lock.enter_exclusive();
  program.registration.next = g_registered_head;
  g_registered_head = &program;
  lock.leave_exclusive();
}

// Storage of length 8 with the default fill becomes 8 blanks before initial_values writes over
// them. With null storage neither step runs, though the length is still recorded.
void apply_image(ProgramInstance& instance, const ProgramImage& image) {
  instance.working_storage = image.working_storage;
  instance.working_storage_length = image.working_storage_length;
  if (image.working_storage == nullptr) return;
  std::memset(image.working_storage, image.fill, image.working_storage_length);
  if (image.initial_values != nullptr) image.initial_values(image.working_storage);
}

}  // namespace

void set_first_registration_step(void (*step)()) {
  g_first_registration_step.store(step, std::memory_order_release);
}

void register_program(ProgramDescriptor& program, const ProgramImage& image) {
  first_registration();
  // Not redundant: first_registration returns early once the names are in, while a finalisation
  // may since have put the level back to 0.
  ensure_runtime_started();
  ProgramRegistration& reg = program.registration;
  RtLock& lock = program_lock(program);
  lock.enter_exclusive();
  // Another thread's first call may have registered it meanwhile: filling
  // the working storage again would wipe what that call has done.
  if (program_registered(program)) {
    lock.leave_exclusive();
    return;
  }
  if ((reg.flags.load(std::memory_order_acquire) & kProgramSecondLock) != 0)
    (void)ensure_lock(reg.second_lock, kLockKindDefault);
  // An instance can be left from an attempt that stopped at the state check below; it is reused.
  if (reg.instance == nullptr) {
    reg.instance = create_counted<ProgramInstance>(ProgramInstance{&program, nullptr, 0});
    if (reg.instance == nullptr) {
      // The lock is left before the error is raised, because a fatal error inside a guarded call
      // jumps out and would leave it held.
      lock.leave_exclusive();
      raise_runtime_error(RuntimeError::kNoMemory, program_name(program));
    }
  }
  if ((reg.state.load(std::memory_order_acquire) & kProgramBadStateBits) != 0) {
    lock.leave_exclusive();
    raise_runtime_error(RuntimeError::kBadState, program_name(program));
  }
  // Comes after the checks that can fail, so a refused registration leaves the working storage
  // untouched.
  apply_image(*reg.instance, image);
  link_registered(program);
  // Cleared last: ProgramCall tests this flag without the lock and, once it is clear, uses the
  // program without coming here.
  reg.flags.fetch_and(~kProgramNotRegistered, std::memory_order_acq_rel);
  lock.leave_exclusive();
}

bool on_registered_list(const ProgramDescriptor& program) {
  RtLock& lock = program_list_lock();
  lock.enter_shared();
  bool found = false;
  for (const ProgramDescriptor* p = g_registered_head; p != nullptr && !found;
       p = p->registration.next)
    found = p == &program;
  lock.leave_shared();
  return found;
}

ProgramDescriptor* current_program_descriptor() { return current_program(); }

// One atomic step, so of two racing threads just one gets true: the first finds the mark clear,
// the second finds it set.
bool set_exit_state(ProgramDescriptor* program) {
  const std::uint16_t before =
      program->registration.state.fetch_or(kProgramExitMark, std::memory_order_acq_rel);
  return (before & kProgramExitMark) == 0;
}

void clear_exit_state(ProgramDescriptor* program) {
  program->registration.state.fetch_and(static_cast<std::uint16_t>(~kProgramExitMark),
                                        std::memory_order_acq_rel);
}

void* current_program_chain() {
  ThreadContext* context = find_thread_context();
  return context != nullptr ? context->current_program : nullptr;
}

void restore_program_chain(void* saved) {
  ThreadContext* context = find_thread_context();
  if (context != nullptr) context->current_program = static_cast<ProgramFrame*>(saved);
}

// --- Run-unit end.

namespace {

// Copies the list so that hooks run without its lock: a hook may register a program, which needs
// the lock exclusively, or be ended by a jump that would skip leave_shared.
std::vector<ProgramDescriptor*> registered_snapshot() {
  std::vector<ProgramDescriptor*> programs;
  RtLock& lock = program_list_lock();
  lock.enter_shared();
  for (ProgramDescriptor* p = g_registered_head; p != nullptr; p = p->registration.next)
    programs.push_back(p);
  lock.leave_shared();
  return programs;
}

bool exit_marked(const ProgramDescriptor& program) {
  return (program.registration.state.load(std::memory_order_acquire) & kProgramExitMark) != 0;
}

void call_hook(void* arg) {
  auto* program = static_cast<ProgramDescriptor*>(arg);
  program->registration.on_run_unit_end(*program);
}

// A run-unit stop inside a hook ends that hook only.
void tell(ProgramDescriptor* program) {
  if (program->registration.on_run_unit_end != nullptr)
    (void)call_guarded(GuardKind::kProtectedCall, call_hook, program);
}

}  // namespace

void notify_programs_of_run_unit_end() {
  for (ProgramDescriptor* program : registered_snapshot())
    if (!exit_marked(*program)) tell(program);
}

void release_registered_programs() {
  const std::vector<ProgramDescriptor*> programs = registered_snapshot();
  for (ProgramDescriptor* program : programs)
    if (exit_marked(*program)) tell(program);
  RtLock& lock = program_list_lock();
  lock.enter_exclusive();
  for (ProgramDescriptor* program : programs) {
    ProgramRegistration& reg = program->registration;
    release_program_memory(*program);
    destroy_counted(reg.instance);
    reg.instance = nullptr;
    reg.next = nullptr;
    reg.state.fetch_and(static_cast<std::uint16_t>(~kProgramExitMark), std::memory_order_acq_rel);
    // From here program_registered is false again, and the next ProgramCall builds a new instance.
    reg.flags.fetch_or(kProgramNotRegistered, std::memory_order_acq_rel);
  }
  g_registered_head = nullptr;
  lock.leave_exclusive();
}

namespace {

void make_program_list_lock() {
  create_lock(g_program_list_lock, kLockKindDefault | kLockTolerant);
}
void destroy_program_list_lock(ThreadContext*) {
  destroy_lock(g_program_list_lock, kLockKindDefault | kLockTolerant);
}
void programs_run_unit_end(ThreadContext*) { notify_programs_of_run_unit_end(); }
void programs_released(ThreadContext*) { release_registered_programs(); }

}  // namespace

DRUV_INIT_RECORD(make_program_list_lock, 20);
// Exit records run from high priority to low: those at 100006 and 100003 use the list, so its lock
// goes after them, at 20.
DRUV_EXIT_RECORD(programs_run_unit_end, 100006);
DRUV_EXIT_RECORD(programs_released, 100003);
DRUV_EXIT_RECORD(destroy_program_list_lock, 20);

}  // namespace druv::rtcore
