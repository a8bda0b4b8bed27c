// The 128-byte header at offset 0 of record sequential, relative and indexed
// data files (the FileHeaderRecord), as far as the common parts of the core
// handler use it, and the common steps that read, write and check it.
//
// The layout is xfh/record/file_header.h's; fields used here (offsets in
// hexadecimal):
//   OFFSET WIDTH CONTENT
//   00     1     high nibble 3 for a header record
//   24     2     00 3E
//   27     1     organisation (1 record sequential, 2 indexed, 3 relative)
//   29     1     data compression routine number
//   2A     1     1 when index and data share one file
//   2B     1     file format
//   30     1     recording mode: 0 fixed, 1 variable
//   36     4 BE  maximum record length
//   3A     4 BE  minimum record length
//   52     16    user area (00 04, 00 05)
// The organisations own the rest of the header.
//
// The header is read into and written from the handler's shared header
// buffer (core_state.h).
//
// Threads: none (the core handler's rules).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "xfh/call.h"
#include "xfh/record/file_header.h"

namespace druv::xfh {

inline constexpr std::size_t kHeaderSize = record::kFileHeaderSize;
inline constexpr std::size_t kHeaderUserArea = record::header_offset::kUserArea;
inline constexpr std::size_t kUserAreaSize = record::kUserAreaSize;
// The largest maximum record length the handler accepts (0xFFFF800).
inline constexpr std::uint32_t kLargestRecordLength = 268433408;
// The longest record length FileControl can carry (max_record_length and
// min_record_length have two bytes; the header keeps four).
inline constexpr std::uint32_t kLongestReportableLength = 0xFFFF;

using HeaderBytes = std::span<std::uint8_t, kHeaderSize>;

struct HeaderAttributes {
  std::uint8_t organization = 0;
  std::uint8_t compression = 0;
  bool index_in_data = false;
  std::uint8_t file_format = 0;
  std::uint8_t recording_mode = 0;
  std::uint32_t max_record_length = 0;
  std::uint32_t min_record_length = 0;
};

// True for a header record: (byte 0 and 0x30) is 0x30, bytes 24-25 are
// 00 3E and byte 27 is 1, 2 or 3.
[[nodiscard]] bool header_recognised(std::span<const std::uint8_t, kHeaderSize> header);
[[nodiscard]] HeaderAttributes header_attributes(std::span<const std::uint8_t, kHeaderSize> h);
// True when FileControl can carry the header's record lengths.
[[nodiscard]] bool lengths_reportable(const HeaderAttributes& header);

// Reads 128 bytes at offset 0 of `handle` into the shared header buffer.
// Empty (with the call's status set) when the read or the buffer failed.
[[nodiscard]] std::span<std::uint8_t> read_header(Call& call, StripeHandle handle);
// Writes `header` (128 bytes) at offset 0 of `handle`; the call's status.
FileStatus write_header(Call& call, StripeHandle handle, std::span<const std::uint8_t> header);

// The header check of an open (after read_header): "39" when the file's
// attributes conflict with FileControl; with lock_flags_19 bit 0x08 the
// recording mode and record lengths are taken from the header instead.
// Either way a header whose lengths FileControl cannot carry answers "39"
// (with the bit, an indexed file's maximum above kLargestRecordLength
// 9/041), so that the file never works with a longer record than the one
// it reports.  The accepted values end up in the current FileContext and
// in the call's fields.
FileStatus compare_header(Call& call, const HeaderAttributes& header);

}  // namespace druv::xfh
