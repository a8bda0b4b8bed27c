// GnuCOBOL's file control block as a 32-bit program passes it to an outside
// file handler (`cobc -fcallfh=NAME`): the fields the GnuCOBOL entry reads and
// writes, big-endian numbers and pointers in 8-byte slots, the pointer in the
// slot's first 4 bytes.  `GnuCobolBlock` is a typed view over the caller's
// bytes; it never keeps them.
//
//   OFF WIDTH  CONTENT                                  FileControl field fed
//   00  2      file status                              file_status
//   02  2 BE   block length (216)                       -
//   04  1      block version (1)                        -
//   05  1      organisation (0 line seq, 1 seq, 2 idx, 3 rel)  organization
//   06  1      access mode (bits as access_mode)        access_mode
//   07  1      open mode (0 in, 1 out, 2 i-o, 3 extend, 128 closed)  open_mode
//   08  1      recording mode (0 fixed, 1 variable)     recording_mode
//   09  1      file format                              file_format
//   0C  1      compression                              compression
//   0E  1      index buffers                            index_cache_count
//   0F  1      percentage                               percentage
//   14  1      status form and line options             status_flags_21
//   15  1      0x80 OPTIONAL, 0x20 not optional, 0x10 EXTERNAL, 0x04 no lock
//              detection, 0x02 multiple reel, 0x01 line advancing
//                                                       lock_flags_19 (0x80, 0x20, 0x02, 0x01)
//   19  1      0x80 write through, 0x40 position by record address, 0x20 read
//              by record address, 0x10 64-bit record address  config_flags_5d
//   1C  1      lock mode (bits of lock_flags_18)        lock_flags_18
//   34  2 BE   retries at open                          open_retry
//   36  2 BE   file name length                         name_length
//   38  2 BE   index name length                        index_name_length
//   3A  2 BE   retries on a locked record               lock_retry
//   3C  2 BE   key of reference                         key_of_reference (indexed)
//   3E  2 BE   line count                               key_of_reference (sequential)
//   42  2 BE   effective key length                     start_key_length
//   54  4 BE   the statement's options (WRITE advancing, CLOSE variant,
//              READ lock choice)                        the operation code
//   58  4 BE   current record length                    record_length
//   5C  4 BE   minimum record length                    min_record_length
//   60  4 BE   maximum record length                    max_record_length
//   80  8 BE   record address (all ones: none)          record_address
//   88  8 BE   largest relative key                     max_relative_key
//   90  8 BE   relative key                             relative_key
//   98  8      handle slot (not null while open)        -
//   A0  8      record area                              record_area
//   A8  8      file name                                name_ptr
//   B0  8      index name                               index_name_ptr
//   B8  8      key definitions (KeyDefinitionBlock)     key_definitions
//   C0  8      collating sequence                       collating_table_ptr
//   C8  16     not used by the entry
//
// Threads: a view over caller-owned bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/endian.h"

