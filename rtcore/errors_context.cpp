// The links of error reporting to the rest of the run-time.  The phase and
// the debugging hook are process-wide atomics; the section depth is a
// per-thread counter.
#include "rtcore/errors_context.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace druv::rtcore {

namespace {

std::atomic<ReportingPhase> phase{ReportingPhase::kRunning};
std::atomic<ErrorDebugHook> debug_hook{nullptr};
thread_local int section_depth = 0;

}  // namespace

std::optional<ProgramFacts> current_program_facts() { return std::nullopt; }

void visit_current_programs(ProgramVisitor, void*) {}

bool store_program_os_error(std::uint32_t) { return false; }

int critical_section_depth() { return section_depth; }

CriticalRuntimeSection::CriticalRuntimeSection() { ++section_depth; }
CriticalRuntimeSection::~CriticalRuntimeSection() { --section_depth; }

ReportingPhase reporting_phase() { return phase.load(std::memory_order_acquire); }

void set_reporting_phase(ReportingPhase value) { phase.store(value, std::memory_order_release); }

void set_error_debug_hook(ErrorDebugHook hook) { debug_hook.store(hook); }

void notify_error_debug_hook(int error) {
  if (ErrorDebugHook hook = debug_hook.load()) hook(error);
}

void end_run_unit(int exit_code) {
  std::fflush(nullptr);
  std::exit(exit_code);
}

void end_process_now(int exit_code) {
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

}  // namespace druv::rtcore
