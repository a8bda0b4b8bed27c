/*
 * Routes lock and change-log calls to whichever module is installed, or to a do-nothing base
 * object when the pointer is null. The accessors look at the pointer on each call, so a
 * replacement takes effect at once.
 */
#include "xfh/locking.h"

namespace druv::xfh {
namespace {

constinit Locking* locking_module = nullptr;
constinit ChangeLog* change_log_module = nullptr;

// Built on first use and never deleted, so the fallback stays valid even during process exit.
Locking& no_locking() {
  static Locking* module = new Locking;
  return *module;
}

ChangeLog& no_change_log() {
  static ChangeLog* module = new ChangeLog;
  return *module;
}

}  // namespace

FileStatus Locking::before_create(Call&, std::string_view) { return status::kOk; }

FileStatus Locking::after_physical_open(Call&) { return status::kOk; }
FileStatus Locking::open_in_process_mode(Call&) { return status::kOk; }
FileStatus Locking::close_open_entries(Call&) { return status::kOk; }
void Locking::take_semaphore(Call&, std::uint8_t) {}
FileStatus Locking::release_all_record_locks(Call&) { return status::kOk; }
void Locking::release_semaphore(Call&) {}
void Locking::close_lock_file(Call&) {}
void Locking::end_of_call(Call&) {}

bool ChangeLog::has_pending_changes(const OpenContext&) { return false; }
void ChangeLog::transaction_operation(Call& call) { (void)call.fail(status::kUnsupported); }

Locking& locking() { return locking_module != nullptr ? *locking_module : no_locking(); }

// The module is not owned here: the caller keeps it alive while installed, and can pass the
// returned pointer back to restore the earlier state, null included.
Locking* replace_locking(Locking* module) {
  Locking* before = locking_module;
  locking_module = module;
  return before;
}

ChangeLog& change_log() {
  return change_log_module != nullptr ? *change_log_module : no_change_log();
}

ChangeLog* replace_change_log(ChangeLog* module) {
  ChangeLog* before = change_log_module;
  change_log_module = module;
  return before;
}

}  // namespace druv::xfh
