// The lock file (config_flags_5b bit 0x20): a file beside the data file
// whose name is the data file's with the extension replaced by "lck" (one
// added when there is none).  It is opened right after the data file with
// the same access and deny mode, created when the open fails, and every
// record lock of the file is taken through its handle.  It holds no data.
//
// At the close of the physical file the lock file is closed and deleted,
// and a failing deletion is ignored.  The byte-stream layer refuses to
// delete a file that is open anywhere (9/065), so a lock file still used
// by another open, of this process or another, stays: deleting it would
// leave that user's record locks on a file that later openers never see.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <string_view>

#include "rtfile/names/file_name.h"
#include "xfh/call.h"
#include "xfh/lock/file_lock_state.h"

namespace druv::xfh {

// The lock file's name for `data_name`; false when the name cannot be
// split or the result would be too long.
[[nodiscard]] bool lock_file_name(std::string_view data_name, rtfile::FileName& out);

// Opens (or creates) the lock file of the open in progress (call.file,
// call.progress: the data file's access and deny mode) and keeps its handle
// in `state`.  The status of the open or create; the call's is untouched.
FileStatus open_lock_file(const Call& call, FileLockState& state);

// Closes the lock file of `file` and deletes it when no one else has it
// open.  Nothing when no lock file is open.
void close_and_delete_lock_file(const FileContext& file, FileLockState& state);

}  // namespace druv::xfh
