// The core handler's initialisation (XFH_INITIALISE) and the release of its
// shared work areas (XFH_CLOSE).
//
// XFH_INITIALISE block (4 bytes):
//   OFFSET WIDTH CONTENT
//   0      1     OS/VS rewrite semantics
//   1      1     flush all files at commit
//   2      1     line sequential files through the QVIO_FH_ routines
//   3      1     allow-break
// Initialisation also reads CBL_GET_OS_INFO (13 bytes; bit 0 of byte 7
// marks double-byte characters), allocates the shared work areas and the
// first OpenFileTable page and, unless allow-break is set, installs the
// release of the work areas as a run-unit exit procedure at priority 210.
// XFH_FUNC called before any XFH_INITIALISE initialises with a zero block.
//
// Threads: the core handler's rules.
#pragma once

#include <cstdint>

namespace druv::xfh {

// 0, or 9/105 (in the low 16 bits) when the work areas cannot be allocated.
std::int32_t initialise_core(const std::uint8_t* block);
void ensure_core_initialised();
void release_core_work_areas();

}  // namespace druv::xfh
