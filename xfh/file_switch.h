// Switching the core handler to the file of a call, before the operation:
//
//   1. file_handle 0 (as copied in): the call has no file.  The current file
//      is forgotten; the call works on a closed file (open mode 0x80).
//   2. The handle the current file was found by: nothing changes.
//   3. Otherwise the handle is looked up in the OpenFileTable; an entry that
//      is free, or whose check value differs from the handle's bytes 0-1,
//      makes the call one on a closed file as in 1.  A valid handle makes its
//      OpenContext and FileContext current.
// A call on a closed file whose FileControl claimed an open file (a stale
// or foreign handle) has its open-only fields read as for any closed file,
// so that an OPEN through the record works as on a fresh one.
//
// Threads: the core handler's rules.
#pragma once

#include "xfh/call.h"

namespace druv::xfh {

void switch_to_file(Call& call);

}  // namespace druv::xfh
