// The 128-byte file header at the start of variable-length record
// sequential files, relative files with a header and indexed data files, in
// the readable form of druvutil info.  druvutil reads it from the file
// itself; this is its layout (numbers big-endian):
//
//   OFFSET WIDTH CONTENT
//   00     4     record header: 30 7E 00 00 (2-byte record headers) or
//                30 00 00 7C (4-byte record headers)
//   06     2     update marker
//   08     6     creation date YYMMDD     0E  8  creation time HHMMSScc
//   16     6     second date stamp        1C  8  second time stamp
//   24     2     00 3E
//   27     1     organisation (1 record sequential, 2 indexed, 3 relative)
//   29     1     compression routine number
//   2A     1     1 when index and data share one file
//   2B     1     format code (indexed)
//   2E     2     collation id
//   30     1     recording mode (0 fixed, 1 variable)
//   32     1     pointer width (indexed)
//   36     4     maximum record length     3A  4  minimum record length
//   40     8     record count (valid when 4D is 1)
//   4C     1     write mode (2: created by an exclusive open)
//   4D     1     1 when 40 holds a maintained record count
//   4E     1     character set (1 ASCII, 2 EBCDIC)
//   52     16    user area
//   64     4     user counter              68  4  update counter
//   6C     4     version stamp at creation 70  4  version stamp of the marker
//
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace druvutil {

inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kUserAreaOffset = 0x52;
inline constexpr std::size_t kUserAreaSize = 16;

// (byte 0 and 0x30) is 0x30, bytes 24-25 are 00 3E, byte 27 is 1, 2 or 3.
bool is_file_header(std::span<const std::uint8_t> bytes);

// "24-05-06 12:34:56.78" for the digits "240506" and "12345678"; the bytes
// escaped when they are not digits.
std::string format_stamp(std::span<const std::uint8_t> date, std::span<const std::uint8_t> time);

// The header's fields, one "  name  value" line each.
std::string describe_header(std::span<const std::uint8_t> header);

}  // namespace druvutil
