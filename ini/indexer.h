// Indexing a loaded INI file: one pass over its lines that applies the
// file's directives and fills its section store (one record per header, in
// file order) and its tag store (one record per tag line, chained per
// section).
//
// The pass: the indicators start as "[", "]", ";"; the first line that is
// not skipped may be a TAG-INDICATOR: line, and the line after it (or the
// first line, without one) a COMMENT-INDICATOR: line.  Lines up to the first
// header are ignored.  For each header the name is parsed with the file's
// indicators; a COMMENT-INDICATOR: line right after it sets the comment
// character of that section alone; the section's text runs from after the
// header (and that directive) up to the next header or the end of the
// file's lines.
//
// Threads: none.
#pragma once

#include <cstdint>

#include "ini/work_area.h"

namespace druv::config::ini {

// Opens the two stores of file `index` (already open, its size known) and
// indexes it.  False when a store could not be had or written (no memory):
// the stores are then closed again.  A read error ends the file's lines
// where it happened.
[[nodiscard]] bool index_file(WorkArea& area, std::uint8_t index);

}  // namespace druv::config::ini
