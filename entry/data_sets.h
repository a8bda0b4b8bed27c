// Names of mainframe data sets, resolved through the job-step routines
// outside the library, called by name (every parameter by reference):
//   MVS_JOB_STEP_EXECUTION_MGR (function, result)
//       function 2 bytes BE; function 1 starts the job step (the probe of
//       mainframe support, once per run); result 4 bytes, bit 0x01 of its
//       last byte: console output was asked for.  0 = present.
//   MVS_JOB_STEP_RESOURCE_MGR (function, block)
//       function 2 bytes BE, block a DataSetBlock (data_set_block.h):
//       5 look up, 9 the next data set of a concatenation, 12 report the
//       allocation, 19 and 21 allocate, 33 free.  0 = done.
//   MVS_REGISTER_DDNAME (block)
// When any of them is missing, mainframe support is absent for the run and
// such names are resolved the ordinary way.
//
// Resolution (flags_59 0x80): the first eight characters of the name are
// the DD name.  It is looked up (5); when that fails the name is mapped the
// ordinary way and, if the mapping found something, or the file is
// sequential, not ESDS, not catalogued and the open is not for input, a new
// data set is allocated (kind 0x08 for a mapped name, else 0x80, or for
// SYSOUT and FileControl byte 2A bit 0x04 the console kinds 0x20 / 0x10;
// SYSPUNCH without that bit answers "35"), with sub-code 2 and functions
// 19, 21 and 5; otherwise "35".  Then the data set gives the name (NUL for
// kind 0x40, CON for 0x10), the locking of lock_flags_18 (shared
// disposition: 2 for I-O, 1 for output and extend, 4 otherwise; else 1),
// ESDS for record format "ES"; organisations "GDG ", "PO  ", "POU " answer
// "39", and so do sequential files whose record length or format does not
// fit (SYSIN and SYSOUT take the data set's length).
//
// Threads: the routing layer's rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "entry/data_set_block.h"
#include "xfh/file_control.h"
#include "xfh/file_status.h"

namespace druv::entry {

struct ResolvedNames;

// Probes the job-step routines once.
[[nodiscard]] bool mainframe_support();

// Resolves `name` as a data set; out gets the name, the block and the DD
// name.  On failure no block is left.
[[nodiscard]] xfh::FileStatus resolve_data_set(std::string_view name,
                                               const xfh::FileControlView& fcd,
                                               const std::uint8_t* operation, ResolvedNames& out);

// After a successful open: the DD name registered, the allocation reported.
void data_set_opened(const DataSetBlock& block);
// At the close: functions 5 and 12 (the counters kept), 33 when the open
// count is 0; the block is freed.
void data_set_closed(void* block);
// Frees a block whose open failed.
void free_data_set(void* block);

// Counts an FA operation in the block's counters (reads, writes, rewrites,
// deletes; codes above FA 8B only).
void count_operation(const DataSetBlock& block, std::uint8_t code);

// Function 9: the next data set of a concatenation; its name, or empty.
[[nodiscard]] std::string next_data_set(const DataSetBlock& block);

}  // namespace druv::entry