namespace druv::entry::gnucobol {

inline constexpr std::size_t kBlockSize = 216;
inline constexpr std::uint16_t kBlockLength = 216;
inline constexpr std::uint8_t kBlockVersion = 1;

namespace off {
inline constexpr std::size_t kStatus = 0x00;
inline constexpr std::size_t kLength = 0x02;
inline constexpr std::size_t kVersion = 0x04;
inline constexpr std::size_t kOrganization = 0x05;
inline constexpr std::size_t kAccessMode = 0x06;
inline constexpr std::size_t kOpenMode = 0x07;
inline constexpr std::size_t kRecordingMode = 0x08;
inline constexpr std::size_t kFileFormat = 0x09;
inline constexpr std::size_t kCompression = 0x0C;
inline constexpr std::size_t kIndexBuffers = 0x0E;
inline constexpr std::size_t kPercentage = 0x0F;
inline constexpr std::size_t kStatusForm = 0x14;
inline constexpr std::size_t kFileOptions = 0x15;
inline constexpr std::size_t kAddressOptions = 0x19;
inline constexpr std::size_t kLockMode = 0x1C;
inline constexpr std::size_t kOpenRetry = 0x34;
inline constexpr std::size_t kNameLength = 0x36;
inline constexpr std::size_t kIndexNameLength = 0x38;
inline constexpr std::size_t kLockRetry = 0x3A;
inline constexpr std::size_t kKeyOfReference = 0x3C;
inline constexpr std::size_t kLineCount = 0x3E;
inline constexpr std::size_t kEffectiveKeyLength = 0x42;
inline constexpr std::size_t kOptions = 0x54;
inline constexpr std::size_t kRecordLength = 0x58;
inline constexpr std::size_t kMinRecordLength = 0x5C;
inline constexpr std::size_t kMaxRecordLength = 0x60;
inline constexpr std::size_t kRecordAddress = 0x80;
inline constexpr std::size_t kMaxRelativeKey = 0x88;
inline constexpr std::size_t kRelativeKey = 0x90;
inline constexpr std::size_t kHandle = 0x98;
inline constexpr std::size_t kRecordArea = 0xA0;
inline constexpr std::size_t kName = 0xA8;
inline constexpr std::size_t kIndexName = 0xB0;
inline constexpr std::size_t kKeyDefinitions = 0xB8;
inline constexpr std::size_t kCollatingSequence = 0xC0;
}  // namespace off

static_assert(off::kCollatingSequence + 8 + 16 == kBlockSize, "16 bytes follow the last slot");

// Bits of the file options byte (0x15).
inline constexpr std::uint8_t kOptional = 0x80;
inline constexpr std::uint8_t kNotOptional = 0x20;
inline constexpr std::uint8_t kMultipleReel = 0x02;
inline constexpr std::uint8_t kLineAdvancing = 0x01;
// Bits of the address options byte (0x19) that FileControl takes.
inline constexpr std::uint8_t kAddressOptionsTaken = 0x80 | 0x40 | 0x20;

// The statement's options (0x54).
inline constexpr std::uint32_t kWriteAfter = 0x00100000;
inline constexpr std::uint32_t kWriteBefore = 0x00200000;
inline constexpr std::uint32_t kWriteLines = 0x00010000;
inline constexpr std::uint32_t kWritePage = 0x00020000;
inline constexpr std::uint32_t kWriteLineCountMask = 0x0000FFFF;
inline constexpr std::uint32_t kCloseWithLock = 1;
inline constexpr std::uint32_t kCloseNoRewind = 2;
inline constexpr std::uint32_t kCloseReel = 3;
inline constexpr std::uint32_t kCloseReelRemoval = 4;
inline constexpr std::uint32_t kReadWithLock = 0x10;
inline constexpr std::uint32_t kReadNoLock = 0x20;

inline constexpr std::uint64_t kNoRecordAddress = ~std::uint64_t{0};

class GnuCobolBlock {
 public:
  explicit GnuCobolBlock(std::uint8_t* bytes) : b_(bytes) {}

  std::uint8_t* bytes() const { return b_; }
  std::uint8_t byte(std::size_t offset) const { return b_[offset]; }
  void set_byte(std::size_t offset, std::uint8_t v) const { b_[offset] = v; }
  std::uint16_t be16(std::size_t offset) const { return platform::load_be16(b_ + offset); }
  void set_be16(std::size_t offset, std::uint16_t v) const { platform::store_be16(b_ + offset, v); }
  std::uint32_t be32(std::size_t offset) const { return platform::load_be32(b_ + offset); }
  void set_be32(std::size_t offset, std::uint32_t v) const { platform::store_be32(b_ + offset, v); }
  std::uint64_t be64(std::size_t offset) const { return platform::load_be64(b_ + offset); }
  void set_be64(std::size_t offset, std::uint64_t v) const { platform::store_be64(b_ + offset, v); }

  // A pointer slot: the pointer in its first 4 bytes.
  std::uint8_t* pointer(std::size_t slot) const {
    std::uint8_t* p;
    std::memcpy(&p, b_ + slot, sizeof p);
    return p;
  }
  void set_pointer(std::size_t slot, const void* p) const {
    std::memset(b_ + slot, 0, 8);
    std::memcpy(b_ + slot, &p, sizeof p);
  }

  bool well_formed() const {
    return be16(off::kLength) == kBlockLength && byte(off::kVersion) == kBlockVersion;
  }

 private:
  std::uint8_t* b_;
};

static_assert(sizeof(void*) == 4, "the block's pointer slots are read as 32-bit pointers");

}  // namespace druv::entry::gnucobol
