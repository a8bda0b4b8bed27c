/* Run-time error reporting, message files and file status routines.
 *
 * Every parameter is passed by reference; multi-byte numbers are unsigned
 * big-endian; pointers are native 32-bit values.  A "text" parameter is a
 * COBOL text item: it ends at the first space or NUL, or at its maximum
 * length, whichever comes first.
 *
 * Every routine may be called from any thread. */
#ifndef DRUV_ERRORS_H
#define DRUV_ERRORS_H

#include <stdint.h>

#include "druv/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reports an API error as a run-time error and ends the run unit; never
 * returns.  `api_error` points at a 4-byte big-endian API error number;
 * `routine` at the text (at most 256 characters) naming the routine that
 * returned it, or is null ("CBL_" is then shown).
 *   below 1000   the run-time error of the same number;
 *   1000-1013    105 181 181 181 14 105 100 25 107 181 20 118 36 107, with
 *                "(<routine> API error <n>)" appended to the report;
 *   otherwise    error 181 "(in CBL_ERROR_API_REPORT)". */
DRUV_EXPORT int32_t CBL_ERROR_API_REPORT(const unsigned char* api_error, const char* routine);

/* The message control block (10 bytes):
 *   OFFSET WIDTH CONTENT
 *   0      2     set number
 *   2      2     message number
 *   4      2     buffer length (the text is cut to this minus one and
 *                NUL-terminated)
 *   6      2     out: length of the returned text, NUL excluded
 *   8      2     flags: 1 = format the text with the inserts
 * The inserts block: a 2-byte count (at most 6 are used) followed by that
 * many native pointers to NUL-terminated texts (each read up to 4096 bytes;
 * a null pointer is an empty insert).  `inserts` itself may be null.
 * Formats: "%s" takes the next insert, "%n$s" (n = 1-9) insert n; "%%" is a
 * percent sign; flags, width and precision of "%s" are honoured; any other
 * conversion fails with 406. */
typedef struct druv_msg_control {
  unsigned char set[2];
  unsigned char message[2];
  unsigned char buffer_length[2];
  unsigned char text_length[2];
  unsigned char flags[2];
} druv_msg_control;

/* Results of the message routines besides 0: 13 file not found, 105 no
 * memory, 401 set not found, 402 message not found, 403 buffer length below
 * 2, 404 unknown handle, 405 not a message file (or empty file name), 406
 * the text cannot be formatted. */

/* Looks up a message: `language` (text, at most 64 characters; blank for the
 * default), `file_name` (text, at most 256) and `extension` (text, at most
 * 64) name the message file "NAME.EXT"; `control` is a druv_msg_control;
 * `buffer` receives the text.  The file is searched as given, then in the
 * language libraries and "lang/default" under each COBDIR directory (see
 * docs/message-files.md). */
DRUV_EXPORT int32_t CBL_NLS_GET_MSG(const char* language, const char* file_name,
                                    const char* extension, unsigned char* control, char* buffer,
                                    const unsigned char* inserts);

/* Opens a message file for repeated reads and keeps it loaded: `name` holds
 * `*name_length` (1 byte) characters of the file name, searched like
 * CBL_NLS_GET_MSG's; `handle` receives a 4-byte big-endian handle. */
DRUV_EXPORT int32_t CBL_NLS_OPEN_MSG_FILE(const char* name, const unsigned char* name_length,
                                          unsigned char* handle);

/* Reads a message of an open file: `handle` as returned by the open,
 * `control` a druv_msg_control whose flags are ignored (the text is always
 * formatted with the inserts). */
DRUV_EXPORT int32_t CBL_NLS_READ_MSG(const unsigned char* handle, unsigned char* control,
                                     char* buffer, const unsigned char* inserts);

/* Closes a handle; the file is released with its last handle. */
DRUV_EXPORT int32_t CBL_NLS_CLOSE_MSG_FILE(const unsigned char* handle);

/* Stores `*index` (4 bytes big-endian, 0-31) as the calling thread's pending
 * file error; returns the index. */
DRUV_EXPORT int32_t qV_fh_set_fe_stat(const unsigned char* index);

/* Records the operating-system error `*error` (4 bytes big-endian) for the
 * calling thread and in its current program's context; returns 0.  Without
 * a current program this is run-time error 200 (the call does not return). */
DRUV_EXPORT int32_t qV_fh_set_lasterror(const unsigned char* error);

/* Converts the two-byte status at `status` in place: "9" followed by a byte
 * becomes two digits when switch Q bit 0 is set or the current program asks
 * for two-digit statuses; other statuses are left.  Returns the resulting
 * status as a number (first byte in bits 8-15). */
DRUV_EXPORT int32_t qV_fh_set_id_stat(unsigned char* status);

#ifdef __cplusplus
}
#endif

#endif
