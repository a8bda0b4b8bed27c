// Opening and closing INI handles (functions 1, 2 and 3).
//
// Open: a work area for the files named (two for the standard files: the
// byte 0xFF and a space as the only name), then each name in turn is
// located (CBL_LOCATE_FILE, existing-file mode; a name without a directory
// part that is not found is looked for again as "$COBDIR" joined with it),
// opened and indexed.  A file for reading is opened denying others write
// access; a missing file, or one that cannot be opened, is skipped.  The
// file for update (the last name of function 2) is opened for reading and
// writing exclusively, and its work file (same directory and base name,
// extension "$$$") is created the same way; a missing file is created empty
// and serves as its own work file.  The update file failing with run-time
// error 65 gives status 4 (when another file was loaded), else 1; the
// handle is then closed again.
//
// Close: in update mode the new version is written into the work file
// (rewrite.h); then, from the last file to the first, each file and its
// stores are closed; for the update file with a separate work file the work
// file is closed, the old file deleted and the work file renamed to the old
// name.  The old file is deleted only when the new version was written
// completely and the work file closed: when writing failed the work file is
// deleted instead and the old file stays as it was.  When the rename fails
// after the delete, the new version stays in the work file.  Any failure of
// these steps gives status 3; the handle is released in every case.
//
// Threads: none.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ini/control_block.h"
#include "ini/work_area.h"

namespace druv::config::ini {

// The operating-system types for which the standard files are the Unix
// ones.
inline constexpr std::uint8_t kUnixOsType = 0x80;
inline constexpr std::uint8_t kUnixOsTypeOther = 0x81;

// The two standard files, in loading order, for an operating-system type.
[[nodiscard]] std::array<std::string_view, 2> standard_file_names(std::uint8_t os_type);

// The operating-system type that CBL_GET_OS_INFO reports.
[[nodiscard]] std::uint8_t current_os_type();

// Functions 1 and 2: sets the handle (0 unless a file was loaded) and
// answers the status.  `names` is argument 3 (may be null).
[[nodiscard]] IniStatus open_handle(ControlBlock& block, const std::uint8_t* names, OpenMode mode,
                                    std::uint8_t os_type);

// Function 3.  With `write_changes` false (the end of the run unit) an
// update handle's changes are dropped and its work file deleted.
[[nodiscard]] IniStatus close_handle(WorkArea* area, bool write_changes = true);

// Closes every handle still open, dropping their changes.
void release_all_handles();

}  // namespace druv::config::ini
