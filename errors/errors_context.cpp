// The links of error reporting to the rest of the run-time: the program
// chain (rtbase/program.h), the thread's critical-section depth
// (rtbase/global_locks.h), and the run-unit stop (startup/startup.h).  The
// phase and the debugging hook are process-wide atomics.
#include "errors/errors_context.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "rtbase/global_locks.h"
#include "rtbase/program.h"
#include "startup/startup.h"
#include "rtbase/thread_context.h"

namespace druv::rtcore {

namespace {

std::atomic<ReportingPhase> phase{ReportingPhase::kRunning};
std::atomic<ErrorDebugHook> debug_hook{nullptr};
// The operating-system error recorded for the current program's context.
thread_local std::uint32_t program_os_error = 0;

}  // namespace

// The library's programs ask neither for extended nor for two-digit
// statuses: the descriptor carries no such flags, so only the name is taken.
std::optional<ProgramFacts> current_program_facts() {
  ProgramDescriptor* program = current_program();
  if (program == nullptr) return std::nullopt;
  ProgramFacts facts;
  facts.name = program->name != nullptr ? program->name : "";
  return facts;
}

void visit_current_programs(ProgramVisitor visit, void* cookie) {
  for (ProgramFrame* frame = current_frame(); frame != nullptr; frame = frame->previous) {
    if (frame->program != nullptr && frame->program->name != nullptr)
      visit(frame->program->name, cookie);
  }
}

bool store_program_os_error(std::uint32_t error) {
  if (current_frame() == nullptr) return false;
  program_os_error = error;
  return true;
}

int critical_section_depth() {
  ThreadContext* context = find_thread_context();
  return context != nullptr ? static_cast<int>(context->critical_depth) : 0;
}

void abandon_critical_sections() {
  while (critical_section_depth() > 0) leave_critical_runtime_section();
}

CriticalRuntimeSection::CriticalRuntimeSection() { enter_critical_runtime_section(); }
CriticalRuntimeSection::~CriticalRuntimeSection() { leave_critical_runtime_section(); }

ReportingPhase reporting_phase() { return phase.load(std::memory_order_acquire); }

void set_reporting_phase(ReportingPhase value) { phase.store(value, std::memory_order_release); }

void set_error_debug_hook(ErrorDebugHook hook) { debug_hook.store(hook); }

void notify_error_debug_hook(int error) {
  if (ErrorDebugHook hook = debug_hook.load()) hook(error);
}

void end_run_unit(int exit_code) {
  std::fflush(nullptr);
  stop_run_unit(exit_code);
}

void end_process_now(int exit_code) {
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

}  // namespace druv::rtcore
