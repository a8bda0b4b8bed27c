// FileControl: the caller's file control record, read and written at fixed
// offsets (layout table in include/druv/filecontrol.h).  `FileControlView`
// gives typed access to single fields; `CallFields` is the handler's native
// copy of a request, filled by `copy_in` at the start of a call and stored
// back by `copy_out` at its end.
#pragma once

#include <cstdint>
#include <cstring>

#include "druv/filecontrol.h"
#include "platform/endian.h"
#include "xfh/file_status.h"
#include "xfh/operation_code.h"

namespace druv::xfh {

// Internally the absence of a record address is 2 to the power 48, so that
// every real 32-bit or 64-bit address stays distinct from it.
inline constexpr std::uint64_t kNoRecordAddress = std::uint64_t{1} << 48;

class FileControlView {
 public:
  explicit FileControlView(std::uint8_t* record) : fcd_(record) {}

  std::uint8_t* bytes() const { return fcd_; }

  std::uint8_t byte(std::size_t offset) const { return fcd_[offset]; }
  void set_byte(std::size_t offset, std::uint8_t v) const { fcd_[offset] = v; }
  std::uint16_t be16(std::size_t offset) const { return platform::load_be16(fcd_ + offset); }
  void set_be16(std::size_t offset, std::uint16_t v) const {
    platform::store_be16(fcd_ + offset, v);
  }
  std::uint32_t be32(std::size_t offset) const { return platform::load_be32(fcd_ + offset); }
  void set_be32(std::size_t offset, std::uint32_t v) const {
    platform::store_be32(fcd_ + offset, v);
  }
  std::uint64_t be64(std::size_t offset) const { return platform::load_be64(fcd_ + offset); }
  void set_be64(std::size_t offset, std::uint64_t v) const {
    platform::store_be64(fcd_ + offset, v);
  }

  // Native 32-bit pointer and handle fields.
  std::uint8_t* pointer(std::size_t offset) const {
    std::uint8_t* p;
    std::memcpy(&p, fcd_ + offset, sizeof p);
    return p;
  }
  std::uint32_t native32(std::size_t offset) const {
    std::uint32_t v;
    std::memcpy(&v, fcd_ + offset, sizeof v);
    return v;
  }
  void set_native32(std::size_t offset, std::uint32_t v) const {
    std::memcpy(fcd_ + offset, &v, sizeof v);
  }

  FileStatus status() const { return FileStatus::from_result(be16(DRUV_FC_FILE_STATUS)); }
  void set_status(FileStatus s) const {
    fcd_[DRUV_FC_FILE_STATUS] = s.first();
    fcd_[DRUV_FC_FILE_STATUS + 1] = s.second();
  }

  bool is_closed() const { return byte(DRUV_FC_OPEN_MODE) >= DRUV_OPEN_CLOSED; }

 private:
  std::uint8_t* fcd_;
};

static_assert(sizeof(void*) == 4, "FileControl carries native 32-bit pointers");

// The native copy of a request.  Fields in the first group are read on every
// call; the open-only group is read when the file is closed or for 00 06.
struct CallFields {
  std::uint8_t organization = 0;
  std::uint8_t open_mode = 0;
  std::uint8_t status_flags_21 = 0;
  std::uint8_t legacy_lock_mode = 0;
  std::uint8_t lock_flags_18 = 0;
  std::uint8_t other_flags_17 = 0;
  std::uint8_t lock_flags_19 = 0;
  std::uint32_t lock_owner_id = 0;
  std::uint8_t flags_59 = 0;
  std::uint8_t flags_23 = 0;
  std::uint8_t config_flags_5d = 0;
  std::uint8_t flags_5e = 0;
  std::uint8_t flags_5c = 0;
  std::uint16_t record_length = 0;
  std::uint8_t file_format = 0;
  std::uint32_t file_handle = 0;
  std::uint32_t relative_key = 0;
  std::uint16_t line_count = 0;  // the two bytes at 34 for WRITE ADVANCING
  std::uint16_t retry = 0;       // lock_retry, or open_retry when closed
  std::uint64_t record_address = kNoRecordAddress;
  std::uint8_t* record_area = nullptr;
  std::uint8_t* key_definitions = nullptr;
  // Indexed files only.
  std::uint16_t key_of_reference = 0;
  std::uint16_t start_key_length = 0;
  std::uint8_t percentage = 0;

  // Open-only.
  bool open_fields_read = false;
  std::uint8_t access_mode = 0;
  std::uint8_t data_buffer_code = 0;
  std::uint16_t name_length = 0;
  std::uint16_t index_name_length = 0;
  std::uint8_t* index_name = nullptr;
  std::uint8_t open_flags_16 = 0;
  std::uint16_t max_record_length = 0;
  std::uint8_t recording_mode = 0;
  std::uint16_t min_record_length = 0;
  std::uint8_t* name = nullptr;
  std::uint8_t* collating_table = nullptr;
  std::uint16_t collation_id = 0;
  std::uint8_t compression = 0;
  std::uint32_t max_relative_key = 0;
  std::uint8_t node_size_code = 0;
  std::uint8_t config_flags_5b = 0;
  std::uint8_t flags_5f = 0;
  std::uint8_t index_cache_count = 0;

  FileStatus status;

  bool uses_record_address_64() const {
    return (config_flags_5d & DRUV_CF5D_RECORD_ADDRESS_64) != 0;
  }
};

// Reads the request.  `file_info` marks operation 00 06, which reads the
// open-only fields even on an open file.
CallFields copy_in(const FileControlView& fcd, bool file_info);

// Stores the outcome.  `function` selects the fields written after OPEN and
// CLOSE; `file_info` those written after 00 06.
void copy_out(const FileControlView& fcd, const CallFields& fields, FunctionClass function,
              bool file_info);

}  // namespace druv::xfh
