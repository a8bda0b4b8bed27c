// Concatenated input files: a name of members joined by "+" is read as one
// file.  The first member is opened; the others stay in a block of the
// route slot (allocated with CBL_ALLOC_MEM, its length in the slot, the
// slot's list flag set).  When a read through the slot answers "10" and
// members remain, the next member is resolved as for an open for input
// (name_resolution.h) and opened with FA 00 on a copy of FileControl; when
// that succeeds the current file is closed with FA 80, the copy becomes the
// caller's record (its own name fields kept), the slot takes the new handle
// and the read is made again with FA F5.  A member that cannot be resolved
// or opened ends the file: the caller gets "10" and the current member stays
// open, so that its CLOSE works as always.  A file resolved as a mainframe
// data set reads on through the data sets the job-step routines give as the
// next of a concatenation (data_sets.h).
//
// Threads: the routing layer's rules.
#pragma once

#include <cstdint>
#include <string_view>

#include "entry/route_table.h"
#include "xfh/file_control.h"

namespace druv::entry {

// A block holding `list`; null when memory is short.
[[nodiscard]] void* allocate_concatenation(std::string_view list);
void free_concatenation(void* block);

// Gives `block` (of `length` bytes) to the slot.
void keep_concatenation(const RouteSlot& slot, void* block, std::uint16_t length);

// After a call through slot `number` that answered "10": reads on through
// the members that remain.  Returns the return code of the last call.
std::int32_t read_on_through_members(std::uint16_t number, const xfh::FileControlView& fcd,
                                     std::int32_t rc);

}  // namespace druv::entry
