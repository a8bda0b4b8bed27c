// The common steps of OPEN that every organisation's open runs, in this
// order (each one only while the call is still successful):
//
//   1. open_checks_and_preparation  the checks ("41", "38", 9/161), the open
//                                   mode, the sharing decision, the names
//   2. join_or_create_file_context  join a FileContext of the same file open
//                                   in the process (run-unit lock detection
//                                   off or in-process locking), with the
//                                   joining checks; or allocate a new one
//                                   and set it up from FileControl.  The
//                                   organisation adds its variable sizes to
//                                   call.progress first.
//   3. the organisation's physical work when !call.progress.joined:
//      open_or_create_data_file (physical_open.h), headers (file_header.h)
//   4. register_open                the OpenContext and the handle; the file
//                                   becomes current and its attributes are
//                                   reported in FileControl.
//
// When an open fails before register_open, the dispatcher calls
// undo_failed_open, which gives back what progress records as taken.  An
// organisation that fails after register_open closes the file with its own
// close (FA 80), as any close would.
//
// Threads: none (the core handler's rules).
#pragma once

#include "xfh/call.h"

namespace druv::xfh {

FileStatus open_checks_and_preparation(Call& call);
FileStatus join_or_create_file_context(Call& call);

// Allocates the OpenContext early (when the organisation wants its variable
// area during the open); register_open does it otherwise.  Null on 9/105.
OpenContext* prepare_open_context(Call& call);
FileStatus register_open(Call& call);

void undo_failed_open(Call& call);

}  // namespace druv::xfh
