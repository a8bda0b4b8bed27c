// The physical steps of OPEN and CLOSE shared by every organisation: opening
// an existing file, creating one, the rules for files that are missing, and
// closing the physical files of a FileContext.
//
// Access byte.  The operating-system access chosen by the sharing decision
// (1 read, 3 read and write), plus 32 (the name is used exactly as given),
// plus 64 (large files) unless other_flags_17 bit 0x08 limits the file to
// 4-byte sizes, plus 128 when write-through is on.
//
// Device byte.  Each open passes the byte the previous physical open of the
// file returned (0 at first; 11 is passed as 0).  Returned: 0 a disk file,
// 9 a pipe (no seeking), 10 ignored; any other value marks the file as a
// device (no data buffer, no record locking).
//
// Statuses: a file that is not found (9/013) is "35"; 9/021 on a file that
// exists and 9/037 are "37".
//
// Threads: none (the core handler's rules).
#pragma once

#include <cstdint>
#include <string_view>

#include "xfh/call.h"

namespace druv::xfh {

[[nodiscard]] std::uint8_t completed_access(const Call& call, std::uint8_t os_access);

// Opens the existing file `name` for the open in progress (call.file and
// call.progress): the access and deny mode of the sharing decision, the open
// kind, the file's device byte.  An input open that fails is tried once more
// with read-only access (when read and write was asked) or deny-none (when
// deny-write was asked).  The call's status.
FileStatus open_physical_file(Call& call, std::string_view name, StripeHandle& handle);

// Creates (or replaces) `name` with the same arguments.  A create that fails
// on a file that exists answers "37".
FileStatus create_physical_file(Call& call, std::string_view name, StripeHandle& handle);

// The data file of the open in progress, as the open mode asks: OPEN OUTPUT
// and work files create; other opens open the existing file and apply the
// rules for missing files:
//   - a null device (device byte 11) is created instead;
//   - input: an optional file (lock_flags_19 0x80) opens with "05" and no
//     physical file; otherwise "35";
//   - input-output and extend: created with "05", unless the operation is a
//     legacy one or lock_flags_19 bit 0x20 is set ("35");
//     `may_create` false (an indexed file without key definitions) also
//     answers "35".
// After a successful open or create the locking module's after_physical_open
// runs.  `created` tells the organisation to write a new header.
FileStatus open_or_create_data_file(Call& call, bool may_create, bool& created);

// Closes the physical files of `file` (data, and index when separate).  A
// "10" from the stripe layer is 9/007.  The first failure is returned.
[[nodiscard]] FileStatus close_physical_files(FileContext& file);

}  // namespace druv::xfh
