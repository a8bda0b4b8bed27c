// DataSetBlock: the 252-byte block the routing layer exchanges with the
// mainframe job-step routines for a file named by a DD name.  Numbers are
// big-endian except the operation counters, which are the routing layer's
// own native 32-bit values.  Bytes not listed belong to the job-step
// routines.
//
//   OFFSET WIDTH CONTENT
//   0      4 BE  length of the block (252)
//   8      1     request sub-code (2: the data set is allocated new)
//   12     8     DD name
//   24     8     member or generation (blank)
//   32     4     address of the data-set name buffer (260 bytes, native)
//   67     1     bit 0x08: disposition is shared
//   70     1     0: the data set is not catalogued
//   74     1     kind: 0x80 found by a look-up, 0x40 NUL device, 0x20 and
//                0x10 console kinds, 0x08 temporary
//   130    4     organisation: "PS  ", "VSAM", "GDG ", "PO  ", "POU ", "?   "
//   136    2 BE  open count
//   138    2 BE  block or record length
//   140    2 BE  minimum record length
//   142    2 BE  maximum record length
//   144    4     record format: "F   ", "V   ", "FA  ", "VA  ", "FM  ",
//                "VM  ", "LSEQ", "KS  ", "RR  ", "ES  ", "U   ", "?   "
//   152    1     character set "A" (ASCII) or "E" (EBCDIC)
//   188    16    four native 32-bit operation counters: reads, writes,
//                rewrites, deletes
//   207    1     0x80 after a look-up
//
// The routing layer allocates the block and the name buffer together
// (kDataSetAllocation bytes), the buffer right after the block.
//
// Threads: a view over memory the routing layer owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/endian.h"

namespace druv::entry {

inline constexpr std::size_t kDataSetBlockSize = 252;
inline constexpr std::size_t kDataSetNameSize = 260;
inline constexpr std::size_t kDataSetAllocation = kDataSetBlockSize + kDataSetNameSize;

namespace data_set {
inline constexpr std::size_t kLength = 0;
inline constexpr std::size_t kSubCode = 8;
inline constexpr std::size_t kDdName = 12;
inline constexpr std::size_t kMember = 24;
inline constexpr std::size_t kNameBuffer = 32;
inline constexpr std::size_t kDisposition = 67;
inline constexpr std::size_t kCatalogued = 70;
inline constexpr std::size_t kKind = 74;
inline constexpr std::size_t kOrganisation = 130;
inline constexpr std::size_t kOpenCount = 136;
inline constexpr std::size_t kBlockLength = 138;
inline constexpr std::size_t kMinRecordLength = 140;
inline constexpr std::size_t kMaxRecordLength = 142;
inline constexpr std::size_t kRecordFormat = 144;
inline constexpr std::size_t kCharacterSet = 152;
inline constexpr std::size_t kCounters = 188;
inline constexpr std::size_t kLookedUp = 207;

inline constexpr std::uint8_t kSharedDisposition = 0x08;
inline constexpr std::uint8_t kKindFound = 0x80;
inline constexpr std::uint8_t kKindNull = 0x40;
inline constexpr std::uint8_t kKindConsole = 0x20;
inline constexpr std::uint8_t kKindConsoleOutput = 0x10;
inline constexpr std::uint8_t kKindTemporary = 0x08;
}  // namespace data_set

static_assert(data_set::kLookedUp < kDataSetBlockSize);
static_assert(data_set::kCounters + 16 <= kDataSetBlockSize);

class DataSetBlock {
 public:
  explicit DataSetBlock(std::uint8_t* bytes) : b_(bytes) {}

  std::uint8_t* bytes() const { return b_; }
  char* name_buffer() const { return reinterpret_cast<char*>(b_ + kDataSetBlockSize); }

  // A new block: length, DD name, blank member, the name buffer (blank).
  void initialise(std::string_view dd_name) const {
    std::memset(b_, 0, kDataSetBlockSize);
    std::memset(name_buffer(), ' ', kDataSetNameSize);
    platform::store_be32(b_ + data_set::kLength, kDataSetBlockSize);
    put_text(data_set::kDdName, 8, dd_name);
    put_text(data_set::kMember, 8, {});
    char* buffer = name_buffer();
    std::memcpy(b_ + data_set::kNameBuffer, &buffer, sizeof buffer);
  }

  std::uint8_t byte(std::size_t offset) const { return b_[offset]; }
  void set_byte(std::size_t offset, std::uint8_t v) const { b_[offset] = v; }
  std::uint16_t be16(std::size_t offset) const { return platform::load_be16(b_ + offset); }
  std::string_view text(std::size_t offset, std::size_t width) const {
    return {reinterpret_cast<const char*>(b_ + offset), width};
  }
  void put_text(std::size_t offset, std::size_t width, std::string_view text) const {
    std::memset(b_ + offset, ' ', width);
    if (!text.empty()) std::memcpy(b_ + offset, text.data(), text.size() < width ? text.size() : width);
  }
  // The data set's name: the name buffer up to its first space.
  std::string_view name() const {
    const std::string_view all(name_buffer(), kDataSetNameSize);
    return all.substr(0, all.find(' '));
  }

  std::uint32_t counter(int n) const {
    std::uint32_t v;
    std::memcpy(&v, b_ + data_set::kCounters + 4 * n, sizeof v);
    return v;
  }
  void set_counter(int n, std::uint32_t v) const {
    std::memcpy(b_ + data_set::kCounters + 4 * n, &v, sizeof v);
  }

 private:
  std::uint8_t* b_;
};

}  // namespace druv::entry
