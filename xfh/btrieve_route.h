// The Btrieve route: files of file_format 5 or 6 are handed to the outside
// module XFH2BTR (called by name with the operation code and FileControl),
// and 00 06 asks it first whether it knows the file.  The module's
// file_status is the answer; it has written FileControl itself, so the core
// handler stores nothing back.  A missing module, or one that answers 9/027
// (shut down) or 9/173 (its own routine missing), makes the route
// unavailable for the rest of the run: format 5 and 6 files then answer
// 9/161, and 00 06 goes on without asking (the 00 06 that met the 9/027
// answers 9/161).
//
// Threads: the core handler's rules.
#pragma once

#include <cstdint>

#include "xfh/call.h"

namespace druv::xfh {

// Step 4 of XFH_FUNC for a call that is not 00 06: true when the call was
// answered here (by XFH2BTR, or 9/161 once the route is unavailable); false
// when the core handles it (a line sequential file or lock_flags_19 bits
// 0-1 set: file_format is then 0).
bool btrieve_route(Call& call);

// Step 1 of 00 06: true when the answer is complete.
bool btrieve_file_information(Call& call);

// The last step of FA DC and FA DD: once the module has served a file in
// this process it is handed the same operation, and the status it leaves
// in FileControl becomes the call's.
void btrieve_transaction(Call& call);

}  // namespace druv::xfh
