// The two paths of the routing layer that involve a route slot.
//
// Open-type (OPEN, DELETE FILE, 00 06, 00 07):
//   a. A record that is open answers "41" (00 06 excepted).
//   b. The lowest free slot is reserved (the table doubles when full;
//      9/105 when it cannot).  The name is resolved (name_resolution.h) and
//      the per-file configuration applied (handler_config.h); the handler
//      is the ESDS handler for file_format 15 (or 00 06 with ESDS support),
//      else the redirector when it takes the name, else the core handler.
//   c. For the call, name_ptr and name_length point at the resolved name
//      (and the index name fields at a built index name).
//   d. After the call, a file that is now open (not for 00 06) has its
//      handle and handler kept in the slot; FileControl bytes 1E-1F get the
//      slot number and bytes 1C-1D the slot's incremented check value.  With
//      flags_5e bit 0x80 the routing layer supplies the record buffer: the
//      larger maximum record length (before or after the call) + 8 bytes,
//      record_area pointing 8 bytes into it (9/105 when it cannot be had:
//      the file is closed again).
//   e. Otherwise the slot is freed.  The caller's names are put back.
// Open-file (every other operation on a file):
//   the slot number from bytes 1E-1F; when open_mode is below 0x80, the
//   slot exists, is in use and its check value equals bytes 1C-1D, the
//   slot's handle goes into file_handle for the call of the slot's handler,
//   and afterwards the check value and slot number again (a file that was
//   closed frees its slot and record buffer).  Otherwise "42", or "47",
//   "48", "49" by operation group (operation_groups.h).
//
// Threads: the routing layer's rules.
#pragma once

#include <cstdint>

#include "entry/route_table.h"
#include "entry/routing.h"
#include "xfh/file_control.h"

namespace druv::entry {

std::int32_t open_type_request(std::uint8_t* operation, const xfh::FileControlView& fcd,
                               EntryKind entry);
std::int32_t open_file_request(std::uint8_t* operation, const xfh::FileControlView& fcd);

// 02 10: the resolved name into record_area.
void resolved_name_request(const xfh::FileControlView& fcd, EntryKind entry);

// What a close leaves behind in a slot: the record buffer, the
// concatenation list or DataSetBlock; the slot becomes free.
void release_slot(const RouteSlot& slot);

}  // namespace druv::entry
