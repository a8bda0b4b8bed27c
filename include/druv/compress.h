/* Record compression routines 001 and 003.
 *
 * Every routine takes five arguments by reference:
 *   input          the bytes to compress or expand
 *   input_length   2-byte native unsigned: how many input bytes
 *   output         the area that receives the result
 *   output_length  2-byte native unsigned: on entry the size of the output
 *                  area, on return the size of the result (produced, or
 *                  needed when it did not fit)
 *   function       1 byte: 0 compress, 1 expand
 * and answers a 32-bit result:
 *   0  the whole result fitted into the output area;
 *   1  it did not: nothing was written beyond the area's size, its content is
 *      not to be used, and output_length holds the size needed (65,535 when
 *      the result is longer than a 2-byte length can say);
 *   2  expansion of a damaged stream (one that ends inside an item), or a
 *      null argument: output_length is 0.
 * An unknown function byte sets output_length to 0; routine 001 then answers
 * 0, routine 003 answers 1.
 *
 * The routines keep no state: any thread may call them at any time.  The
 * stream formats are described in docs/compression.md. */
#ifndef DRUV_COMPRESS_H
#define DRUV_COMPRESS_H

#include <stdint.h>

#include "druv/export.h"

#define DRUV_COMPRESS_FITTED 0u
#define DRUV_COMPRESS_TOO_SMALL 1u
#define DRUV_COMPRESS_DAMAGED 2u

#define DRUV_COMPRESS_FUNCTION_COMPRESS 0u
#define DRUV_COMPRESS_FUNCTION_EXPAND 1u

/* The signature shared by every compression routine, built in or supplied
 * by users. */
typedef uint32_t (*DruvCompressRoutine)(const void* input, const uint16_t* input_length,
                                        void* output, uint16_t* output_length,
                                        const uint8_t* function);

/* Routine 001: byte run-length coding with one-byte runs of spaces, binary
 * zeros and character zeros.  Two names, one behaviour. */
DRUV_EXPORT uint32_t CBL_DATA_COMPRESS_001(const void* input, const uint16_t* input_length,
                                           void* output, uint16_t* output_length,
                                           const uint8_t* function);
DRUV_EXPORT uint32_t CBLDC001(const void* input, const uint16_t* input_length, void* output,
                              uint16_t* output_length, const uint8_t* function);

/* Routine 003: run-length coding over single bytes and two-byte units. */
DRUV_EXPORT uint32_t CBL_DATA_COMPRESS_003(const void* input, const uint16_t* input_length,
                                           void* output, uint16_t* output_length,
                                           const uint8_t* function);
DRUV_EXPORT uint32_t CBLDC003(const void* input, const uint16_t* input_length, void* output,
                              uint16_t* output_length, const uint8_t* function);

/* Calls the compression routine with the given number: `number` is a 3-byte
 * big-endian unsigned number; below 128 the routine CBL_DATA_COMPRESS_nnn is
 * called, otherwise USRDCnnn, by name, with the five arguments unchanged.
 * Answers the routine's result.  A name that cannot be resolved is reported
 * as a run-time error (173), as any call by name of a missing routine. */
DRUV_EXPORT uint32_t qV_DCOMPRESS(const uint8_t* number, const void* input,
                                  const uint16_t* input_length, void* output,
                                  uint16_t* output_length, const uint8_t* function);

#endif
