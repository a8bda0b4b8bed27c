/* The run-time's file services: file names and name mapping, virtual (heap)
 * files, and the byte-stream file routines.
 *
 * Every routine takes its parameters by reference unless a parameter is
 * marked "by value", and returns a 32-bit result.  Multi-byte numbers in
 * parameters and blocks are unsigned big-endian unless marked native.
 *
 * Every routine may be called from any thread. */
#ifndef DRUV_FILES_H
#define DRUV_FILES_H

#include <stdint.h>

#include "druv/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * File names
 *
 * Names come in two forms.  A COBOL name item is a fixed-length text ended
 * by a space outside quotes, a NUL, or its length (when no length is given,
 * at most 260 bytes are read and a name of 260 characters or more is
 * refused rather than cut); the quote character (default ") groups characters, two quote
 * characters inside quotes stand for one; the escape character (default
 * none) is dropped and the character after it taken as it is.  A text is
 * NUL-terminated, at most 259 characters.  "\" and "/" both separate
 * directories.
 * ------------------------------------------------------------------------ */

/* CBL_FILENAME_CONVERT flags. */
#define DRUV_CONVERT_TO_ITEM 0x01u /* text to COBOL item (else item to text) */
#define DRUV_CONVERT_SPACES 0x02u  /* spaces are part of the name */
#define DRUV_CONVERT_UPPER 0x04u   /* upper-case the result */
#define DRUV_CONVERT_FIND 0x08u    /* find mode */

/* Converts `input` (input_length bytes, by value; 0: not given) into
 * `output` (output_length bytes, by value; 0: measure only).
 *   item to text: the number of input characters consumed, 0 on failure
 *     (open quotes, output too small); the output is NUL-terminated.
 *   find mode: `output` holds the set of characters to look for, a
 *     NUL-terminated text within output_length; the result is the 1-based
 *     position in `input` of the first character outside quotes that is in
 *     the set, or 0.
 *   text to item: the length of the item written (a space follows when the
 *     output is longer), -1 when it does not fit (the output then starts
 *     with a space); when measuring, the length it needs. */
DRUV_EXPORT int32_t CBL_FILENAME_CONVERT(const uint8_t* flags, const char* input, char* output,
                                         uint32_t input_length, uint32_t output_length);

/* SplitJoinBlock (24 bytes). */
typedef struct druv_split_join_block {
  uint8_t parameter_length[2]; /* not read */
  uint8_t flags_in;            /* 1 upper-case the result; 2 NUL-terminated texts */
  uint8_t flags_out;           /* 1 wildcard in base/extension; 2 in path; 4 quoted */
  uint8_t path_offset[2];      /* 1-based; 0 is taken as 1 */
  uint8_t path_length[2];
  uint8_t base_offset[2];
  uint8_t base_length[2];
  uint8_t extension_offset[2];
  uint8_t extension_length[2];
  uint8_t total_length[2];           /* out */
  uint8_t item_length[2];            /* length of the name to split; 0: not given */
  uint8_t join_buffer_length[2];     /* length of the buffer for the joined name */
  uint8_t first_component_length[2]; /* out: up to and including the first separator */
} druv_split_join_block;

/* Splits `name` into path, base name and extension (offsets into `name`).
 * A quoted or escaped item is rewritten in place in its canonical quoted
 * form; the parts of a quoted name lie inside its quotes.
 * 0, or 4 for an empty, invalid or oversize (260 or more) name. */
DRUV_EXPORT int32_t CBL_SPLIT_FILENAME(druv_split_join_block* block, char* name);

/* Joins path, base name and extension (each at its offset and length in its
 * own buffer) into `joined` (join_buffer_length bytes).  0; 1 when the
 * result does not fit or the buffer length is 0; 4 for an invalid result. */
DRUV_EXPORT int32_t CBL_JOIN_FILENAME(druv_split_join_block* block, char* joined, const char* path,
                                      const char* base, const char* extension);

/* Locates a file.  `user_mode`: 0 existing file (else new file), 1 new
 * file, 2 enumerate the elements of a "$" search list; any other mode is
 * run-time error 164.  `actual_name`: 2-byte buffer length (at most 260
 * used) followed by the buffer, which receives the name as a COBOL item.
 * `exist_flag` (out): 0 not found, 3 an ordinary file exists.  `path_flag`
 * (in/out): the number of the next "$" list element, 0 when no "$"
 * expansion happened.  Results: 0 done; 1 variable not set; 2 no further
 * element; 3 buffer too small; 4 invalid name or directory. */
DRUV_EXPORT int32_t CBL_LOCATE_FILE(const char* user_name, const uint8_t* user_mode,
                                    uint8_t* actual_name, uint8_t* exist_flag, uint8_t* path_flag);

/* Asks whether a file exists.  `details` (16 bytes, out): size (8 bytes),
 * day, month, year (2 bytes), hours, minutes, seconds, hundredths (0) of
 * its last change, in local time.  0 for a regular file; -1 for anything
 * else that exists; otherwise 0x3900 plus a run-time error number (4 invalid
 * name, 13 not found, 9 no such directory, ...). */
DRUV_EXPORT int32_t CBL_CHECK_FILE_EXIST(const char* name, uint8_t* details);

/* Present for callers that look for them; always 1. */
DRUV_EXPORT int32_t I_DDMAP(void);
DRUV_EXPORT int32_t I_DDMAPPROGS(void);

/* ------------------------------------------------------------------------
 * Virtual files: growable byte arrays held in memory, addressed by 32-bit
 * offsets.  Handles are 1 to 65,535.
 * ------------------------------------------------------------------------ */

/* Creates an empty virtual file: stores its handle (native order) and the
 * status "0"; when no handle can be given, handle 0 and status "9".
 * Returns 0. */
DRUV_EXPORT int32_t CBL_OPEN_VFILE(uint16_t* handle, uint8_t* status);

/* Handle, offset and count by value.  0, or 1 for an invalid handle, a
 * range beyond 4 GiB, or (write) no memory.  Reading bytes never written
 * leaves those bytes of the buffer unchanged, except within written pages,
 * which read as zero. */
DRUV_EXPORT int32_t CBL_READ_VFILE(uint16_t handle, uint32_t offset, uint32_t count, void* buffer);
DRUV_EXPORT int32_t CBL_WRITE_VFILE(uint16_t handle, uint32_t offset, uint32_t count,
                                    const void* buffer);

/* Handle by value.  An invalid handle is ignored.  Returns 0. */
DRUV_EXPORT int32_t CBL_CLOSE_VFILE(uint16_t handle);

/* ------------------------------------------------------------------------
 * Byte-stream file routines
 * ------------------------------------------------------------------------ */

/* Files by name, read and written at any 64-bit offset, with byte-range
 * locks and the per-file semaphore.
 *
 * The file handle is 4 bytes in native order, written by open and create and
 * passed back unchanged.
 *
 * Results (RunTimeStatus): 0 success; 0x3130 end of file (status "10");
 * 0x39nn status "9" with run-time error nn (0x3902 bad handle, 0x3904 bad
 * name, 0x3907 disk full, 0x3909 no such directory, 0x390D file not found,
 * 0x3912 short read, 0x3915 a directory, 0x3925 permission denied, 0x3941
 * file locked or deny-mode conflict, 0x3944 record locked, 0x39B5 bad
 * parameter or file too large without large-file support, 0x39C7 other);
 * the lock routines also answer the plain values 1 and 2.
 *
 * Parameters:
 *   name    file name, up to 260 bytes: ends at the first space outside
 *           quotes or at a NUL; a name of 260 characters or more is refused
 *           (0x3904).  "\" and "/" both separate directories.
 *   access  1 byte: low two bits 1 read, 2 write, 3 both (others: 0x39B5);
 *           64 large-file support (sizes and offsets beyond 4 GiB); 32 (open
 *           and create) the name exactly as given, without resolution.
 *   deny    1 byte: low two bits 0 deny read and write, 1 deny write, 2 deny
 *           read, 3 deny none.  An open that conflicts with the access or
 *           deny mode of another open of the file, in this process or
 *           another, fails with 0x3941.
 *   device  1 byte in/out: in 0 or 10 a file name, 1 the name as given,
 *           2/3/4 the console input/output/error; out 2/3/4 console, 1 other
 *           character device, 11 the null device, unchanged for a disk file.
 *   offset  8 bytes; count and lock length 4 bytes; lock flags 2 bytes
 *           (4 wait until granted, 8 the semaphore).
 *
 * CBL_OPEN_FILE / CBL_CREATE_FILE (name, access, deny, device, handle)
 *     open an existing file / create one, emptying an existing file.
 * CBL_READ_FILE (handle, offset, count, flags, buffer)
 *     flags 128: store the file size in offset.  Otherwise read count bytes:
 *     0x3130 when none was there, 0x3912 when fewer were (they are stored).
 * CBL_WRITE_FILE (handle, offset, count, flags, buffer)
 *     write count bytes; count 0 cuts or extends the file to offset bytes.
 * cbl_read_file / cbl_write_file: the same with count and flags passed by
 *     value in native order.
 * CBL_CLOSE_FILE (handle), CBL_FLUSH_FILE (handle).
 * CBL_DELETE_FILE (name); CBL_RENAME_FILE (old, new); CBL_COPY_FILE (from,
 *     to): rename and copy map both names first; equal names do nothing.
 *     A file open through a handle is not deleted or renamed (0x3941).
 * CBL_GET_LOCK (handle, offset, length, flags): 0, 1 already held through
 *     this handle, 0x3944 held elsewhere, 0x39C7 other failure.
 * CBL_TEST_LOCK: the same, leaving a free range free.
 * CBL_FREE_LOCK (handle, offset, length, flags): 0, 1 or 2.
 * CBL_UNLOCK (handle): releases every record lock of the handle; 0.
 * CBL_SET_SEMAPHORE / CBL_FREE_SEMAPHORE (handle, number): take (waiting)
 *     and release the file's semaphore; 0.
 * CBL_LCKFILE / CBL_UNLFILE (handle): do nothing; 0. */

DRUV_EXPORT uint32_t CBL_OPEN_FILE(const char* name, const uint8_t* access, const uint8_t* deny,
                                   uint8_t* device, void* handle);
DRUV_EXPORT uint32_t CBL_CREATE_FILE(const char* name, const uint8_t* access, const uint8_t* deny,
                                     uint8_t* device, void* handle);
DRUV_EXPORT uint32_t CBL_READ_FILE(const void* handle, uint8_t* offset, const uint8_t* count,
                                   const uint8_t* flags, void* buffer);
DRUV_EXPORT uint32_t CBL_WRITE_FILE(const void* handle, const uint8_t* offset, const uint8_t* count,
                                    const uint8_t* flags, const void* buffer);
DRUV_EXPORT uint32_t cbl_read_file(const void* handle, uint8_t* offset, uint32_t count,
                                   uint32_t flags, void* buffer);
DRUV_EXPORT uint32_t cbl_write_file(const void* handle, const uint8_t* offset, uint32_t count,
                                    uint32_t flags, const void* buffer);
DRUV_EXPORT uint32_t CBL_CLOSE_FILE(const void* handle);
DRUV_EXPORT uint32_t CBL_FLUSH_FILE(const void* handle);
DRUV_EXPORT uint32_t CBL_DELETE_FILE(const char* name);
DRUV_EXPORT uint32_t CBL_RENAME_FILE(const char* old_name, const char* new_name);
DRUV_EXPORT uint32_t CBL_COPY_FILE(const char* source, const char* target);
DRUV_EXPORT uint32_t CBL_GET_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length,
                                  const uint8_t* flags);
DRUV_EXPORT uint32_t CBL_TEST_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length,
                                   const uint8_t* flags);
DRUV_EXPORT uint32_t CBL_FREE_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length,
                                   const uint8_t* flags);
DRUV_EXPORT uint32_t CBL_UNLOCK(const void* handle);
DRUV_EXPORT uint32_t CBL_SET_SEMAPHORE(const void* handle, const uint8_t* number);
DRUV_EXPORT uint32_t CBL_FREE_SEMAPHORE(const void* handle, const uint8_t* number);
DRUV_EXPORT uint32_t CBL_LCKFILE(const void* handle);
DRUV_EXPORT uint32_t CBL_UNLFILE(const void* handle);

#ifdef __cplusplus
}
#endif

#endif
