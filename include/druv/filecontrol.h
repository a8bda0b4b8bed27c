/* The file handler's call interface: the FileControl record, operation codes
 * and file statuses, for callers in C and C++.
 *
 * A request is two arguments by reference: a two-byte operation code and a
 * FileControl record of at least DRUV_FC_SIZE bytes.  Every multi-byte
 * number in FileControl is unsigned big-endian, except the pointer fields and
 * file_handle, which are native 32-bit values.  The inline helpers below read
 * and write the big-endian fields.
 *
 * FileControl layout (offsets in hexadecimal):
 *   OFF WIDTH  FIELD
 *   00  2      file_status (two characters; "9" + binary byte for 9/nnn)
 *   02  3      owned by the caller, never touched
 *   05  1      organization (0 line seq, 1 record seq, 2 indexed, 3 relative, FF from header)
 *   06  1      access_mode (0 sequential, 4 random, 8 dynamic; bit 7 status conversion)
 *   07  1      open_mode (0 input, 1 output, 2 i-o, 3 extend, >= 0x80 closed)
 *   08  2 BE   open_retry
 *   0A  1      data_buffer_code
 *   0B  2 BE   name_length
 *   0D  8 BE   record_address_64 (when config_flags_5d & 0x10; overlaps 0E-14)
 *   0E  2 BE   index_name_length
 *   10  4 nat  index_name_ptr
 *   15  1      legacy_lock_mode (1 lock, 2 no lock, 3 keep lock)
 *   16  1      open_flags_16
 *   17  1      other_flags_17
 *   18  1      lock_flags_18
 *   19  1      lock_flags_19
 *   1C  4 nat  file_handle (routing layer: check value 1C-1D, slot 1E-1F BE)
 *   20  1      percentage
 *   21  1      status_flags_21
 *   22  1      file_format
 *   23  1      flags_23
 *   26  2 BE   max_record_length
 *   28  2 BE   lock_retry
 *   2A  1      flags_2a
 *   2B  4 BE   relative_key
 *   2F  1      recording_mode (0 fixed, 1 variable)
 *   30  2 BE   record_length
 *   32  2 BE   min_record_length
 *   34  2 BE   key_of_reference (sequential files: line count for advancing)
 *   36  2 BE   start_key_length
 *   38  4 nat  record_area
 *   3C  4 nat  name_ptr
 *   40  4 nat  key_definitions
 *   44  4 nat  collating_table_ptr
 *   48  4 BE   record_address (0xFFFFFFFF: none)
 *   4C  2      collation_id
 *   4E  1      compression
 *   4F  4 BE   lock_owner_id
 *   55  4 BE   max_relative_key
 *   59  1      flags_59
 *   5A  1      node_size_code
 *   5B  1      config_flags_5b
 *   5C  1      flags_5c
 *   5D  1      config_flags_5d
 *   5E  1      flags_5e
 *   5F  1      flags_5f
 *   60  1      index_cache_count
 */
#ifndef DRUV_FILECONTROL_H
#define DRUV_FILECONTROL_H

#include <stdint.h>

#include "druv/export.h"

#define DRUV_FC_SIZE 97

