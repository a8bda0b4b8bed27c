// The common part of CLOSE (classes 11 and 12), which every organisation's
// close ends with:
//
//   1. Not open: "42".  Logged changes awaiting commit or rollback: 9/100,
//      the file stays open.  In-process locking: the open's entries leave
//      the lock table.
//   2. The file semaphore (operating-system locking); the open count drops.
//   3. When the physical file exists: the organisation writes out its data
//      buffer (9/007 here keeps the file open and restores the count); lock
//      types 2 and 3 release their record locks; the semaphore is released;
//      at open count 0 the physical files are closed (a "10" from the close
//      is 9/007 and again keeps the file open) and the lock file closed.
//   4. The open mode becomes 0x80; FA 81 sets flags_5e bit 0x01 (a later
//      OPEN through the record answers "38"); the OpenContext and its handle
//      are freed, and at open count 0 the FileContext too.
//   5. The first non-"00" status met is the call's status.
//
// Threads: none (the core handler's rules).
#pragma once

#include "xfh/call.h"

namespace druv::xfh {

FileStatus close_common(Call& call);

}  // namespace druv::xfh
