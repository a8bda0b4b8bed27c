/* Reading the run-time tunables.
 *
 * qV_getrtsconf reads any tunable that can be read by name.  `name` is a
 * text of up to 31 characters ended by a space or NUL (a space-padded COBOL
 * item), compared case-sensitively.  `reserved` is not used.  Integer,
 * boolean and character tunables are stored into `value` as a 4-byte
 * unsigned big-endian number.  For a text tunable, `length` (4 bytes
 * big-endian) gives the size of the `value` buffer on entry and receives the
 * text's length; the text is copied into `value`, cut at the buffer size and
 * padded with spaces (an unset text counts as empty).
 * Result: 0; -1 for an unknown name; 79 for a tunable of another kind (the
 * arrays signal_regime and screen_attribute).
 *
 * The four getters store a 2-byte big-endian value into `result` and return
 * 0: the low 16 bits of isam_block_size and lock_mode, and 1 or 0 for
 * noretry_on_decl and skip_on_lock. */
#ifndef DRUV_CONFIG_H
#define DRUV_CONFIG_H

#include "druv/export.h"

DRUV_EXPORT int qV_getrtsconf(const char* name, void* reserved, unsigned char* length,
                              unsigned char* value);
DRUV_EXPORT int qV_GETIXBLKSZ(unsigned char* result);
DRUV_EXPORT int qV_GETLOCKMODE(unsigned char* result);
DRUV_EXPORT int qV_GETRETRY(unsigned char* result);
DRUV_EXPORT int qV_GETSKIPONLOCK(unsigned char* result);

#endif
