/* Forwarding entries of the call-by-name service.
 *
 * CCITC32, CCINB32, CCIIX32, CCIDE32 and CCIAP32 each pass their one
 * argument, unchanged, to the entry of the same name in the module of the
 * same name, outside the library.  On the first call of each, the module is
 * loaded from the program search path (NAME.so or libNAME.so, see
 * docs/call-by-name.md) and the entry looked up in it; when either fails,
 * run-time error 198 naming the module is reported and the run unit ends.
 * Every call returns the entry's 32-bit result. */
#ifndef DRUV_CALLNAME_H
#define DRUV_CALLNAME_H

#include <stdint.h>

#include "druv/export.h"

DRUV_EXPORT int32_t CCITC32(void* argument);
DRUV_EXPORT int32_t CCINB32(void* argument);
DRUV_EXPORT int32_t CCIIX32(void* argument);
DRUV_EXPORT int32_t CCIDE32(void* argument);
DRUV_EXPORT int32_t CCIAP32(void* argument);

#endif
