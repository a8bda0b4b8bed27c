// Internal to the locking module: the release of every record lock of the
// call's open (lock types 2 and 3), answered without touching the call's
// status, for the core handler's CLOSE (which keeps the status itself) and
// for the organisations' UNLOCK (record_locks.h, release_all).
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include "xfh/call.h"

namespace druv::xfh {

FileStatus release_open_locks(const Call& call);

}  // namespace druv::xfh
