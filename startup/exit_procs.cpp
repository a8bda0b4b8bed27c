// The exit-procedure list, its walks at finalisation, and the exported
// routines CBL_EXIT_PROC, cobpostexitproc and I_OBJHANDLER.
#include "startup/exit_procs.h"

#include <cstring>
#include <new>

#include "platform/endian.h"
#include "rtbase/init_records.h"
#include "startup/program_registry.h"
#include "startup/startup.h"

namespace druv::rtcore {
namespace {

// Keeps a priority-ordered list of exit procedures and runs it in two walks when the run-time
// ends. The exported routines start the run-time, then change or query the single list returned by
// exit_procedures(). Entries enter through insert and leave through discard, which also gives back
// a program's state bit, or through run and clear, which leave that bit alone. The private helpers
// take no lock themselves, so the public methods hold it around them.
constexpr bool is_marked_priority(std::uint8_t priority) {
  return priority >= 200 && priority <= 209;
}

}  // namespace

ExitProcedureList::~ExitProcedureList() { clear(); }

ExitProcedureList::Entry* ExitProcedureList::find(ExitProcedure procedure) const {
  // A null address is matched like any other, so an entry installed with one can be queried and
  // removed.
  for (Entry* e = head_; e != nullptr; e = e->next)
    if (e->procedure == procedure) return e;
  return nullptr;
}

void ExitProcedureList::unlink(Entry* entry) {
  if (entry->previous != nullptr)
    entry->previous->next = entry->next;
  else
    head_ = entry->next;
  if (entry->next != nullptr) entry->next->previous = entry->previous;
  entry->next = entry->previous = nullptr;
}

void ExitProcedureList::discard(Entry* entry) {
  unlink(entry);
  // Only the entry that set the bit carries a mark, so removing another marked entry of the same
  // program leaves the bit set.
  if (entry->mark != nullptr) clear_exit_state(entry->mark);
  delete entry;
}

// In front of the first entry whose priority is equal or higher.
InstallResult ExitProcedureList::insert(ExitProcedure procedure, std::uint8_t priority) {
  auto* entry = new (std::nothrow) Entry{nullptr, nullptr, procedure, priority, nullptr};
  if (entry == nullptr) return InstallResult::kNoMemory;
  if (is_marked_priority(priority)) {
    ProgramDescriptor* program = current_program_descriptor();
    if (program != nullptr && set_exit_state(program)) entry->mark = program;
  }
  Entry* before = nullptr;
  Entry* at = head_;
  // Stopping at an equal priority puts the newest first: adding 64 to 10, 64, 200 gives 10, new
  // 64, old 64, 200.
  while (at != nullptr && at->priority < priority) {
    before = at;
    at = at->next;
  }
  entry->previous = before;
  entry->next = at;
  if (before != nullptr)
    before->next = entry;
  else
    head_ = entry;
  if (at != nullptr) at->previous = entry;
  return InstallResult::kInstalled;
}

InstallResult ExitProcedureList::install(ExitProcedure procedure, std::uint8_t priority) {
  platform::MutexLock hold(lock_);
  if (Entry* existing = find(procedure); existing != nullptr) {
    if (existing->priority == priority) return InstallResult::kInstalled;
    // The old entry goes before the new one is allocated, so after kNoMemory the procedure is no
    // longer installed.
    discard(existing);
  }
  return insert(procedure, priority);
}

InstallResult ExitProcedureList::install_if_absent(ExitProcedure procedure, std::uint8_t priority) {
  platform::MutexLock hold(lock_);
  // The requested priority is ignored here: an entry at another priority stays where it is and
  // still counts as success.
  if (find(procedure) != nullptr) return InstallResult::kInstalled;
  return insert(procedure, priority);
}

bool ExitProcedureList::remove(ExitProcedure procedure) {
  platform::MutexLock hold(lock_);
  Entry* entry = find(procedure);
  if (entry == nullptr) return false;
  discard(entry);
  return true;
}

std::optional<std::uint8_t> ExitProcedureList::query(ExitProcedure procedure) {
  platform::MutexLock hold(lock_);
  const Entry* entry = find(procedure);
  if (entry == nullptr) return std::nullopt;
  return entry->priority;
}

namespace {

void call_exit_procedure(void* arg) {
  // The argument points to a local variable in run, which stays alive until the guarded call
  // returns.
  ExitProcedure procedure = *static_cast<ExitProcedure*>(arg);
  procedure();
}

}  // namespace

void ExitProcedureList::run(std::uint8_t lower, std::uint8_t upper) {
  platform::MutexLock hold(lock_);
  for (;;) {
    Entry* entry = head_;
    while (entry != nullptr && entry->priority < lower) entry = entry->next;
    // The list ascends, so the first entry above upper ends the walk.
    if (entry == nullptr || entry->priority > upper) return;
    // The address is copied because the entry is freed before the call. A procedure that installs
    // itself again therefore gets a new entry, and within the bounds it is called again in this
    // walk.
    ExitProcedure procedure = entry->procedure;
    unlink(entry);
    delete entry;
    // An entry installed with a null address is taken off without a call.
    if (procedure != nullptr)
      (void)call_guarded(GuardKind::kExitProcedure, call_exit_procedure, &procedure);
  }
}

void ExitProcedureList::clear() {
  platform::MutexLock hold(lock_);
  while (head_ != nullptr) {
    Entry* entry = head_;
    unlink(entry);
    delete entry;
  }
}

ExitProcedureList& exit_procedures() {
  // The list is built in static storage and its destructor is never called, so it stays usable
  // while other static objects are being destroyed.
  alignas(ExitProcedureList) static unsigned char storage[sizeof(ExitProcedureList)];
  static ExitProcedureList* list = new (storage) ExitProcedureList();
  return *list;
}

InstallResult post_exit_procedure(std::uint32_t priority, ExitProcedure procedure) {
  // Posted 0 is stored as 255, 64 as 191 and 300 as 0. Posted 128 and above thus fall in the early
  // walk, lower ones in the late walk; posted 46 to 55 land on the marked priorities 200 to 209.
  return exit_procedures().install_if_absent(procedure, stored_post_exit_priority(priority));
}

namespace {

// Finalisation: stored priorities 0-127 run before the programs are told
// that the run unit ends (100006), 128-255 after.
void run_early_exit_procedures(ThreadContext*) { exit_procedures().run(0, kEarlyWalkUpper); }
void run_late_exit_procedures(ThreadContext*) { exit_procedures().run(kLateWalkLower, 255); }
// Entries installed after the walks (by later exit functions) never run.
void reset_exit_procedures(ThreadContext*) { exit_procedures().clear(); }

}  // namespace

// Exit records run in descending priority, so the early walk comes first, the late walk after the
// notification at 100006, and the reset at 0 after both.
DRUV_EXIT_RECORD(run_early_exit_procedures, 100007);
DRUV_EXIT_RECORD(run_late_exit_procedures, 100005);
DRUV_EXIT_RECORD(reset_exit_procedures, 0);

}  // namespace druv::rtcore

