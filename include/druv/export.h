/* Linkage of the library's exported entry points.
 *
 * Every exported routine follows the COBOL CALL convention: parameters by
 * reference, a 32-bit result.  Multi-byte numbers in parameter blocks are
 * unsigned big-endian unless a header says otherwise; pointers and handles
 * are native 32-bit values. */
#ifndef DRUV_EXPORT_H
#define DRUV_EXPORT_H

#ifdef __cplusplus
#define DRUV_EXTERN_C extern "C"
#else
#define DRUV_EXTERN_C
#endif

/* Marks a definition or declaration as one of the library's entry points. */
#define DRUV_EXPORT DRUV_EXTERN_C __attribute__((visibility("default")))

#endif
