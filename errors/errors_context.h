// What error reporting needs to know about the calling thread and the rest
// of the run-time, in one place: the current program, the thread's depth in
// critical run-time sections, the phase of the run-time (start-up, running,
// shut-down), the debugging hook, and the end of the run unit.
//
// Phases: the start-up's first initialisation function (priority 0) marks
// the start-up phase, error reporting's own at priority 205 the running
// phase, and its exit function at 205 the shut-down phase.  An error in the
// start-up phase is one "during initialization", in the shut-down phase one
// "during finalization".  A process in which the start-up never ran is in
// the running phase.
//
// Threads: the phase is process-wide (atomic); the section depth is per
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace druv::rtcore {

// The facts of the thread's current program that a report uses.
struct ProgramFacts {
  std::string name;
  bool extended_statuses = false;   // asks for extended (Alternate) statuses
  bool later_standard = false;      // compiled for the ANS85 status form
  bool two_digit_statuses = false;  // asks for two-digit statuses
};

// The current program of the calling thread, if any.
std::optional<ProgramFacts> current_program_facts();

// Calls visit(name, cookie) for each program on the calling thread's chain
// of current programs, innermost first.  Safe inside a signal handler: it
// only reads the chain.
using ProgramVisitor = void (*)(const char* name, void* cookie);
void visit_current_programs(ProgramVisitor visit, void* cookie);

// Stores an operating-system error in the current program's run-time
// context; false when the thread has no current program.
[[nodiscard]] bool store_program_os_error(std::uint32_t error);

// The calling thread's depth in critical run-time sections.
int critical_section_depth();
// Leaves every critical run-time section of the calling thread: the run-unit
// stop waits until no thread is inside one, so a thread that ends the run
// unit from inside a section must give it up first.
void abandon_critical_sections();
// Marks a critical run-time section on this thread for its lifetime.
class CriticalRuntimeSection {
 public:
  CriticalRuntimeSection();
  ~CriticalRuntimeSection();
  CriticalRuntimeSection(const CriticalRuntimeSection&) = delete;
  CriticalRuntimeSection& operator=(const CriticalRuntimeSection&) = delete;
};

enum class ReportingPhase { kStartingUp, kRunning, kFinalising };
ReportingPhase reporting_phase();
void set_reporting_phase(ReportingPhase phase);

// The debugging hook, told the number of each error before it is reported.
using ErrorDebugHook = void (*)(int error);
void set_error_debug_hook(ErrorDebugHook hook);
void notify_error_debug_hook(int error);

// Ends the run unit with `exit_code` (the run-time's run-unit stop).
[[noreturn]] void end_run_unit(int exit_code);
// Ends the process at once with `exit_code`, without finalising.
[[noreturn]] void end_process_now(int exit_code);

}  // namespace druv::rtcore
