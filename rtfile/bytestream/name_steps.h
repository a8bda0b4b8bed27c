// The byte-stream routines' use of the file-name services: the locate search
// that resolves every name opened or created, the name-mapping hook of
// rename and copy, and the check that a name has a full form.
//
// Threads: the name services guard themselves; these calls hold nothing.
#pragma once

#include "rtfile/bytestream/run_time_status.h"
#include "rtfile/names/file_name.h"

namespace druv::rtfile {

// The name to open: the locate search in new-file mode (create) or
// existing-file mode (open).  When the search fails the name is used as
// given.  `found_nothing` is set when a search along a "$" list ran out of
// elements (the name exists under none of them).
[[nodiscard]] FileName locate_for_open(const FileName& name, bool create, bool& found_nothing);

// The name-mapping hook for rename and copy (the first name as an existing
// file, the second as a new one): 0 and the name to use, 0x390D when the
// name cannot be resolved, 0x3904 for any other answer of the hook.
[[nodiscard]] RunTimeStatus map_for_rename(const FileName& name, bool for_output, FileName& out);

// False when the name has no full form: it is empty, or it is relative
// while the current directory cannot be told.
[[nodiscard]] bool has_full_form(const FileName& name);

}  // namespace druv::rtfile
