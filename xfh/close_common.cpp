/*
 * Ends a CLOSE by undoing one open and, when it was the last on its file, the file itself. The
 * open count is lowered first; the physical close and the freeing of the file context both test
 * the new value. A later exit that leaves the file open puts the count back and skips the freeing,
 * so the caller's handle still works for another CLOSE.
 */
#include "xfh/close_common.h"

#include "druv/filecontrol.h"
#include "xfh/core_state.h"
#include "xfh/locking.h"
#include "xfh/organisation.h"
#include "xfh/physical_open.h"

namespace druv::xfh {
namespace {

bool releases_record_locks(const OpenContext& open) {
  return open.sharing.lock_type == kLockTypeFull || open.sharing.lock_type == kLockTypeWhenAsked;
}

// Step 3; false when the file stays open (9/007).
bool write_out_and_close(Call& call, Organisation& org) {
  FileContext& file = *call.file;
  const bool os_locks = file.lock_scheme == LockScheme::kOperatingSystem;
  if (!file.physical_present) return true;
  const FileStatus written = org.write_data_buffer(call);
  if (written == status::kDiskFull) {
    // The count was lowered before this call, so with two opens it goes 2, 1 and back to 2 here;
    // the semaphore must be given up because this path skips the release below.
    ++file.open_count;
    if (os_locks) locking().release_semaphore(call);
    (void)call.fail(written);
    return false;
  }
  (void)call.fail(written);
  if (releases_record_locks(*call.open)) (void)call.fail(locking().release_all_record_locks(call));
  if (os_locks) locking().release_semaphore(call);
  // Of two opens, the first CLOSE arrives with a count of 1 and stops here, leaving the physical
  // files to the other; the second arrives with 0 and goes on.
  if (file.open_count > 0) return true;
  const FileStatus closed = close_physical_files(file);
  if (closed == status::kDiskFull) {
    ++file.open_count;
    (void)call.fail(closed);
    return false;
  }
  (void)call.fail(closed);
  file.physical_present = false;
  locking().close_lock_file(call);
  return true;
}

void free_contexts(Call& call, Organisation& org) {
  CoreState& c = core();
  OpenContext* open = call.open;
  FileContext* file = call.file;
  // The organisation's hook runs before the block is freed, because the variable area it cleans up
  // lies in that same block.
  org.release_open(*open);
  c.table.release(open->handle);
  c.opens.unlink(open);
  free_open_context(open);
  if (file->open_count == 0) {
    org.release_file(*file);
    c.files.unlink(file);
    free_file_context(file);
  }
  call.open = nullptr;
  call.file = nullptr;
  clear_current_file();
}

}  // namespace

FileStatus close_common(Call& call) {
  if (!call.is_open()) {
    (void)call.fail(status::kNotOpen);
    return call.status();
  }
  FileContext& file = *call.file;
  Organisation& org = organisation_for(file.organization);
  if (change_log().has_pending_changes(*call.open)) {
    (void)call.fail(status::kInvalidInState);
    return call.status();
  }
  if (file.lock_scheme == LockScheme::kInProcess) {
    (void)call.fail(locking().close_open_entries(call));
  }
  if (file.lock_scheme == LockScheme::kOperatingSystem && file.physical_present) {
    // Without the semaphore the file is not written out: it stays open, and
    // a later CLOSE tries again.
    const bool before = call.ok();
    locking().take_semaphore(call, kSemaphoreUpdate);
    if (before && !call.ok()) return call.status();
  }
  --file.open_count;
  if (!write_out_and_close(call, org)) return call.status();

  CallFields& f = call.fields;
  f.open_mode = DRUV_OPEN_CLOSED;
  f.file_handle = 0;
  if (call.op.fa_code == DRUV_OP_CLOSE_WITH_LOCK) f.flags_5e |= DRUV_F5E_CLOSED_WITH_LOCK;
  free_contexts(call, org);
  return call.status();
}

}  // namespace druv::xfh
