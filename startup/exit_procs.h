// Exit procedures: routines that callers install through CBL_EXIT_PROC or
// cobpostexitproc and that run when the run-time ends.
//
// ExitProcedureList keeps the entries in ascending priority; a new entry goes
// in front of the first entry whose priority is equal or higher, so among
// equal priorities the newest runs first.  Entry (heap, one per installed
// procedure): next, previous, procedure, priority (one byte), mark (the
// program whose state bit 0 this installation set, or none).
//
// Running (finalisation): the list is walked from the first entry whose
// priority is at least the lower bound while the priority is at most the
// upper bound; each entry is unlinked and freed before its procedure is
// called, and the walk restarts from the head after each call, so a
// procedure may install or remove others; one installed within the walk's
// bounds runs in the same walk.  Each procedure runs under the exit-procedure
// guard: a run-unit stop inside it ends only that procedure.
//
// Priorities 200-209: installing one while a program is current on the
// thread sets that program's state bit 0 (when clear) and the entry's mark
// remembers the program; removing the entry clears the bit of the program it
// set.  The run-unit notification skips programs whose bit is set.
//
// Threads: one lock per list, re-entrant for its holder: held for every
// search and change and for the whole of a walk, so a procedure running in
// the walk may change the list, while other threads wait for the walk to end.
#pragma once

#include <cstdint>
#include <optional>

#include "druv/runtime.h"
#include "platform/sync.h"

namespace druv::rtcore {

struct ProgramDescriptor;

using ExitProcedure = druv_exit_procedure;

inline constexpr std::uint8_t kDefaultExitPriority = 64;
// Stored priorities run at two points of the finalisation: 0-127 before the
// programs are told that the run unit ends, 128-255 after.
inline constexpr std::uint8_t kEarlyWalkUpper = 127;
inline constexpr std::uint8_t kLateWalkLower = 128;

enum class InstallResult { kInstalled = 0, kNoMemory = 1 };

class ExitProcedureList {
 public:
  ExitProcedureList() = default;
  ~ExitProcedureList();
  ExitProcedureList(const ExitProcedureList&) = delete;
  ExitProcedureList& operator=(const ExitProcedureList&) = delete;

  // Installs `procedure` at `priority`; an entry of the same priority is
  // kept as it is, one of another priority is moved.
  [[nodiscard]] InstallResult install(ExitProcedure procedure, std::uint8_t priority);
  // Installs only when the procedure is not installed at all.
  [[nodiscard]] InstallResult install_if_absent(ExitProcedure procedure, std::uint8_t priority);
  // Removes the first entry of `procedure`: false when there is none.
  [[nodiscard]] bool remove(ExitProcedure procedure);
  [[nodiscard]] std::optional<std::uint8_t> query(ExitProcedure procedure);

  // Runs and removes the entries of priority lower..upper (see above).
  void run(std::uint8_t lower, std::uint8_t upper);
  // Frees every entry without running it.
  void clear();

  // Stored priorities in list order (for inspection).
  template <typename Fn>
  void for_each(Fn fn) {
    platform::MutexLock hold(lock_);
    for (const Entry* e = head_; e != nullptr; e = e->next) fn(e->procedure, e->priority);
  }

 private:
  struct Entry {
    Entry* next;
    Entry* previous;
    ExitProcedure procedure;
    std::uint8_t priority;
    ProgramDescriptor* mark;
  };

  Entry* find(ExitProcedure procedure) const;
  InstallResult insert(ExitProcedure procedure, std::uint8_t priority);
  void unlink(Entry* entry);
  void discard(Entry* entry);  // unlink, give back the state bit, free

  platform::Mutex lock_{platform::Mutex::Kind::kRecursive};
  Entry* head_ = nullptr;
};

// The process's list (the one CBL_EXIT_PROC and cobpostexitproc use).
ExitProcedureList& exit_procedures();

// cobpostexitproc's rule: priorities above 255 count as 255, the entry is
// stored at 255 minus the priority.
constexpr std::uint8_t stored_post_exit_priority(std::uint32_t priority) {
  return static_cast<std::uint8_t>(255 - (priority > 255 ? 255 : priority));
}

// The run-time's own use of cobpostexitproc.
[[nodiscard]] InstallResult post_exit_procedure(std::uint32_t priority, ExitProcedure procedure);

}  // namespace druv::rtcore