/* Field offsets. */
#define DRUV_FC_FILE_STATUS 0x00
#define DRUV_FC_ORGANIZATION 0x05
#define DRUV_FC_ACCESS_MODE 0x06
#define DRUV_FC_OPEN_MODE 0x07
#define DRUV_FC_OPEN_RETRY 0x08
#define DRUV_FC_DATA_BUFFER_CODE 0x0A
#define DRUV_FC_NAME_LENGTH 0x0B
#define DRUV_FC_RECORD_ADDRESS_64 0x0D
#define DRUV_FC_INDEX_NAME_LENGTH 0x0E
#define DRUV_FC_INDEX_NAME_PTR 0x10
#define DRUV_FC_LEGACY_LOCK_MODE 0x15
#define DRUV_FC_OPEN_FLAGS_16 0x16
#define DRUV_FC_OTHER_FLAGS_17 0x17
#define DRUV_FC_LOCK_FLAGS_18 0x18
#define DRUV_FC_LOCK_FLAGS_19 0x19
#define DRUV_FC_FILE_HANDLE 0x1C
#define DRUV_FC_PERCENTAGE 0x20
#define DRUV_FC_STATUS_FLAGS_21 0x21
#define DRUV_FC_FILE_FORMAT 0x22
#define DRUV_FC_FLAGS_23 0x23
#define DRUV_FC_MAX_RECORD_LENGTH 0x26
#define DRUV_FC_LOCK_RETRY 0x28
#define DRUV_FC_FLAGS_2A 0x2A
#define DRUV_FC_RELATIVE_KEY 0x2B
#define DRUV_FC_RECORDING_MODE 0x2F
#define DRUV_FC_RECORD_LENGTH 0x30
#define DRUV_FC_MIN_RECORD_LENGTH 0x32
#define DRUV_FC_KEY_OF_REFERENCE 0x34
#define DRUV_FC_START_KEY_LENGTH 0x36
#define DRUV_FC_RECORD_AREA 0x38
#define DRUV_FC_NAME_PTR 0x3C
#define DRUV_FC_KEY_DEFINITIONS 0x40
#define DRUV_FC_COLLATING_TABLE_PTR 0x44
#define DRUV_FC_RECORD_ADDRESS 0x48
#define DRUV_FC_COLLATION_ID 0x4C
#define DRUV_FC_COMPRESSION 0x4E
#define DRUV_FC_LOCK_OWNER_ID 0x4F
#define DRUV_FC_MAX_RELATIVE_KEY 0x55
#define DRUV_FC_FLAGS_59 0x59
#define DRUV_FC_NODE_SIZE_CODE 0x5A
#define DRUV_FC_CONFIG_FLAGS_5B 0x5B
#define DRUV_FC_FLAGS_5C 0x5C
#define DRUV_FC_CONFIG_FLAGS_5D 0x5D
#define DRUV_FC_FLAGS_5E 0x5E
#define DRUV_FC_FLAGS_5F 0x5F
#define DRUV_FC_INDEX_CACHE_COUNT 0x60

/* organization */
#define DRUV_ORG_LINE_SEQUENTIAL 0
#define DRUV_ORG_RECORD_SEQUENTIAL 1
#define DRUV_ORG_INDEXED 2
#define DRUV_ORG_RELATIVE 3
#define DRUV_ORG_FROM_HEADER 0xFF

/* access_mode */
#define DRUV_ACCESS_SEQUENTIAL 0
#define DRUV_ACCESS_RANDOM 4
#define DRUV_ACCESS_DYNAMIC 8
#define DRUV_ACCESS_CONVERT_STATUS 0x80

/* open_mode */
#define DRUV_OPEN_INPUT 0
#define DRUV_OPEN_OUTPUT 1
#define DRUV_OPEN_IO 2
#define DRUV_OPEN_EXTEND 3
#define DRUV_OPEN_CLOSED 0x80

/* recording_mode */
#define DRUV_RECORDING_FIXED 0
#define DRUV_RECORDING_VARIABLE 1

/* open_flags_16 */
#define DRUV_OF16_SUPPRESS_ADVANCING 0x01
#define DRUV_OF16_FAST_READ_OFF 0x02
#define DRUV_OF16_EXPAND_POSITIONING 0x10
#define DRUV_OF16_READ_SEMAPHORE_OFF 0x20
#define DRUV_OF16_SHARED_INPUT_LOCKS 0x40
#define DRUV_OF16_INPUT_SHARED 0x80

/* other_flags_17 */
#define DRUV_OF17_START_RELEASES_LOCKS 0x01
#define DRUV_OF17_RETRY_IN_SECONDS 0x02
#define DRUV_OF17_8_BYTE_POINTERS 0x04
#define DRUV_OF17_4_BYTE_SIZE_LIMIT 0x08

/* lock_flags_18 */
#define DRUV_LF18_EXCLUSIVE 0x01
#define DRUV_LF18_AUTOMATIC_LOCK 0x02
#define DRUV_LF18_MANUAL_LOCK 0x04
#define DRUV_LF18_RETRY_RECORD_LOCK 0x08
#define DRUV_LF18_SKIP_LOCKED 0x10
#define DRUV_LF18_RETRY_OPEN 0x20
#define DRUV_LF18_WRITE_LOCKS 0x40
#define DRUV_LF18_MULTIPLE_LOCKS 0x80

