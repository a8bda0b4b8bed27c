/* The entry for COBOL programs compiled by GnuCOBOL.
 *
 *   cobc -x -fcallfh=DRUV_GNUCOBOL prog.cob -L<dir> -ldruv
 *
 * makes every OPEN, READ, WRITE, REWRITE, DELETE, START and CLOSE of the
 * program call DRUV_GNUCOBOL(operation, block) with a two-byte operation
 * code of the FA family and GnuCOBOL's 216-byte file control block (32-bit
 * programs: numbers big-endian, each pointer in the first 4 bytes of an
 * 8-byte slot).  The entry keeps one FileControl per COBOL file for the life
 * of the file, passes the request to the routing layer as QVFH would, and
 * copies the answer back: the file status in the two-digit form, the record
 * length, relative key, record address and, after OPEN, the file's
 * attributes.  A block that cannot be served (wrong length or version, null
 * record area, null file name at OPEN, record lengths beyond 65535 or beyond
 * the maximum) gets a status and nothing else is done.
 *
 * Result: the return code of the routing layer (0 when nothing failed), or
 * the status in the low 16 bits for a refused block.  docs/gnucobol.md
 * describes what is supported.
 *
 * Requests of one program must not run on two threads at once. */
#ifndef DRUV_GNUCOBOL_H
#define DRUV_GNUCOBOL_H

#include <stdint.h>

#include "druv/export.h"

#define DRUV_GNUCOBOL_BLOCK_SIZE 216

#ifdef __cplusplus
extern "C" {
#endif

DRUV_EXPORT int32_t DRUV_GNUCOBOL(unsigned char* operation, unsigned char* block);

#ifdef __cplusplus
}
#endif

#endif
