/* The stripe layer: one logical byte stream per handle, kept as an ordinary
 * byte-stream file, as a striped file (several physical stripe files, see
 * docs/stripe-files.md) or as a file held in memory.  The core handler does
 * all its physical file work through these routines.
 *
 * Parameters are passed by reference.  File names are fields of 255
 * characters padded with spaces (a NUL also ends them); a name ends at its
 * first space.  Offsets (8 bytes), counts (4 bytes) and the INI name length
 * (2 bytes) are native (little-endian) unsigned numbers; the layer converts
 * them for the byte-stream routines.  The handle is 4 opaque bytes, written
 * by open and create and passed back unchanged.
 *
 * Results: 0 for success; otherwise the low 16 bits hold a two-character
 * file status, first character in the high byte, as the byte-stream routines
 * return them (0x3130 end of file, 0x39nn status 9 with run-time error nn).
 * The layer's own: 0x39A9 (9/169) a stripe setting is invalid or the name
 * clashes with stripe names; 0x392F (9/047) a logical offset outside the
 * stripes; 0x3969 (9/105) no memory; 0x3902 (9/002) a handle that is not
 * open.  Record-lock routines also return 1 (already held through this
 * handle).
 *
 * Open kind (STRIPE_OPEN_FILE, STRIPE_CREATE_FILE): 0 an ordinary file; 2 a
 * file held in memory, loaded from the named file at the open and written
 * back at the close when it was changed; any other value a file held in
 * memory with no file behind it.  A file whose settings stripe it is striped
 * whatever the kind.
 *
 * Calls must not overlap: the layer keeps process-wide state without locks. */
#ifndef DRUV_STRIPE_H
#define DRUV_STRIPE_H

#include <stdint.h>

#include "druv/export.h"

#define DRUV_STRIPE_NAME_LENGTH 255u
#define DRUV_STRIPE_HANDLE_SIZE 4u

#define DRUV_STRIPE_OPEN_ORDINARY 0u
#define DRUV_STRIPE_OPEN_MEMORY 1u
#define DRUV_STRIPE_OPEN_MEMORY_BACKED 2u

#define DRUV_STRIPE_CONFIGURATION_ERROR 0x39A9u
#define DRUV_STRIPE_OUTSIDE_STRIPES 0x392Fu
#define DRUV_STRIPE_NO_MEMORY 0x3969u

/* No work; called once before STRIPE_INITIALIZE.  0. */
DRUV_EXPORT uint32_t BSIO(void);

/* Creates the handle table, opens the INI file named by the first `length`
 * (2 bytes) characters of `ini_name` and reads the layer defaults from
 * section XFH-DEFAULT.  0, or 0x39A9 when a value there is invalid. */
DRUV_EXPORT uint32_t STRIPE_INITIALIZE(const char* ini_name, const void* length);

/* Settings of `file_name` (compared without regard to case) are read from
 * section `section`; a later call replaces both.  0. */
DRUV_EXPORT uint32_t STRIPE_CONFIG_INFO(const char* file_name, const char* section);

/* Open an existing / create a logical file.  access, deny and device bytes
 * as for CBL_OPEN_FILE; `device` is handed back as the byte-stream layer
 * left it; `open_kind` 1 byte; `handle` 4 bytes out. */
DRUV_EXPORT uint32_t STRIPE_OPEN_FILE(const char* name, const uint8_t* access, const uint8_t* deny,
                                      uint8_t* device, const uint8_t* open_kind, void* handle);
DRUV_EXPORT uint32_t STRIPE_CREATE_FILE(const char* name, const uint8_t* access,
                                        const uint8_t* deny, uint8_t* device,
                                        const uint8_t* open_kind, void* handle);
/* Closes the file; the handle is free afterwards, also when this fails. */
DRUV_EXPORT uint32_t STRIPE_CLOSE_FILE(const void* handle);

/* `count` bytes at logical `offset` into / from `buffer`.  A write of 0
 * bytes makes the file end at `offset`. */
DRUV_EXPORT uint32_t STRIPE_READ_FILE(const void* handle, const void* offset, const void* count,
                                      void* buffer);
DRUV_EXPORT uint32_t STRIPE_WRITE_FILE(const void* handle, const void* offset, const void* count,
                                       const void* buffer);
/* The logical size of the file into `offset` (8 bytes out). */
DRUV_EXPORT uint32_t STRIPE_SEEK_END(const void* handle, void* offset);
DRUV_EXPORT uint32_t STRIPE_FLUSH_FILE(const void* handle);

/* Whole-file lock and unlock (CBL_LCKFILE, CBL_UNLFILE); release of every
 * record lock of the handle (CBL_UNLOCK). */
DRUV_EXPORT uint32_t STRIPE_LOCKFILE(const void* handle);
DRUV_EXPORT uint32_t STRIPE_UNLFILE(const void* handle);
DRUV_EXPORT uint32_t STRIPE_UNLOCK(const void* handle);

/* Byte-range locks of `count` bytes at logical `offset`: test, take, free
 * (CBL_TEST_LOCK, CBL_GET_LOCK, CBL_FREE_LOCK with lock flags 0). */
DRUV_EXPORT uint32_t STRIPE_TEST_RECORD_LOCK(const void* handle, const void* offset,
                                             const void* count);
DRUV_EXPORT uint32_t STRIPE_GET_RECORD_LOCK(const void* handle, const void* offset,
                                            const void* count);
DRUV_EXPORT uint32_t STRIPE_FREE_RECORD_LOCK(const void* handle, const void* offset,
                                             const void* count);

/* The file semaphore, taken waiting / released (CBL_SET_SEMAPHORE,
 * CBL_FREE_SEMAPHORE); `mode` is 4 bytes of which only the first is used. */
DRUV_EXPORT uint32_t STRIPE_SETSEMA(const void* handle, const void* mode);
DRUV_EXPORT uint32_t STRIPE_RELSEMA(const void* handle, const void* mode);

/* By name: delete, copy, rename the logical file (every stripe of a striped
 * file). */
DRUV_EXPORT uint32_t STRIPE_DELETE_FILE(const char* name);
DRUV_EXPORT uint32_t STRIPE_COPY_FILE(const char* source, const char* target);
DRUV_EXPORT uint32_t STRIPE_RENAME_FILE(const char* source, const char* target);

#endif