using druv::rtcore::ExitProcedure;
using druv::rtcore::InstallResult;

extern "C" int32_t CBL_EXIT_PROC(const unsigned char* function, unsigned char* block) {
  if (function == nullptr || block == nullptr) return -1;
  druv::rtcore::ensure_runtime_started();
  ExitProcedure procedure;
  // Copied bytewise because the caller's block need not be aligned for a procedure address.
  std::memcpy(&procedure, block, sizeof procedure);
  druv::rtcore::ExitProcedureList& list = druv::rtcore::exit_procedures();
  switch (*function) {
    case DRUV_EXIT_PROC_INSTALL:
      return static_cast<int32_t>(list.install(procedure, druv::rtcore::kDefaultExitPriority));
    case DRUV_EXIT_PROC_INSTALL_PRIORITY:
      return static_cast<int32_t>(list.install(procedure, block[4]));
    case DRUV_EXIT_PROC_REMOVE:
      // Removing an absent procedure gives 1, whereas querying one gives -1 and leaves the block
      // unchanged.
      return list.remove(procedure) ? 0 : 1;
    case DRUV_EXIT_PROC_QUERY: {
      const std::optional<std::uint8_t> priority = list.query(procedure);
      if (!priority) return -1;
      block[4] = *priority;
      return 0;
    }
    default:
      return -1;
  }
}

extern "C" int32_t cobpostexitproc(const unsigned char* priority,
                                   const druv_exit_procedure* procedure) {
  if (priority == nullptr || procedure == nullptr) return -1;
  druv::rtcore::ensure_runtime_started();
  // The priority arrives as four big-endian bytes: 0, 0, 0, 64 is read as 64 and stored as 191. A
  // procedure already on the list returns 0 and keeps its place.
  return static_cast<int32_t>(
      druv::rtcore::post_exit_procedure(druv::platform::load_be32(priority), *procedure));
}

extern "C" int32_t I_OBJHANDLER(void) { return 0; }
