/* Byte-stream file routines of druv: files by name, read and written at any
 * 64-bit offset, byte-range locks and the per-file semaphore.
 *
 * Every routine follows the COBOL CALL convention: parameters by reference,
 * a 32-bit result.  Numeric parameters are unsigned big-endian binary items;
 * the file handle is 4 bytes in native order, written by open and create and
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
 * CBL_LCKFILE / CBL_UNLFILE (handle): do nothing; 0.
 *
 * Any thread may call any routine; the routines serialise on one lock. */
#ifndef DRUV_BYTESTREAM_H
#define DRUV_BYTESTREAM_H

#include <stdint.h>

#include "druv/export.h"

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

#endif
