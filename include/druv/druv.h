/* The file handler's entry points.
 *
 * A file request is two arguments by reference: a two-byte operation code
 * and a FileControl record (druv/filecontrol.h).  The outcome is the file
 * status in FileControl; the 32-bit result is the return code of the last
 * routine the entry called, 0 when nothing failed (callers normally test the
 * file status).
 *
 *   QVFH, MAPPER   the routing layer: one file request.  While a file is
 *                  open, FileControl bytes 1C-1D hold the routing layer's
 *                  check value and bytes 1E-1F its slot number (big-endian);
 *                  a copy of the record works like the original.  A record
 *                  whose check value no longer matches answers "42" (or
 *                  "47", "48", "49" for reads, writes and rewrites/deletes).
 *                  After XFH_CLOSE_MAPPER every request answers 9/027.
 *                  Operation 02 01 closes every file opened through it.
 *   ESDSFH         the same as QVFH.
 *   FHREDIR        the same as QVFH, asking the file-sharing redirector at
 *                  every open whether it takes the file.
 *   DrUvCall       for callers in other languages: the library's one-time
 *                  initialisation, then the request under the name EXTFH
 *                  (bound to QVFH).  The callee pops its two arguments.
 *   druv, DRUV     the one-time initialisation only; the arguments are not
 *                  used; result 0.
 *   XFH_CLOSE_MVS     closes every file resolved as a mainframe data set.
 *   XFH_CLOSE_MAPPER  closes every file, then shuts the routing layer down.
 *   FHR_CLOSE         stops the redirector and unloads it.
 *
 *   XFH_FUNC       the core handler: one file request, without routing
 *                  (file_handle is the core's own handle).  Result 0 when
 *                  the status is of the successful "0x" class, else the
 *                  status in the low 16 bits, first character high.
 *   XFH_INITIALISE the core handler's initialisation; `block` is 4 bytes:
 *                  OS/VS rewrite, flush all files at commit, line sequential
 *                  files through the QVIO_FH_ routines, allow-break (each
 *                  0 or non-zero).  0, or 9/105 in the low 16 bits.
 *   XFH_CLOSE      releases the core handler's shared work areas.
 *   EXTFHSUB       loads the core handler; 0.
 *
 * Requests must not run on two threads at once unless the caller serialises
 * them; the one-time initialisation of DrUvCall is safe from any thread. */
#ifndef DRUV_DRUV_H
#define DRUV_DRUV_H

#include <stdint.h>

#include "druv/export.h"
#include "druv/filecontrol.h"

#if defined(__i386__)
#define DRUV_CALLEE_POPS __attribute__((stdcall))
#else
#define DRUV_CALLEE_POPS
#endif

/* In C++ the name druv is the library's namespace, so the entry is declared
 * there as druv_entry (the same symbol). */
#ifdef __cplusplus
DRUV_EXPORT int32_t druv_entry(unsigned char* operation,
                               unsigned char* file_control) __asm__("druv");
#else
DRUV_EXPORT int32_t druv(unsigned char* operation, unsigned char* file_control);
#endif
DRUV_EXPORT int32_t DRUV(unsigned char* operation, unsigned char* file_control);
DRUV_EXPORT int32_t DRUV_CALLEE_POPS DrUvCall(unsigned char* operation,
                                              unsigned char* file_control);

DRUV_EXPORT int32_t QVFH(unsigned char* operation, unsigned char* file_control);
DRUV_EXPORT int32_t MAPPER(unsigned char* operation, unsigned char* file_control);
DRUV_EXPORT int32_t ESDSFH(unsigned char* operation, unsigned char* file_control);
DRUV_EXPORT int32_t FHREDIR(unsigned char* operation, unsigned char* file_control);
DRUV_EXPORT int32_t XFH_CLOSE_MVS(void);
DRUV_EXPORT int32_t XFH_CLOSE_MAPPER(void);
DRUV_EXPORT int32_t FHR_CLOSE(void);

DRUV_EXPORT int32_t EXTFHSUB(void);
DRUV_EXPORT int32_t XFH_FUNC(unsigned char* operation, unsigned char* file_control);
DRUV_EXPORT int32_t XFH_INITIALISE(const unsigned char* block);
DRUV_EXPORT int32_t XFH_CLOSE(void);

#endif
