/* Run-time core routines of druv: program locks, yielding, and the memory
 * routines of the library's programs.
 *
 * Every routine follows the COBOL CALL convention: parameters by reference,
 * a 32-bit result.  Numeric parameters are unsigned big-endian binary items
 * (as for the byte-stream routines); pointers are native 32-bit values.
 *
 * CBL_THREAD_PROG_LOCK ()   -> 0, or 1006 when no program is current on the
 *     calling thread.  Enters the current program's lock exclusively; the
 *     lock is re-entrant: each lock needs its unlock.
 * CBL_THREAD_PROG_UNLOCK () -> 0, or 1006.  Leaves that lock once; an unlock
 *     by a thread that does not hold it changes nothing.
 * _COYIELD ()               -> 0 after sleeping for 1 millisecond.
 * I_CBL_THREAD ()           does nothing.
 *
 * CBL_ALLOC_MEM (address, size, flags) -> 0, 157 or 181
 *     address  4-byte native pointer: receives the block (null on failure)
 *     size     4-byte big-endian: bytes wanted (0 is allowed)
 *     flags    4-byte big-endian: 1 shared memory; 4 owned by the process
 *              rather than the current program; 8 owned by the current
 *              thread (with the current program when 4 is clear and a
 *              program is current)
 *     157: the memory cannot be allocated (limit, heap, or a size above
 *     2,147,483,643); 181: flag 1 with flag 4 or 8; 200: the shared segment
 *     cannot be created or opened.  The block is 16-byte aligned.
 * CBL_FREE_MEM (address)    -> 0.  address: the 4-byte native pointer
 *     CBL_ALLOC_MEM returned.  A block that is not on its recorded owner
 *     chain (already freed, or never allocated) is left alone.
 * I_SHAREDMEM ()            -> 0, does nothing else.
 *
 * Any thread may call any routine. */
#ifndef DRUV_RTCORE_H
#define DRUV_RTCORE_H

#include <stdint.h>

#include "druv/export.h"

#define DRUV_NO_CURRENT_PROGRAM 1006u
#define DRUV_ALLOC_SHARED 1u
#define DRUV_ALLOC_PROCESS 4u
#define DRUV_ALLOC_THREAD 8u
#define DRUV_ALLOC_NO_MEMORY 157u
#define DRUV_ALLOC_BAD_FLAGS 181u

DRUV_EXPORT uint32_t CBL_THREAD_PROG_LOCK(void);
DRUV_EXPORT uint32_t CBL_THREAD_PROG_UNLOCK(void);
DRUV_EXPORT uint32_t _COYIELD(void);
DRUV_EXPORT void I_CBL_THREAD(void);

DRUV_EXPORT uint32_t CBL_ALLOC_MEM(void** address, const uint8_t* size, const uint8_t* flags);
DRUV_EXPORT uint32_t CBL_FREE_MEM(void* const* address);
DRUV_EXPORT uint32_t I_SHAREDMEM(void);

#endif