/* lock_flags_19 */
#define DRUV_LF19_LINE_ADVANCING 0x01
#define DRUV_LF19_MULTIPLE_UNIT 0x02
#define DRUV_LF19_LOCK_OPTION_04 0x04
#define DRUV_LF19_ACCEPT_ATTRIBUTES 0x08
#define DRUV_LF19_NO_CREATE 0x20
#define DRUV_LF19_IGNORE_LOCKS_INPUT 0x40
#define DRUV_LF19_OPTIONAL 0x80

/* status_flags_21 */
#define DRUV_SF21_LF_ONLY_MARKER 0x01
#define DRUV_SF21_NULL_INSERTION 0x02
#define DRUV_SF21_TAB_INSERTION 0x04
#define DRUV_SF21_LF_ONLY 0x08
#define DRUV_SF21_NO_TAB_EXPANSION 0x10
#define DRUV_SF21_KEEP_TRAILING_SPACES 0x20
#define DRUV_SF21_NO_SPACE_FILL 0x40
#define DRUV_SF21_NEW_STATUS_FORM 0x80

/* flags_5c */
#define DRUV_F5C_IN_PROCESS_LOCKING 0x02
#define DRUV_F5C_POSITION_BY_NUMBER 0x04
#define DRUV_F5C_CHANGE_LOG 0x80

/* config_flags_5d */
#define DRUV_CF5D_CONVERT_STATUS 0x02
#define DRUV_CF5D_RECORD_ADDRESS_64 0x10
#define DRUV_CF5D_READ_BY_ADDRESS 0x20
#define DRUV_CF5D_POSITION_BY_ADDRESS 0x40
#define DRUV_CF5D_WRITE_THROUGH 0x80

/* flags_5e */
#define DRUV_F5E_CLOSED_WITH_LOCK 0x01
#define DRUV_F5E_IN_MEMORY 0x20
#define DRUV_F5E_BUFFER_FROM_RECORD 0x40
#define DRUV_F5E_ROUTER_BUFFER 0x80

/* record_address value meaning "no record address". */
#define DRUV_NO_RECORD_ADDRESS 0xFFFFFFFFu

/* Operation codes: first byte of the family, then the second bytes. */
#define DRUV_OP_FAMILY_STANDARD 0xFA
#define DRUV_OP_FAMILY_SPECIAL 0x00
#define DRUV_OP_FAMILY_LEGACY 0x01
#define DRUV_OP_FAMILY_ROUTER 0x02
#define DRUV_OP_FAMILY_SECOND_HANDLER 0xFF

#define DRUV_OP_OPEN_INPUT 0x00
#define DRUV_OP_OPEN_OUTPUT 0x01
#define DRUV_OP_OPEN_IO 0x02
#define DRUV_OP_OPEN_EXTEND 0x03
#define DRUV_OP_OPEN_INPUT_NO_REWIND 0x04
#define DRUV_OP_OPEN_OUTPUT_NO_REWIND 0x05
#define DRUV_OP_OPEN_INPUT_REVERSED 0x08
#define DRUV_OP_UNLOCK 0x0E
#define DRUV_OP_RELEASE_CURRENT_LOCK 0x0F
#define DRUV_OP_CLOSE 0x80
#define DRUV_OP_CLOSE_WITH_LOCK 0x81
#define DRUV_OP_CLOSE_NO_REWIND 0x82
#define DRUV_OP_CLOSE_REEL 0x84
#define DRUV_OP_READ_NEXT 0xF5
#define DRUV_OP_READ_NEXT_NO_LOCK 0x8D
#define DRUV_OP_READ_NEXT_LOCK 0xD8
#define DRUV_OP_READ_PREVIOUS 0xF9
#define DRUV_OP_READ_PREVIOUS_NO_LOCK 0x8C
#define DRUV_OP_READ_PREVIOUS_LOCK 0xDE
#define DRUV_OP_READ_RANDOM 0xF6
#define DRUV_OP_READ_RANDOM_NO_LOCK 0x8E
#define DRUV_OP_READ_RANDOM_LOCK 0xDA
#define DRUV_OP_READ_BY_ADDRESS 0xC9
#define DRUV_OP_READ_POSITIONAL_NEXT 0xCA
#define DRUV_OP_READ_POSITIONAL_PREVIOUS 0xCB
#define DRUV_OP_READ_POSITIONAL_FIRST 0xCC
#define DRUV_OP_READ_POSITIONAL_LAST 0xCD
#define DRUV_OP_WRITE 0xF3
#define DRUV_OP_REWRITE 0xF4
#define DRUV_OP_DELETE 0xF7
#define DRUV_OP_DELETE_FILE 0xF8
#define DRUV_OP_START_CURRENT 0xE8
#define DRUV_OP_START_EQUAL 0xE9
#define DRUV_OP_START_GREATER 0xEA
#define DRUV_OP_START_NOT_LESS 0xEB
#define DRUV_OP_START_LESS 0xFE
#define DRUV_OP_START_NOT_GREATER 0xFF
#define DRUV_OP_WRITE_BEFORE_LINES 0xE1
#define DRUV_OP_WRITE_AFTER_LINES 0xE2
#define DRUV_OP_WRITE_BEFORE_PAGE 0xEC
#define DRUV_OP_WRITE_AFTER_PAGE 0xED
#define DRUV_OP_WRITE_CARRIAGE_CONTROL 0xF2
#define DRUV_OP_GET_RECORD_ADDRESS 0xF1
#define DRUV_OP_COMMIT 0xDC
#define DRUV_OP_ROLLBACK 0xDD

