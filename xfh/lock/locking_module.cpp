// The locking module: what the core handler's common OPEN, CLOSE and the
// end of every call do about locks (the Locking attach points of
// xfh/locking.h), installed when the library is loaded.
//
//   after_physical_open       per-file lock state from the sharing decision,
//                             the network whole-file lock on the data
//                             handle, the lock file
//   open_in_process_mode      the in-process table's bucket array
//   close_open_entries        this open's plain lock entries leave the table
//   take_semaphore            the file semaphore (operating-system locking)
//   release_all_record_locks  every record lock of the open (lock types 2, 3)
//   release_semaphore         the semaphore the process holds
//   end_of_call               the same, at the end of every call
//   close_lock_file           the lock file closed and deleted; the per-file
//                             lock state forgotten
//
// Threads: the core handler is not entered on two threads at once.
#include "xfh/lock/file_lock_state.h"
#include "xfh/lock/lock_file.h"
#include "xfh/lock/network_lock.h"
#include "xfh/lock/open_locks.h"
#include "xfh/lock/record_locks.h"
#include "xfh/lock/semaphore.h"
#include "xfh/lock/transaction_table.h"
#include "xfh/locking.h"

namespace druv::xfh {
namespace {

class LockingModule final : public Locking {
 public:
  FileStatus before_create(Call& call, std::string_view name) override {
    return probe_network_lock_before_create(call, name);
  }

  FileStatus after_physical_open(Call& call) override {
    if (call.file == nullptr) return status::kOk;
    FileContext& file = *call.file;
    const SharingDecision& d = call.progress.sharing;
    if (file.lock_scheme != LockScheme::kOperatingSystem || file.is_device) return status::kOk;
    FileLockState* state = attach_file_lock_state(file);
    if (state == nullptr) return status::kNoMemory;
    state->lock_length = d.lock_length;
    state->lock_file = d.lock_file;
    state->network_lock_kind = d.network_lock_kind;
    FileStatus s = take_network_lock(file.data_handle, d.network_lock_kind, d.deny == kDenyAll);
    if (s == status::kOk && d.lock_file) s = open_lock_file(call, *state);
    if (s != status::kOk) drop_file_lock_state(file);
    return s;
  }

  FileStatus open_in_process_mode(Call&) override { return transaction_table().make_ready(); }

  FileStatus close_open_entries(Call& call) override {
    if (call.open == nullptr) return status::kOk;
    return transaction_table().remove_open_entries(call.open, kRecordLockEntries);
  }

  void take_semaphore(Call& call, std::uint8_t kind) override { take_file_semaphore(call, kind); }

  FileStatus release_all_record_locks(Call& call) override { return release_open_locks(call); }

  void release_semaphore(Call&) override { release_held_semaphore(); }

  void end_of_call(Call&) override { release_held_semaphore(); }

  void close_lock_file(Call& call) override {
    if (call.file == nullptr) return;
    FileLockState* state = file_lock_state(*call.file);
    if (state == nullptr) return;
    close_and_delete_lock_file(*call.file, *state);
    drop_file_lock_state(*call.file);
  }
};

struct Installation {
  Installation() {
    static LockingModule* module = new LockingModule;
    (void)replace_locking(module);
  }
};

const Installation installation;

}  // namespace
}  // namespace druv::xfh
