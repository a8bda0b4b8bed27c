/* The trace routine's call interface: what the file handler passes to
 * XFHTRACE, a routine outside the library that it finds by name.
 *
 * XFHTRACE takes one argument by reference, a 12-byte trace request, and
 * answers a 32-bit result that the handler does not use.  The handler sends
 * two kinds of request:
 *
 *   trace one operation: for every request on a file whose trace flag is on
 *   (FileControl flags_59 bit 0x02 without bit 0x04 at OPEN), once before
 *   the operation and once after it, when the caller's FileControl has
 *   received its results.  An OPEN sends both right after the file was
 *   opened; a CLOSE sends its "after" request when the file is closed.
 *   Commit and rollback (FA DC, FA DD) are traced while any file of the
 *   process is traced.
 *
 *   name the trace file: once, when the configuration file names one
 *   (TRACEFILENAME in section XFH-DEFAULT).  The name is not ended by a NUL
 *   and lives only for the call.
 *
 * Trace request (offsets in hexadecimal):
 *   OFF WIDTH  CONTENT
 *   00  2      function: bytes 00 00 trace one operation, 01 00 name the trace file
 *   02  2      operation: the two bytes of the operation code
 *              name request: not used (zero)
 *   04  2 BE   operation: the handler's version, 11049 (bytes 2B 29)
 *              name request: not used (zero)
 *   06  2      operation: bytes 00 00 before the operation, 01 00 after it
 *              name request: length of the file name (native 16-bit)
 *   08  4 nat  operation: address of the FileControl record
 *              name request: address of the file name
 */
#ifndef DRUV_TRACE_H
#define DRUV_TRACE_H

#include <stdint.h>

#define DRUV_TRACE_REQUEST_SIZE 12

#define DRUV_TRACE_FUNCTION 0x00
#define DRUV_TRACE_OPERATION_CODE 0x02
#define DRUV_TRACE_VERSION 0x04
#define DRUV_TRACE_PHASE 0x06
#define DRUV_TRACE_NAME_LENGTH 0x06
#define DRUV_TRACE_ADDRESS 0x08

/* First byte of the function and of the phase. */
#define DRUV_TRACE_FUNCTION_OPERATION 0x00
#define DRUV_TRACE_FUNCTION_NAME_FILE 0x01
#define DRUV_TRACE_PHASE_BEFORE 0x00
#define DRUV_TRACE_PHASE_AFTER 0x01

#define DRUV_TRACE_HANDLER_VERSION 11049

/* The trace routine's signature. */
typedef int32_t (*DruvTraceRoutine)(unsigned char* request);

#endif
