/* The INI file reader: QVINI, called by name as "qvini".
 *
 * QVINI takes four arguments by reference:
 *   block    the IniControlBlock below (27 bytes)
 *   section  the section name (its length in section_length), or a buffer
 *            for a section name (functions 30, 31)
 *   tag      the tag name, a line buffer, the file name(s) at open, or a
 *            list of tag names
 *   value    a value buffer or a list of values
 * Names are not terminated; their lengths are given in the block.  The
 * result is 0; the outcome is the status field of the block (0 done or
 * found, 1 not found or no handle, 2 no further item or no memory, 3 a file
 * could not be closed, deleted or renamed at close, 4 the file to be updated
 * is locked).  A null block, or one whose length field is below 24 so that
 * it has no room for a status, is refused with the result 1.
 *
 * Every 2-byte field is a native unsigned number; handle, table and entries
 * are native 32-bit values.  The handle is 0 when nothing is open.  Requests
 * of one handle must not overlap; the reader takes no lock. */
#ifndef DRUV_INI_H
#define DRUV_INI_H

#include <stdint.h>

#include "druv/export.h"

#pragma pack(push, 1)
/*  OFFSET WIDTH CONTENT
 *  0      2     length of the block (27)
 *  2      2     function code (DRUV_INI_*)
 *  4      4     handle (set by 1 and 2, cleared by 3)
 *  8      4     result table address (12, 13, 14, 24); 0: the reader
 *               allocates it (release it with CBL_FREE_MEM)
 *  12     4     number of table entries (12 to 16, 24, 25)
 *  16     2     length of the section name
 *  18     2     length of the tag name; width of each name field in lists
 *  20     2     in: buffer or field length; out: length of the text returned
 *  22     2     status on return
 *  24     1     at open: number of file names; from 10 and 11: the file
 *               number (from 1) the line came from
 *  25     1     search order: 0 first loaded first, else last loaded first
 *  26     1     0 names without regard to case (returned upper-cased), else
 *               exactly as written */
typedef struct IniControlBlock {
  uint16_t length;
  uint16_t function;
  uint32_t handle;
  uint32_t table;
  uint32_t entries;
  uint16_t section_length;
  uint16_t tag_length;
  uint16_t text_length;
  uint16_t status;
  uint8_t file_count;
  uint8_t search_order;
  uint8_t name_compare;
} IniControlBlock;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(IniControlBlock) == 27, "IniControlBlock is 27 bytes");
#else
_Static_assert(sizeof(IniControlBlock) == 27, "IniControlBlock is 27 bytes");
#endif

#define DRUV_INI_BLOCK_LENGTH 27u

/* Function codes. */
#define DRUV_INI_OPEN_READ 1u
#define DRUV_INI_OPEN_UPDATE 2u
#define DRUV_INI_CLOSE 3u
#define DRUV_INI_FIRST_LINE 10u
#define DRUV_INI_NEXT_LINE 11u
#define DRUV_INI_LINES_TO_TABLE 12u
#define DRUV_INI_MORE_LINES_TO_TABLE 13u
#define DRUV_INI_NEXT_FILE_LINES_TO_TABLE 14u
#define DRUV_INI_REPLACE_LINES 15u
#define DRUV_INI_ADD_LINES 16u
#define DRUV_INI_VALUE 20u
#define DRUV_INI_SET_VALUE 21u
#define DRUV_INI_FIRST_TAG 22u
#define DRUV_INI_NEXT_TAG 23u
#define DRUV_INI_VALUES 24u
#define DRUV_INI_SET_VALUES 25u
#define DRUV_INI_FIRST_SECTION 30u
#define DRUV_INI_NEXT_SECTION 31u

/* Statuses. */
#define DRUV_INI_DONE 0u
#define DRUV_INI_NOT_FOUND 1u
#define DRUV_INI_NO_MORE 2u
#define DRUV_INI_CLOSE_FAILED 3u
#define DRUV_INI_LOCKED 4u

/* The first name of a standard-file open: the byte 0xFF, then a space. */
#define DRUV_INI_STANDARD_FILES "\xFF "

DRUV_EXPORT int32_t QVINI(void* block, void* section, void* tag, void* value);

#endif