/* 00 family (special operations). */
#define DRUV_SP_NEXT_POSITION 0x00
#define DRUV_SP_SET_POSITION 0x01
#define DRUV_SP_TRUNCATE 0x02
#define DRUV_SP_READ_HEADER 0x03
#define DRUV_SP_GET_USER_AREA 0x04
#define DRUV_SP_SET_USER_AREA 0x05
#define DRUV_SP_FILE_INFO 0x06
#define DRUV_SP_OPEN_EXCLUSIVE 0x07
#define DRUV_SP_FLUSH 0x0C
#define DRUV_SP_RELEASE_CURRENT_LOCK 0x0F
#define DRUV_SP_NEXT_OFFSET 0x11
#define DRUV_SP_SET_OFFSET 0x12

/* File statuses as 16-bit values, first character in the high byte. */
#define DRUV_STATUS(a, b) ((uint16_t)(((uint8_t)(a) << 8) | (uint8_t)(b)))
#define DRUV_STATUS_9(n) DRUV_STATUS('9', (n))

/* Big-endian field helpers. */
static inline uint16_t druv_get_be16(const void* field) {
  const uint8_t* b = (const uint8_t*)field;
  return (uint16_t)((b[0] << 8) | b[1]);
}
static inline uint32_t druv_get_be32(const void* field) {
  const uint8_t* b = (const uint8_t*)field;
  return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}
static inline uint64_t druv_get_be64(const void* field) {
  const uint8_t* b = (const uint8_t*)field;
  return ((uint64_t)druv_get_be32(b) << 32) | druv_get_be32(b + 4);
}
static inline void druv_put_be16(void* field, uint16_t v) {
  uint8_t* b = (uint8_t*)field;
  b[0] = (uint8_t)(v >> 8);
  b[1] = (uint8_t)v;
}
static inline void druv_put_be32(void* field, uint32_t v) {
  uint8_t* b = (uint8_t*)field;
  b[0] = (uint8_t)(v >> 24);
  b[1] = (uint8_t)(v >> 16);
  b[2] = (uint8_t)(v >> 8);
  b[3] = (uint8_t)v;
}
static inline void druv_put_be64(void* field, uint64_t v) {
  druv_put_be32(field, (uint32_t)(v >> 32));
  druv_put_be32((uint8_t*)field + 4, (uint32_t)v);
}
/* Native pointer fields. */
static inline void* druv_get_ptr(const void* field) {
  void* p;
  __builtin_memcpy(&p, field, sizeof p);
  return p;
}
static inline void druv_put_ptr(void* field, const void* p) { __builtin_memcpy(field, &p, sizeof p); }
/* The status of a FileControl record as a 16-bit value. */
static inline uint16_t druv_file_status(const void* fcd) {
  return druv_get_be16((const uint8_t*)fcd + DRUV_FC_FILE_STATUS);
}

#endif
