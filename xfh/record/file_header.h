// FileHeaderRecord: the 128-byte header at offset 0 of variable record
// sequential files, of relative files with a header and of indexed data
// files (and the first 128 bytes of an indexed file's IndexHeader).  It is
// laid out as a type-3 record, so a sequential scan of the records skips it.
//
// All numbers big-endian.
//   OFFSET WIDTH CONTENT
//   00     4     record header: 30 7E 00 00 when the file's record headers are
//                2 bytes (type 3, length 126), 30 00 00 7C when they are 4
//                bytes (type 3, length 124); an IndexHeader puts its own here
//   04     2     zero
//   06     2     update marker (zero in a data file)
//   08     6     creation date, ASCII digits YYMMDD (year modulo 100)
//   0E     8     creation time, ASCII digits HHMMSScc (cc = hundredths)
//   16     6     second date stamp, same form
//   1C     8     second time stamp, same form
//   24     2     00 3E
//   26     1     zero
//   27     1     organisation (1 record sequential, 2 indexed, 3 relative)
//   28     1     zero
//   29     1     data compression routine number (0 none)
//   2A     1     1 when index and data share one file, else 0
//   2B     1     format code (indexed only; 0 is read as 3)
//   2C     2     kept for sequential files (written 0, carried unchanged)
//   2E     2     collation id, stored as given
//   30     1     recording mode: 0 fixed, 1 variable
//   31     1     zero
//   32     1     pointer width (indexed only; 0 means 4)
//   33     3     zero
//   36     4     maximum record length
//   3A     4     minimum record length
//   3E     2     zero
//   40     8     record count (indexed; valid when 4D is 1)
//   48     4     zero
//   4C     1     write mode: 2 when the creator opened the file exclusively
//   4D     1     1 when 40 holds a maintained record count
//   4E     1     character set: 1 ASCII, 2 EBCDIC
//   4F     3     zero
//   52     16    user area (00 04 and 00 05 only)
//   62     2     zero
//   64     4     user counter
//   68     4     update counter
//   6C     4     handler version stamp at creation: 58 00 2B 29
//   70     4     handler version stamp when an update marker is cleared
//   74     12    zero
//
// decode keeps every field named above; encode writes them and zero in the
// reserved bytes, so decode followed by encode gives back a well-formed
// header unchanged.
//
// Threads: pure functions and values (new_file_header reads the clock).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace druv::xfh::record {

inline constexpr std::size_t kFileHeaderSize = 128;

// Field offsets, for code that patches single fields of a stored header.
namespace header_offset {
inline constexpr std::size_t kRecordHeader = 0x00;
inline constexpr std::size_t kUpdateMarker = 0x06;
inline constexpr std::size_t kCreationDate = 0x08;
inline constexpr std::size_t kCreationTime = 0x0E;
inline constexpr std::size_t kStampDate = 0x16;
inline constexpr std::size_t kStampTime = 0x1C;
inline constexpr std::size_t kMagic = 0x24;
inline constexpr std::size_t kOrganization = 0x27;
inline constexpr std::size_t kCompression = 0x29;
inline constexpr std::size_t kIndexInData = 0x2A;
inline constexpr std::size_t kFormat = 0x2B;
inline constexpr std::size_t kSequentialWord = 0x2C;
inline constexpr std::size_t kCollationId = 0x2E;
inline constexpr std::size_t kRecordingMode = 0x30;
inline constexpr std::size_t kPointerWidth = 0x32;
inline constexpr std::size_t kMaxRecordLength = 0x36;
inline constexpr std::size_t kMinRecordLength = 0x3A;
inline constexpr std::size_t kRecordCount = 0x40;
inline constexpr std::size_t kWriteMode = 0x4C;
inline constexpr std::size_t kRecordCountValid = 0x4D;
inline constexpr std::size_t kCharacterSet = 0x4E;
inline constexpr std::size_t kUserArea = 0x52;
inline constexpr std::size_t kUserCounter = 0x64;
inline constexpr std::size_t kUpdateCounter = 0x68;
inline constexpr std::size_t kCreationVersion = 0x6C;
inline constexpr std::size_t kMarkerVersion = 0x70;
}  // namespace header_offset

inline constexpr std::size_t kUserAreaSize = 16;
inline constexpr std::uint16_t kHeaderMagic = 0x003E;
inline constexpr std::array<std::uint8_t, 4> kVersionStamp = {0x58, 0x00, 0x2B, 0x29};
inline constexpr std::uint8_t kCharacterSetAscii = 1;
inline constexpr std::uint8_t kCharacterSetEbcdic = 2;
inline constexpr std::uint8_t kWriteModeExclusive = 2;

// A date and time in the header's ASCII digit form.
struct HeaderStamp {
  std::array<char, 6> date{'0', '0', '0', '0', '0', '0'};            // YYMMDD
  std::array<char, 8> time{'0', '0', '0', '0', '0', '0', '0', '0'};  // HHMMSScc

  friend bool operator==(const HeaderStamp&, const HeaderStamp&) = default;
};

struct FileHeaderRecord {
  std::array<std::uint8_t, 4> record_header{0x30, 0x7E, 0x00, 0x00};
  std::uint16_t update_marker = 0;
  HeaderStamp created;
  HeaderStamp stamp;
  std::uint16_t magic = kHeaderMagic;
  std::uint8_t organization = 0;
  std::uint8_t compression = 0;
  bool index_in_data = false;
  std::uint8_t format_code = 0;
  std::uint16_t sequential_word = 0;
  std::uint16_t collation_id = 0;
  std::uint8_t recording_mode = 0;
  std::uint8_t pointer_width = 0;
  std::uint32_t max_record_length = 0;
  std::uint32_t min_record_length = 0;
  std::uint64_t record_count = 0;
  std::uint8_t write_mode = 0;
  bool record_count_valid = false;
  std::uint8_t character_set = kCharacterSetAscii;
  std::array<std::uint8_t, kUserAreaSize> user_area{};
  std::uint32_t user_counter = 0;
  std::uint32_t update_counter = 0;
  std::array<std::uint8_t, 4> creation_version = kVersionStamp;
  std::array<std::uint8_t, 4> marker_version = kVersionStamp;

  friend bool operator==(const FileHeaderRecord&, const FileHeaderRecord&) = default;
};

using HeaderView = std::span<const std::uint8_t, kFileHeaderSize>;
using HeaderArea = std::span<std::uint8_t, kFileHeaderSize>;

// The bytes 00-03 of a header whose file uses `record_header_width`-byte
// record headers (2 or 4).
std::array<std::uint8_t, 4> header_record_prefix(std::size_t record_header_width);

// True when the 128 bytes are a file header: (byte 0 and 0x30) is 0x30,
// bytes 24-25 are 00 3E and byte 27 is 1, 2 or 3.
[[nodiscard]] bool is_file_header(HeaderView bytes);

[[nodiscard]] FileHeaderRecord decode_file_header(HeaderView bytes);
void encode_file_header(const FileHeaderRecord& header, HeaderArea out);

// The stamp of the current local date and time.
[[nodiscard]] HeaderStamp current_stamp();

// A header for a file being created now: both stamps the current time, the
// record header prefix for `record_header_width`, the given attributes.
[[nodiscard]] FileHeaderRecord new_file_header(
    std::uint8_t organization, std::uint8_t recording_mode, std::uint32_t max_record_length,
    std::uint32_t min_record_length, std::uint8_t compression, std::size_t record_header_width);

}  // namespace druv::xfh::record
