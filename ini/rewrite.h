// The new version of an updated INI file, written into its work file when
// the update handle is closed.  The sections of the last loaded file are
// walked in file order and its old text copied unchanged between the places
// that change:
//   - a replaced section (15): its new lines in place of its old text (the
//     header stays), then an empty line unless the text written so far ends
//     with one;
//   - an extended section (16): its old text, its added lines, then an
//     empty line unless the text ends with one;
//   - changed tags (21, 25): each changed line in place of the old one, a
//     removed one left out; new tag lines go after the section's last line
//     that is not skipped (before trailing empty and comment lines), or after
//     the added lines' place when the section was also extended;
//   - new sections, after the old lines of the file in the order they were
//     made: an empty line unless the text ends with one (or nothing was
//     written yet), the header (open character, name with its close and
//     comment characters and backslashes escaped, close character, CR LF),
//     then its lines.
// Bytes after the file's last line (a last line without LF, a 0x1A and what
// follows it) are copied at the very end, so they stay outside the file's
// lines.  Every line written ends with CR LF.  The work file is cut to the
// length written and flushed.
//
// Threads: none.
#pragma once

#include "ini/work_area.h"

namespace druv::config::ini {

// False when a read, a write or the flush failed: the work file is then not
// a complete new version and must not replace the file.
[[nodiscard]] bool write_new_version(WorkArea& area);

}  // namespace druv::config::ini
