/*
 * Moves a request between the caller's record and the native CallFields. Reading adds a group of
 * fields for a closed record or 00 06, and writing adds groups chosen by the function class. Order
 * matters in copy_in: config_flags_5d decides the width of the record address, and the open-only
 * group comes last because it replaces the retry value and the handle.
 */
#include "xfh/file_control.h"

namespace druv::xfh {
namespace {

std::uint64_t read_record_address(const FileControlView& fcd, bool wide) {
  if (wide) return fcd.be64(DRUV_FC_RECORD_ADDRESS_64);
  const std::uint32_t address = fcd.be32(DRUV_FC_RECORD_ADDRESS);
  return address == DRUV_NO_RECORD_ADDRESS ? kNoRecordAddress : address;
}

void write_record_address(const FileControlView& fcd, bool wide, std::uint64_t address) {
  if (wide) {
    fcd.set_be64(DRUV_FC_RECORD_ADDRESS_64,
                 address == kNoRecordAddress ? ~std::uint64_t{0} : address);
    return;
  }
  // Narrowing kNoRecordAddress to 32 bits would drop its only set bit, bit 48, and leave 0, so an
  // absent address is stored as the marker instead.
  fcd.set_be32(DRUV_FC_RECORD_ADDRESS, address == kNoRecordAddress
                                           ? DRUV_NO_RECORD_ADDRESS
                                           : static_cast<std::uint32_t>(address));
}

void copy_in_open_fields(const FileControlView& fcd, CallFields& f) {
  f.open_fields_read = true;
  // The top bit is masked off, so 0x84 is kept as 0x04.
  f.access_mode = fcd.byte(DRUV_FC_ACCESS_MODE) & 0x7F;
  // Replaces the lock retry that copy_in stored earlier; run_open builds its budget from this
  // value.
  f.retry = fcd.be16(DRUV_FC_OPEN_RETRY);
  f.data_buffer_code = fcd.byte(DRUV_FC_DATA_BUFFER_CODE);
  f.name_length = fcd.be16(DRUV_FC_NAME_LENGTH);
  // With the 64-bit address flag set, the index name stays null with length 0, whatever the record
  // holds there.
  if (!f.uses_record_address_64()) {
    f.index_name_length = fcd.be16(DRUV_FC_INDEX_NAME_LENGTH);
    f.index_name = fcd.pointer(DRUV_FC_INDEX_NAME_PTR);
  }
  f.open_flags_16 = fcd.byte(DRUV_FC_OPEN_FLAGS_16);
  f.max_record_length = fcd.be16(DRUV_FC_MAX_RECORD_LENGTH);
  f.recording_mode = fcd.byte(DRUV_FC_RECORDING_MODE);
  f.min_record_length = fcd.be16(DRUV_FC_MIN_RECORD_LENGTH);
  f.name = fcd.pointer(DRUV_FC_NAME_PTR);
  f.collating_table = fcd.pointer(DRUV_FC_COLLATING_TABLE_PTR);
  f.collation_id = fcd.be16(DRUV_FC_COLLATION_ID);
  f.compression = fcd.byte(DRUV_FC_COMPRESSION);
  f.max_relative_key = fcd.be32(DRUV_FC_MAX_RELATIVE_KEY);
  f.node_size_code = fcd.byte(DRUV_FC_NODE_SIZE_CODE);
  f.config_flags_5b = fcd.byte(DRUV_FC_CONFIG_FLAGS_5B);
  f.flags_5f = fcd.byte(DRUV_FC_FLAGS_5F);
  f.index_cache_count = fcd.byte(DRUV_FC_INDEX_CACHE_COUNT);
  // Drops the handle copy_in has just read, so an old value left in a closed record starts no
  // look-up. After 00 06 on an open file the record still has its handle, because copy_out stores
  // one only for OPEN and CLOSE.
  f.file_handle = 0;
}

}  // namespace

CallFields copy_in(const FileControlView& fcd, bool file_info) {
  CallFields f;
  f.organization = fcd.byte(DRUV_FC_ORGANIZATION);
  f.open_mode = fcd.byte(DRUV_FC_OPEN_MODE);
  f.status_flags_21 = fcd.byte(DRUV_FC_STATUS_FLAGS_21);
  f.legacy_lock_mode = fcd.byte(DRUV_FC_LEGACY_LOCK_MODE);
  f.lock_flags_18 = fcd.byte(DRUV_FC_LOCK_FLAGS_18);
  f.other_flags_17 = fcd.byte(DRUV_FC_OTHER_FLAGS_17);
  f.lock_flags_19 = fcd.byte(DRUV_FC_LOCK_FLAGS_19);
  f.lock_owner_id = fcd.be32(DRUV_FC_LOCK_OWNER_ID);
  f.flags_59 = fcd.byte(DRUV_FC_FLAGS_59);
  f.flags_23 = fcd.byte(DRUV_FC_FLAGS_23);
  f.config_flags_5d = fcd.byte(DRUV_FC_CONFIG_FLAGS_5D);
  f.flags_5e = fcd.byte(DRUV_FC_FLAGS_5E);
  f.flags_5c = fcd.byte(DRUV_FC_FLAGS_5C);
  f.record_length = fcd.be16(DRUV_FC_RECORD_LENGTH);
  f.file_format = fcd.byte(DRUV_FC_FILE_FORMAT);
  f.file_handle = fcd.native32(DRUV_FC_FILE_HANDLE);
  f.relative_key = fcd.be32(DRUV_FC_RELATIVE_KEY);
  // For an indexed file the same two bytes are read again below as key_of_reference. copy_out
  // writes them only for indexed files, so otherwise a line count stays as the caller set it.
  f.line_count = fcd.be16(DRUV_FC_KEY_OF_REFERENCE);
  f.retry = fcd.be16(DRUV_FC_LOCK_RETRY);
  f.record_address = read_record_address(fcd, f.uses_record_address_64());
  f.record_area = fcd.pointer(DRUV_FC_RECORD_AREA);
  f.key_definitions = fcd.pointer(DRUV_FC_KEY_DEFINITIONS);
  if (f.organization == DRUV_ORG_INDEXED) {
    f.key_of_reference = fcd.be16(DRUV_FC_KEY_OF_REFERENCE);
    f.start_key_length = fcd.be16(DRUV_FC_START_KEY_LENGTH);
    f.percentage = fcd.byte(DRUV_FC_PERCENTAGE);
  }
  // Any open mode byte above DRUV_OPEN_CLOSED counts as closed too.
  if (f.open_mode >= DRUV_OPEN_CLOSED || file_info) copy_in_open_fields(fcd, f);
  return f;
}

void copy_out(const FileControlView& fcd, const CallFields& f, FunctionClass function,
              bool file_info) {
  fcd.set_status(f.status);
  fcd.set_be16(DRUV_FC_RECORD_LENGTH, f.record_length);
  fcd.set_be32(DRUV_FC_RELATIVE_KEY, f.relative_key);
  write_record_address(fcd, f.uses_record_address_64(), f.record_address);
  fcd.set_be32(DRUV_FC_LOCK_OWNER_ID, f.lock_owner_id);
  if (f.organization == DRUV_ORG_INDEXED) {
    fcd.set_be16(DRUV_FC_KEY_OF_REFERENCE, f.key_of_reference);
    fcd.set_byte(DRUV_FC_PERCENTAGE, f.percentage);
  }
  const bool open = function == FunctionClass::kOpen;
  // Other classes skip this, so a read or write leaves alone the handle by which the next call
  // finds its file.
  if (open || function == FunctionClass::kClose) {
    fcd.set_byte(DRUV_FC_OPEN_MODE, f.open_mode);
    fcd.set_native32(DRUV_FC_FILE_HANDLE, f.file_handle);
    fcd.set_byte(DRUV_FC_FLAGS_5E, f.flags_5e);
  }
  if (open) {
    // An open that met another collation id reports the file's (9/045).
    fcd.set_be16(DRUV_FC_COLLATION_ID, f.collation_id);
    fcd.set_byte(DRUV_FC_LOCK_FLAGS_18, f.lock_flags_18);
    fcd.set_byte(DRUV_FC_STATUS_FLAGS_21, f.status_flags_21);
    fcd.set_byte(DRUV_FC_INDEX_CACHE_COUNT, f.index_cache_count);
  }
  // The lengths, recording mode and compression are read only for a closed record or 00 06. An
  // OPEN of an already open file arrives here as kUnsupported, which keeps their unread zeros out
  // of the record.
  if (open || file_info) {
    // organization 0xFF asks for the organisation found in the header.
    fcd.set_byte(DRUV_FC_ORGANIZATION, f.organization);
    fcd.set_byte(DRUV_FC_FILE_FORMAT, f.file_format);
    fcd.set_be16(DRUV_FC_MAX_RECORD_LENGTH, f.max_record_length);
    fcd.set_be16(DRUV_FC_MIN_RECORD_LENGTH, f.min_record_length);
    fcd.set_byte(DRUV_FC_RECORDING_MODE, f.recording_mode);
    fcd.set_byte(DRUV_FC_COMPRESSION, f.compression);
  }
}

}  // namespace druv::xfh
