// Where record and file locking and the change log attach to the core
// handler's common OPEN and CLOSE and to every call.
//
// The sharing decision of an open (exclusive, deny mode, access, lock type,
// scheme and placement) is made by decide_sharing (sharing.h) during the
// open checks and kept in the OpenContext (per open) and FileContext (per
// physical file).  Taking and releasing locks is the locking module's: it
// replaces the Locking object below.  Until a locking module is in place no
// lock is ever taken, so there is nothing to release: the base class does
// nothing and answers "00".  Likewise the base ChangeLog logs nothing, so no
// open ever has changes awaiting commit, and the transaction operations
// (FA DC commit, FA DD rollback, 02 02 reservation) answer 9/161.
//
// Attach points, in the order a call meets them:
//   before_create            OPEN, before a physical create of the data file:
//                            a whole-file lock held elsewhere stops the
//                            create before the file is emptied
//   after_physical_open      OPEN, after every successful physical open or
//                            create of the data file (whole-file lock, lock
//                            file); a failure refuses the open
//   open_in_process_mode     OPEN in in-process mode (flags_5c 0x02): the
//                            in-process lock table is made ready
//   close_open_entries       CLOSE step 1, in-process mode: this open's
//                            entries leave the lock table
//   take_semaphore           CLOSE step 2 (and the organisations' operations)
//   release_all_record_locks CLOSE step 3, lock types 2 and 3
//   release_semaphore        CLOSE step 3
//   end_of_call              the end of every call (the semaphore if held)
//   close_lock_file          the CLOSE that closes the physical file
//   has_pending_changes      CLOSE step 1: true refuses the close with 9/100
//   transaction_operation    FA DC, FA DD and 02 02, before the operation table
//
// Threads: replaced by tests or a module's start-up before files are opened.
#pragma once

#include <cstdint>
#include <string_view>

#include "xfh/call.h"

namespace druv::xfh {

// Semaphore kinds.
inline constexpr std::uint8_t kSemaphoreRead = 1;
inline constexpr std::uint8_t kSemaphoreUpdate = 2;

class Locking {
 public:
  virtual ~Locking() = default;
  virtual FileStatus before_create(Call& call, std::string_view name);
  virtual FileStatus after_physical_open(Call& call);
  virtual FileStatus open_in_process_mode(Call& call);
  virtual FileStatus close_open_entries(Call& call);
  virtual void take_semaphore(Call& call, std::uint8_t kind);
  virtual FileStatus release_all_record_locks(Call& call);
  virtual void release_semaphore(Call& call);
  virtual void close_lock_file(Call& call);
  virtual void end_of_call(Call& call);
};

class ChangeLog {
 public:
  virtual ~ChangeLog() = default;
  virtual bool has_pending_changes(const OpenContext& open);
  virtual void transaction_operation(Call& call);
};

Locking& locking();
// Puts `module` in place (null: the base class again); returns the one before.
Locking* replace_locking(Locking* module);

ChangeLog& change_log();
ChangeLog* replace_change_log(ChangeLog* module);

}  // namespace druv::xfh
